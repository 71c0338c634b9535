/*
 * SHA-2 as FIPS 180-4 defines it: big-endian words, the message padded
 * with 0x80, zeros and its length in bits; SHA-256 on 32-bit words in
 * 64-byte blocks, SHA-512 (and SHA-384, its other start and a shorter
 * output) on 64-bit words in 128-byte blocks.
 */
#include "crypt/sha2.h"

#include <cstring>

#include "crypt/crypt_tables.h"

namespace morvel {

namespace {

inline uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// The rounds both sizes share, on the working variables a..h as v[0..7].
template <class Word, int Rounds, class Sigma0, class Sigma1>
void run_rounds(Word h[8], const Word* w, const Word* k, Sigma0 big0, Sigma1 big1) {
    Word v[8];
    for (int i = 0; i < 8; i++) v[i] = h[i];
    // Each round builds t1 from e, f, g and h (v[4..7]) with the round constant and schedule word,
    // and t2 from a, b and c, then shifts every variable down one place.
    for (int t = 0; t < Rounds; t++) {
        Word t1 = v[7] + big1(v[4]) + ((v[4] & v[5]) ^ (~v[4] & v[6])) + k[t] + w[t];
        Word t2 = big0(v[0]) + ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
        // The shift moves old d into v[4], so the next line leaves e as d + t1 and then a takes t1
        // + t2; the unsigned sums wrap modulo the word size, as the standard needs.
        for (int i = 7; i > 0; i--) v[i] = v[i - 1];
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; i++) h[i] += v[i];
}

// Rotation counts used here run from 1 to 61, always inside the word width, so the shifts in
// rotr32 and rotr64 stay defined.
void compress256(uint32_t h[8], const uint8_t* p) {
    uint32_t w[64];
    // Each 32-bit word is read big-endian from four message bytes.
    for (int t = 0; t < 16; t++)
        w[t] = uint32_t{p[4 * t]} << 24 | uint32_t{p[4 * t + 1]} << 16 | uint32_t{p[4 * t + 2]} << 8 | p[4 * t + 3];
    // The first sixteen words are expanded to one schedule word per round.
    for (int t = 16; t < 64; t++) {
        uint32_t s0 = rotr32(w[t - 15], 7) ^ rotr32(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = rotr32(w[t - 2], 17) ^ rotr32(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    // The first lambda is Sigma0 on a, the second Sigma1 on e.
    run_rounds<uint32_t, 64>(
        h, w, SHA256_K, [](uint32_t a) { return rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22); },
        [](uint32_t e) { return rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25); });
}

void compress512(uint64_t h[8], const uint8_t* p) {
    uint64_t w[80];
    for (int t = 0; t < 16; t++) {
        w[t] = 0;
        for (int j = 0; j < 8; j++) w[t] = (w[t] << 8) | p[8 * t + j];
    }
    for (int t = 16; t < 80; t++) {
        uint64_t s0 = rotr64(w[t - 15], 1) ^ rotr64(w[t - 15], 8) ^ (w[t - 15] >> 7);
        uint64_t s1 = rotr64(w[t - 2], 19) ^ rotr64(w[t - 2], 61) ^ (w[t - 2] >> 6);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    run_rounds<uint64_t, 80>(
        h, w, SHA512_K, [](uint64_t a) { return rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39); },
        [](uint64_t e) { return rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41); });
}

// Runs compress over the message and its padding; the length field takes
// length_bytes bytes (8 for SHA-256, 16 for SHA-512).
template <class Word, size_t Block, class Compress>
void digest(Word h[8], const uint8_t* data, size_t len, size_t length_bytes, Compress compress) {
    // Whole blocks are hashed straight from data; tail, twice a block long, takes the remainder,
    // the 0x80 byte and the length field.
    size_t whole = len / Block * Block;
    for (size_t at = 0; at < whole; at += Block) compress(h, data + at);
    uint8_t tail[2 * Block] = {};
    size_t rest = len - whole;
    std::memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    // For SHA-256, 55 leftover bytes give 55 + 1 + 8 = 64, so one block; 56 leftover bytes need
    // two.
    size_t blocks = rest + 1 + length_bytes <= Block ? 1 : 2;
    uint64_t bits = static_cast<uint64_t>(len) * 8;
    // Only the low eight bytes of the length are written; the rest of SHA-512's sixteen-byte field
    // stays zero from tail's initializer.
    for (int i = 0; i < 8; i++) tail[blocks * Block - 1 - static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
    for (size_t b = 0; b < blocks; b++) compress(h, tail + b * Block);
}

void sha512_family(const uint64_t start[8], const uint8_t* data, size_t len, uint8_t* out, size_t out_len) {
    uint64_t h[8];
    std::memcpy(h, start, sizeof h);
    digest<uint64_t, 128>(h, data, len, 16, compress512);
    // Output is big-endian, word by word; SHA-384 keeps 48 bytes, the first six words.
    for (size_t i = 0; i < out_len; i++) out[i] = static_cast<uint8_t>(h[i / 8] >> (56 - 8 * (i % 8)));
}

}  // namespace

void sha256(const uint8_t* data, size_t len, uint8_t out[32]) {
    uint32_t h[8];
    std::memcpy(h, SHA256_H0, sizeof h);
    digest<uint32_t, 64>(h, data, len, 8, compress256);
    // Byte i comes from word i / 4; for i = 5 that is h[1] shifted right by 16.
    for (size_t i = 0; i < 32; i++) out[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
}

void sha384(const uint8_t* data, size_t len, uint8_t out[48]) { sha512_family(SHA384_H0, data, len, out, 48); }

void sha512(const uint8_t* data, size_t len, uint8_t out[64]) { sha512_family(SHA512_H0, data, len, out, 64); }

}  // namespace morvel
