/*
 * A look at every byte of a file before it is read into memory: the file
 * passes through a small buffer a window at a time, which stays in the
 * processor's cache, so the look costs no fresh memory and little time.
 */
#ifndef MORVEL_BASE_INPUT_WINDOWS_H
#define MORVEL_BASE_INPUT_WINDOWS_H

#include <cstddef>
#include <cstdint>
#include <functional>

// One window: bytes holds the file's [start, start + len), which covers
// [from, to), the bytes this window is about, and up to `before` bytes
// before them and `after` bytes after them.
struct file_window {
    const char* bytes;
    int64_t start;
    size_t len;
    int64_t from, to;
};

// Splits [0, size) into `parts` ranges of about the same length and shows
// each one's windows in order, the parts side by side on threads:
// look(part, window). 0, or the errno of a read that failed (ESTALE when
// the file ends early).
int for_each_window(int fd, int64_t size, size_t parts, size_t before, size_t after,
                    const std::function<void(size_t, const file_window&)>& look);

#endif
