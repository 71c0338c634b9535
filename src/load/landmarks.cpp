/*
 * One pass for three words. Candidates are the byte pairs the words start
 * with ("/E", "/X", "tr"; a look at a whole file for its raw words adds
 * "/R", "ob" and "st"), tested thirty-two positions at a time where the
 * processor has AVX2, else sixteen where it has SSE2; the rare candidate is
 * then compared whole. Most of a file is compressed stream data, in which
 * such a pair turns up about once in 20,000 bytes, so the cost is the
 * block test itself.
 */
#include "load/landmarks.h"

#include <algorithm>
#include <cstring>

#include "base/parallel.h"
#include "pdf/lexer.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bytes a thread searches at a time.
constexpr size_t PART = size_t{8} << 20;

constexpr char ENCRYPT[] = "/Encrypt";
constexpr char XREF[] = "/XRef";
constexpr char TRAILER[] = "trailer";

bool word_at(const char* buf, int32_t len, int32_t i, const char* word, int32_t n) {
    return i <= len - n && memcmp(buf + i, word, static_cast<size_t>(n)) == 0;
}

// Where a search looks: the window and what it records. With words set,
// the raw words too, their pairs ("ob", "st", "/R") candidates as well.
struct search_area {
    const char* buf;
    int32_t len;
    int32_t origin;
    landmarks& out;
    raw_words* words;

    void raw(int32_t i, int32_t n) { words->all.push_back({origin + i, origin + i + n}); }

    // Records whichever word starts at i.
    void test_candidate(int32_t i) {
        if (buf[i] == '/') {
            if (word_at(buf, len, i, ENCRYPT, 8)) {
                out.encrypt.push_back(origin + i);
                if (words) raw(i, 8);
            } else if (word_at(buf, len, i, XREF, 5)) {
                out.xref.push_back(origin + i);
                if (words) raw(i, 5);
            } else if (words && word_at(buf, len, i, "/Root", 5)) {
                raw(i, 5);
            }
        } else if (buf[i] == 't') {
            if (!word_at(buf, len, i, TRAILER, 7)) return;
            if (kw_at(buf, i, len, TRAILER)) out.trailer.push_back(origin + i);
            if (words) raw(i, 7);
        } else if (!words) {
            return;
        } else if (buf[i] == 'o') {
            if (word_at(buf, len, i, "obj", 3)) raw(i, 3);
        } else if (word_at(buf, len, i, "stream", 6)) {
            words->streams.push_back(origin + i);
            raw(i, 6);
        }
    }
};

bool is_candidate(const char* p, bool words) {
    if (p[0] == '/' && (p[1] == 'E' || p[1] == 'X')) return true;
    if (p[0] == 't' && p[1] == 'r') return true;
    return words && ((p[0] == '/' && p[1] == 'R') || (p[0] == 'o' && p[1] == 'b') || (p[0] == 's' && p[1] == 't'));
}

