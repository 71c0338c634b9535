/*
 * Encrypting and decrypting one object's strings and stream data
 * (ISO 32000-1, 7.6.2; ISO 32000-2, 7.6.3.3): RC4 or AES-128 under a key
 * made of the file key and the object's number and generation, or AES-256
 * under the file key itself. AES data is a 16-byte initialization vector,
 * then the text padded to whole blocks (every pad byte the pad's length).
 *
 * Initialization vectors are derived, never drawn at random: the same
 * input gives the same output bytes, and no vector repeats under one key
 * (each is the object's number and a counter encrypted with the key, the
 * encrypted nonce NIST SP 800-38A suggests for CBC).
 */
#ifndef MORVEL_CRYPT_OBJECT_CIPHER_H
#define MORVEL_CRYPT_OBJECT_CIPHER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvel {

enum class cipher : uint8_t { none, rc4, aes128, aes256 };

// The key of object num, generation gen (algorithm 1; the file key for AES-256).
std::string object_key(const std::string& file_key, cipher c, int32_t num, int32_t gen);

// The clear bytes of one encrypted string or stream. AES data that is no
// whole number of blocks after its vector, or whose padding is wrong, gives
// what decrypts of it (a damaged string stays damaged, it does not stop the
// document).
std::string decrypt_bytes(cipher c, const std::string& key, std::string_view in);

// The encrypted form of clear bytes; AES uses the vector iv.
std::string encrypt_bytes(cipher c, const std::string& key, std::string_view in, const uint8_t iv[16]);

// The vector for text number index of object num under key.
void derive_iv(const std::string& key, int32_t num, uint64_t index, uint8_t iv[16]);

// Data encrypted under from_key re-encrypted under to_key, in place and at
// the same length (AES: the vector iv, the same padded text). False, with
// the data unchanged, for AES data that is no whole number of blocks.
bool reencrypt_in_place(cipher c, const std::string& from_key, const std::string& to_key, uint8_t* data,
                        size_t len, const uint8_t iv[16]);

}  // namespace morvel

#endif
