/*
 * The whole input file in one heap buffer, read once at the start of a call
 * (but for the holes a large one may be left with, see base/input_holes.h).
 * Everything later (object texts, stream views) is cut from or points into
 * this buffer, which therefore lives for the whole call.
 */
#ifndef MORVEL_BASE_INPUT_FILE_H
#define MORVEL_BASE_INPUT_FILE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/status.h"

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};

// Releases an input's bytes however they were had: a mapping of their own
// (`mapped` bytes, a large file) or malloc.
struct input_release {
    size_t mapped = 0;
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

// A page-aligned range [from, to) of a large input that was never read
// (see base/input_holes.h): the buffer holds zeros there until it is filled.
struct input_hole {
    int32_t from = 0, to = 0;
};

// The file's bytes followed by one NUL byte. A file read from disk stays
// open, so that the writer can copy its unchanged bytes inside the kernel.
struct input_file {
    std::unique_ptr<char[], input_release> data;
    int32_t len = 0;
    unique_fd file;           // -1 for bytes from memory
    file_identity identity;  // when it was read
    std::vector<input_hole> holes;  // ascending; empty when every byte was read
    int fill_error = 0;             // errno of the first fill that failed (ESTALE: the file ended early)
};

// Whether the open input still is what was read (false also when it
// cannot be looked at).
bool input_unchanged(const input_file& input);

// Offsets are 32-bit throughout, so an input must stay below 2 GiB.
inline constexpr int64_t INPUT_LIMIT = 0x80000000LL;

// Reads the whole file at path. An empty file is not a failure here.
status read_input_file(const char* path, input_file& input);

// What read_input_file does before it reads: opens the file, checks it and
// sets up its buffer (len, identity), nothing read yet.
status open_input_file(const char* path, input_file& input);
// And then: every byte of the opened file.
status read_whole_input(input_file& input);

// Reads exactly size bytes at offset from of fd into dst + from, into small
// pages had ahead of the copy when `populate` (a mapping of its own): 0, or
// an errno (ESTALE when the file ends early).
int read_file_range(int fd, char* dst, size_t from, size_t size, bool populate);
// Has the pages of [at, at + len) of a mapping of its own before they are
// written (one batch instead of a fault each); a hint.
void populate(char* at, size_t len);

// What two megabytes of small pages cost to clear and fill: a large input
// is read into huge pages while they cost less (tests make it negative, to
// see the rest of a part go to small pages).
extern std::chrono::microseconds small_pages_per_huge_page;

// Gives back to the system the whole pages of the input's copy of
// [from, from + len), bytes that will only be read from the file again
// (see FROM_FILE_MIN): a large file's stream data need not stay in memory
// while the output is built. Reading them from the buffer afterwards gives
// zeros. Nothing happens for a small input or one from memory.
void release_input_range(input_file& input, const char* from, size_t len);

// The same from len bytes in memory, copied.
status copy_input(const void* data, size_t len, input_file& input);

#endif
