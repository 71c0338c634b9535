/*
 * The byte-pair searches in x86-64 vectors: SSE2 (every x86-64), AVX2 and
 * AVX-512 (chosen by byte_pairs.cpp from what the processor has).
 */
#ifndef MORVEL_SIMD_BYTE_PAIRS_X86_H
#define MORVEL_SIMD_BYTE_PAIRS_X86_H

#include <cstddef>
#include <cstdint>

namespace morvel {

// Each marks whole blocks of `width` positions from 0 while a block's
// pairs lie in [0, n) (the bits in masks as landmark_pairs and slash_pairs
// describe, the masks' other bits untouched) and returns the positions
// done.
size_t landmark_pairs_x86(const char* text, size_t n, size_t width, uint64_t* masks);
size_t slash_pairs_x86(const char* text, size_t n, char c, size_t width, uint64_t* masks);

}  // namespace morvel

#endif