#if defined(__x86_64__)
// Thirty-two positions at a time where the processor has AVX2: the pass is
// bound by the processor, not by memory, so twice the width is nearly
// twice the speed. The block tests of a stretch run first and its
// candidates after: a call inside the block loop would cost the loop its
// constants in registers. Returns where it stopped.
template <bool WORDS>
__attribute__((target("avx2"))) int32_t find_in_avx2(search_area& a, int32_t i, int32_t to) {
    constexpr int BLOCKS = 64;
    const __m256i slash = _mm256_set1_epi8('/'), e = _mm256_set1_epi8('E'), x = _mm256_set1_epi8('X');
    const __m256i t = _mm256_set1_epi8('t'), r = _mm256_set1_epi8('r'), big_r = _mm256_set1_epi8('R');
    const __m256i o = _mm256_set1_epi8('o'), b = _mm256_set1_epi8('b'), s = _mm256_set1_epi8('s');
    uint32_t masks[BLOCKS];
    while (i + 32 <= to && i + 33 <= a.len) {
        int n = 0;
        for (int32_t at = i; n < BLOCKS && at + 32 <= to && at + 33 <= a.len; n++, at += 32) {
            __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.buf + at));
            __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.buf + at + 1));
            __m256i after_slash = _mm256_or_si256(_mm256_cmpeq_epi8(q, e), _mm256_cmpeq_epi8(q, x));
            if (WORDS) after_slash = _mm256_or_si256(after_slash, _mm256_cmpeq_epi8(q, big_r));
            __m256i hit = _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(p, slash), after_slash),
                                          _mm256_and_si256(_mm256_cmpeq_epi8(p, t), _mm256_cmpeq_epi8(q, r)));
            if (WORDS)
                hit = _mm256_or_si256(hit, _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(p, o), _mm256_cmpeq_epi8(q, b)),
                                                           _mm256_and_si256(_mm256_cmpeq_epi8(p, s), _mm256_cmpeq_epi8(q, t))));
            masks[n] = static_cast<uint32_t>(_mm256_movemask_epi8(hit));
        }
        for (int k = 0; k < n; k++)
            for (uint32_t mask = masks[k]; mask; mask &= mask - 1) a.test_candidate(i + 32 * k + __builtin_ctz(mask));
        i += 32 * n;
    }
    return i;
}

// Asked once, after the processor's features have been read (a static
// initialiser could run before that).
bool has_avx2() {
    static const bool yes = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return yes;
}
#endif

// The words that start in [from, to); their bytes may run past to.
template <bool WORDS>
void find_in(search_area& a, int32_t from, int32_t to) {
    int32_t i = from;
#if defined(__x86_64__)
    if (has_avx2()) i = find_in_avx2<WORDS>(a, i, to);
#endif
#if defined(__SSE2__)
    // Each block reads 17 bytes: the pair at its last position needs one more.
    auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    for (; i + 16 <= to && i + 17 <= a.len; i += 16) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.buf + i));
        __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.buf + i + 1));
        __m128i after_slash = _mm_or_si128(eq(q, 'E'), eq(q, 'X'));
        if (WORDS) after_slash = _mm_or_si128(after_slash, eq(q, 'R'));
        __m128i hit = _mm_or_si128(_mm_and_si128(eq(p, '/'), after_slash), _mm_and_si128(eq(p, 't'), eq(q, 'r')));
        if (WORDS)
            hit = _mm_or_si128(hit, _mm_or_si128(_mm_and_si128(eq(p, 'o'), eq(q, 'b')), _mm_and_si128(eq(p, 's'), eq(q, 't'))));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask; mask &= mask - 1)
            a.test_candidate(i + __builtin_ctz(mask));
    }
#endif
    for (; i < to && i + 1 < a.len; i++)
        if (is_candidate(a.buf + i, WORDS)) a.test_candidate(i);
}

void append(std::vector<int32_t>& to, const std::vector<int32_t>& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

landmarks find_landmarks(const char* buf, int32_t len) {
    // A large file is searched in parts on a few threads, the parts' finds
    // joined in order.
    size_t parts = (static_cast<size_t>(len) + PART - 1) / PART;
    if (parts <= 1) {
        landmarks out;
        search_area a{buf, len, 0, out, nullptr};
        find_in<false>(a, 0, len);
        return out;
    }
    std::vector<landmarks> found(parts);
    for_each_item(parts, threads_for(static_cast<size_t>(len), PART), 1, [&](size_t p, size_t) {
        int32_t from = static_cast<int32_t>(p * PART);
        search_area a{buf, len, 0, found[p], nullptr};
        find_in<false>(a, from, static_cast<int32_t>(std::min<size_t>(len, (p + 1) * PART)));
    });
    landmarks out;
    for (const landmarks& f : found) append(out.encrypt, f.encrypt), append(out.xref, f.xref), append(out.trailer, f.trailer);
    return out;
}

void find_words_in(const char* window, int32_t n, int32_t from, int32_t to, int32_t origin, landmarks& marks,
                   raw_words& words) {
    search_area a{window, n, origin, marks, &words};
    find_in<true>(a, from, to);
}
