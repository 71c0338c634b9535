/*
 * Reading an object where a cross-reference entry points.
 */
#include "inspect/object_at.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "deflate/inflate.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"
#include "pdf/stream_extent.h"

namespace morvel {

namespace {

// A run of digits at i as a value that fits 32 bits; -1 otherwise.
int32_t digits_at(const char* b, file_pos len, file_pos& i) {
    // v is 64-bit so each digit can be added before the range test: "2147483648" passes INT32_MAX
    // and returns -1, leaving i inside the run.
    int64_t v = 0;
    file_pos start = i;
    while (i < len && is_digit(byte_at(b, i))) {
        v = v * 10 + (b[i] - '0');
        if (v > INT32_MAX) return -1;
        i++;
    }
    // No digit at all also gives -1, so a missing number and an oversized one look the same to
    // callers; "0" gives 0.
    return i == start ? -1 : static_cast<int32_t>(v);
}

// "N G obj" at pos; the offset just past "obj", or -1.
file_pos header_at(const char* b, file_pos len, file_pos pos, int32_t* num, int32_t* gen) {
    file_pos i = pos;
    *num = digits_at(b, len, i);
    // The object number must be followed by at least one white-space byte, but the generation may
    // run straight into "obj" because skip_space may skip nothing.
    if (*num < 0 || i >= len || !is_pdf_space(byte_at(b, i))) return -1;
    i = skip_space(b, len, i);
    *gen = digits_at(b, len, i);
    if (*gen < 0) return -1;
    i = skip_space(b, len, i);
    if (!kw_at(b, i, len, "obj")) return -1;
    return i + 3;
}

// Skips white space and comments.
file_pos skip_space_and_comments(const char* b, file_pos len, file_pos i) {
    // Loops because a comment can be followed by more space and then another comment, all before
    // the value.
    for (;;) {
        i = skip_space(b, len, i);
        if (i < len && b[i] == '%') {
            i = comment_end(b, len, i);
            continue;
        }
        return i;
    }
}

}  // namespace

file_pos endobj_finder::find(const char* buf, file_pos len, file_pos from) {
    // A search from a later start scans part of a range that already failed, so it cannot succeed;
    // this holds only while every call passes the same buffer and length.
    if (from >= none_from) return -1;
    file_pos at = find_kw(buf, len, from, "endobj");
    if (at < 0) none_from = from;
    return at;
}

bool read_object_at(const char* buf, file_pos len, file_pos pos, const length_lookup& length_of,
                    endobj_finder& finder, object_at& out) {
    // Reset first so a false return never leaves fields from a previous object in out.
    out = object_at();
    if (pos < 0 || pos >= len) return false;
    file_pos after = header_at(buf, len, pos, &out.num, &out.gen);
    if (after < 0) return false;
    out.pos = pos;
    out.value_pos = skip_space_and_comments(buf, len, after);
    file_pos i = out.value_pos;
    // Only a dictionary can carry a stream; any other value goes straight to the "endobj" search
    // from value_pos.
    if (i + 1 < len && buf[i] == '<' && buf[i + 1] == '<') {
        bracket_span d = dict_brackets(buf, len, i);
        file_pos s = skip_space(buf, len, d.end);
        if (d.closed && kw_at(buf, s, len, "stream")) {
            out.value_end = d.end;
            out.data_pos = data_start(buf, len, s);
            length_entry l = read_length_entry(buf + i, d.end - i);
            // An indirect /Length is resolved through length_of, and an empty length_of gives -1;
            // a direct /Length is taken as written.
            file_pos n = l.ref_end >= 0 ? (length_of ? length_of(l.ref_num) : -1) : l.value;
            file_pos es = -1;
            // The length is used only when the data fits in the buffer and "endstream" follows
            // right there: data_pos 1000 with /Length 500 looks for it at 1500.
            if (n >= 0 && static_cast<int64_t>(out.data_pos) + n <= len)
                es = endstream_after(buf, len, static_cast<int64_t>(out.data_pos) + n);
            if (es >= 0) {
                out.data_end = out.data_pos + n;
            } else {
                // Otherwise the data runs to the first "endstream" after its start, or to the end
                // of the buffer when there is none.
                es = find_kw(buf, len, out.data_pos, "endstream");
                out.data_end = es < 0 ? len : keyword_data_end(buf, out.data_pos, es);
                if (out.data_end < out.data_pos) out.data_end = out.data_pos;
            }
            // The "endobj" search starts past the 9 bytes of "endstream", so an "endobj" inside
            // the stream data is not taken; with no "endstream" it starts at len and finds
            // nothing.
            i = es < 0 ? len : es + 9;
        }
    }
    file_pos e = finder.find(buf, len, i);
    // For a non-stream, value_end is the "endobj" offset; a stream keeps the end of its
    // dictionary.
    if (out.data_pos < 0) out.value_end = e < 0 ? len : e;
    out.ended = e >= 0;
    // 6 is the length of "endobj"; without it the object runs to the end of the buffer.
    out.end = e < 0 ? len : e + 6;
    return true;
}

// The filter a dictionary names: none, FlateDecode alone (as a name or
// a one-element array, spelled out or abbreviated), or something else.
enum class filter_kind { none, flate, other };

static filter_kind filter_of(const char* d, file_pos n) {
    file_pos f = key_value(d, n, "Filter");
    if (f < 0) return filter_kind::none;
    std::string_view value;
    if (f < n && d[f] == '[') {
        file_pos close = array_close(d, n, f);
        if (close < 0) return filter_kind::other;
        value = std::string_view(d + f + 1, static_cast<size_t>(close - f - 2));
    } else {
        // A plain name's value runs to the end of the dictionary, so later entries follow it and
        // name_ends decides where the name stops.
        value = std::string_view(d + f, static_cast<size_t>(n - f));
    }
    size_t at = value.find_first_not_of(" \t\r\n\f");
    if (at == std::string_view::npos) return filter_kind::other;
    // FlateDecode, or /Fl, its abbreviation (ISO 32000-1, table 94).
    size_t name = value.substr(at, 12) == "/FlateDecode" ? 12 : value.substr(at, 3) == "/Fl" ? 3 : 0;
    if (name == 0) return filter_kind::other;
    size_t rest = value.find_first_not_of(" \t\r\n\f", at + name);
    // In an array nothing may follow the name, so "[/FlateDecode /DCTDecode]" is other; after a
    // plain name, the rest belongs to other entries.
    bool alone = d[f] != '[' || rest == std::string_view::npos;
    // The name must end there: "/Flx" matches the three-byte form and is then refused.
    bool name_ends = at + name >= value.size() || ends_entry_token(value[at + name]);
    return alone && name_ends ? filter_kind::flate : filter_kind::other;
}

decoded_data decode_data(std::string_view dict, const char* data, size_t len, size_t limit) {
    decoded_data out;
    const char* d = dict.data();
    file_pos n = static_cast<file_pos>(dict.size());
    filter_kind filter = filter_of(d, n);
    // Unfiltered data is returned as a view of data itself, with owned left empty.
    if (filter == filter_kind::none) {
        if (len > limit) {
            out.too_large = true;
            return out;
        }
        out.bytes = std::string_view(data, len);
        out.ok = true;
        return out;
    }
    if (filter == filter_kind::other) return out;
    uint8_t* bytes = nullptr;
    size_t produced = 0;
    // Starts with room for eight times the input plus 4096 bytes, capped at limit: 1000 compressed
    // bytes start with 12096.
    int r = inflate_growing(reinterpret_cast<const uint8_t*>(data), len, std::min<size_t>(8 * len + 4096, limit),
                            limit, &bytes, &produced);
    if (r == INFLATE_OVER_LIMIT) {
        out.too_large = true;
        return out;
    }
    if (r == INFLATE_NO_MEMORY) throw std::bad_alloc();
    if (r != INFLATE_DONE) return out;
    // owned takes the buffer before the predictor step, so it is freed even when unfiltering
    // fails.
    out.owned.reset(bytes);
    // Predictors 10 and up are the PNG ones; a missing or non-positive /Columns counts as 1.
    if (find_name(d, n, 0, n, "DecodeParms") >= 0 && dict_int(d, n, "Predictor") >= 10) {
        int32_t columns = dict_int(d, n, "Columns");
        int width = columns >= 1 ? columns : 1;
        if (inflate_png_unfilter(bytes, produced, width) != 0) return out;
        // Each row is one filter-type byte and width data bytes, and only data bytes are kept:
        // /Columns 5 and 20 inflated bytes give 3 whole rows and 15 bytes, and the 2 left over are
        // dropped.
        produced = produced / (static_cast<size_t>(width) + 1) * static_cast<size_t>(width);
    }
    out.bytes = std::string_view(reinterpret_cast<const char*>(bytes), produced);
    out.ok = true;
    return out;
}

}  // namespace morvel
