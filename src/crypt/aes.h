/*
 * AES (FIPS 197) with 128- and 256-bit keys, and the cipher block chaining
 * mode PDF uses for /AESV2 and /AESV3 (a 16-byte initialization vector
 * before the data). Padding is the caller's. Where the processor has AES
 * instructions, the chained calls use them (aes_ni.h); the results are the
 * same bytes.
 */
#ifndef MORVEL_CRYPT_AES_H
#define MORVEL_CRYPT_AES_H

#include <cstddef>
#include <cstdint>

namespace morvel {

struct aes_key {
    uint8_t round_keys[15][16];
    // The equivalent inverse cipher's keys (FIPS 197, 5.3.5): the round keys
    // in reverse order, the inner ones through InvMixColumns, for the
    // processor's decryption instructions.
    uint8_t inverse_keys[15][16];
    int rounds = 0;  // 10 for a 16-byte key, 14 for a 32-byte one
};

// key_len is 16 or 32; false (and nothing set) for any other length.
bool aes_set_key(aes_key& k, const uint8_t* key, size_t key_len);

void aes_encrypt_block(const aes_key& k, const uint8_t in[16], uint8_t out[16]);
void aes_decrypt_block(const aes_key& k, const uint8_t in[16], uint8_t out[16]);

// Chained over len bytes (a multiple of 16), in place; iv is updated to the
// last cipher block, so that a long text can go through in parts.
void aes_cbc_encrypt(const aes_key& k, uint8_t iv[16], uint8_t* data, size_t len);
void aes_cbc_decrypt(const aes_key& k, uint8_t iv[16], uint8_t* data, size_t len);

// Data chained under from (from_iv) decrypted and chained again under to
// (to_iv), block by block in one pass, in place; both vectors are updated.
void aes_cbc_reencrypt(const aes_key& from, const aes_key& to, uint8_t from_iv[16], uint8_t to_iv[16],
                       uint8_t* data, size_t len);

}  // namespace morvel

#endif
