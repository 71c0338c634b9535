// The file keys of the standard security handler, against qpdf's: each
// fixture is the bundled sample encrypted by qpdf (revisions 2 to 6,
// RC4 and AES, clear metadata, an empty user password), opened here with
// the user password and with the owner password, and the key compared
// with `qpdf --show-encryption-key`. Without qpdf there is nothing to do.
#include <gtest/gtest.h>

#include <string>

#include "crypt/standard_security.h"
#include "fixtures.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"
#include "pdf/strings.h"
#include "test_util.h"

using namespace morvel;

namespace {

std::string hex_of(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The bytes of the string that is the value of /key in dict ("" without one).
std::string string_entry(const std::string& dict, const char* key) {
    int32_t n = static_cast<int32_t>(dict.size());
    int32_t v = key_value(dict.data(), n, key);
    if (v < 0 || v >= n) return "";
    return string_bytes(std::string_view(dict).substr(static_cast<size_t>(v)));
}

// The standard security values of a file qpdf wrote without object streams.
standard_security security_of(const std::string& file) {
    standard_security sec;
    size_t trailer = file.rfind("trailer");
    std::string t = file.substr(trailer);
    int32_t at = key_value(t.data(), static_cast<int32_t>(t.size()), "ID");
    sec.id0 = string_bytes(std::string_view(t).substr(static_cast<size_t>(at) + 1));
    int32_t enc = dict_int(t.data(), static_cast<int32_t>(t.size()), "Encrypt");
    std::string header = std::to_string(enc);
    header += " 0 obj";
    size_t obj = file.find(header);
    std::string d = extract_dict_at(file.data(), static_cast<int32_t>(file.size()),
                                    static_cast<int32_t>(file.find("<<", obj)));
    int32_t n = static_cast<int32_t>(d.size());
    sec.v = dict_int(d.data(), n, "V");
    sec.r = dict_int(d.data(), n, "R");
    int32_t length = dict_int(d.data(), n, "Length");
    // /CF's nested /Length (in bytes) comes first in qpdf's V4 dictionaries.
    if (length > 0 && length <= 16) length *= 8;
    if (length > 0) sec.length_bits = length;
    sec.o = string_entry(d, "O");
    sec.u = string_entry(d, "U");
    sec.oe = string_entry(d, "OE");
    sec.ue = string_entry(d, "UE");
    int32_t p = key_value(d.data(), n, "P");
    sec.p = static_cast<uint32_t>(std::stoll(d.substr(static_cast<size_t>(p), 12)));
    sec.encrypt_metadata = d.find("/EncryptMetadata false") == std::string::npos;
    return sec;
}

TEST(StandardSecurity, FileKeysAgreeWithQpdf) {
    if (!testutil::have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    testutil::scratch_dir dir;
    std::string sample = std::string(MORVEL_EXAMPLES_DIR) + "/sample.pdf", path = dir.file("e.pdf");
    const std::pair<const char*, const char*> cases[] = {
        {"40", "user"},
        {"128 --use-aes=n", "user"},
        {"128 --use-aes=n --force-V4", "user"},
        {"128 --use-aes=y --cleartext-metadata", "user"},
        {"128 --use-aes=y", ""},
        {"256 --force-R5", "user"},
        {"256", "user"},
        {"256", ""},
    };
    for (const auto& [args, user] : cases) {
        SCOPED_TRACE(std::string(args) + " user '" + user + "'");
        ASSERT_EQ(testutil::run("qpdf --object-streams=disable --allow-weak-crypto --encrypt '" + std::string(user) +
                                "' owner " + args + " -- " + sample + " " + path + " 2>/dev/null"),
                  0);
        std::string said;
        testutil::run("qpdf --show-encryption --show-encryption-key --password=owner " + path + " 2>&1", &said);
        size_t at = said.find("Encryption key = ");
        ASSERT_NE(at, std::string::npos) << said;
        std::string want = said.substr(at + 17, said.find('\n', at) - at - 17);
        standard_security sec = security_of(testutil::read_file(path));
        std::string key;
        EXPECT_EQ(standard_file_key(sec, user, key), password_role::user);
        EXPECT_EQ(hex_of(key), want);
        key.clear();
        EXPECT_EQ(standard_file_key(sec, "owner", key), password_role::owner);
        EXPECT_EQ(hex_of(key), want);
        EXPECT_EQ(standard_file_key(sec, "wrong", key), password_role::none);
    }
}

TEST(StandardSecurity, StringBytes) {
    const std::pair<const char*, std::string> cases[] = {
        {"(a\\(b\\)c)", "a(b)c"},  {"(a(b)c) tail", "a(b)c"}, {"(\\101\\0617)", "A17"},
        {"(a\\\r\nb)", "ab"},      {"(a\r\nb\rc)", "a\nb\nc"}, {"(\\q\\n)", "q\n"},
        {"<41 42\n4>", "AB@"},      {"<>", ""},                {"(open", "open"},
    };
    for (const auto& [token, want] : cases) EXPECT_EQ(string_bytes(token), want) << token;
}

}  // namespace
