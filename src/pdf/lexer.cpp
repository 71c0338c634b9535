/*
 * The token rules. These run over every byte of an input file (the object
 * scan asks kw_at at each offset), so the searches jump between candidate
 * bytes with memchr instead of comparing at every position.
 */
#include "pdf/lexer.h"

#include <algorithm>
#include <cstring>

#include "simd/byte_pairs.h"

namespace morvel {

int kw_at(const char* text, file_pos pos, file_pos len, const char* kw) {
    file_pos n = static_cast<file_pos>(strlen(kw));
    if (pos < 0 || pos > len - n) return 0;
    if (memcmp(text + pos, kw, static_cast<size_t>(n)) != 0) return 0;
    if (pos > 0 && is_alnum(byte_at(text, pos - 1))) return 0;
    if (pos + n < len && is_alnum(byte_at(text, pos + n))) return 0;
    return 1;
}

file_pos find_kw(const char* text, file_pos len, file_pos start, const char* kw) {
    file_pos n = static_cast<file_pos>(strlen(kw));
    if (start < 0) start = 0;
    // Candidates by the keyword's last byte, rarer in PDF text than the
    // first ("e" of "endobj"); most searches end within a few hundred
    // bytes, where a memchr beats setting up a memmem.
    const char last = kw[n - 1];
    for (file_pos j = start + n - 1; j < len; j++) {
        const void* hit = memchr(text + j, last, static_cast<size_t>(len - j));
        if (!hit) return -1;
        j = static_cast<file_pos>(static_cast<const char*>(hit) - text);
        file_pos i = j - n + 1;
        if (memcmp(text + i, kw, static_cast<size_t>(n - 1)) == 0 && kw_at(text, i, len, kw)) return i;
    }
    return -1;
}

static inline bool ends_name(unsigned char c) { return !(is_alnum(c) || c == '+' || c == '-' || c == '_'); }

// Whether the name at the slash at i is the one sought (its first letter
// already matches).
static inline bool name_at(const char* text, file_pos i, file_pos limit, const char* name, file_pos n) {
    return memcmp(text + i + 1, name, static_cast<size_t>(n)) == 0 &&
           (i + 1 + n == limit || ends_name(byte_at(text, i + 1 + n)));
}

file_pos find_name(const char* text, file_pos len, file_pos start, file_pos end, const char* name) {
    file_pos limit = len < end ? len : end;
    file_pos n = static_cast<file_pos>(strlen(name));
    if (start < 0) return -1;
    // The last slash that can still hold the whole name before the limit.
    file_pos last = limit - 1 - n;
    if (n == 0) {
        for (file_pos i = start; i <= last; i++) {
            const void* hit = memchr(text + i, '/', static_cast<size_t>(last - i + 1));
            if (!hit) return -1;
            i = static_cast<file_pos>(static_cast<const char*>(hit) - text);
            if (name_at(text, i, limit, name, n)) return i;
        }
        return -1;
    }
    // Dictionaries are short and full of slashes: a block of positions is
    // tested at once for a slash followed by the name's first letter. Its
    // pairs all lie before the limit, so the search stays in the text.
    for (file_pos at = start; at <= last; at += static_cast<file_pos>(PAIR_BLOCK)) {
        size_t span = static_cast<size_t>(std::min<file_pos>(PAIR_BLOCK, last - at + 1));
        for (uint64_t mask = slash_pairs(text + at, span, name[0]); mask; mask &= mask - 1)
            if (file_pos i = at + __builtin_ctzll(mask); name_at(text, i, limit, name, n)) return i;
    }
    return -1;
}

// An optionally negative decimal integer at *cursor (white space skipped),
// saturating at limit + 1 so that any overflow shows; -1 and *cursor
// untouched when there is none or it passes limit (or -limit - 1).
static int64_t integer_at(const char* text, file_pos end, file_pos* cursor, int64_t limit) {
    file_pos i = *cursor;
    if (i < 0 || i >= end) return -1;
    while (is_pdf_space(byte_at(text, i))) {
        if (++i >= end) return -1;
    }
    bool neg = false;
    if (text[i] == '-') {
        neg = true;
        if (++i >= end) return -1;
    }
    int64_t value = 0;
    file_pos first = i;
    while (i < end && is_digit(byte_at(text, i))) {
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), limit + 2);
        i++;
    }
    if (i == first || value > (neg ? limit + 1 : limit)) return -1;
    *cursor = i;
    return neg ? -value : value;
}

int32_t parse_int_at(const char* text, file_pos end, file_pos* cursor) {
    return static_cast<int32_t>(integer_at(text, end, cursor, INT32_MAX));
}

file_pos parse_pos_at(const char* text, file_pos end, file_pos* cursor) {
    return integer_at(text, end, cursor, INT64_C(1) << 50);
}

// Decimal value of the digits text[from..to], or -1 when it does not fit.
static int32_t digits_value(const char* text, file_pos from, file_pos to) {
    int64_t v = 0;
    for (file_pos k = from; k <= to; k++) {
        v = v * 10 + (text[k] - '0');
        if (v > INT32_MAX) return -1;
    }
    return static_cast<int32_t>(v);
}

