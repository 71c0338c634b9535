/*
 * Where two-byte patterns start in a text: the searches that run over
 * every byte of an input (the landmarks: "/E", "/X", "/B", "tr") and over
 * every dictionary looked into ("/" then a name's first letter).
 *
 * A search marks positions in 64-bit masks, one bit per position, so that
 * its caller tests the rare candidates after the block loop instead of
 * calling out of it. The loops use the widest vectors the processor has
 * (byte_pairs_x86.cpp, where the library is built with them), else plain
 * bytes; every loop marks the same bits.
 */
#ifndef MORVEL_SIMD_BYTE_PAIRS_H
#define MORVEL_SIMD_BYTE_PAIRS_H

#include <cstddef>
#include <cstdint>

namespace morvel {

// Positions per mask.
inline constexpr size_t PAIR_BLOCK = 64;

// For each position i in [0, n): bit i % 64 of masks[i / 64] says whether
// text[i], text[i + 1] is "/E", "/X", "/B" or "tr". Reads text[0..n], and
// asks for up to `readable` bytes from text to be fetched ahead (a search
// in stretches keeps the memory coming across their edges); the masks
// past the last position are cleared.
void landmark_pairs(const char* text, size_t n, size_t readable, uint64_t* masks);

// For each position i in [0, n), n at most 64: bit i of the result says
// whether text[i], text[i + 1] is "/" followed by c. Reads text[0..n].
uint64_t slash_pairs(const char* text, size_t n, char c);

// The widest vectors the searches may use, in bytes; tests lower it to
// run each loop against the plain one.
extern size_t search_vector_limit;

}  // namespace morvel

#endif
