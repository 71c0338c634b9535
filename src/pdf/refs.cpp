/*
 * The reference tokenizer and its two users.
 */
#include "pdf/refs.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pdf/lexer.h"

namespace morvel {

namespace {

enum class tok { plain, ref, digits };

struct token {
    tok kind;
    file_pos end;  // offset just past the token
    int32_t num;  // ref only
};

// Bytes that may start a token other than a single plain byte: a comment,
// a string, "<<" and a number. Runs of other bytes are passed over at once.
constexpr std::array<bool, 256> make_token_starts() {
    std::array<bool, 256> t{};
    for (int c = '0'; c <= '9'; c++) t[static_cast<size_t>(c)] = true;
    t['%'] = t['('] = t['<'] = true;
    return t;
}
constexpr std::array<bool, 256> TOKEN_STARTS = make_token_starts();

// The first token start at or after pos, or len. In dictionaries a token
// starts every few bytes at unforeseeable distances: sixteen bytes tested
// at once beat a loop whose exit the processor keeps mispredicting.
file_pos skip_plain(const char* text, file_pos len, file_pos pos) {
#if defined(__SSE2__)
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
    const __m128i percent = _mm_set1_epi8('%'), paren = _mm_set1_epi8('('), angle = _mm_set1_epi8('<');
    for (; pos + 16 <= len; pos += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos));
        __m128i d = _mm_sub_epi8(v, zero);
        __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
        __m128i other = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, percent), _mm_cmpeq_epi8(v, paren)),
                                     _mm_cmpeq_epi8(v, angle));
        if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, other))))
            return pos + __builtin_ctz(mask);
    }
#endif
    while (pos < len && !TOKEN_STARTS[byte_at(text, pos)]) pos++;
    return pos;
}

// The token starting at pos (pos < len).
token next_token(const char* text, file_pos len, file_pos pos) {
    char c = text[pos];
    switch (c) {
        case '%':
            return {tok::plain, comment_end(text, len, pos), 0};
        case '(':
            return {tok::plain, literal_string_end(text, len, pos), 0};
        case '<':
            if (pos + 1 < len && text[pos + 1] == '<') return {tok::plain, pos + 2, 0};
            return {tok::plain, hex_string_end(text, len, pos), 0};
        case '>':
            return {tok::plain, pos + 1 < len && text[pos + 1] == '>' ? pos + 2 : pos + 1, 0};
        default:
            break;
    }
    if (!is_digit(static_cast<unsigned char>(c))) return {tok::plain, pos + 1, 0};
    int32_t num = 0, gen = 0;
    file_pos end = reference_at(text, len, pos, &num, &gen);
    if (end >= 0) return {tok::ref, end, num};
    file_pos i = pos;
    while (i < len && is_digit(byte_at(text, i))) i++;
    return {tok::digits, i, 0};
}

// Walks a text token by token; a token other than a plain byte comes from
// next(). Number-heavy texts (widths arrays, boxes, matrices) are the cost
// here: a reference "N G R" holds nothing but digits and white space before
// its R, so a number is only read as a reference when the run of digits and
// white space it starts ends at an "R". `stop`, the end of that run, is
// found once for all the numbers in it.
struct tokenizer {
    const char* text;
    file_pos len;
    file_pos pos = 0;
    file_pos stop = -1;

    bool next(token& t) {
        pos = skip_plain(text, len, pos);
        if (pos >= len) return false;
        t = is_digit(byte_at(text, pos)) ? number() : next_token(text, len, pos);
        return true;
    }

    token number() {
        if (pos > stop) {
            stop = pos;
            while (stop < len && (is_digit(byte_at(text, stop)) || is_pdf_space(byte_at(text, stop)))) stop++;
        }
        if (stop < len && text[stop] == 'R') return next_token(text, len, pos);
        file_pos i = pos;
        while (i < len && is_digit(byte_at(text, i))) i++;
        return {tok::digits, i, 0};
    }
};

