/*
 * Each loop compares a vector of positions with the pattern's first bytes
 * and the vector one byte on with its second bytes, and ANDs the two:
 * sixty-four positions at a time with AVX-512 (the comparisons land in
 * mask registers, no shuffling), thirty-two with AVX2, sixteen with SSE2.
 * A landmark search over a whole file is bound by the processor, not by
 * memory, so every instruction in its loop counts.
 */
#include "simd/byte_pairs_x86.h"

#include <immintrin.h>

#include <algorithm>

#include "simd/byte_pairs.h"

namespace morvel {

namespace {

// How far ahead the landmark loops ask for the bytes they will test. The
// hardware's own prefetching stops at each 4 KiB page, and a mapped file
// comes in 4 KiB pages: asked for 2 KiB ahead, each page's first lines are
// on their way (and its address translated) before the loop reaches them.
// A cold pass over the 200 MB benchmark file took 31 instead of 39 ms, a
// warm one 20 instead of 28.
constexpr size_t PREFETCH_AHEAD = 2048;

inline void prefetch_ahead(const char* text, size_t readable, size_t at) {
    __builtin_prefetch(text + std::min(at + PREFETCH_AHEAD, readable - 1));
}

inline void put_bits(uint64_t* masks, size_t at, uint64_t bits) { masks[at / PAIR_BLOCK] |= bits << (at % PAIR_BLOCK); }

inline uint64_t slash_block_sse2(const char* text, size_t at, __m128i slash, __m128i first) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 1));
    return static_cast<uint16_t>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, slash), _mm_cmpeq_epi8(b, first))));
}

}  // namespace

__attribute__((target("avx512bw"))) size_t landmarks_avx512(const char* text, size_t n, size_t readable, uint64_t* masks) {
    const __m512i slash = _mm512_set1_epi8('/'), e = _mm512_set1_epi8('E'), x = _mm512_set1_epi8('X');
    const __m512i b = _mm512_set1_epi8('B'), t = _mm512_set1_epi8('t'), r = _mm512_set1_epi8('r');
    size_t at = 0;
    for (; at + 64 <= n; at += 64) {
        prefetch_ahead(text, readable, at);
        __m512i p = _mm512_loadu_si512(text + at);
        __m512i q = _mm512_loadu_si512(text + at + 1);
        __mmask64 s = _mm512_cmpeq_epi8_mask(p, slash);
        __mmask64 hit = _mm512_mask_cmpeq_epi8_mask(s, q, e) | _mm512_mask_cmpeq_epi8_mask(s, q, x) |
                        _mm512_mask_cmpeq_epi8_mask(s, q, b);
        hit |= _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(p, t), q, r);
        masks[at / 64] = hit;
    }
    return at;
}

__attribute__((target("avx2"))) size_t landmarks_avx2(const char* text, size_t n, size_t readable, uint64_t* masks) {
    const __m256i slash = _mm256_set1_epi8('/'), e = _mm256_set1_epi8('E'), x = _mm256_set1_epi8('X');
    const __m256i b = _mm256_set1_epi8('B'), t = _mm256_set1_epi8('t'), r = _mm256_set1_epi8('r');
    size_t at = 0;
    for (; at + 32 <= n; at += 32) {
        prefetch_ahead(text, readable, at);
        __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
        __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 1));
        __m256i after_slash = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(q, e), _mm256_cmpeq_epi8(q, x)),
                                              _mm256_cmpeq_epi8(q, b));
        __m256i hit = _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(p, slash), after_slash),
                                      _mm256_and_si256(_mm256_cmpeq_epi8(p, t), _mm256_cmpeq_epi8(q, r)));
        put_bits(masks, at, static_cast<uint32_t>(_mm256_movemask_epi8(hit)));
    }
    return at;
}

size_t landmarks_sse2(const char* text, size_t n, size_t readable, size_t at, uint64_t* masks) {
    const __m128i slash = _mm_set1_epi8('/'), e = _mm_set1_epi8('E'), x = _mm_set1_epi8('X');
    const __m128i b = _mm_set1_epi8('B'), t = _mm_set1_epi8('t'), r = _mm_set1_epi8('r');
    for (; at + 16 <= n; at += 16) {
        prefetch_ahead(text, readable, at);
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 1));
        __m128i after_slash =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(q, e), _mm_cmpeq_epi8(q, x)), _mm_cmpeq_epi8(q, b));
        __m128i hit = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(p, slash), after_slash),
                                   _mm_and_si128(_mm_cmpeq_epi8(p, t), _mm_cmpeq_epi8(q, r)));
        put_bits(masks, at, static_cast<uint16_t>(_mm_movemask_epi8(hit)));
    }
    return at;
}

__attribute__((target("avx2"))) uint64_t slash_avx2(const char* text, size_t n, char c, size_t* done) {
    const __m256i slash = _mm256_set1_epi8('/'), first = _mm256_set1_epi8(c);
    uint64_t mask = 0;
    size_t at = 0;
    for (; at + 32 <= n; at += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 1));
        __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(a, slash), _mm256_cmpeq_epi8(b, first));
        mask |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hit))} << at;
    }
    const __m128i slash16 = _mm_set1_epi8('/'), first16 = _mm_set1_epi8(c);
    if (at + 16 <= n) {
        mask |= slash_block_sse2(text, at, slash16, first16) << at;
        at += 16;
    }
    // The last positions in one block that ends at n, overlapping those
    // done (which it marks the same again).
    if (at < n && n >= 16) {
        mask |= slash_block_sse2(text, n - 16, slash16, first16) << (n - 16);
        at = n;
    }
    *done = at;
    return mask;
}

uint64_t slash_sse2(const char* text, size_t n, char c, size_t* done) {
    const __m128i slash = _mm_set1_epi8('/'), first = _mm_set1_epi8(c);
    uint64_t mask = 0;
    size_t at = 0;
    for (; at + 16 <= n; at += 16) mask |= slash_block_sse2(text, at, slash, first) << at;
    if (at < n && n >= 16) {
        mask |= slash_block_sse2(text, n - 16, slash, first) << (n - 16);
        at = n;
    }
    *done = at;
    return mask;
}

}  // namespace morvel
