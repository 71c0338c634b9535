// Encryption: the windows around trailers and cross-reference streams where
// "/Encrypt" marks an encrypted input, and the refusals of those that
// cannot be opened.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "load/encryption.h"
#include "load/landmarks.h"
#include "simd/byte_pairs.h"
#include "pdf/lexer.h"
#include "morvel.h"
#include "test_util.h"

using namespace morvel;

namespace {

bool encrypted(const std::string& s) { return mentions_encryption(s.data(), static_cast<int32_t>(s.size())); }

TEST(Encryption, TrailerWindows) {
    struct {
        std::string text;
        bool want;
    } cases[] = {
        {"trailer\n<< /Encrypt 12 0 R >>\nstartxref\n9\n", true},
        {"trailer\n<< /Size 3 >>\nstartxref\n9\n/Encrypt 12 0 R", false},  // after startxref
        {"trailer\n<< /Size 3 >>\n/Encrypt", true},  // no startxref: runs to the end
        {"trailer<</EncryptMetadata false>>startxref", true},                // raw 8 bytes
        {"/Encrypt 1 0 R trailer<<>>startxref", false},                      // before the trailer
        {"xtrailer<</Encrypt 1 0 R>>", false},                               // not a keyword
        {"trailer<</A 1>>startxref trailer<</Encrypt 1 0 R>>startxref", true},
        {"trailer trailer trailer <</Encrypt 1 0 R>>", true},  // overlapping windows
        {"trailer/Encryp", false},
    };
    for (auto& c : cases) EXPECT_EQ(encrypted(c.text), c.want) << c.text;
}

TEST(Encryption, CrossReferenceStreamWindows) {
    std::string pad2000(2000, ' '), pad3000(3000, ' ');
    struct {
        std::string text;
        bool want;
    } cases[] = {
        {"<< /Type /XRef /Encrypt 9 0 R >> stream", true},
        {"<< /Encrypt 9 0 R /Type /XRef >> stream", true},
        {"/Encrypt" + pad2000 + "/XRef stream", true},
        {"/Encrypt" + pad3000 + "/XRef stream", false},
        {"<< /Type /XRef >> stream /Encrypt", false},  // after the stream keyword
        {"<< /XRefStm 12 /Encrypt 3 0 R >>", true},    // raw "/XRef" matches /XRefStm
        {"/XRef endstream /Encrypt", true},            // "stream" inside endstream is no keyword
        {"/XRef", false},
    };
    for (auto& c : cases) EXPECT_EQ(encrypted(c.text), c.want) << c.text.substr(0, 60);

    // The window after "/XRef" ends 2048 bytes after it.
    std::string head = "/XRef";
    std::string fits = head + std::string(2040 - head.size(), ' ') + "/Encrypt";
    std::string over = head + std::string(2041 - head.size(), ' ') + "/Encrypt";
    EXPECT_TRUE(encrypted(fits));
    EXPECT_FALSE(encrypted(over));
    EXPECT_FALSE(encrypted(std::string("/XRe")));
}

// The block search finds what a search byte by byte finds, with the words
// at every offset within a block, across block edges, across the edges of
// the stretches of blocks tested before their candidates, and at the very
// end, with every width of vectors the processor offers.
TEST(Encryption, LandmarksAtEveryAlignment) {
    const std::string words[] = {"/Encrypt", "/XRef", "trailer", "xtrailer ", "/EncryptX", "/X", "tr", "/ByteRange", "/ByteRang"};
    testutil::vector_width_restore restore;
    for (size_t width : testutil::VECTOR_WIDTHS) {
        search_vector_limit = width;
        for (size_t len : {1u, 7u, 31u, 32u, 33u, 64u, 65u, 97u, 130u, 200u, 2100u, 4200u, 8300u}) {
            std::vector<size_t> offsets;
            for (size_t at = 0; at < len; at++)
                if (len <= 200 || at < 40 || (at + 40 > 2048 && at < 2048 + 40) || (at + 40 > 4096 && at < 4096 + 40) ||
                    at + 40 > len)
                    offsets.push_back(at);
            for (size_t at : offsets) {
                for (const std::string& w : words) {
                    std::string text(len, ' ');
                    for (size_t i = 0; i < len; i++) text[i] = "/Et rB"[(i * 7 + at) % 6];
                    text.replace(at, std::min(w.size(), len - at), w.substr(0, len - at));
                    const int32_t n = static_cast<int32_t>(text.size());
                    landmarks want;
                    for (int32_t i = 0; i < n; i++) {
                        if (text.compare(static_cast<size_t>(i), 8, "/Encrypt") == 0) want.encrypt.push_back(i);
                        else if (text.compare(static_cast<size_t>(i), 5, "/XRef") == 0) want.xref.push_back(i);
                        else if (text.compare(static_cast<size_t>(i), 10, "/ByteRange") == 0) want.byte_range.push_back(i);
                        else if (text.compare(static_cast<size_t>(i), 7, "trailer") == 0 &&
                                 kw_at(text.c_str(), i, n, "trailer"))
                            want.trailer.push_back(i);
                    }
                    landmarks got = find_landmarks(text.c_str(), n);
                    EXPECT_EQ(got.encrypt, want.encrypt) << width << " " << len << " " << at << " " << w;
                    EXPECT_EQ(got.xref, want.xref) << width << " " << len << " " << at << " " << w;
                    EXPECT_EQ(got.trailer, want.trailer) << width << " " << len << " " << at << " " << w;
                    EXPECT_EQ(got.byte_range, want.byte_range) << width << " " << len << " " << at << " " << w;
                }
            }
        }
    }
}

TEST(Encryption, ManyWindowsStayLinear) {
    // Thousands of overlapping windows over the same bytes.
    std::string s;
    for (int i = 0; i < 20000; i++) s += "trailer /XRef ";
    s += "startxref ";
    EXPECT_FALSE(encrypted("/Encrypt" + std::string(3000, ' ') + s));
    EXPECT_TRUE(encrypted(s + "/Encrypt"));
}

// A document whose /Encrypt dictionary is the given text.
std::string encrypted_pdf(const std::string& dict) {
    return testutil::simple_pdf(1) + "9 0 obj\n" + dict + "\nendobj\ntrailer\n<< /Size 10 /Root 1 0 R /Encrypt 9 0 R " +
           "/ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>] >>\nstartxref\n0\n%%EOF\n";
}

// Each refusal names its reason and the input, has its code, and leaves an
// existing output as it was.
TEST(Encryption, RefusalsKeepTheOutput) {
    const std::string o32 = "<" + std::string(64, 'a') + ">", u32 = "<" + std::string(64, 'b') + ">";
    struct {
        std::string dict;
        const char* password;
        std::string message;  // before ": 'in'"
        int code;
    } cases[] = {
        {"<< /Filter /Standard /V 2 /R 3 /Length 128 /O " + o32 + " /U " + u32 + " /P -4 >>", nullptr,
         "encrypted PDF needs a password", MORVEL_E_PASSWORD},
        {"<< /Filter /Standard /V 2 /R 3 /Length 128 /O " + o32 + " /U " + u32 + " /P -4 >>", "secret",
         "wrong password for encrypted PDF", MORVEL_E_PASSWORD},
        {"<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /R 4 >>", nullptr,
         "unsupported security handler /Adobe.PubSec", MORVEL_E_ENCRYPTED},
        {"<< /Filter /Standard /V 3 /R 3 /O " + o32 + " /U " + u32 + " /P -4 >>", nullptr,
         "unsupported encryption (V 3, R 3)", MORVEL_E_ENCRYPTED},
        {"<< /Filter /Standard /V 4 /R 2 /O " + o32 + " /U " + u32 + " /P -4 >>", nullptr,
         "unsupported encryption (V 4, R 2)", MORVEL_E_ENCRYPTED},
        {"<< /Filter /Standard /V 2 /R 3 /U " + u32 + " /P -4 >>", nullptr, "damaged encryption dictionary",
         MORVEL_E_ENCRYPTED},
        {"<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>", nullptr, "damaged encryption dictionary",
         MORVEL_E_ENCRYPTED},
        {"<< /Filter /Standard /V 4 /R 4 /O " + o32 + " /U " + u32 + " /P -4 /StmF /StdCF >>", nullptr,
         "damaged encryption dictionary", MORVEL_E_ENCRYPTED},  // names a crypt filter it does not define
        {"<< /V 2 /R 3 >>", nullptr, "damaged encryption dictionary", MORVEL_E_ENCRYPTED},
        {"(not a dictionary)", nullptr, "damaged encryption dictionary", MORVEL_E_ENCRYPTED},
    };
    testutil::scratch_dir dir;
    std::string in = dir.file("enc.pdf"), out = dir.file("out.pdf");
    for (const auto& c : cases) {
        testutil::write_file(in, encrypted_pdf(c.dict));
        testutil::write_file(out, "sentinel");
        morvel_options options{sizeof options, 0, c.password, c.password ? strlen(c.password) : 0};
        EXPECT_EQ(morvel_optimize_opts(in.c_str(), out.c_str(), &options), 0) << c.dict;
        EXPECT_EQ(std::string(morvel_last_error()), c.message + ": '" + in + "'");
        EXPECT_EQ(morvel_last_error_code(), c.code) << c.dict;
        EXPECT_EQ(testutil::read_file(out), "sentinel");
    }
}

TEST(Encryption, OptionsAreCheckedBeforeAnythingIsRead) {
    testutil::scratch_dir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    testutil::write_file(in, testutil::simple_pdf(1));
    morvel_options small{sizeof(size_t), 0, nullptr, 0};
    EXPECT_EQ(morvel_optimize_opts(in.c_str(), out.c_str(), &small), 0);
    EXPECT_EQ(std::string(morvel_last_error()), "options size " + std::to_string(sizeof(size_t)) + " is too small");
    EXPECT_EQ(morvel_last_error_code(), MORVEL_E_ARGUMENT);
    EXPECT_FALSE(testutil::file_exists(out));
    // No options: morvel_optimize's bytes; a password for an unencrypted input changes nothing.
    std::string plain = dir.file("plain.pdf");
    ASSERT_EQ(morvel_optimize(in.c_str(), plain.c_str()), 1);
    ASSERT_EQ(morvel_optimize_opts(in.c_str(), out.c_str(), nullptr), 1) << morvel_last_error();
    EXPECT_EQ(testutil::read_file(out), testutil::read_file(plain));
    morvel_options with{sizeof with, 0, "pw", 2};
    ASSERT_EQ(morvel_optimize_opts(in.c_str(), out.c_str(), &with), 1) << morvel_last_error();
    EXPECT_EQ(testutil::read_file(out), testutil::read_file(plain));
}

}  // namespace
