/*
 * The operating-system layer on Linux.
 */
#include "base/os.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace morvel {

void os_advise_huge_pages(void* p, size_t len, bool wanted) { madvise(p, len, wanted ? MADV_HUGEPAGE : MADV_NOHUGEPAGE); }

void os_release_pages(void* p, size_t len) { madvise(p, len, MADV_DONTNEED); }

int os_open_unnamed(const char* dir) {
    int fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // Kernels and file systems without O_TMPFILE refuse it in these ways.
    if (fd < 0 && (errno == EISDIR || errno == EINVAL)) errno = EOPNOTSUPP;
    return fd;
}

// Naming goes through /proc: linkat with AT_EMPTY_PATH would need a
// capability an ordinary process lacks.
int os_name_unnamed(int fd, const char* path) {
    char proc_path[64];
    snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, proc_path, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

void os_reserve_blocks(int fd, uint64_t bytes) { fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)); }

uint64_t os_random_tag() {
    uint64_t tag = 0;
    if (getrandom(&tag, sizeof tag, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof tag)) return tag;
    thread_local uint64_t fallback = 0;
    return (static_cast<uint64_t>(gettid()) << 32) ^ reinterpret_cast<uintptr_t>(&tag) ^ ++fallback;
}

ssize_t os_copy_file_range(int in_fd, off_t* in_at, int out_fd, off_t* out_at, size_t len, unsigned flags) {
    return copy_file_range(in_fd, in_at, out_fd, out_at, len, flags);
}

ssize_t os_send_file(int out_fd, int in_fd, off_t* in_at, size_t len) { return sendfile(out_fd, in_fd, in_at, len); }

}  // namespace morvel
