/*
 * RC4, the stream cipher of PDF's standard security handler up to
 * revision 4 (and of its crypt filter /V2). The same call encrypts and
 * decrypts.
 */
#ifndef MORVEL_CRYPT_RC4_H
#define MORVEL_CRYPT_RC4_H

#include <cstddef>
#include <cstdint>

namespace morvel {

struct rc4_state {
    uint8_t s[256];
    uint8_t i = 0, j = 0;
};

// Keys of 1 to 256 bytes (PDF uses 5 to 16).
void rc4_init(rc4_state& st, const uint8_t* key, size_t key_len);

// XORs len bytes with the next bytes of the key stream, in place.
void rc4_apply(rc4_state& st, uint8_t* data, size_t len);

// XORs len bytes with the next bytes of both key streams: data encrypted
// under one key re-encrypted under the other in one pass, the two
// streams' steps interleaved (neither waits for the other).
void rc4_apply_both(rc4_state& first, rc4_state& second, uint8_t* data, size_t len);

}  // namespace morvel

#endif
