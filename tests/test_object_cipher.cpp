// Encrypting one object's strings and streams: the ciphers' framing, the
// one-pass re-encryption against decrypting and encrypting again, string
// tokens replaced in object texts, and the forms a typed password is
// tried in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypt/aes_ni.h"
#include "crypt/object_cipher.h"
#include "pdf/password_forms.h"
#include "pdf/strings.h"
#include "test_util.h"

using namespace morvel;

namespace {

// Produces repeatable bytes from an index and a seed, so keys and texts differ by seed without
// randomness; for seed 1 the first byte is (0 + 17 + 7) & 0xFF = 24.
std::string pattern(size_t len, int seed) {
    std::string s(len, '\0');
    for (size_t i = 0; i < len; i++) s[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 17 + 7) & 0xFF);
    return s;
}

// Lengths at and around the 16-byte block edges, plus empty and large inputs.
const size_t LENGTHS[] = {0, 1, 15, 16, 17, 31, 32, 33, 100, 20000, 70001};

TEST(ObjectCipher, EncryptThenDecryptGivesTheText) {
    const std::string file_key = pattern(16, 1), long_key = pattern(32, 2);
    for (cipher c : {cipher::rc4, cipher::aes128, cipher::aes256}) {
        // Every case encrypts as object 12, generation 0, and AES-256 takes the 32-byte file key.
        std::string key = object_key(c == cipher::aes256 ? long_key : file_key, c, 12, 0);
        for (size_t len : LENGTHS) {
            uint8_t iv[16];
            derive_iv(key, 12, len, iv);
            std::string text = pattern(len, 3);
            std::string sealed = encrypt_bytes(c, key, text, iv);
            // AES output is a 16-byte vector followed by the text padded to whole blocks, with at
            // least one byte added: 16 bytes give 16 + 32 = 48, and 0 give 32.
            if (c != cipher::rc4) {
                EXPECT_EQ(sealed.size(), 16 + (len / 16 + 1) * 16) << len;
            }
            EXPECT_EQ(decrypt_bytes(c, key, sealed), text) << static_cast<int>(c) << " " << len;
        }
    }
}

// A 5-byte file key yields a 10-byte RC4 key, and a 16-byte one stays at 16. The key changes with
// number, generation and cipher, except that AES-256 uses the file key as it is.
TEST(ObjectCipher, KeysFollowTheObjectUnderRc4AndAes128Only) {
    const std::string five = pattern(5, 4), sixteen = pattern(16, 5), thirty_two = pattern(32, 6);
    EXPECT_EQ(object_key(five, cipher::rc4, 1, 0).size(), 10u);
    EXPECT_EQ(object_key(sixteen, cipher::rc4, 1, 0).size(), 16u);
    EXPECT_NE(object_key(sixteen, cipher::rc4, 1, 0), object_key(sixteen, cipher::rc4, 2, 0));
    EXPECT_NE(object_key(sixteen, cipher::rc4, 1, 0), object_key(sixteen, cipher::rc4, 1, 1));
    EXPECT_NE(object_key(sixteen, cipher::rc4, 1, 0), object_key(sixteen, cipher::aes128, 1, 0));
    EXPECT_EQ(object_key(thirty_two, cipher::aes256, 7, 3), thirty_two);
}

// Re-encrypting in place gives exactly what decrypting under the old key
// and encrypting under the new one (with the same vector) gives.
TEST(ObjectCipher, ReencryptionInPlaceMatchesTwoSteps) {
    // Each case runs with aes_instructions_as set to true and to false, and both settings must
    // give the same bytes.
    for (bool instructions : {true, false}) {
        testutil::aes_instructions_as way(instructions);
        const std::string file_key = pattern(16, 7), long_key = pattern(32, 8);
        for (cipher c : {cipher::rc4, cipher::aes128, cipher::aes256}) {
            const std::string& fk = c == cipher::aes256 ? long_key : file_key;
            std::string from = object_key(fk, c, 5, 2), to = object_key(fk, c, 40, 0);
            if (c == cipher::aes256) to = pattern(32, 9);  // AES-256 keys never change; any other key shows the chaining
            for (size_t len : LENGTHS) {
                uint8_t iv_old[16], iv_new[16];
                // Both vectors are derived with length 0. The expected data uses the same new
                // vector that reencrypt_in_place is given, so the two results can match byte for
                // byte.
                derive_iv(from, 5, 0, iv_old);
                derive_iv(to, 40, 0, iv_new);
                std::string text = pattern(len, 10);
                std::string data = encrypt_bytes(c, from, text, iv_old);
                std::string want = encrypt_bytes(c, to, text, iv_new);
                ASSERT_TRUE(reencrypt_in_place(c, from, to, reinterpret_cast<uint8_t*>(data.data()), data.size(), iv_new));
                EXPECT_TRUE(data == want) << static_cast<int>(c) << " " << len;
            }
        }
    }
    // AES data that is no whole number of blocks is left as it is.
    std::string key = pattern(16, 11), odd = pattern(40, 12), copy = odd;
    uint8_t iv[16] = {};
    // 40 bytes are two blocks and eight over, so the call returns false.
    EXPECT_FALSE(reencrypt_in_place(cipher::aes128, key, key, reinterpret_cast<uint8_t*>(odd.data()), odd.size(), iv));
    EXPECT_EQ(odd, copy);
}

