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

void landmark_pairs(const char* text, size_t n, uint64_t* masks) {
    clear_masks(n, masks);
    size_t i = 0;
#if MORVEL_SIMD_X86
    i = landmark_pairs_x86(text, n, vector_width(), masks);
#endif
    for (; i < n; i++) {
        char a = text[i], b = text[i + 1];
        if ((a == '/' && (b == 'E' || b == 'X' || b == 'B')) || (a == 't' && b == 'r')) mark(masks, i);
    }
}

void slash_pairs(const char* text, size_t n, char c, uint64_t* masks) {
    clear_masks(n, masks);
    size_t i = 0;
#if MORVEL_SIMD_X86
    // Dictionaries are short: AVX-512's wider blocks gain nothing there.
    i = slash_pairs_x86(text, n, c, std::min<size_t>(vector_width(), 32), masks);
#endif
    // Most slashes start another name: memchr jumps between them.
    while (i < n) {
        const void* hit = memchr(text + i, '/', n - i);
        if (!hit) break;
        i = static_cast<size_t>(static_cast<const char*>(hit) - text);
        if (text[i + 1] == c) mark(masks, i);
        i++;
    }
}

}  // namespace morvel
