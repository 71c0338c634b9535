/*
 * AES as FIPS 197 writes it: a 4x4 byte state, column by column; rounds of
 * SubBytes, ShiftRows, MixColumns and AddRoundKey, and the inverse cipher
 * undoing them in reverse order. The S-box is computed at compile time
 * from its definition (the inverse in GF(2^8), then the affine map).
 */
#include "crypt/aes.h"

#include <array>
#include <cstring>

#include "crypt/aes_ni.h"

namespace morvel {

namespace {

constexpr uint8_t xtime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0)); }

constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    while (b) {
        if (b & 1) p ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return p;
}

constexpr uint8_t rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

// 3 generates the multiplicative group of GF(2^8): walking p through its
// powers while q walks through the powers of 3's inverse ({f6}) keeps q
// the inverse of p, 255 steps in all (a search for each inverse would
// take more steps than compilers allow at compile time).
constexpr std::array<uint8_t, 256> make_sbox() {
    std::array<uint8_t, 256> s{};
    s[0] = 0x63;  // 0 has no inverse: the affine map of 0
    uint8_t p = 1, q = 1;
    do {
        s[p] = static_cast<uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63);
        p = static_cast<uint8_t>(p ^ xtime(p));
        q = gmul(q, 0xf6);
    } while (p != 1);
    return s;
}

constexpr std::array<uint8_t, 256> make_inverse(const std::array<uint8_t, 256>& s) {
    std::array<uint8_t, 256> inv{};
    for (int x = 0; x < 256; x++) inv[s[static_cast<size_t>(x)]] = static_cast<uint8_t>(x);
    return inv;
}

constexpr std::array<uint8_t, 256> SBOX = make_sbox();
constexpr std::array<uint8_t, 256> INV_SBOX = make_inverse(SBOX);

void add_round_key(uint8_t s[16], const uint8_t k[16]) {
    for (int i = 0; i < 16; i++) s[i] ^= k[i];
}

// Row r (bytes r, r+4, r+8, r+12) turns left by r places; the inverse turns right.
void shift_rows(uint8_t s[16], bool inverse) {
    uint8_t t[16];
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
            t[r + 4 * c] = s[r + 4 * from];
        }
    std::memcpy(s, t, 16);
}

// Each column times the fixed polynomial {03}x^3 + {01}x^2 + {01}x + {02},
// by doublings: b_i = a_i ^ t ^ 2(a_i ^ a_{i+1}) with t the XOR of the
// column. The inverse first multiplies by {04}x^2 + {05} (which, times
// the forward polynomial, gives the inverse one), then runs the forward.
void mix_columns(uint8_t s[16], bool inverse) {
    for (int c = 0; c < 4; c++) {
        uint8_t* a = s + 4 * c;
        if (inverse) {
            uint8_t u = xtime(xtime(static_cast<uint8_t>(a[0] ^ a[2])));
            uint8_t v = xtime(xtime(static_cast<uint8_t>(a[1] ^ a[3])));
            a[0] ^= u;
            a[1] ^= v;
            a[2] ^= u;
            a[3] ^= v;
        }
        uint8_t t = static_cast<uint8_t>(a[0] ^ a[1] ^ a[2] ^ a[3]);
        uint8_t first = a[0];
        a[0] = static_cast<uint8_t>(a[0] ^ t ^ xtime(static_cast<uint8_t>(a[0] ^ a[1])));
        a[1] = static_cast<uint8_t>(a[1] ^ t ^ xtime(static_cast<uint8_t>(a[1] ^ a[2])));
        a[2] = static_cast<uint8_t>(a[2] ^ t ^ xtime(static_cast<uint8_t>(a[2] ^ a[3])));
        a[3] = static_cast<uint8_t>(a[3] ^ t ^ xtime(static_cast<uint8_t>(a[3] ^ first)));
    }
}

}  // namespace

