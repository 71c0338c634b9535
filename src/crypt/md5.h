/*
 * MD5 (RFC 1321): the digest of PDF's standard security handler up to
 * revision 4 (the file key and each object's key are MD5 hashes).
 */
#ifndef MORVEL_CRYPT_MD5_H
#define MORVEL_CRYPT_MD5_H

#include <cstddef>
#include <cstdint>

namespace morvel {

struct md5_state {
    uint32_t h[4];
    uint64_t length = 0;  // bytes taken so far
    uint8_t block[64];
    size_t filled = 0;
};

void md5_init(md5_state& s);
void md5_update(md5_state& s, const uint8_t* data, size_t len);
void md5_final(md5_state& s, uint8_t out[16]);

// The digest of len bytes in one call.
void md5(const uint8_t* data, size_t len, uint8_t out[16]);

}  // namespace morvel

#endif
