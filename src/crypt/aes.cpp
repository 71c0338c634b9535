/*
 * AES as FIPS 197 writes it: a 4x4 byte state, column by column; rounds of
 * SubBytes, ShiftRows, MixColumns and AddRoundKey, and the inverse cipher
 * undoing them in reverse order. The S-box is computed at compile time
 * from its definition (the inverse in GF(2^8), then the affine map).
 */
#include "crypt/aes.h"

#include <array>
#include <cstring>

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

constexpr std::array<uint8_t, 256> make_sbox() {
    std::array<uint8_t, 256> s{};
    for (int x = 0; x < 256; x++) {
        uint8_t inv = 0;
        for (int y = 1; y < 256 && x != 0; y++)
            if (gmul(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) inv = static_cast<uint8_t>(y);
        s[static_cast<size_t>(x)] =
            static_cast<uint8_t>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
    }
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

void mix_columns(uint8_t s[16], bool inverse) {
    const uint8_t m[4] = {static_cast<uint8_t>(inverse ? 14 : 2), static_cast<uint8_t>(inverse ? 11 : 3),
                          static_cast<uint8_t>(inverse ? 13 : 1), static_cast<uint8_t>(inverse ? 9 : 1)};
    for (int c = 0; c < 4; c++) {
        uint8_t a[4] = {s[4 * c], s[4 * c + 1], s[4 * c + 2], s[4 * c + 3]};
        for (int r = 0; r < 4; r++)
            s[4 * c + r] = static_cast<uint8_t>(gmul(a[r], m[0]) ^ gmul(a[(r + 1) % 4], m[1]) ^
                                                gmul(a[(r + 2) % 4], m[2]) ^ gmul(a[(r + 3) % 4], m[3]));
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
    for (size_t at = 0; at + 16 <= len; at += 16) {
        for (int i = 0; i < 16; i++) data[at + static_cast<size_t>(i)] ^= iv[i];
        aes_encrypt_block(k, data + at, data + at);
        std::memcpy(iv, data + at, 16);
    }
}

void aes_cbc_decrypt(const aes_key& k, uint8_t iv[16], uint8_t* data, size_t len) {
    uint8_t cipher[16];
    for (size_t at = 0; at + 16 <= len; at += 16) {
        std::memcpy(cipher, data + at, 16);
        aes_decrypt_block(k, data + at, data + at);
        for (int i = 0; i < 16; i++) data[at + static_cast<size_t>(i)] ^= iv[i];
        std::memcpy(iv, cipher, 16);
    }
}
