/*
 * The byte-pair searches: the vector loops where there are any, then a
 * loop over plain bytes for the positions they leave.
 */
#include "simd/byte_pairs.h"

#include <algorithm>
#include <cstring>

#if MORVEL_SIMD_X86
#include "simd/byte_pairs_x86.h"
#include "simd/cpu_features.h"
#endif

namespace morvel {

size_t search_vector_limit = 64;

namespace {

#if MORVEL_SIMD_X86
size_t vector_width() { return std::min(vector_bytes(), search_vector_limit); }
#endif

void clear_masks(size_t n, uint64_t* masks) { memset(masks, 0, (n + PAIR_BLOCK - 1) / PAIR_BLOCK * sizeof *masks); }

void mark(uint64_t* masks, size_t i) { masks[i / PAIR_BLOCK] |= uint64_t{1} << (i % PAIR_BLOCK); }

}  // namespace

void landmark_pairs(const char* text, size_t n, [[maybe_unused]] size_t readable, uint64_t* masks) {
    clear_masks(n, masks);
    size_t i = 0;
#if MORVEL_SIMD_X86
    size_t width = vector_width();
    if (width >= 64) i = landmarks_avx512(text, n, readable, masks);
    else if (width >= 32) i = landmarks_avx2(text, n, readable, masks);
    if (width >= 16) i = landmarks_sse2(text, n, readable, i, masks);
#endif
    for (; i < n; i++) {
        char a = text[i], b = text[i + 1];
        if ((a == '/' && (b == 'E' || b == 'X' || b == 'B')) || (a == 't' && b == 'r')) mark(masks, i);
    }
}

uint64_t slash_pairs(const char* text, size_t n, char c) {
    uint64_t mask = 0;
    size_t i = 0;
#if MORVEL_SIMD_X86
    // Dictionaries are short: AVX-512's wider blocks gain nothing there.
    size_t width = vector_width();
    if (width >= 32) mask = slash_avx2(text, n, c, &i);
    else if (width >= 16) mask = slash_sse2(text, n, c, &i);
#endif
    // Most slashes start another name: memchr jumps between them.
    while (i < n) {
        const void* hit = memchr(text + i, '/', n - i);
        if (!hit) break;
        i = static_cast<size_t>(static_cast<const char*>(hit) - text);
        if (text[i + 1] == c) mask |= uint64_t{1} << i;
        i++;
    }
    return mask;
}

}  // namespace morvel
