/*
 * The whole input file in memory for the whole call: mapped read-only
 * where the process allows it (base/input_mapping.h), else read once into
 * a buffer of its own. Everything later (object texts, stream views) is
 * cut from or points into these bytes, which therefore live for the whole
 * call.
 */
#ifndef MORVEL_BASE_INPUT_FILE_H
#define MORVEL_BASE_INPUT_FILE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/file_pos.h"
#include "base/status.h"

namespace morvel {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};

// Releases an input's bytes however they were had: the file mapped (a
// guard of its own, `mapped` bytes), memory mapped for a large input read
// (`mapped` bytes), or malloc.
struct input_release {
    size_t mapped = 0;
    int guard = -1;
    void operator()(char* p) const;
};

// An open file descriptor, closed with its owner.
struct unique_fd {
    int fd = -1;
    unique_fd() = default;
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    unique_fd(unique_fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    unique_fd& operator=(unique_fd&& other) noexcept {
        if (this != &other) reset(other.fd), other.fd = -1;
        return *this;
    }
    ~unique_fd();
    void reset(int new_fd);
};

// What identifies the input's contents when it was read: the same file,
// the same size, not modified or changed since.
struct file_identity {
    uint64_t dev = 0, ino = 0;
    int64_t size = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const file_identity&) const = default;
};

// The file's bytes followed by one NUL byte. A file read from disk stays
// open, so that the writer can copy its unchanged bytes inside the kernel.
struct input_file {
    std::unique_ptr<char[], input_release> data;
    file_pos len = 0;
    unique_fd file;           // -1 for bytes from memory
    file_identity identity;  // when it was read
};

// Whether the bytes are the file's pages themselves.
bool input_is_mapped(const input_file& input);

// Lets the caller change the bytes in memory (never the file: a mapping
// is private, and its changed pages become the process's own). False when
// the system refuses.
bool make_input_writable(input_file& input);

// What the call must fail with when the input is no longer what it read:
// the file changed (or cannot be looked at), or a mapped page was gone
// although the file looks the same (a read error). ok() when neither.
status input_trouble(const input_file& input);

// Positions are 64-bit; this only keeps sizes far from where arithmetic on
// them could overflow (2^50 bytes, a petabyte).
inline constexpr int64_t INPUT_LIMIT = INT64_C(1) << 50;

// How an input may be had. Mapping it (base/input_mapping.h) needs the
// library's SIGBUS handler, a process-wide change that only a caller who
// owns its process asks for; reading is the default.
enum class input_access { read, map_if_possible };

// Reads (or, when access allows, maps) the whole file at path. An empty
// file is not a failure here.
status read_input_file(const char* path, input_file& input, input_access access = input_access::read);

// What two megabytes of small pages cost to clear and fill: a large input
// is read into huge pages while they cost less (tests make it negative, to
// see the rest of a part go to small pages).
extern std::chrono::microseconds small_pages_per_huge_page;

// Gives back to the system the whole pages of the input's copy of
// [from, from + len), bytes that will only be read from the file again
// (see FROM_FILE_MIN): a large file's stream data need not stay in memory
// while the output is built. Reading them from the buffer afterwards gives
// zeros (but for a mapped file, whose pages come back from the page cache
// as they were). Nothing happens for a small input or one from memory.
void release_input_range(input_file& input, const char* from, size_t len);

// The same from len bytes in memory, copied.
status copy_input(const void* data, size_t len, input_file& input);

}  // namespace morvel

#endif
