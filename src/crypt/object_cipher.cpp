/*
 * The per-object keys and the two ciphers' framing. Re-encryption in place
 * takes one pass: RC4 XORs both key streams at once, AES decrypts a block
 * under the old key and chains it under the new one while the old cipher
 * block it needs next is still at hand.
 */
#include "crypt/object_cipher.h"

#include <algorithm>
#include <cstring>

#include "crypt/aes.h"
#include "crypt/md5.h"
#include "crypt/rc4.h"
#include "crypt/sha2.h"

namespace {

const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Re-encrypted RC4 data goes through both key streams a block at a time,
// while the block is in the cache.
constexpr size_t RC4_BLOCK = size_t{16} << 10;

bool aes_key_of(cipher c, const std::string& key, aes_key& k) {
    size_t want = c == cipher::aes256 ? 32 : 16;
    return key.size() >= want && aes_set_key(k, u8(key), want);
}

}  // namespace

std::string object_key(const std::string& file_key, cipher c, int32_t num, int32_t gen) {
    if (c == cipher::aes256 || c == cipher::none) return file_key;
    std::string in = file_key;
    in += static_cast<char>(num & 0xFF);
    in += static_cast<char>((num >> 8) & 0xFF);
    in += static_cast<char>((num >> 16) & 0xFF);
    in += static_cast<char>(gen & 0xFF);
    in += static_cast<char>((gen >> 8) & 0xFF);
    if (c == cipher::aes128) in += "sAlT";
    uint8_t hash[16];
    md5(u8(in), in.size(), hash);
    return std::string(reinterpret_cast<const char*>(hash), std::min<size_t>(file_key.size() + 5, 16));
}

std::string decrypt_bytes(cipher c, const std::string& key, std::string_view in) {
    if (c == cipher::none) return std::string(in);
    if (c == cipher::rc4) {
        std::string out(in);
        rc4_state st;
        rc4_init(st, u8(key), key.size());
        rc4_apply(st, reinterpret_cast<uint8_t*>(out.data()), out.size());
        return out;
    }
    aes_key k;
    if (in.size() < 16 || !aes_key_of(c, key, k)) return std::string();
    uint8_t iv[16];
    std::memcpy(iv, in.data(), 16);
    std::string out(in.substr(16, (in.size() - 16) / 16 * 16));
    aes_cbc_decrypt(k, iv, reinterpret_cast<uint8_t*>(out.data()), out.size());
    if (!out.empty()) {
        size_t pad = static_cast<uint8_t>(out.back());
        if (pad >= 1 && pad <= 16 && pad <= out.size()) out.resize(out.size() - pad);
    }
    return out;
}

std::string encrypt_bytes(cipher c, const std::string& key, std::string_view in, const uint8_t iv[16]) {
    if (c == cipher::none) return std::string(in);
    if (c == cipher::rc4) return decrypt_bytes(c, key, in);
    aes_key k;
    if (!aes_key_of(c, key, k)) return std::string();
    size_t pad = 16 - in.size() % 16;
    std::string out(reinterpret_cast<const char*>(iv), 16);
    out.append(in);
    out.append(pad, static_cast<char>(pad));
    uint8_t chain[16];
    std::memcpy(chain, iv, 16);
    aes_cbc_encrypt(k, chain, reinterpret_cast<uint8_t*>(out.data()) + 16, out.size() - 16);
    return out;
}

void derive_iv(const std::string& key, int32_t num, uint64_t index, uint8_t iv[16]) {
    std::string in = key;
    for (int i = 0; i < 4; i++) in += static_cast<char>((static_cast<uint32_t>(num) >> (8 * i)) & 0xFF);
    for (int i = 0; i < 8; i++) in += static_cast<char>((index >> (8 * i)) & 0xFF);
    in += "morvel-iv";
    uint8_t hash[32];
    sha256(u8(in), in.size(), hash);
    std::memcpy(iv, hash, 16);
}

bool reencrypt_in_place(cipher c, const std::string& from_key, const std::string& to_key, uint8_t* data,
                        size_t len, const uint8_t iv[16]) {
    if (c == cipher::none) return true;
    if (c == cipher::rc4) {
        // Both key streams in blocks: XOR the data with each in turn.
        rc4_state from, to;
        rc4_init(from, u8(from_key), from_key.size());
        rc4_init(to, u8(to_key), to_key.size());
        for (size_t at = 0; at < len; at += RC4_BLOCK) {
            size_t n = std::min(RC4_BLOCK, len - at);
            rc4_apply(from, data + at, n);
            rc4_apply(to, data + at, n);
        }
        return true;
    }
    aes_key dk, ek;
    if (len < 16 || (len - 16) % 16 != 0 || !aes_key_of(c, from_key, dk) || !aes_key_of(c, to_key, ek)) return false;
    uint8_t old_prev[16], new_prev[16], block[16];
    std::memcpy(old_prev, data, 16);
    std::memcpy(new_prev, iv, 16);
    std::memcpy(data, iv, 16);
    for (size_t at = 16; at < len; at += 16) {
        uint8_t* b = data + at;
        aes_decrypt_block(dk, b, block);
        for (int i = 0; i < 16; i++) {
            block[i] ^= old_prev[i];
            old_prev[i] = b[i];
            block[i] ^= new_prev[i];
        }
        aes_encrypt_block(ek, block, b);
        std::memcpy(new_prev, b, 16);
    }
    return true;
}
