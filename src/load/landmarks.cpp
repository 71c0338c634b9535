/*
 * One pass for four words. Candidates are the byte pairs the words start
 * with ("/E", "/X", "/B", "tr"), tested sixty-four positions at a time where the
 * processor has AVX-512, thirty-two where it has AVX2, else sixteen where
 * it has SSE2; the rare candidate is then compared whole. Most of a file
 * is compressed stream data, in which such a pair turns up about once in
 * 20,000 bytes, so the cost is the block test itself.
 */
#include "load/landmarks.h"

#include <algorithm>
#include <cstring>

#include "base/cpu_features.h"
#include "base/parallel.h"
#include "pdf/lexer.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvel {

size_t search_vector_limit = 64;

namespace {

// Bytes a thread searches at a time.
constexpr size_t PART = size_t{8} << 20;

constexpr char ENCRYPT[] = "/Encrypt";
constexpr char XREF[] = "/XRef";
constexpr char TRAILER[] = "trailer";
constexpr char BYTE_RANGE[] = "/ByteRange";

bool word_at(const char* buf, file_pos len, file_pos i, const char* word, file_pos n) {
    return i <= len - n && memcmp(buf + i, word, static_cast<size_t>(n)) == 0;
}

// Records whichever word starts at i.
void test_candidate(const char* buf, file_pos len, file_pos i, landmarks& out) {
    if (buf[i] == '/') {
        if (word_at(buf, len, i, ENCRYPT, 8)) out.encrypt.push_back(i);
        else if (word_at(buf, len, i, XREF, 5)) out.xref.push_back(i);
        else if (word_at(buf, len, i, BYTE_RANGE, 10)) out.byte_range.push_back(i);
    } else if (word_at(buf, len, i, TRAILER, 7) && kw_at(buf, i, len, TRAILER)) {
        out.trailer.push_back(i);
    }
}

bool is_candidate(const char* p) {
    return (p[0] == '/' && (p[1] == 'E' || p[1] == 'X' || p[1] == 'B')) || (p[0] == 't' && p[1] == 'r');
}

// How far ahead the block loops ask for the bytes they will test. The
// hardware's own prefetching stops at each 4 KiB page, and a mapped file
// comes in 4 KiB pages: asked for 2 KiB ahead, each page's first lines are
// on their way (and its address translated) before the loop reaches them.
// A cold pass over the 200 MB benchmark file took 31 instead of 39 ms, a
// warm one 20 instead of 28.
constexpr file_pos PREFETCH_AHEAD = 2048;

// Asks for the line PREFETCH_AHEAD bytes after at, never past the buffer.
inline void prefetch_ahead(const char* buf, file_pos len, file_pos at) {
    __builtin_prefetch(buf + std::min(at, len - PREFETCH_AHEAD) + PREFETCH_AHEAD);
}

#if defined(__x86_64__)
// The block tests of a stretch run first and its candidates after: a call
// inside the block loop would cost the loop its constants in registers.
constexpr int BLOCKS = 64;

// Sixty-four positions at a time: the pass is bound by the processor, not
// by memory, and the comparisons land in mask registers, six of them and
// no shuffling per block. Returns where it stopped.
__attribute__((target("avx512bw"))) file_pos find_in_avx512(const char* buf, file_pos len, file_pos i, file_pos to,
                                                          landmarks& out) {
    const __m512i slash = _mm512_set1_epi8('/'), e = _mm512_set1_epi8('E'), x = _mm512_set1_epi8('X');
    const __m512i b = _mm512_set1_epi8('B'), t = _mm512_set1_epi8('t'), r = _mm512_set1_epi8('r');
    uint64_t masks[BLOCKS];
    while (i + 64 <= to && i + 65 <= len) {
        int n = 0;
        for (file_pos at = i; n < BLOCKS && at + 64 <= to && at + 65 <= len; n++, at += 64) {
            prefetch_ahead(buf, len, at);
            __m512i p = _mm512_loadu_si512(buf + at);
            __m512i q = _mm512_loadu_si512(buf + at + 1);
            __mmask64 s = _mm512_cmpeq_epi8_mask(p, slash);
            __mmask64 hit = _mm512_mask_cmpeq_epi8_mask(s, q, e) | _mm512_mask_cmpeq_epi8_mask(s, q, x) |
                            _mm512_mask_cmpeq_epi8_mask(s, q, b);
            hit |= _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(p, t), q, r);
            masks[n] = hit;
        }
        for (int k = 0; k < n; k++)
            for (uint64_t mask = masks[k]; mask; mask &= mask - 1)
                test_candidate(buf, len, i + 64 * k + __builtin_ctzll(mask), out);
        i += 64 * n;
    }
    return i;
}

