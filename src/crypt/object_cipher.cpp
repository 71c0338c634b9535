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

namespace morvel {

namespace {

const uint8_t* key_bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The expanded key, kept per thread for the next call: under AES-256 every
// string and stream of a document has the same key, under AES-128 the
// strings of one object do, and expanding a key costs more than
// encrypting a short string with it.
const aes_key* aes_key_of(cipher c, const std::string& key) {
    thread_local std::string last;
    thread_local aes_key expanded;
    thread_local bool valid = false;
    size_t want = c == cipher::aes256 ? 32 : 16;
    if (key.size() < want) return nullptr;
    if (valid && last.size() == want && last.compare(0, want, key, 0, want) == 0) return &expanded;
    valid = aes_set_key(expanded, key_bytes_of(key), want);
    last.assign(key, 0, want);
    return valid ? &expanded : nullptr;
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
    md5(key_bytes_of(in), in.size(), hash);
    return std::string(reinterpret_cast<const char*>(hash), std::min<size_t>(file_key.size() + 5, 16));
}

std::string decrypt_bytes(cipher c, const std::string& key, std::string_view in) {
    if (c == cipher::none) return std::string(in);
    if (c == cipher::rc4) {
        std::string out(in);
        rc4_state st;
        rc4_init(st, key_bytes_of(key), key.size());
        rc4_apply(st, reinterpret_cast<uint8_t*>(out.data()), out.size());
        return out;
    }
    const aes_key* k = in.size() < 16 ? nullptr : aes_key_of(c, key);
    if (!k) return std::string();
    uint8_t iv[16];
    std::memcpy(iv, in.data(), 16);
    std::string out(in.substr(16, (in.size() - 16) / 16 * 16));
    aes_cbc_decrypt(*k, iv, reinterpret_cast<uint8_t*>(out.data()), out.size());
    if (!out.empty()) {
        size_t pad = static_cast<uint8_t>(out.back());
        if (pad >= 1 && pad <= 16 && pad <= out.size()) out.resize(out.size() - pad);
    }
    return out;
}

std::string encrypt_bytes(cipher c, const std::string& key, std::string_view in, const uint8_t iv[16]) {
    if (c == cipher::none) return std::string(in);
    if (c == cipher::rc4) return decrypt_bytes(c, key, in);
    const aes_key* k = aes_key_of(c, key);
    if (!k) return std::string();
    size_t pad = 16 - in.size() % 16;
    std::string out(reinterpret_cast<const char*>(iv), 16);
    out.append(in);
    out.append(pad, static_cast<char>(pad));
    uint8_t chain[16];
    std::memcpy(chain, iv, 16);
    aes_cbc_encrypt(*k, chain, reinterpret_cast<uint8_t*>(out.data()) + 16, out.size() - 16);
    return out;
}

void derive_iv(const std::string& key, int32_t num, uint64_t index, uint8_t iv[16]) {
    uint8_t block[16] = {'i', 'v'};
    for (int i = 0; i < 4; i++) block[2 + i] = static_cast<uint8_t>((static_cast<uint32_t>(num) >> (8 * i)) & 0xFF);
    for (int i = 0; i < 8; i++) block[6 + i] = static_cast<uint8_t>((index >> (8 * i)) & 0xFF);
    std::memcpy(iv, block, 16);
    const aes_key* k = aes_key_of(key.size() >= 32 ? cipher::aes256 : cipher::aes128, key);
    uint8_t zero[16] = {};
    if (k) aes_cbc_encrypt(*k, zero, iv, 16);  // one block: the processor's instructions where it has them
}

bool reencrypt_in_place(cipher c, const std::string& from_key, const std::string& to_key, uint8_t* data,
                        size_t len, const uint8_t iv[16]) {
    if (c == cipher::none) return true;
    if (c == cipher::rc4) {
        rc4_state from, to;
        rc4_init(from, key_bytes_of(from_key), from_key.size());
        rc4_init(to, key_bytes_of(to_key), to_key.size());
        rc4_apply_both(from, to, data, len);
        return true;
    }
    aes_key dk, ek;
    const aes_key* from = len < 16 || (len - 16) % 16 != 0 ? nullptr : aes_key_of(c, from_key);
    if (!from) return false;
    dk = *from;
    const aes_key* to = aes_key_of(c, to_key);
    if (!to) return false;
    ek = *to;
    uint8_t old_prev[16], new_prev[16];
    std::memcpy(old_prev, data, 16);
    std::memcpy(new_prev, iv, 16);
    std::memcpy(data, iv, 16);
    aes_cbc_reencrypt(dk, ek, old_prev, new_prev, data + 16, len - 16);
    return true;
}

}  // namespace morvel
