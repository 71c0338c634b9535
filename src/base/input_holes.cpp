/*
 * Reading around holes and filling them. The bytes read go into small
 * pages, had ahead of each read: a huge page would be cleared whole for
 * the few bytes between two holes.
 */
#include "base/input_holes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/parallel.h"

namespace {

// Bytes a thread reads at a time, as for a whole read.
constexpr size_t READ_PART = size_t{8} << 20;

bool is_mapped(const input_file& input) { return input.data.get_deleter().mapped != 0; }

}  // namespace

void prepare_for_holes(input_file& input) {
    if (!is_mapped(input)) {
        // Memory from malloc may hold anything; the loader counts on zeros.
        memset(input.data.get(), 0, static_cast<size_t>(input.len));
        return;
    }
#ifdef MADV_NOHUGEPAGE
    madvise(input.data.get(), input.data.get_deleter().mapped, MADV_NOHUGEPAGE);
#endif
}

void copy_into_input(input_file& input, int64_t at, const char* bytes, size_t n) {
    if (is_mapped(input)) populate(input.data.get() + at, n);
    memcpy(input.data.get() + at, bytes, n);
}

status read_input_ranges(input_file& input, const std::vector<input_hole>& ranges) {
    size_t total = 0;
    for (const input_hole& r : ranges) total += static_cast<size_t>(r.to - r.from);
    size_t threads = total < 2 * READ_PART ? 1 : threads_for(total, READ_PART);
    std::vector<int> errs(threads, 0);
    // Ranges are handed out in turn: neighbours cost about the same.
    for_each_item(threads, threads, 1, [&](size_t t, size_t) {
        for (size_t i = t; i < ranges.size() && !errs[t]; i += threads)
            errs[t] = read_file_range(input.file.fd, input.data.get(), static_cast<size_t>(ranges[i].from),
                                      static_cast<size_t>(ranges[i].to - ranges[i].from), is_mapped(input));
    });
    for (int e : errs)
        if (e) return failure(problem::input_short_read, 0, e == ESTALE ? 0 : e);
    return {};
}

void fill_input_range(input_file& input, int64_t from, int64_t to) {
    if (!overlaps_hole(input, from, to)) return;
    std::vector<input_hole> left;
    for (const input_hole& h : input.holes) {
        int32_t lo = static_cast<int32_t>(std::max<int64_t>(h.from, from));
        int32_t hi = static_cast<int32_t>(std::min<int64_t>(h.to, to));
        if (lo >= hi) {
            left.push_back(h);
            continue;
        }
        int err = read_file_range(input.file.fd, input.data.get(), static_cast<size_t>(lo),
                                  static_cast<size_t>(hi - lo), false);
        if (err && !input.fill_error) input.fill_error = err;
        if (h.from < lo) left.push_back({h.from, lo});
        if (hi < h.to) left.push_back({hi, h.to});
    }
    input.holes = std::move(left);
}

void fill_input_holes(input_file& input) { fill_input_range(input, 0, input.len); }

status fill_failure(const input_file& input) {
    if (input.fill_error == ESTALE) return failure(problem::input_changed);
    return failure(problem::input_short_read, 0, input.fill_error);
}

bool overlaps_hole(const input_file& input, int64_t from, int64_t to) {
    auto it = std::lower_bound(input.holes.begin(), input.holes.end(), from,
                               [](const input_hole& h, int64_t v) { return h.to <= v; });
    return it != input.holes.end() && it->from < to;
}