bool aes_set_key(aes_key& k, const uint8_t* key, size_t key_len) {
    if (key_len != 16 && key_len != 32) return false;
    int nk = static_cast<int>(key_len / 4);
    k.rounds = nk + 6;
    uint8_t w[60][4];
    std::memcpy(w, key, key_len);
    uint8_t rcon = 1;
    for (int i = nk; i < 4 * (k.rounds + 1); i++) {
        uint8_t t[4] = {w[i - 1][0], w[i - 1][1], w[i - 1][2], w[i - 1][3]};
        if (i % nk == 0) {
            uint8_t first = t[0];
            t[0] = static_cast<uint8_t>(SBOX[t[1]] ^ rcon);
            t[1] = SBOX[t[2]];
            t[2] = SBOX[t[3]];
            t[3] = SBOX[first];
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            for (uint8_t& b : t) b = SBOX[b];
        }
        for (int j = 0; j < 4; j++) w[i][j] = static_cast<uint8_t>(w[i - nk][j] ^ t[j]);
    }
    for (int r = 0; r <= k.rounds; r++) std::memcpy(k.round_keys[r], w[4 * r], 16);
    for (int r = 0; r <= k.rounds; r++) {
        std::memcpy(k.inverse_keys[r], k.round_keys[k.rounds - r], 16);
        if (r > 0 && r < k.rounds) mix_columns(k.inverse_keys[r], true);
    }
    return true;
}

void aes_encrypt_block(const aes_key& k, const uint8_t in[16], uint8_t out[16]) {
    uint8_t s[16];
    std::memcpy(s, in, 16);
    add_round_key(s, k.round_keys[0]);
    for (int r = 1; r <= k.rounds; r++) {
        for (uint8_t& b : s) b = SBOX[b];
        shift_rows(s, false);
        if (r < k.rounds) mix_columns(s, false);
        add_round_key(s, k.round_keys[r]);
    }
    std::memcpy(out, s, 16);
}

void aes_decrypt_block(const aes_key& k, const uint8_t in[16], uint8_t out[16]) {
    uint8_t s[16];
    std::memcpy(s, in, 16);
    add_round_key(s, k.round_keys[k.rounds]);
    for (int r = k.rounds - 1; r >= 0; r--) {
        shift_rows(s, true);
        for (uint8_t& b : s) b = INV_SBOX[b];
        add_round_key(s, k.round_keys[r]);
        if (r > 0) mix_columns(s, true);
    }
    std::memcpy(out, s, 16);
}

void aes_cbc_encrypt(const aes_key& k, uint8_t iv[16], uint8_t* data, size_t len) {
    if (aes_instructions()) return aes_ni_cbc_encrypt(k, iv, data, len);
    for (size_t at = 0; at + 16 <= len; at += 16) {
        for (int i = 0; i < 16; i++) data[at + static_cast<size_t>(i)] ^= iv[i];
        aes_encrypt_block(k, data + at, data + at);
        std::memcpy(iv, data + at, 16);
    }
}

void aes_cbc_decrypt(const aes_key& k, uint8_t iv[16], uint8_t* data, size_t len) {
    if (aes_instructions()) return aes_ni_cbc_decrypt(k, iv, data, len);
    uint8_t cipher[16];
    for (size_t at = 0; at + 16 <= len; at += 16) {
        std::memcpy(cipher, data + at, 16);
        aes_decrypt_block(k, data + at, data + at);
        for (int i = 0; i < 16; i++) data[at + static_cast<size_t>(i)] ^= iv[i];
        std::memcpy(iv, cipher, 16);
    }
}

void aes_cbc_reencrypt(const aes_key& from, const aes_key& to, uint8_t from_iv[16], uint8_t to_iv[16],
                       uint8_t* data, size_t len) {
    if (aes_instructions()) return aes_ni_cbc_reencrypt(from, to, from_iv, to_iv, data, len);
    uint8_t block[16];
    for (size_t at = 0; at + 16 <= len; at += 16) {
        uint8_t* b = data + at;
        aes_decrypt_block(from, b, block);
        for (int i = 0; i < 16; i++) {
            block[i] = static_cast<uint8_t>(block[i] ^ from_iv[i] ^ to_iv[i]);
            from_iv[i] = b[i];
        }
        aes_encrypt_block(to, block, b);
        std::memcpy(to_iv, b, 16);
    }
}

}  // namespace morvel