file_pos parse_obj_head(const char* text, file_pos obj_pos, int32_t* num, int32_t* gen) {
    if (obj_pos <= 1) return -1;
    file_pos i = obj_pos - 1;
    while (i >= 0 && is_loc_space(byte_at(text, i))) i--;
    if (i < 1 || !is_digit(byte_at(text, i))) return -1;

    file_pos gen_end = i;
    while (i >= 0 && is_digit(byte_at(text, i))) i--;
    if (i < 0) return -1;  // no room left for the object number
    file_pos gen_start = i + 1;

    // The generation must be separated from the number by white space.
    if (i < 1 || !is_loc_space(byte_at(text, i))) return -1;
    while (i > 0 && is_loc_space(byte_at(text, i))) i--;
    if (!is_digit(byte_at(text, i))) return -1;

    file_pos num_end = i;
    while (i >= 0 && is_digit(byte_at(text, i))) i--;
    file_pos num_start = i + 1;

    int32_t n = digits_value(text, num_start, num_end);
    int32_t g = digits_value(text, gen_start, gen_end);
    if (n < 0 || g < 0) return -1;
    *num = n;
    *gen = g;
    return num_start;
}

file_pos number_token_end(const char* text, file_pos len, file_pos pos) {
    bool digit = false;
    file_pos j = pos;
    for (; j < len; j++) {
        char c = text[j];
        if (is_digit(static_cast<unsigned char>(c)))
            digit = true;
        else if (c != '+' && c != '-' && c != '.')
            break;
    }
    return digit ? j : -1;
}

// Value of the digit run at *i, advancing past it; -1 when it does not fit.
static int32_t digit_run(const char* text, file_pos len, file_pos* i) {
    int64_t v = 0;
    file_pos k = *i;
    for (; k < len && is_digit(byte_at(text, k)); k++)
        if (v <= INT32_MAX) v = v * 10 + (text[k] - '0');
    *i = k;
    return v > INT32_MAX ? -1 : static_cast<int32_t>(v);
}

file_pos reference_at(const char* text, file_pos len, file_pos pos, int32_t* num, int32_t* gen) {
    if (pos < 0 || pos >= len || !is_digit(byte_at(text, pos))) return -1;
    file_pos i = pos;
    int32_t a = digit_run(text, len, &i);
    // A generation must follow after white space, so a non-digit must come
    // after the skip.
    i = skip_space(text, len, i);
    if (i >= len || !is_digit(byte_at(text, i))) return -1;
    int32_t g = digit_run(text, len, &i);
    i = skip_space(text, len, i);
    if (i >= len || text[i] != 'R') return -1;
    if (i + 1 < len && is_alnum(byte_at(text, i + 1))) return -1;
    *num = a;
    *gen = g;
    return i + 1;
}

file_pos literal_string_close(const char* text, file_pos len, file_pos pos) {
    file_pos depth = 1;
    // The bytes between parentheses and backslashes are passed over
    // sixteen at a time: strings hold long URIs and titles.
    auto next = [&](file_pos i) { return next_of_three(text, len, i, '(', ')', '\\'); };
    for (file_pos i = next(pos + 1); i < len; i = next(i)) {
        char c = text[i];
        if (c == '\\') {
            i += 2;  // the escaped byte never opens or closes
            continue;
        }
        if (c == '(') depth++;
        if (c == ')' && --depth == 0) return i + 1;
        i++;
    }
    return -1;
}

file_pos hex_string_close(const char* text, file_pos len, file_pos pos) {
    if (pos + 1 >= len) return -1;
    const void* gt = memchr(text + pos + 1, '>', static_cast<size_t>(len - pos - 1));
    return gt ? static_cast<file_pos>(static_cast<const char*>(gt) - text) + 1 : -1;
}

file_pos string_token_end(const char* text, file_pos len, file_pos pos) {
    if (pos < 0 || pos >= len) return -1;
    if (text[pos] == '(') return literal_string_close(text, len, pos);
    if (text[pos] != '<' || (pos + 1 < len && text[pos + 1] == '<')) return -1;
    return hex_string_close(text, len, pos);
}

file_pos comment_end(const char* text, file_pos len, file_pos pos) {
    file_pos i = pos;
    while (i < len && text[i] != '\r' && text[i] != '\n') i++;
    return i;
}

bracket_span dict_brackets(const char* text, file_pos len, file_pos pos) {
    file_pos depth = 0;
    file_pos i = pos;
    while (i + 1 < len) {
        if (text[i] == '<' && text[i + 1] == '<') {
            depth++;
            i += 2;
        } else if (text[i] == '>' && text[i + 1] == '>') {
            i += 2;
            if (--depth == 0) return {i, true};
        } else {
            i++;
        }
    }
    return {i, false};
}

file_pos array_close(const char* text, file_pos len, file_pos pos) {
    file_pos depth = 0;
    for (file_pos j = pos; j < len; j++) {
        if (text[j] == '[') depth++;
        if (text[j] == ']' && --depth == 0) return j + 1;
    }
    return -1;
}

file_pos balanced_end(const char* text, file_pos len, file_pos pos) {
    file_pos depth = 0;
    file_pos i = pos;
    while (i < len) {
        char c = text[i];
        bool pair = i + 1 < len && text[i + 1] == c;
        if (c == '<' && pair) {
            depth++;
            i += 2;
        } else if (c == '>' && pair) {
            i += 2;
            if (--depth == 0) return i;
        } else if (c == '[') {
            depth++;
            i++;
        } else if (c == ']') {
            i++;
            if (--depth == 0) return i;
        } else if (c == '(') {
            i = literal_string_end(text, len, i);
        } else if (c == '<') {
            i = hex_string_end(text, len, i);
        } else {
            i++;
        }
    }
    return len;
}

}  // namespace morvel
