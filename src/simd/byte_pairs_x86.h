/*
 * The byte-pair searches in x86-64 vectors: SSE2 (every x86-64), AVX2 and
 * AVX-512 (chosen by byte_pairs.cpp from what the processor has).
 */
#ifndef MORVEL_SIMD_BYTE_PAIRS_X86_H
#define MORVEL_SIMD_BYTE_PAIRS_X86_H

#include <cstddef>
#include <cstdint>

namespace morvel {

// The landmark loops mark whole vectors of positions from 0 while a
// vector's positions lie in [0, n) (the bits in masks as landmark_pairs
// describes, the masks' other bits untouched) and return the positions
// done: sixty-four at a time, thirty-two, or sixteen (from `from`).
// `readable` as landmark_pairs has it.
size_t landmarks_avx512(const char* text, size_t n, size_t readable, uint64_t* masks);
size_t landmarks_avx2(const char* text, size_t n, size_t readable, uint64_t* masks);
size_t landmarks_sse2(const char* text, size_t n, size_t readable, size_t from, uint64_t* masks);

// The "/" then c loops, for n at most 64: the mask of the positions done,
// which *done receives (all of them from n = 16 on: the last block
// overlaps the one before it).
uint64_t slash_avx2(const char* text, size_t n, char c, size_t* done);
uint64_t slash_sse2(const char* text, size_t n, char c, size_t* done);

}  // namespace morvel

#endif
