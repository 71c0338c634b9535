/*
 * AES chained with the processor's instructions (AES-NI on x86-64), for
 * the calls of aes.h when aes_instructions() says the processor has them.
 * Elsewhere aes_instructions() is false and nothing here runs.
 */
#ifndef MORVEL_CRYPT_AES_NI_H
#define MORVEL_CRYPT_AES_NI_H

#include <cstddef>
#include <cstdint>

#include "crypt/aes.h"

namespace morvel {

// Whether the chained calls use the instructions: the processor has them,
// and aes_instructions_wanted (tests turn it off to run the portable code).
bool aes_instructions();
extern bool aes_instructions_wanted;

void aes_ni_cbc_encrypt(const aes_key& k, uint8_t iv[16], uint8_t* data, size_t len);
void aes_ni_cbc_decrypt(const aes_key& k, uint8_t iv[16], uint8_t* data, size_t len);
void aes_ni_cbc_reencrypt(const aes_key& from, const aes_key& to, uint8_t from_iv[16], uint8_t to_iv[16],
                          uint8_t* data, size_t len);

}  // namespace morvel

#endif
