/*
 * The file layer where the library is built without files (WebAssembly):
 * an input can only be handed over in memory (copy_input), so nothing is
 * ever mapped or left open, and a call that names a file fails as a
 * system without such a call would (ENOSYS).
 */
#include <cerrno>
#include <cstdlib>

#include "base/input_file.h"
#include "base/output_file.h"

namespace morvel {

std::chrono::microseconds small_pages_per_huge_page{0};

void input_release::operator()(char* p) const { std::free(p); }

unique_fd::~unique_fd() = default;

void unique_fd::reset(int new_fd) { fd = new_fd; }

bool input_is_mapped(const input_file&) { return false; }

bool make_input_writable(input_file&) { return true; }

status input_trouble(const input_file&) { return {}; }

void release_input_range(input_file&, const char*, size_t) {}

status read_input_file(const char*, input_file&, input_access) { return failure(problem::input_unopenable, 0, ENOSYS); }

status write_output_file(const char*, const std::vector<byte_piece>&, const input_file*) {
    return failure(problem::output_unopenable, 0, ENOSYS);
}

}  // namespace morvel
