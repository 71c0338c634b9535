// The cipher and digest primitives against their published known answers:
// RFC 1321 (MD5), FIPS 180-4 (SHA-256, SHA-384, SHA-512), RFC 6229 (RC4),
// FIPS 197 appendix C (AES blocks) and SP 800-38A F.2 (AES-CBC).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt/aes_ni.h"
#include "crypt/md5.h"
#include "crypt/rc4.h"
#include "crypt/sha2.h"
#include "test_util.h"

using namespace morvel;

namespace {

// Reads two hex digits per byte from the left; a trailing odd digit is dropped by the i + 1 < size
// test, so "abc" gives the single byte 0xab.
std::vector<uint8_t> bytes_of(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes the high nibble before the low one in lowercase, the case of every expected string here,
// so the byte 0x3c becomes "3c".
std::string hex_of(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) s += std::string{digits[p[i] >> 4], digits[p[i] & 15]};
    return s;
}

// A view of the string's own bytes, not a copy: it stays valid only while that string lives
// unchanged.
const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(Crypt, Md5) {
    // Eight copies of ten digits make 80 bytes, more than one 64-byte MD5 block.
    std::string eighty;
    for (int i = 0; i < 8; i++) eighty += "1234567890";
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {eighty, "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, want] : cases) {
        uint8_t out[16];
        md5(u8(text), text.size(), out);
        EXPECT_EQ(hex_of(out, 16), want) << text;
        // The same digest from pieces of every size.
        for (size_t piece : {1, 3, 63, 64, 65}) {
            // Pieces of 63, 64 and 65 bytes end just before, on and just after a block edge, while
            // 1 and 3 make many calls that split blocks unevenly.
            md5_state s;
            md5_init(s);
            // The last piece is cut to what remains, e.g. 80 bytes in pieces of 63 give 63 then
            // 17; for the empty text the loop never runs, so init then final alone must give the
            // empty digest.
            for (size_t at = 0; at < text.size(); at += piece)
                md5_update(s, u8(text) + at, std::min(piece, text.size() - at));
            md5_final(s, out);
            EXPECT_EQ(hex_of(out, 16), want) << text << " in pieces of " << piece;
        }
    }
}

TEST(Crypt, Sha2) {
    // Fifty-six bytes: with the one padding byte and eight length bytes SHA-256 adds, they
    // overflow one 64-byte block, so padding takes a second.
    const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // One hundred twelve bytes, which with the padding byte and 16 length bytes of SHA-384 and
    // SHA-512 no longer fit one 128-byte block.
    const std::string four_blocks =
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
    // Sized for the longest digest, SHA-512's 64 bytes; the shorter ones are compared on their
    // first 32 or 48 bytes only.
    uint8_t out[64];
    sha256(u8(""), 0, out);
    EXPECT_EQ(hex_of(out, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    sha256(u8("abc"), 3, out);
    EXPECT_EQ(hex_of(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    sha256(u8(two_blocks), two_blocks.size(), out);
    EXPECT_EQ(hex_of(out, 32), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    sha384(u8("abc"), 3, out);
    EXPECT_EQ(hex_of(out, 48),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    sha384(u8(four_blocks), four_blocks.size(), out);
    EXPECT_EQ(hex_of(out, 48),
              "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039");
    sha512(u8("abc"), 3, out);
    EXPECT_EQ(hex_of(out, 64),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d44"
              "23643ce80e2a9ac94fa54ca49f");
    sha512(u8(four_blocks), four_blocks.size(), out);
    EXPECT_EQ(hex_of(out, 64),
              "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329"
              "eeb6dd26545e96e55b874be909");
}

TEST(Crypt, Rc4) {
    const std::pair<const char*, const char*> cases[] = {
        {"0102030405", "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
        {"0102030405060708090a0b0c0d0e0f10", "9ac7cc9a609d1ef7"},
    };
    for (const auto& [key, stream] : cases) {
        // RC4 XORs its keystream into the data, so applying it to zeros leaves the keystream
        // itself, which is what each want holds.
        std::vector<uint8_t> k = bytes_of(key), want = bytes_of(stream), data(want.size(), 0);
        rc4_state st;
        rc4_init(st, k.data(), k.size());
        rc4_apply(st, data.data(), 5);  // in two calls: the state carries over
        // With 32 expected bytes this call covers the last 27, with 8 the last 3; both depend on
        // st having advanced past the first 5.
        rc4_apply(st, data.data() + 5, data.size() - 5);
        EXPECT_EQ(data, want) << key;
    }
}

TEST(Crypt, Aes) {
    std::vector<uint8_t> plain = bytes_of("00112233445566778899aabbccddeeff");
    const std::pair<const char*, const char*> cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& [key, cipher] : cases) {
        std::vector<uint8_t> k = bytes_of(key);
        aes_key ak;
        // ASSERT rather than EXPECT ends the test here, so no block is encrypted under a key that
        // was not set.
        ASSERT_TRUE(aes_set_key(ak, k.data(), k.size()));
        uint8_t out[16], back[16];
        aes_encrypt_block(ak, plain.data(), out);
        EXPECT_EQ(hex_of(out, 16), cipher) << key;
        aes_decrypt_block(ak, out, back);
        EXPECT_EQ(hex_of(back, 16), hex_of(plain.data(), 16)) << key;
    }
    aes_key bad;
    EXPECT_FALSE(aes_set_key(bad, plain.data(), 24));
}

// Both ways of chaining, with the processor's instructions (where it has
// them) and without; decryption whole (four blocks at a time) and in parts.
TEST(Crypt, AesCbc) {
    for (bool instructions : {true, false}) {
        // way is kept until the end of this iteration, so every case below runs under one choice
        // of instructions.
        testutil::aes_instructions_as way(instructions);
        std::vector<uint8_t> plain = bytes_of(
            "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
            "f69f2445df4f9b17ad2b417be66c3710");
        const std::pair<const char*, const char*> cases[] = {
            {"2b7e151628aed2a6abf7158809cf4f3c",
             "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
             "3ff1caa1681fac09120eca307586e1a7"},
            {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
             "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461"
             "b2eb05e2c39be9fcda6c19078c6a9d1b"},
        };
        for (const auto& [key, cipher] : cases) {
            // data is a copy, so plain stays the reference that each decryption is compared with.
            std::vector<uint8_t> k = bytes_of(key), data = plain;
            aes_key ak;
            ASSERT_TRUE(aes_set_key(ak, k.data(), k.size()));
            std::vector<uint8_t> iv = bytes_of("000102030405060708090a0b0c0d0e0f");
            aes_cbc_encrypt(ak, iv.data(), data.data(), data.size());
            EXPECT_EQ(hex_of(data.data(), data.size()), cipher) << key;
            // A fresh vector, since the first decryption call below must leave it holding the
            // chain for the second.
            iv = bytes_of("000102030405060708090a0b0c0d0e0f");
            // A copy of the cipher text taken before the two-part decryption overwrites data in
            // place.
            std::vector<uint8_t> whole = data;
            aes_cbc_decrypt(ak, iv.data(), data.data(), 32);  // in two parts: the chain carries over
            // The second half starts at byte 32, the third of four 16-byte blocks, and is chained
            // from the vector as the first call left it.
            aes_cbc_decrypt(ak, iv.data(), data.data() + 32, 32);
            EXPECT_EQ(data, plain) << key;
            iv = bytes_of("000102030405060708090a0b0c0d0e0f");
            aes_cbc_decrypt(ak, iv.data(), whole.data(), whole.size());
            EXPECT_EQ(whole, plain) << key;
            // Re-encrypted under the same key and vector: the same cipher text.
            std::vector<uint8_t> again = bytes_of(cipher);
            std::vector<uint8_t> from = bytes_of("000102030405060708090a0b0c0d0e0f"), to = from;
            // With the same key and the same vector on both sides, the result must equal its
            // input, the published cipher text.
            aes_cbc_reencrypt(ak, ak, from.data(), to.data(), again.data(), again.size());
            EXPECT_EQ(hex_of(again.data(), again.size()), cipher) << key;
        }
    }
}

}  // namespace