// Dictionaries hold few references, so a linear test is cheapest there; the
// long lists (a page tree's /Kids, a big /Annots) switch to a hash set.
constexpr size_t LINEAR_DEDUP_MAX = 32;

// The numbers held so far, in open addressing (numbers are above 0, so 0
// marks a free slot), kept at most half full.
struct number_set {
    std::vector<int32_t> slots;
    size_t count = 0;

    // Adds num; false when it was there already.
    bool add(int32_t num) {
        if (2 * (count + 1) > slots.size()) grow();
        size_t mask = slots.size() - 1;
        for (size_t i = (static_cast<uint32_t>(num) * 0x9E3779B1u) & mask;; i = (i + 1) & mask) {
            if (slots[i] == num) return false;
            if (slots[i] == 0) {
                slots[i] = num;
                count++;
                return true;
            }
        }
    }

    void grow() {
        std::vector<int32_t> old = std::move(slots);
        slots.assign(std::max<size_t>(2 * old.size(), 128), 0);
        count = 0;
        for (int32_t n : old)
            if (n) add(n);
    }
};

// What collect_references keeps of the reference tokens it is offered.
struct collector {
    std::vector<int32_t>& nums;
    size_t limit;
    std::span<const file_pos> skip_refs_at;
    number_set seen;

    void offer(file_pos at, int32_t num) {
        if (num <= 0 || nums.size() >= limit ||
            std::find(skip_refs_at.begin(), skip_refs_at.end(), at) != skip_refs_at.end())
            return;
        if (nums.size() <= LINEAR_DEDUP_MAX) {
            if (std::find(nums.begin(), nums.end(), num) == nums.end()) nums.push_back(num);
            return;
        }
        if (seen.count == 0)
            for (int32_t n : nums) seen.add(n);
        if (seen.add(num)) nums.push_back(num);
    }
};

// The literal strings of a text, [from, to) each, in order.
constexpr int MAX_STRINGS = 16;
struct text_strings {
    struct span {
        file_pos from, to;
    } at[MAX_STRINGS];
    int count = 0;
};

// Whether the only tokens of the text besides plain bytes are numbers,
// "<<" and at most MAX_STRINGS literal strings: no comment and no "<"
// outside a pair (a hex string) but inside a string. Most dictionaries
// are so; in them a reference is exactly an "R" outside every string that
// reads backwards as one (reference_before).
bool numbers_and_strings(const char* text, file_pos len, text_strings& strings) {
    auto next = [&](file_pos i) { return next_of_three(text, len, i, '(', '%', '<'); };
    for (file_pos i = next(0); i < len; i = next(i)) {
        if (text[i] == '%') return false;
        if (text[i] == '<') {
            // "<" comes in pairs from the left: a run of odd length ends in
            // a hex string.
            file_pos run = i;
            while (run < len && text[run] == '<') run++;
            if ((run - i) % 2) return false;
            i = run;
            continue;
        }
        if (strings.count == MAX_STRINGS) return false;
        file_pos end = literal_string_end(text, len, i);
        strings.at[strings.count++] = {i, end};
        i = end;
    }
    return true;
}

// The reference token that ends with the "R" at r, outside every string
// of a text without comments: "N G R" read backwards (white space before
// the R, at least one byte of it between the integers, no letter or digit
// after the R). Whatever stands before N's digits (a string's ")" among
// them), the tokenizer starts a number there, and the digits of a failed
// candidate before it never reach past its white space; no string can end
// between N and the R. Stores the token's start and N (-1 when too large).
bool reference_before(const char* text, file_pos len, file_pos r, file_pos& start, int32_t& num) {
    if (r + 1 < len && is_alnum(byte_at(text, r + 1))) return false;
    file_pos i = r - 1;
    while (i >= 0 && is_pdf_space(byte_at(text, i))) i--;
    file_pos gen_end = i;
    while (i >= 0 && is_digit(byte_at(text, i))) i--;
    if (i == gen_end) return false;
    // Digits right before G's would be G's: N's come after white space.
    while (i >= 0 && is_pdf_space(byte_at(text, i))) i--;
    file_pos num_end = i;
    while (i >= 0 && is_digit(byte_at(text, i))) i--;
    if (i == num_end) return false;
    start = i + 1;
    int64_t v = 0;
    for (file_pos k = start; k <= num_end && v <= INT32_MAX; k++) v = v * 10 + (text[k] - '0');
    num = v > INT32_MAX ? -1 : static_cast<int32_t>(v);
    return true;
}

