/*
 * Asked in a function, after the processor's features have been read: a
 * static initialiser could run before that.
 */
#include "simd/cpu_features.h"

namespace morvel {

size_t vector_bytes() {
    static const size_t bytes = [] {
#if MORVEL_SIMD_X86
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512bw")) return size_t{64};
        if (__builtin_cpu_supports("avx2")) return size_t{32};
        return size_t{16};
#else
        return size_t{1};
#endif
    }();
    return bytes;
}

bool has_aes_instructions() {
    static const bool has = [] {
#if MORVEL_SIMD_X86
        __builtin_cpu_init();
        return __builtin_cpu_supports("aes") != 0;
#else
        return false;
#endif
    }();
    return has;
}

}  // namespace morvel
