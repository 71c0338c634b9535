/*
 * Windows of a megabyte: large enough that the reads cost little per
 * byte, small enough for the cache. Each window reads its context again
 * rather than carrying it over, a few kilobytes in a megabyte.
 */
#include "base/input_windows.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "base/parallel.h"

namespace {

constexpr size_t WINDOW = size_t{1} << 20;

// Reads exactly len bytes at offset at; 0 or an errno.
int read_exactly_at(int fd, char* to, size_t len, int64_t at) {
    for (size_t done = 0; done < len;) {
        ssize_t n = pread(fd, to + done, len - done, static_cast<off_t>(at + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ESTALE;
        done += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

int for_each_window(int fd, int64_t size, size_t parts, size_t before, size_t after,
                    const std::function<void(size_t, const file_window&)>& look) {
    parts = std::max<size_t>(parts, 1);
    const int64_t part = (size + static_cast<int64_t>(parts) - 1) / static_cast<int64_t>(parts);
    std::vector<int> errs(parts, 0);
    for_each_item(parts, threads_for(parts, 1), 1, [&](size_t p, size_t) {
        std::unique_ptr<char[]> buf(new char[before + WINDOW + after]);
        const int64_t end = std::min(size, static_cast<int64_t>(p + 1) * part);
        for (int64_t from = std::min(size, static_cast<int64_t>(p) * part); from < end;) {
            int64_t to = std::min(end, from + static_cast<int64_t>(WINDOW));
            int64_t start = std::max<int64_t>(0, from - static_cast<int64_t>(before));
            int64_t stop = std::min(size, to + static_cast<int64_t>(after));
            if ((errs[p] = read_exactly_at(fd, buf.get(), static_cast<size_t>(stop - start), start)) != 0) return;
            look(p, file_window{buf.get(), start, static_cast<size_t>(stop - start), from, to});
            from = to;
        }
    });
    for (int e : errs)
        if (e) return e;
    return 0;
}