// Thirty-two positions at a time where the processor has AVX2.
__attribute__((target("avx2"))) file_pos find_in_avx2(const char* buf, file_pos len, file_pos i, file_pos to,
                                                    landmarks& out) {
    const __m256i slash = _mm256_set1_epi8('/'), e = _mm256_set1_epi8('E'), x = _mm256_set1_epi8('X');
    const __m256i b = _mm256_set1_epi8('B'), t = _mm256_set1_epi8('t'), r = _mm256_set1_epi8('r');
    uint32_t masks[BLOCKS];
    while (i + 32 <= to && i + 33 <= len) {
        int n = 0;
        for (file_pos at = i; n < BLOCKS && at + 32 <= to && at + 33 <= len; n++, at += 32) {
            prefetch_ahead(buf, len, at);
            __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + at));
            __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + at + 1));
            __m256i after_slash = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(q, e), _mm256_cmpeq_epi8(q, x)),
                                                  _mm256_cmpeq_epi8(q, b));
            __m256i hit = _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(p, slash), after_slash),
                                          _mm256_and_si256(_mm256_cmpeq_epi8(p, t), _mm256_cmpeq_epi8(q, r)));
            masks[n] = static_cast<uint32_t>(_mm256_movemask_epi8(hit));
        }
        for (int k = 0; k < n; k++)
            for (uint32_t mask = masks[k]; mask; mask &= mask - 1)
                test_candidate(buf, len, i + 32 * k + __builtin_ctz(mask), out);
        i += 32 * n;
    }
    return i;
}

#endif

// The words that start in [from, to); their bytes may run past to.
void find_in(const char* buf, file_pos len, file_pos from, file_pos to, landmarks& out) {
    file_pos i = from;
#if defined(__x86_64__)
    size_t width = std::min(vector_bytes(), search_vector_limit);
    if (width >= 64) i = find_in_avx512(buf, len, i, to, out);
    if (width >= 32) i = find_in_avx2(buf, len, i, to, out);
#endif
#if defined(__SSE2__)
    // Each block reads 17 bytes: the pair at its last position needs one more.
    const __m128i slash = _mm_set1_epi8('/'), e = _mm_set1_epi8('E'), x = _mm_set1_epi8('X');
    const __m128i b = _mm_set1_epi8('B'), t = _mm_set1_epi8('t'), r = _mm_set1_epi8('r');
    for (; search_vector_limit >= 16 && i + 16 <= to && i + 17 <= len; i += 16) {
        prefetch_ahead(buf, len, i);
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i));
        __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i + 1));
        __m128i after_slash =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(q, e), _mm_cmpeq_epi8(q, x)), _mm_cmpeq_epi8(q, b));
        __m128i hit = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(p, slash), after_slash),
                                   _mm_and_si128(_mm_cmpeq_epi8(p, t), _mm_cmpeq_epi8(q, r)));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask; mask &= mask - 1)
            test_candidate(buf, len, i + __builtin_ctz(mask), out);
    }
#endif
    for (; i < to && i + 1 < len; i++)
        if (is_candidate(buf + i)) test_candidate(buf, len, i, out);
}

void append_positions(std::vector<file_pos>& to, const std::vector<file_pos>& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

landmarks find_landmarks(const char* buf, file_pos len) {
    // A large file is searched in parts on a few threads, the parts' finds
    // joined in order.
    size_t parts = (static_cast<size_t>(len) + PART - 1) / PART;
    if (parts <= 1) {
        landmarks out;
        find_in(buf, len, 0, len, out);
        return out;
    }
    std::vector<landmarks> found(parts);
    for_each_item(parts, threads_for(static_cast<size_t>(len), PART), 1, [&](size_t p, size_t) {
        file_pos from = static_cast<file_pos>(p * PART);
        find_in(buf, len, from, static_cast<file_pos>(std::min<size_t>(len, (p + 1) * PART)), found[p]);
    });
    landmarks out;
    for (const landmarks& f : found) {
        append_positions(out.encrypt, f.encrypt), append_positions(out.xref, f.xref);
        append_positions(out.trailer, f.trailer), append_positions(out.byte_range, f.byte_range);
    }
    return out;
}

}  // namespace morvel
