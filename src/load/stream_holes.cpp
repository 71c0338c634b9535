/*
 * Finding holes: one look at every byte of the file through a window,
 * which finds the landmarks, every raw word that bars a hole, and the
 * "stream" keywords whose dictionary ends in a direct /Length. A stream's
 * hole keeps a margin from both ends of its data, so that nothing that
 * reads near a keyword reaches it; the look copies everything but the
 * ranges that may become holes into memory on its way.
 */
#include "load/stream_holes.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/input_holes.h"
#include "base/input_windows.h"
#include "base/parallel.h"
#include "base/piece_writer.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"
#include "pdf/stream_extent.h"

int64_t holes_input_min = int64_t{64} << 20;
int32_t hole_stream_min = 16384;

namespace {

// How far before a "stream" keyword its /Length is looked for, and the
// context a window needs after its last word.
constexpr size_t LOOK_BACK = 4096;
constexpr size_t LOOK_AHEAD = 64;
// Bytes of a stream's data kept on either side of its hole.
constexpr int64_t MARGIN = 256;
// The longest raw word: one that overlaps a range starts this far before it.
constexpr int32_t LONGEST_WORD = 8;
// Bytes a part of the look covers at least.
constexpr size_t LOOK_PART = size_t{16} << 20;

// A stream's data, and the page-aligned range inside it, its margins
// left, that may become a hole.
struct stream_data {
    int64_t from, len;
    int64_t inner_from, inner_to;
};

// One part's look. Bytes outside the data of the streams noted are copied
// into the buffer on the way; the data waits until the holes are known.
struct part_look {
    input_file* input;
    landmarks marks;
    raw_words words;
    std::vector<stream_data> streams;
    size_t next = 0;  // the first stream whose data may still lie ahead
};

// The value of the last "/Length" in [lo, k) of w, when it is a plain
// non-negative integer and not the start of a reference; else -1.
int64_t direct_length_before(const char* w, int32_t lo, int32_t k) {
    for (int32_t i = k - 7; i >= lo; i--) {
        if (w[i] != '/' || memcmp(w + i + 1, "Length", 6) != 0 || !ends_entry_token(w[i + 7])) continue;
        int32_t j = skip_space(w, k, i + 7);
        int64_t v = 0;
        int32_t digits = 0;
        for (; j < k && is_digit(static_cast<unsigned char>(w[j])) && digits < 10; j++, digits++) v = v * 10 + (w[j] - '0');
        if (digits == 0 || v > INT32_MAX) return -1;
        j = skip_space(w, k, j);
        return j < k && is_digit(static_cast<unsigned char>(w[j])) ? -1 : v;
    }
    return -1;
}

// Records the data of a stream whose keyword is at index k of the window,
// when its dictionary gives a direct length long enough for a hole.
void note_stream(const file_window& w, int32_t k, part_look& look) {
    const char* b = w.bytes;
    const auto n = static_cast<int32_t>(w.len);
    if (k < 3 || k + 16 >= n || memcmp(b + k - 3, "end", 3) == 0) return;
    int32_t lo = std::max<int32_t>(0, k - static_cast<int32_t>(LOOK_BACK));
    int32_t before = k - 1;
    while (before > lo && is_pdf_space(static_cast<unsigned char>(b[before]))) before--;
    if (b[before] != '>') return;
    int64_t len = direct_length_before(b, lo, k);
    if (len < hole_stream_min) return;
    const auto page = static_cast<int64_t>(sysconf(_SC_PAGESIZE));
    int64_t from = w.start + data_start(b, n, k);
    int64_t inner_from = (from + MARGIN + page - 1) / page * page, inner_to = (from + len - MARGIN) / page * page;
    if (inner_to > inner_from) look.streams.push_back({from, len, inner_from, inner_to});
}

// Copies [from, to) of the window into the buffer.
void keep(const file_window& w, part_look& look, int64_t from, int64_t to) {
    if (to > from) copy_into_input(*look.input, from, w.bytes + (from - w.start), static_cast<size_t>(to - from));
}

void look_at(const file_window& w, part_look& look) {
    size_t seen = look.words.streams.size();
    auto from = static_cast<int32_t>(w.from - w.start), to = static_cast<int32_t>(w.to - w.start);
    find_words_in(w.bytes, static_cast<int32_t>(w.len), from, to, static_cast<int32_t>(w.start), look.marks, look.words);
    for (size_t i = seen; i < look.words.streams.size(); i++)
        note_stream(w, static_cast<int32_t>(look.words.streams[i] - w.start), look);
    int64_t at = w.from;
    while (at < w.to) {
        while (look.next < look.streams.size() && look.streams[look.next].inner_to <= at) look.next++;
        if (look.next == look.streams.size() || look.streams[look.next].inner_from >= w.to) break;
        const stream_data& s = look.streams[look.next];
        keep(w, look, at, s.inner_from);
        at = std::min(w.to, std::max(at, s.inner_to));
    }
    keep(w, look, at, w.to);
}

// Whether a raw word overlaps [from, to).
bool word_within(const std::vector<word_span>& words, int64_t from, int64_t to) {
    auto it = std::lower_bound(words.begin(), words.end(), from - LONGEST_WORD,
                               [](const word_span& s, int64_t v) { return s.from < v; });
    for (; it != words.end() && it->from < to; ++it)
        if (it->to > from) return true;
    return false;
}

// The holes of one part [from, to), and the ranges the look left for later
// that are no holes: words are known only if they start in the part.
void holes_of(const part_look& look, int64_t from, int64_t to, std::vector<input_hole>& holes,
              std::vector<input_hole>& later) {
    int64_t done = from;  // the ranges left before this are seen to
    for (const stream_data& s : look.streams) {
        int64_t lo = std::max(s.inner_from, done), hi = std::min(s.inner_to, to);
        if (hi <= lo) continue;
        bool hole = lo == s.inner_from && hi == s.inner_to && s.from - LONGEST_WORD >= from &&
                    s.from + s.len <= to && !word_within(look.words.all, s.from, s.from + s.len);
        (hole ? holes : later).push_back({static_cast<int32_t>(lo), static_cast<int32_t>(hi)});
        done = hi;
    }
}

void append(std::vector<int32_t>& to, const std::vector<int32_t>& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

status read_input_with_holes(const char* path, document& doc) {
    input_file& input = doc.input;
    if (status s = open_input_file(path, input); !s.ok()) return s;
    if (input.len < holes_input_min || input.len == 0) return read_whole_input(input);

    prepare_for_holes(input);
    size_t parts = threads_for(static_cast<size_t>(input.len), LOOK_PART);
    std::vector<part_look> looks(parts);
    for (part_look& l : looks) l.input = &input;
    int err = for_each_window(input.file.fd, input.len, parts, LOOK_BACK, LOOK_AHEAD,
                              [&](size_t p, const file_window& w) { look_at(w, looks[p]); });
    if (err) return failure(problem::input_short_read, 0, err == ESTALE ? 0 : err);

    std::vector<input_hole> holes, later;
    int64_t part = (input.len + static_cast<int64_t>(parts) - 1) / static_cast<int64_t>(parts);
    doc.marks = landmarks();
    for (size_t p = 0; p < parts; p++) {
        const part_look& l = looks[p];
        append(doc.marks.encrypt, l.marks.encrypt), append(doc.marks.xref, l.marks.xref);
        append(doc.marks.trailer, l.marks.trailer);
        holes_of(l, static_cast<int64_t>(p) * part, std::min<int64_t>(input.len, static_cast<int64_t>(p + 1) * part),
                 holes, later);
    }
    doc.marks_known = true;
    looks.clear();
    if (status s = read_input_ranges(input, later); !s.ok()) return s;
    input.holes = std::move(holes);
    return {};
}

bool holes_inside_stream_data(const input_file& input, const std::vector<pdf_obj>& table) {
    for (const input_hole& h : input.holes) {
        // The last record that starts before the hole.
        auto it = std::upper_bound(table.begin(), table.end(), h.from,
                                   [](int32_t v, const pdf_obj& o) { return v < o.hdr_pos; });
        if (it == table.begin()) return false;
        const pdf_obj& o = *std::prev(it);
        if (!o.has_stream || o.data_pos > h.from || o.data_end < h.to) return false;
    }
    return true;
}

void fill_read_stream_data(input_file& input, const std::vector<pdf_obj>& table) {
    if (input.holes.empty()) return;
    for (const pdf_obj& o : table) {
        if (!o.has_stream || !o.stream || !overlaps_hole(input, o.data_pos, o.data_end)) continue;
        bool decoded = o.has_body() && (has_type(o.body.data(), o.body_len(), "ObjStm") ||
                                        has_type(o.body.data(), o.body_len(), "XRef"));
        if (decoded || o.stream_len < FROM_FILE_MIN) fill_input_range(input, o.data_pos, o.data_end);
    }
}
