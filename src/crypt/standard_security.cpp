/*
 * Revisions 2 to 4 pad the password to 32 bytes with a fixed string and
 * hash it with MD5 together with /O, /P and the /ID; the user password is
 * proved by encrypting the padding (or its hash with the /ID) with RC4 and
 * comparing with /U, the owner password by undoing the RC4 of /O to get
 * the user password. Revisions 5 and 6 hash the password with salts kept
 * in /U and /O (revision 6 by algorithm 2.B's rounds of AES and SHA-2) and
 * decrypt the file key from /UE or /OE with the result.
 */
#include "crypt/standard_security.h"

#include <cstring>

#include "crypt/aes.h"
#include "crypt/md5.h"
#include "crypt/rc4.h"
#include "crypt/sha2.h"

namespace morvel {

namespace {

constexpr uint8_t PADDING[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                 0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The password cut or padded to 32 bytes.
std::string padded(std::string_view password) {
    std::string out(password.substr(0, 32));
    out.append(reinterpret_cast<const char*>(PADDING), 32 - out.size());
    return out;
}

size_t key_bytes(const standard_security& sec) {
    if (sec.r == 2) return 5;
    int bits = sec.length_bits;
    return bits >= 40 && bits <= 128 && bits % 8 == 0 ? static_cast<size_t>(bits / 8) : 0;
}

// Algorithm 2: the file key from a padded password.
std::string rc4_file_key(const standard_security& sec, const std::string& padded_password) {
    md5_state s;
    md5_init(s);
    md5_update(s, u8(padded_password), 32);
    md5_update(s, u8(sec.o), 32);
    uint8_t p[4] = {static_cast<uint8_t>(sec.p), static_cast<uint8_t>(sec.p >> 8), static_cast<uint8_t>(sec.p >> 16),
                    static_cast<uint8_t>(sec.p >> 24)};
    md5_update(s, p, 4);
    md5_update(s, u8(sec.id0), sec.id0.size());
    if (sec.r >= 4 && !sec.encrypt_metadata) {
        const uint8_t all_ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        md5_update(s, all_ones, 4);
    }
    uint8_t hash[16];
    md5_final(s, hash);
    size_t n = key_bytes(sec);
    if (sec.r >= 3)
        for (int i = 0; i < 50; i++) md5(hash, n, hash);
    return std::string(reinterpret_cast<const char*>(hash), n);
}

// RC4 with the key, then (revision 3 on) nineteen times more with the key's
// bytes XORed with 1 to 19 (or, undoing, 19 down to 0 after the first).
void rc4_rounds(const std::string& key, uint8_t* data, size_t len, bool undo, int r) {
    uint8_t k[16];
    size_t n = key.size();
    auto round = [&](int x) {
        for (size_t i = 0; i < n; i++) k[i] = static_cast<uint8_t>(key[i] ^ x);
        rc4_state st;
        rc4_init(st, k, n);
        rc4_apply(st, data, len);
    };
    if (r == 2) return round(0);
    if (undo)
        for (int x = 19; x >= 0; x--) round(x);
    else
        for (int x = 0; x <= 19; x++) round(x);
}

// Algorithms 4 and 5: whether key is the file key of the user password.
bool user_key_matches(const standard_security& sec, const std::string& key) {
    uint8_t data[32];
    size_t compare = 32;
    if (sec.r == 2) {
        std::memcpy(data, PADDING, 32);
    } else {
        md5_state s;
        md5_init(s);
        md5_update(s, PADDING, 32);
        md5_update(s, u8(sec.id0), sec.id0.size());
        md5_final(s, data);
        compare = 16;
    }
    rc4_rounds(key, data, compare, false, sec.r);
    return std::memcmp(data, sec.u.data(), compare) == 0;
}

// Algorithm 2.B (revision 6; revision 5 stops after the first SHA-256).
std::string hash_2b(const standard_security& sec, std::string_view password, std::string_view salt,
                    std::string_view udata) {
    std::string input = std::string(password) + std::string(salt) + std::string(udata);
    uint8_t k[64];
    sha256(u8(input), input.size(), k);
    size_t k_len = 32;
    if (sec.r == 5) return std::string(reinterpret_cast<const char*>(k), 32);
    std::string e;
    for (int round = 0; round < 64 || static_cast<uint8_t>(e.back()) > round - 32; round++) {
        std::string one = std::string(password) + std::string(reinterpret_cast<const char*>(k), k_len) + std::string(udata);
        std::string k1;
        k1.reserve(one.size() * 64);
        for (int i = 0; i < 64; i++) k1 += one;
        aes_key ak;
        aes_set_key(ak, k, 16);
        uint8_t iv[16];
        std::memcpy(iv, k + 16, 16);
        e = k1;
        aes_cbc_encrypt(ak, iv, reinterpret_cast<uint8_t*>(e.data()), e.size());
        int sum = 0;
        for (int i = 0; i < 16; i++) sum += static_cast<uint8_t>(e[static_cast<size_t>(i)]);
        switch (sum % 3) {
            case 0: sha256(u8(e), e.size(), k); k_len = 32; break;
            case 1: sha384(u8(e), e.size(), k); k_len = 48; break;
            default: sha512(u8(e), e.size(), k); k_len = 64; break;
        }
    }
    return std::string(reinterpret_cast<const char*>(k), 32);
}

// Algorithm 2.A: the password against /U (then /O); the key from /UE or /OE.
password_role aes256_file_key(const standard_security& sec, std::string_view password, std::string& key) {
    if (sec.u.size() < 48 || sec.o.size() < 48 || sec.ue.size() < 32 || sec.oe.size() < 32) return password_role::none;
    password = password.substr(0, 127);
    std::string_view u(sec.u), o(sec.o);
    std::string_view u48 = u.substr(0, 48);
    password_role role = password_role::none;
    std::string intermediate;
    if (hash_2b(sec, password, u.substr(32, 8), "") == u.substr(0, 32)) {
        role = password_role::user;
        intermediate = hash_2b(sec, password, u.substr(40, 8), "");
    } else if (hash_2b(sec, password, o.substr(32, 8), u48) == o.substr(0, 32)) {
        role = password_role::owner;
        intermediate = hash_2b(sec, password, o.substr(40, 8), u48);
    } else {
        return password_role::none;
    }
    aes_key ak;
    aes_set_key(ak, u8(intermediate), 32);
    uint8_t iv[16] = {};
    key.assign(role == password_role::user ? sec.ue.substr(0, 32) : sec.oe.substr(0, 32));
    aes_cbc_decrypt(ak, iv, reinterpret_cast<uint8_t*>(key.data()), 32);
    return role;
}

}  // namespace

password_role standard_file_key(const standard_security& sec, std::string_view password, std::string& key) {
    if (sec.r == 5 || sec.r == 6) return aes256_file_key(sec, password, key);
    if (sec.r < 2 || sec.r > 4 || sec.o.size() < 32 || sec.u.size() < 32 || key_bytes(sec) == 0) return password_role::none;
    std::string candidate = rc4_file_key(sec, padded(password));
    if (user_key_matches(sec, candidate)) {
        key = candidate;
        return password_role::user;
    }
    // Algorithm 7: the owner password's key undoes /O into the user password.
    uint8_t hash[16];
    std::string owner = padded(password);
    md5(u8(owner), 32, hash);
    size_t n = key_bytes(sec);
    if (sec.r >= 3)
        for (int i = 0; i < 50; i++) md5(hash, 16, hash);
    std::string owner_key(reinterpret_cast<const char*>(hash), n);
    uint8_t user[32];
    std::memcpy(user, sec.o.data(), 32);
    rc4_rounds(owner_key, user, 32, true, sec.r);
    candidate = rc4_file_key(sec, std::string(reinterpret_cast<const char*>(user), 32));
    if (!user_key_matches(sec, candidate)) return password_role::none;
    key = candidate;
    return password_role::owner;
}

}  // namespace morvel
