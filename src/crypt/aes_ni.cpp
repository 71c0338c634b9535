/*
 * Each round is one instruction on the round keys aes_set_key made
 * (decryption on their equivalent inverse form). Chaining makes encryption
 * one block at a time; decryption takes four blocks at once, since each
 * needs only its own cipher block and the one before it.
 */
#include "crypt/aes_ni.h"

#include <cstring>

#include "simd/cpu_features.h"

#if MORVEL_SIMD_X86
#include <immintrin.h>
#endif

namespace morvel {

#if MORVEL_SIMD_X86

// Lets these functions use the AES and SSE2 instructions even when the rest of the build does not
// enable them, so they may only be reached after aes_instructions() has returned true.
#define AES_TARGET __attribute__((target("aes,sse2")))

namespace {

// Unaligned loads and stores, since neither the caller's data nor the rows of aes_key are promised
// 16-byte alignment.
AES_TARGET inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
AES_TARGET inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// With a 16-byte key (rounds 10) this is one XOR, nine aesenc and one aesenclast; the last round
// is separate because it leaves out MixColumns.
AES_TARGET inline __m128i encrypt_block(const aes_key& k, __m128i s) {
    s = _mm_xor_si128(s, load(k.round_keys[0]));
    for (int r = 1; r < k.rounds; r++) s = _mm_aesenc_si128(s, load(k.round_keys[r]));
    return _mm_aesenclast_si128(s, load(k.round_keys[k.rounds]));
}

// Uses inverse_keys, not round_keys in reverse, because aesdec applies InvMixColumns before it
// adds the key, which needs the inner keys already passed through InvMixColumns.
AES_TARGET inline __m128i decrypt_block(const aes_key& k, __m128i s) {
    s = _mm_xor_si128(s, load(k.inverse_keys[0]));
    for (int r = 1; r < k.rounds; r++) s = _mm_aesdec_si128(s, load(k.inverse_keys[r]));
    return _mm_aesdeclast_si128(s, load(k.inverse_keys[k.rounds]));
}

}  // namespace

bool aes_instructions_wanted = true;

// Both must hold: the flag lets tests force the portable path on a processor that has the
// instructions.
bool aes_instructions() { return aes_instructions_wanted && has_aes_instructions(); }

AES_TARGET void aes_ni_cbc_encrypt(const aes_key& k, uint8_t iv[16], uint8_t* data, size_t len) {
    // The chain carries the previous cipher block, so each block waits on the one before and
    // blocks cannot be interleaved.
    __m128i chain = load(iv);
    for (size_t at = 0; at + 16 <= len; at += 16) {
        chain = encrypt_block(k, _mm_xor_si128(load(data + at), chain));
        store(data + at, chain);
    }
    store(iv, chain);
}

AES_TARGET void aes_ni_cbc_decrypt(const aes_key& k, uint8_t iv[16], uint8_t* data, size_t len) {
    __m128i prev = load(iv);
    size_t at = 0;
    // Four independent decryptions run side by side so the instructions can overlap; c0 to c3 stay
    // in registers because block i's plaintext needs cipher block i-1, which the stores overwrite
    // in place.
    for (; at + 64 <= len; at += 64) {
        __m128i c0 = load(data + at), c1 = load(data + at + 16), c2 = load(data + at + 32), c3 = load(data + at + 48);
        __m128i p0 = _mm_xor_si128(c0, load(k.inverse_keys[0])), p1 = _mm_xor_si128(c1, load(k.inverse_keys[0]));
        __m128i p2 = _mm_xor_si128(c2, load(k.inverse_keys[0])), p3 = _mm_xor_si128(c3, load(k.inverse_keys[0]));
        for (int r = 1; r < k.rounds; r++) {
            __m128i key = load(k.inverse_keys[r]);
            p0 = _mm_aesdec_si128(p0, key);
            p1 = _mm_aesdec_si128(p1, key);
            p2 = _mm_aesdec_si128(p2, key);
            p3 = _mm_aesdec_si128(p3, key);
        }
        __m128i last = load(k.inverse_keys[k.rounds]);
        store(data + at, _mm_xor_si128(_mm_aesdeclast_si128(p0, last), prev));
        store(data + at + 16, _mm_xor_si128(_mm_aesdeclast_si128(p1, last), c0));
        store(data + at + 32, _mm_xor_si128(_mm_aesdeclast_si128(p2, last), c1));
        store(data + at + 48, _mm_xor_si128(_mm_aesdeclast_si128(p3, last), c2));
        prev = c3;
    }
    // One to three blocks left after the groups of four; bytes past the last multiple of 16 are
    // left untouched.
    for (; at + 16 <= len; at += 16) {
        __m128i c = load(data + at);
        store(data + at, _mm_xor_si128(decrypt_block(k, c), prev));
        prev = c;
    }
    // The vector ends as the last cipher block read, or unchanged when len is below 16.
    store(iv, prev);
}

AES_TARGET void aes_ni_cbc_reencrypt(const aes_key& from, const aes_key& to, uint8_t from_iv[16], uint8_t to_iv[16],
                                     uint8_t* data, size_t len) {
    __m128i old_prev = load(from_iv), new_prev = load(to_iv);
    for (size_t at = 0; at + 16 <= len; at += 16) {
        __m128i c = load(data + at);
        // c is read before the store replaces it, since it is the old chain value for the next
        // block.
        __m128i clear = _mm_xor_si128(decrypt_block(from, c), old_prev);
        old_prev = c;
        new_prev = encrypt_block(to, _mm_xor_si128(clear, new_prev));
        store(data + at, new_prev);
    }
    store(from_iv, old_prev);
    store(to_iv, new_prev);
}

#else

bool aes_instructions_wanted = true;

// Without x86 SIMD these stubs are never called, because aes_instructions() is always false here.
bool aes_instructions() { return false; }
void aes_ni_cbc_encrypt(const aes_key&, uint8_t*, uint8_t*, size_t) {}
void aes_ni_cbc_decrypt(const aes_key&, uint8_t*, uint8_t*, size_t) {}
void aes_ni_cbc_reencrypt(const aes_key&, const aes_key&, uint8_t*, uint8_t*, uint8_t*, size_t) {}

#endif

}  // namespace morvel
