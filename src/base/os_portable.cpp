/*
 * The operating-system layer on any POSIX system: none of the Linux
 * extras, so the callers take their fallbacks (small pages, a named
 * temporary file, copies through memory).
 */
#include "base/os.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace morvel {

void os_advise_huge_pages(void*, size_t, bool) {}

void os_release_pages(void*, size_t) {}

int os_open_unnamed(const char*) {
    errno = EOPNOTSUPP;
    return -1;
}

int os_name_unnamed(int, const char*) { return ENOSYS; }

void os_reserve_blocks(int, uint64_t) {}

// Time, process and a counter: names differ between calls, threads (the
// counter is shared) and processes; a name that is taken anyway is
// retried by the caller.
uint64_t os_random_tag() {
    static std::atomic<uint64_t> counter{0};
    auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    uint64_t tag = now ^ (static_cast<uint64_t>(getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15u);
    return tag;
}

ssize_t os_copy_file_range(int, off_t*, int, off_t*, size_t, unsigned) {
    errno = ENOSYS;
    return -1;
}

ssize_t os_send_file(int, int, off_t*, size_t) {
    errno = ENOSYS;
    return -1;
}

}  // namespace morvel