TEST(ObjectCipher, DamagedAesDataDecryptsToWhatItCan) {
    std::string key = pattern(16, 13);
    // Five bytes are shorter than the vector alone and decrypt to nothing.
    EXPECT_EQ(decrypt_bytes(cipher::aes128, key, "short"), "");
    uint8_t iv[16] = {};
    // 21 bytes of text seal to 16 + 32 = 48. Cutting 5 leaves 43, so the partial block is dropped
    // and the first whole block still yields the first 16 text bytes.
    std::string sealed = encrypt_bytes(cipher::aes128, key, "0123456789abcdef-tail", iv);
    std::string cut = sealed.substr(0, sealed.size() - 5);  // a partial last block is dropped
    EXPECT_EQ(decrypt_bytes(cipher::aes128, key, cut).substr(0, 16), "0123456789abcdef");
}

TEST(Strings, ReplacedTokensAndLiteralForm) {
    // The callback gets each string's decoded bytes and its index among the strings, and its
    // result is written back in literal form, so the hex <6364> becomes (CD1).
    auto upper = [](std::string_view bytes, size_t index) {
        std::string s(bytes);
        for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return s + std::to_string(index);
    };
    // keep is a byte offset: 13 is where <00ff> starts, so that token is left alone, yet it still
    // takes index 0 and (d) gets 1. A string after % inside a comment is not touched.
    struct {
        std::string text;
        int32_t keep;
        std::string want;
    } cases[] = {
        {"<< /T (ab) /U <6364> >>", -1, "<< /T (AB0) /U (CD1) >>"},
        {"<</A<</B(x)>>>>", -1, "<</A<</B(X0)>>>>"},
        {"[(a) % (not a string)\n(b)]", -1, "[(A0) % (not a string)\n(B1)]"},
        {"<< /Contents <00ff> /M (d) >>", 13, "<< /Contents <00ff> /M (D1) >>"},
        {"(nested (paren\\)s) here)", -1, "(NESTED \\(PAREN\\)S\\) HERE0)"},
        {"<< /N 1 >>", -1, "<< /N 1 >>"},
    };
    for (const auto& c : cases) {
        bool changed = false;
        EXPECT_EQ(replace_strings(c.text, upper, c.keep, &changed), c.want) << c.text;
        // changed must be set exactly when the text differs.
        EXPECT_EQ(changed, c.text != c.want) << c.text;
    }
    // Parentheses, backslash and CR are escaped, while LF and NUL pass as raw bytes, so 9 bytes in
    // give 15 out with the outer parentheses.
    EXPECT_EQ(literal_string(std::string("a(b)\\\r\n\0z", 9)), std::string("(a\\(b\\)\\\\\\r\n\0z)", 15));
    EXPECT_EQ(string_bytes(literal_string(std::string("\r\n()\\\xff", 6))), std::string("\r\n()\\\xff", 6));
    // 45 is the offset of the < that opens the /Contents hex string.
    EXPECT_EQ(signature_contents_at("<< /Type /Sig /ByteRange [0 1 2 3] /Contents <00> >>"), 45);
    EXPECT_EQ(signature_contents_at("<< /Contents (x) >>"), -1);
}

// The typed bytes always come first. For revisions 2 to 4, a PDFDocEncoding form follows when
// every character has a code, as é gives E9. For revision 6, a no-break space becomes a space, a
// soft hyphen is dropped, and the input is cut to 127 bytes.
TEST(PasswordForms, BytesThenTheEncodingTheRevisionHashes) {
    using forms = std::vector<std::string>;
    EXPECT_EQ(password_forms("", 3), forms{""});
    EXPECT_EQ(password_forms("plain", 4), forms{"plain"});
    EXPECT_EQ(password_forms("caf\xC3\xA9", 2), (forms{"caf\xC3\xA9", "caf\xE9"}));
    EXPECT_EQ(password_forms("\xE2\x82\xAC" "5", 3), (forms{"\xE2\x82\xAC" "5", "\xA0" "5"}));  // the euro sign
    EXPECT_EQ(password_forms("\xE2\x80\xA2", 4), (forms{"\xE2\x80\xA2", "\x80"}));           // the bullet
    EXPECT_EQ(password_forms("\xE4\xB8\xAD", 4), forms{"\xE4\xB8\xAD"});  // no PDFDocEncoding code
    EXPECT_EQ(password_forms("\xC3", 4), forms{"\xC3"});                  // not UTF-8
    EXPECT_EQ(password_forms("a\xC2\xA0" "b\xC2\xAD" "c", 6), (forms{"a\xC2\xA0" "b\xC2\xAD" "c", "a bc"}));
    EXPECT_EQ(password_forms("caf\xC3\xA9", 6), forms{"caf\xC3\xA9"});
    EXPECT_EQ(password_forms(std::string(200, 'x'), 6), forms{std::string(127, 'x')});
}

}  // namespace
