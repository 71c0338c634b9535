/*
 * MD5 as RFC 1321 defines it: 64-byte blocks in four rounds of sixteen
 * steps, words little-endian, the length in bits appended after a 0x80
 * byte and zeros.
 */
#include "crypt/md5.h"

#include <cstring>

#include "crypt/crypt_tables.h"

namespace morvel {

namespace {

// Row is the round, column the step within the round modulo 4: step 21 is round 1, so it rotates
// by SHIFTS[1][1] = 9.
constexpr int SHIFTS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n always comes from SHIFTS (4 to 23), never 0, so x >> (32 - n) never shifts by 32, which would
// be undefined.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void compress(uint32_t h[4], const uint8_t* p) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = uint32_t{p[4 * i]} | uint32_t{p[4 * i + 1]} << 8 | uint32_t{p[4 * i + 2]} << 16 |
               uint32_t{p[4 * i + 3]} << 24;
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; i++) {
        int round = i / 16;
        uint32_t f;
        int k;
        // The message word k follows each round's order: step 17 takes (85 + 1) % 16 = 6, step 33
        // takes (99 + 5) % 16 = 8, step 50 takes 350 % 16 = 14.
        switch (round) {
            case 0: f = (b & c) | (~b & d); k = i; break;
            case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
        }
        uint32_t next = b + rotl(a + f + x[k] + MD5_T[i], SHIFTS[round][i % 4]);
        // The registers turn one place per step: the new sum becomes b and the old a is dropped.
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding the block's result to the chaining value is what keeps the compression one-way.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

}  // namespace

void md5_init(md5_state& s) {
    s.h[0] = 0x67452301;
    s.h[1] = 0xefcdab89;
    s.h[2] = 0x98badcfe;
    s.h[3] = 0x10325476;
    s.length = 0;
    s.filled = 0;
}

void md5_update(md5_state& s, const uint8_t* data, size_t len) {
    s.length += len;
    while (len > 0) {
        // A full block with an empty buffer is hashed straight from the caller's data without a
        // copy.
        if (s.filled == 0 && len >= 64) {
            compress(s.h, data);
            data += 64;
            len -= 64;
            continue;
        }
        size_t take = len < 64 - s.filled ? len : 64 - s.filled;
        std::memcpy(s.block + s.filled, data, take);
        s.filled += take;
        data += take;
        len -= take;
        if (s.filled == 64) {
            compress(s.h, s.block);
            s.filled = 0;
        }
    }
}

void md5_final(md5_state& s, uint8_t out[16]) {
    uint64_t bits = s.length * 8;
    uint8_t pad[72] = {0x80};
    // filled 10 gives 46 pad bytes, so 10 + 46 + 8 = 64; filled 56 gives 64, spilling into a
    // second block (128 bytes); 72 covers the largest case.
    size_t pad_len = (s.filled < 56 ? 56 : 120) - s.filled;
    for (int i = 0; i < 8; i++) pad[pad_len + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
    // md5_update counts the padding into s.length; restoring it keeps the count at the message
    // bytes only.
    uint64_t length = s.length;
    md5_update(s, pad, pad_len + 8);
    s.length = length;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) out[4 * i + j] = static_cast<uint8_t>(s.h[i] >> (8 * j));
}

void md5(const uint8_t* data, size_t len, uint8_t out[16]) {
    md5_state s;
    md5_init(s);
    md5_update(s, data, len);
    md5_final(s, out);
}

}  // namespace morvel
