/*
 * Reading the header line's version.
 */
#include "load/file_header.h"

#include <algorithm>
#include <cstring>

#include "pdf/bytes.h"

namespace morvel {

namespace {

constexpr file_pos HEADER_WINDOW = 1024;

}  // namespace

std::string header_version(const input_file& input) {
    const char* b = input.data.get();
    file_pos window = std::min(input.len, HEADER_WINDOW);
    // The whole "%PDF-" must fit inside the window, so a marker that starts at byte 1021 is not
    // found.
    const void* hit = memmem(b, static_cast<size_t>(window), "%PDF-", 5);
    if (!hit) return std::string();
    file_pos v = static_cast<file_pos>(static_cast<const char*>(hit) - b) + 5;
    // v is the offset just past "%PDF-". For "%PDF-1.7" at offset 0, v is 5, and bytes 5 to 7 must
    // read digit, dot, digit.
    if (input.len - v < 3 || !is_digit(byte_at(b, v)) || b[v + 1] != '.' || !is_digit(byte_at(b, v + 2)))
        return std::string();
    // A further digit makes the version longer than d.d, so "%PDF-1.10" gives an empty string
    // rather than "1.1".
    if (v + 3 < input.len && is_digit(byte_at(b, v + 3))) return std::string();
    return std::string(b + v, 3);
}

}  // namespace morvel
