/*
 * The stream-extent rules.
 */
#include "pdf/stream_extent.h"

#include <cstring>

#include "pdf/lexer.h"

namespace morvel {

// Walks back from the byte before s over white space and accepts only a '>' found after q; with s
// at most q + 1 there is no room for one. For "<<>>stream" with q 0 and s 4, i stops at 3 on '>'
// and the answer is true.
bool stream_follows_dict(const char* buf, file_pos q, file_pos s) {
    if (s <= q + 1) return false;
    file_pos i = s - 1;
    while (i > q && is_loc_space(byte_at(buf, i))) i--;
    return i > q && buf[i] == '>';
}

file_pos data_start(const char* buf, file_pos len, file_pos s) {
    // Six is the length of "stream", so k starts on the first byte after the keyword.
    file_pos k = s + 6;
    while (k < len && (buf[k] == ' ' || buf[k] == '\t')) k++;
    // Some writers put the data right after the keyword: it starts there.
    if (!(k < len && (buf[k] == '\r' || buf[k] == '\n'))) return s + 6;
    // CR LF counts as one line end and skips two bytes; a lone CR or LF skips one.
    return buf[k] == '\r' && k + 1 < len && buf[k + 1] == '\n' ? k + 2 : k + 1;
}

file_pos keyword_data_end(const char* buf, file_pos data_pos, file_pos e) {
    file_pos d = find_kw(buf, e, data_pos, "endstream");
    if (d < 0) d = e;
    // Dropping LF and then CR removes one CR LF, LF or CR, and the result never falls below
    // data_pos.
    if (data_pos < d && buf[d - 1] == '\n') d--;
    if (data_pos < d && buf[d - 1] == '\r') d--;
    return d < data_pos ? data_pos : d;
}

file_pos endstream_after(const char* buf, file_pos len, file_pos data_end) {
    // An end outside [0, len] cannot be followed by anything.
    if (data_end < 0 || data_end > len) return -1;
    file_pos i = data_end;
    if (i + 1 < len && buf[i] == '\r' && buf[i + 1] == '\n')
        i += 2;
    else if (i < len && (buf[i] == '\r' || buf[i] == '\n'))
        i++;
    if (i + 9 <= len && memcmp(buf + i, "endstream", 9) == 0) return i;
    return -1;
}

length_entry read_length_entry(const char* t, file_pos n) {
    length_entry e;
    e.key = find_name(t, n, 0, n, "Length");
    if (e.key < 0) return e;
    // Seven bytes is "/Length", so the value is read from just past the name.
    file_pos after = e.key + 7;
    e.value_start = skip_space(t, n, after);
    file_pos cursor = after;
    e.value = parse_pos_at(t, n, &cursor);
    // No integer read leaves only key and value_start set.
    if (cursor == after) return e;
    e.int_end = cursor;
    // The reference is read from the digit past a minus sign, so "-5 0 R" still yields ref_end.
    file_pos first_digit = t[e.value_start] == '-' ? e.value_start + 1 : e.value_start;
    int32_t gen = 0;
    e.ref_end = reference_at(t, n, first_digit, &e.ref_num, &gen);
    return e;
}

file_pos plain_integer(const char* text, file_pos n) {
    file_pos cursor = 0;
    file_pos v = parse_pos_at(text, n, &cursor);
    if (cursor == 0 || v < 0) return -1;
    // The value counts only when nothing but white space follows the integer, so "12 0 R" gives
    // -1.
    return skip_space(text, n, cursor) == n ? v : -1;
}

}  // namespace morvel
