/*
 * What the processor offers, asked once: the widest vectors (the byte
 * searches over whole files and dictionaries pick their loops by it) and
 * AES instructions (the ciphers of encrypted documents).
 */
#ifndef MORVEL_SIMD_CPU_FEATURES_H
#define MORVEL_SIMD_CPU_FEATURES_H

#include <cstddef>

namespace morvel {

// Bytes per vector register: 64 (AVX-512 with byte operations), 32 (AVX2),
// 16 (SSE2, every x86-64), or 1 elsewhere.
size_t vector_bytes();

// Whether the processor has AES instructions (AES-NI), for the ciphers of
// encrypted documents.
bool has_aes_instructions();

}  // namespace morvel

#endif
