// Encrypted inputs linearized with their encryption kept. The fixtures are
// made here by qpdf from a corpus file with outlines, annotations, an
// information dictionary and XMP metadata (the bundled sample without the
// corpus), one per revision and cipher and for each way a password may
// open them. Each output, in both forms, must pass qpdf's checks with the
// password, keep the input's encryption figures and /Encrypt bytes, draw
// every page as the input does, satisfy the deep check, and come out the
// same on every run. Without qpdf and pdftoppm there is nothing to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "crypt/md5.h"
#include "crypt/object_cipher.h"
#include "crypt/rc4.h"
#include "morvel.h"
#include "pdf/dict.h"
#include "pdf/strings.h"
#include "test_util.h"

using namespace morvel;

namespace {

using testutil::read_file;
using testutil::run;
using testutil::scratch_dir;

// Falls back to the bundled sample when the corpus file is absent, so every fixture still has a
// source to encrypt.
std::string source_pdf() {
    std::string multi = std::string(MORVEL_CORPUS_DIR) + "/pdfjs-bug1708041.pdf";
    return testutil::file_exists(multi) ? multi : std::string(MORVEL_EXAMPLES_DIR) + "/sample.pdf";
}

// One qpdf encryption setup; its name also becomes the test case's name, so it keeps to letters,
// digits and underscores.
struct fixture {
    const char* name;
    const char* qpdf_args;  // what makes it from the source
    const char* password;   // what opens it here; null: the empty password
    const char* render;     // pdftoppm's password option
};

// Fixtures with an empty user password open with no password here. The last four need one, and
// r4_owner_password opens with the owner password, passed to pdftoppm as -opw.
const fixture FIXTURES[] = {
    {"r2", "--allow-weak-crypto --encrypt '' owner 40 --", nullptr, ""},
    {"r3_rc4", "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --", nullptr, ""},
    {"r4_rc4", "--allow-weak-crypto --encrypt '' owner 128 --force-V4 --use-aes=n --", nullptr, ""},
    {"r4_aes", "--encrypt '' owner 128 --use-aes=y --", nullptr, ""},
    {"r4_aes_object_streams", "--object-streams=generate --encrypt '' owner 128 --use-aes=y --", nullptr, ""},
    {"r4_aes_clear_metadata", "--encrypt '' owner 128 --use-aes=y --cleartext-metadata --", nullptr, ""},
    {"r4_aes_linearized", "--linearize --encrypt '' owner 128 --use-aes=y --", nullptr, ""},
    {"r5", "--encrypt '' owner 256 --force-R5 --", nullptr, ""},
    {"r6", "--encrypt '' owner 256 --", nullptr, ""},
    {"r6_object_streams", "--object-streams=generate --encrypt '' owner 256 --", nullptr, ""},
    {"r6_clear_metadata", "--encrypt '' owner 256 --cleartext-metadata --", nullptr, ""},
    {"r6_linearized", "--linearize --object-streams=generate --encrypt '' owner 256 --", nullptr, ""},
    {"r3_open_password", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --", "user", "-upw user"},
    {"r4_owner_password", "--encrypt user owner 128 --use-aes=y --", "owner", "-opw owner"},
    {"r6_open_password", "--encrypt user owner 256 --", "user", "-upw user"},
    {"r6_empty_owner", "--encrypt user '' 256 --allow-insecure --", "user", "-upw user"},
};

// The form is passed straight through as the options' flags: CLASSIC sets none, COMPACT asks for
// object streams.
enum form : unsigned { CLASSIC = 0, COMPACT = MORVEL_OBJECT_STREAMS };

// The leading space lets the result be appended directly after "qpdf". With no password it adds
// nothing, and qpdf tries the empty one.
std::string qpdf_password(const fixture& f) { return f.password ? std::string(" --password=") + f.password : ""; }

// The /Encrypt dictionary's bytes: the object the trailer names.
std::string encrypt_dict(const std::string& file) {
    std::smatch m;
    static const std::regex entry("/Encrypt\\s+(\\d+)\\s+0\\s+R");
    // Looks in the last 4096 bytes first and searches the whole file only when the tail has no
    // /Encrypt reference.
    std::string tail = file.substr(file.size() > 4096 ? file.size() - 4096 : 0);
    if (!std::regex_search(tail, m, entry) && !std::regex_search(file, m, entry)) return "";
    // Anchored at the file start or after a line break, so object 12's header does not match
    // inside "112 0 obj".
    std::regex header("(^|[\\r\\n])" + m[1].str() + "\\s+0\\s+obj");
    std::smatch h;
    if (!std::regex_search(file, h, header)) return "";
    // The dictionary is taken from the first "<<" after that header.
    size_t open = file.find("<<", static_cast<size_t>(h.position(0)));
    return extract_dict_at(file.data(), static_cast<int32_t>(file.size()), static_cast<int32_t>(open));
}

// The rendered pages of a file, in order.
std::vector<std::string> pages_of(const std::string& pdf, const std::string& password_option, const scratch_dir& dir,
                                  const std::string& stem) {
    // pdftoppm writes one image per page, named after the stem with a dash, into the scratch
    // directory at 30 dpi.
    run("pdftoppm -r 30 " + password_option + " '" + pdf + "' '" + dir.file(stem) + "' 2>/dev/null");
    std::vector<std::string> files;
    // The prefix test (rfind at 0) keeps only this call's files, so "in-" does not pick up "cin-"
    // images left by other calls.
    for (const auto& e : testutil::fs::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind(stem + "-", 0) == 0) files.push_back(e.path().string());
    // Sorted by name so that page i of the input lines up with page i of the output.
    std::sort(files.begin(), files.end());
    std::vector<std::string> pages;
    for (const std::string& f : files) pages.push_back(read_file(f));
    return pages;
}

// Runs once for each fixture in each form: 16 fixtures times 2 forms gives 32 cases.
class EncryptedOutput : public ::testing::TestWithParam<std::tuple<fixture, form>> {};

TEST_P(EncryptedOutput, KeepsEncryptionAndPassesChecks) {
    if (!testutil::have_tool("qpdf") || !testutil::have_tool("pdftoppm")) GTEST_SKIP() << "needs qpdf and pdftoppm";
    const fixture& f = std::get<0>(GetParam());
    unsigned flags = std::get<1>(GetParam());
    scratch_dir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf"), again = dir.file("again.pdf");
    // qpdf builds the encrypted input from the source, and a nonzero status stops the case.
    ASSERT_EQ(run("qpdf " + std::string(f.qpdf_args) + " '" + source_pdf() + "' '" + in + "' 2>&1"), 0) << f.name;

    // The struct's own size comes first, ahead of the flags, the password and its length; a null
    // password gives length 0.
    morvel_options options{sizeof options, flags, f.password, f.password ? strlen(f.password) : 0};
    ASSERT_EQ(morvel_optimize_opts(in.c_str(), out.c_str(), &options), 1) << morvel_last_error();
    // A second run to another file must match the first byte for byte.
    ASSERT_EQ(morvel_optimize_opts(in.c_str(), again.c_str(), &options), 1) << morvel_last_error();
    EXPECT_TRUE(read_file(out) == read_file(again)) << "two runs give different bytes";

    std::string pw = qpdf_password(f), text;
    EXPECT_EQ(run("qpdf" + pw + " --check '" + out + "' 2>&1", &text), 0) << text;
    // text is overwritten by each run, so the WARNING check below looks only at the linearization
    // check's output.
    EXPECT_EQ(run("qpdf" + pw + " --check-linearization '" + out + "' 2>&1", &text), 0) << text;
    EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
    std::string want, got;
    // The printed encryption figures and file key of the input and output must be identical.
    run("qpdf" + pw + " --show-encryption --show-encryption-key '" + in + "' 2>&1", &want);
    run("qpdf" + pw + " --show-encryption --show-encryption-key '" + out + "' 2>&1", &got);
    EXPECT_EQ(got, want);
    // The input must have a findable /Encrypt dictionary, and the output must carry the same
    // bytes.
    std::string dict = encrypt_dict(read_file(in));
    EXPECT_FALSE(dict.empty());
    EXPECT_EQ(encrypt_dict(read_file(out)), dict);

    std::vector<std::string> before = pages_of(in, f.render, dir, "in"), after = pages_of(out, f.render, dir, "out");
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(after.size(), before.size());
    // Pages are compared as whole image files.
    for (size_t i = 0; i < before.size(); i++) EXPECT_TRUE(after[i] == before[i]) << "page " << i + 1 << " differs";

    char* report = morvel_check_deep_opts(out.c_str(), &options);
    ASSERT_NE(report, nullptr) << morvel_last_error();
    std::string json = report;
    morvel_free(report);
    EXPECT_NE(json.find("\"errors\": []"), std::string::npos) << json.substr(0, 600);
    // With the options' password the deep report must carry no "encrypted" entry as well as no
    // errors.
    EXPECT_EQ(json.find("\"encrypted\""), std::string::npos) << json.substr(0, 600);
    std::string bytes = read_file(out);
    // The in-memory check of the same bytes must give exactly the same report as the file check.
    char* from_memory = morvel_check_deep_mem_opts(bytes.data(), bytes.size(), &options);
    ASSERT_NE(from_memory, nullptr) << morvel_last_error();
    EXPECT_EQ(std::string(from_memory), json);
    morvel_free(from_memory);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<fixture, form>>& info) {
    // The object-stream form gets a "compact_" prefix so the two forms' case names differ.
    return std::string(std::get<1>(info.param) == COMPACT ? "compact_" : "") + std::get<0>(info.param).name;
}

// Combine forms every pairing of fixture and form.
INSTANTIATE_TEST_SUITE_P(Fixtures, EncryptedOutput,
                         ::testing::Combine(::testing::ValuesIn(FIXTURES), ::testing::Values(CLASSIC, COMPACT)),
                         case_name);

// A document qpdf cannot make: revision 3 (RC4, 128 bits) with the empty
// user password, no /ID (its file key was made with nothing in the first
// element's place), objects of generations 1 and 2, strings in an
// annotation and in the information dictionary.
constexpr uint8_t PAD[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
                             0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Takes data by value and returns the transformed copy; RC4 is symmetric, so the same call also
// decrypts.
std::string rc4_of(const std::string& key, std::string data) {
    rc4_state st;
    rc4_init(st, reinterpret_cast<const uint8_t*>(key.data()), key.size());
    rc4_apply(st, reinterpret_cast<uint8_t*>(data.data()), data.size());
    return data;
}

// RC4 with the key, then with the key's bytes XORed with 1 to 19.
std::string rc4_rounds(const std::string& key, std::string data) {
    // Twenty passes, x from 0 to 19; x = 0 leaves the key unchanged, which gives the plain first
    // pass.
    for (int x = 0; x <= 19; x++) {
        std::string k = key;
        for (char& c : k) c = static_cast<char>(c ^ x);
        data = rc4_of(k, data);
    }
    return data;
}

std::string md5_of(const std::string& s) {
    uint8_t h[16];
    md5(reinterpret_cast<const uint8_t*>(s.data()), s.size(), h);
    return std::string(reinterpret_cast<const char*>(h), 16);
}

// Lowercase hex string in angle brackets, two digits per byte: byte 0x0A becomes "<0a>".
std::string hex(const std::string& s) {
    std::string out = "<";
    for (unsigned char c : s) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
    return out + ">";
}

std::string hand_encrypted_pdf() {
    const std::string pad(reinterpret_cast<const char*>(PAD), 32);
    // "owner" is 5 bytes, and 27 bytes of PAD bring the hashed input to 32.
    std::string h = md5_of(std::string("owner") + pad.substr(0, 27));
    for (int i = 0; i < 50; i++) h = md5_of(h);
    std::string o = rc4_rounds(h, pad);
    // -4 as four bytes, low byte first.
    const char p[4] = {'\xFC', '\xFF', '\xFF', '\xFF'};  // /P -4
    // With the empty user password the whole of PAD stands in for it. No /ID bytes follow, which
    // is why the output's /ID must keep an empty first element.
    std::string key = md5_of(pad + o + std::string(p, 4));
    // Rehashing keeps the key at 16 bytes.
    for (int i = 0; i < 50; i++) key = md5_of(key);
    // The 16 encrypted bytes are padded with zeros to a 32-byte /U.
    std::string u = rc4_rounds(key, md5_of(pad)) + std::string(16, '\0');
    // Each string is encrypted with its own object's number and generation, so object 7's title
    // uses generation 2.
    auto str = [&](int num, int gen, const std::string& text) {
        return hex(rc4_of(object_key(key, cipher::rc4, num, gen), text));
    };
    // The content is encrypted with object 4's key. RC4 keeps the length, so /Length below counts
    // the encrypted bytes.
    std::string content = rc4_of(object_key(key, cipher::rc4, 4, 0), "BT /F1 24 Tf 20 100 Td (Hello) Tj ET");
    // Listed in object-number order so the cross-reference lines match objects 1 to 8. Objects 3
    // and 7 are referenced with their own generations, as "3 1 R" and "7 2 R".
    const std::pair<std::string, std::string> objects[] = {
        {"1 0", "<< /Type /Catalog /Pages 2 0 R >>"},
        {"2 0", "<< /Type /Pages /Kids [3 1 R] /Count 1 >>"},
        {"3 1", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>"},
        {"4 0", "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"},
        {"5 0", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {"6 0", "<< /Type /Annot /Subtype /Text /Rect [20 20 40 40] /Contents " + str(6, 0, "a note (in parens)") + " >>"},
        {"7 2", "<< /Title " + str(7, 2, "Hand-made title") + " >>"},
        {"8 0", "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O " + hex(o) + " /U " + hex(u) + " >>"},
    };
    std::string pdf = "%PDF-1.4\n";
    // Nine entries: the free object 0 and the eight objects.
    std::string xref = "xref\n0 9\n0000000000 65535 f \n";
    for (const auto& [id, body] : objects) {
        char entry[21];
        // Each entry is 20 bytes, so the buffer holds 21 with the terminator. The generation is
        // read from the single digit after the space in the id, for example "7 2" gives 2.
        snprintf(entry, sizeof entry, "%010zu %05d n \n", pdf.size(), id[2] - '0');
        xref += entry;
        pdf += id + " obj\n" + body + "\nendobj\n";
    }
    // The offset of "xref", written after startxref.
    size_t at = pdf.size();
    return pdf + xref + "trailer\n<< /Size 9 /Root 1 0 R /Info 7 2 R /Encrypt 8 0 R >>\nstartxref\n" +
           std::to_string(at) + "\n%%EOF\n";
}

TEST(EncryptedOutput, WithoutIdAndOtherGenerations) {
    if (!testutil::have_tool("qpdf") || !testutil::have_tool("pdftoppm")) GTEST_SKIP() << "needs qpdf and pdftoppm";
    scratch_dir dir;
    std::string in = dir.file("in.pdf");
    testutil::write_file(in, hand_encrypted_pdf());
    std::string text;
    // qpdf warns of the missing /ID, and opens the file.
    ASSERT_NE(run("qpdf --check '" + in + "' 2>&1", &text), 2) << text;
    // Both the classic and the object-stream form are produced from the same input.
    for (unsigned flags : {0u, unsigned{MORVEL_OBJECT_STREAMS}}) {
        std::string out = dir.file(flags ? "compact.pdf" : "classic.pdf");
        ASSERT_EQ(morvel_optimize_ex(in.c_str(), out.c_str(), flags), 1) << morvel_last_error();
        std::string bytes = read_file(out);
        // An empty first element followed by a non-empty second one.
        EXPECT_TRUE(std::regex_search(bytes, std::regex("/ID ?\\[<> <"))) << "the /ID's first element must stay empty";
        EXPECT_EQ(run("qpdf --check '" + out + "' 2>&1", &text), 0) << text;
        EXPECT_EQ(run("qpdf --check-linearization '" + out + "' 2>&1", &text), 0) << text;
        // Decrypting to QDF without object streams leaves the strings as plain literals in the
        // text captured from standard output.
        run("qpdf --decrypt --qdf --object-streams=disable '" + out + "' - 2>/dev/null", &text);
        EXPECT_NE(text.find("/Title (Hand-made title)"), std::string::npos);
        // The parentheses inside the note come back escaped in the literal.
        EXPECT_NE(text.find("/Contents (a note \\(in parens\\))"), std::string::npos);
        std::vector<std::string> before = pages_of(in, "", dir, flags ? "cin" : "in");
        std::vector<std::string> after = pages_of(out, "", dir, flags ? "cout" : "out");
        ASSERT_EQ(before.size(), 1u);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_TRUE(after[0] == before[0]);
    }
}

// Corpus files that need a password open with the one their source
// publishes (the others stay refused, as the corpus test expects).
TEST(EncryptedOutput, CorpusFilesWithTheirPasswords) {
    const std::pair<const char*, const char*> known[] = {{"fmtcorpus-simple-open-nocopy-password.pdf", "password"}};
    if (!testutil::have_tool("qpdf") || !testutil::have_tool("pdftoppm")) GTEST_SKIP() << "needs qpdf and pdftoppm";
    scratch_dir dir;
    int tried = 0;
    for (const auto& [file, password] : known) {
        std::string in = std::string(MORVEL_CORPUS_DIR) + "/" + file;
        // Corpus files that are absent are passed over; tried counts the ones that were present.
        if (!testutil::file_exists(in)) continue;
        tried++;
        for (unsigned flags : {0u, unsigned{MORVEL_OBJECT_STREAMS}}) {
            std::string out = dir.file(flags ? "compact.pdf" : "classic.pdf"), text;
            // Without the password the file is refused with the password code.
            EXPECT_EQ(morvel_optimize_ex(in.c_str(), out.c_str(), flags), 0);
            EXPECT_EQ(morvel_last_error_code(), MORVEL_E_PASSWORD);
            morvel_options options{sizeof options, flags, password, strlen(password)};
            ASSERT_EQ(morvel_optimize_opts(in.c_str(), out.c_str(), &options), 1) << morvel_last_error();
            std::string pw = std::string(" --password=") + password;
            EXPECT_EQ(run("qpdf" + pw + " --check '" + out + "' 2>&1", &text), 0) << text;
            EXPECT_EQ(run("qpdf" + pw + " --check-linearization '" + out + "' 2>&1", &text), 0) << text;
            std::string upw = std::string("-upw ") + password;
            std::vector<std::string> before = pages_of(in, upw, dir, flags ? "cin" : "in");
            std::vector<std::string> after = pages_of(out, upw, dir, flags ? "cout" : "out");
            ASSERT_FALSE(before.empty());
            EXPECT_TRUE(after == before);
        }
    }
    // The skip comes only after the loop, when not one known file was found.
    if (tried == 0) GTEST_SKIP() << "no corpus";
}

}  // namespace