// Calls each(start, end, num) for every reference token of the text, in
// order.
template <class Each>
void for_each_reference(const char* text, file_pos len, Each&& each) {
    // A reference ends in "R": half the bodies of a file have none.
    if (len <= 0) return;
    const void* r = memchr(text, 'R', static_cast<size_t>(len));
    if (!r) return;
    text_strings strings;
    if (numbers_and_strings(text, len, strings)) {
        int k = 0;  // the first string that does not end before at
        for (auto at = static_cast<file_pos>(static_cast<const char*>(r) - text); at >= 0;) {
            while (k < strings.count && strings.at[k].to <= at) k++;
            file_pos from = at + 1;
            if (k < strings.count && strings.at[k].from <= at) {
                from = strings.at[k].to;  // an R inside a string
            } else {
                file_pos start;
                    int32_t num;
                if (reference_before(text, len, at, start, num)) each(start, at + 1, num);
            }
            r = from < len ? memchr(text + from, 'R', static_cast<size_t>(len - from)) : nullptr;
            at = r ? static_cast<file_pos>(static_cast<const char*>(r) - text) : -1;
        }
        return;
    }
    tokenizer walk{text, len};
    for (token t; walk.next(t); walk.pos = t.end)
        if (t.kind == tok::ref) each(walk.pos, t.end, t.num);
}

}  // namespace

void collect_references(const char* text, file_pos text_len, std::vector<int32_t>& nums, size_t limit,
                        std::span<const file_pos> skip_refs_at, std::vector<ref_token>* all_tokens) {
    collector keep{nums, limit, skip_refs_at, {}};
    for_each_reference(text, text_len, [&](file_pos start, file_pos end, int32_t num) {
        if (all_tokens) all_tokens->push_back({start, end, num});
        keep.offer(start, num);
    });
}

void collect_from_tokens(std::span<const ref_token> tokens, std::vector<int32_t>& nums, size_t limit,
                         std::span<const file_pos> skip_refs_at) {
    collector keep{nums, limit, skip_refs_at, {}};
    for (const ref_token& t : tokens) keep.offer(t.start, t.num);
}

// One reference of the output: its new number, or "null" for an object
// that is not written (what a reader makes of a dangling reference).
static void put_reference(int32_t old_num, const int32_t* new_num, int32_t max_num, out_buf& out) {
    if (old_num >= 1 && old_num <= max_num && new_num[old_num] > 0) {
        buf_int(out, new_num[old_num]);
        buf_bytes(out, " 0 R", 4);
    } else {
        buf_bytes(out, "null", 4);
    }
}

void rewrite_references(const char* text, file_pos text_len, const int32_t* new_num, int32_t max_num, out_buf& out) {
    file_pos copied = 0;  // bytes before this are already in out
    for_each_reference(text, text_len, [&](file_pos start, file_pos end, int32_t num) {
        buf_bytes(out, text + copied, static_cast<size_t>(start - copied));
        put_reference(num, new_num, max_num, out);
        copied = end;
    });
    buf_bytes(out, text + copied, static_cast<size_t>(std::max<file_pos>(text_len, 0) - copied));
}

void rewrite_tokens(const char* text, file_pos text_len, std::span<const ref_token> tokens, const int32_t* new_num,
                    int32_t max_num, out_buf& out) {
    file_pos copied = 0;
    for (const ref_token& t : tokens) {
        buf_bytes(out, text + copied, static_cast<size_t>(t.start - copied));
        put_reference(t.num, new_num, max_num, out);
        copied = t.end;
    }
    buf_bytes(out, text + copied, static_cast<size_t>(text_len - copied));
}

}  // namespace morvel
