/*
 * SHA-256, SHA-384 and SHA-512 (FIPS 180-4): the digests of PDF's
 * standard security handler from revision 5 on (the hash of Algorithm 2.B
 * runs through all three).
 */
#ifndef MORVEL_CRYPT_SHA2_H
#define MORVEL_CRYPT_SHA2_H

#include <cstddef>
#include <cstdint>

namespace morvel {

void sha256(const uint8_t* data, size_t len, uint8_t out[32]);
void sha384(const uint8_t* data, size_t len, uint8_t out[48]);
void sha512(const uint8_t* data, size_t len, uint8_t out[64]);

}  // namespace morvel

#endif
