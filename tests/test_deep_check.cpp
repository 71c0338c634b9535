// The deep check: one small damaged copy of a linearized file per error it
// reports and per warning, each asserting the code and the words of the
// message; the hint-table reader on hostile counts; the report's JSON
// through the exported functions.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "fixtures.h"
#include "inspect/deep_check.h"
#include "inspect/hint_tables.h"
#include "base/json_text.h"
#include "inspect/report_json.h"
#include "morvel.h"
#include "test_util.h"

using namespace morvel;

namespace {

using testutil::linearized;

deep_report deep(const std::string& bytes) {
    std::string copy = bytes;  // keeps the NUL the checker may rely on after the bytes
    return deep_check(copy.c_str(), static_cast<int32_t>(copy.size()));
}

std::vector<std::string> codes(const std::vector<finding>& list) {
    std::vector<std::string> out;
    for (const finding& f : list) out.push_back(f.code);
    return out;
}

const finding* find(const std::vector<finding>& list, const std::string& code) {
    for (const finding& f : list)
        if (f.code == code) return &f;
    return nullptr;
}

// The integer after /key in the 256-byte block that holds the linearization
// dictionary (bytes 15 to 271 in morvel's outputs).
int64_t lin_value(const std::string& file, const std::string& key) {
    std::smatch m;
    std::string block = file.substr(15, 256);
    EXPECT_TRUE(std::regex_search(block, m, std::regex("/" + key + " (\\d+)")));
    return std::stoll(m[1]);
}

// The file with /key of the linearization dictionary set to value; the
// block keeps its 256 bytes, so nothing else moves.
std::string with_lin(std::string file, const std::string& key, const std::string& value) {
    std::string block = file.substr(15, 256);
    block = std::regex_replace(block, std::regex("/" + key + " (\\d+|\\[ \\d+ \\d+ \\])"), "/" + key + " " + value,
                               std::regex_constants::format_first_only);
    size_t end = block.find("endobj") + 6;
    block = block.substr(0, end) + std::string(255 - end, ' ') + "\n";
    EXPECT_EQ(block.size(), 256u);
    return file.replace(15, 256, block);
}

// /L made to match the file's size again.
std::string fix_length(std::string file) {
    for (int k = 0; k < 3; k++) file = with_lin(file, "L", std::to_string(file.size()));
    return file;
}

// Three pages of equal size sharing one font: pages 2 and 3 are the
// objects numbered first in the output.
std::string three_pages() { return linearized(testutil::simple_pdf(3)); }

// An update appended the usual way: object num redefined, a section whose
// /Prev is the last startxref (the first-page section), a new startxref.
std::string with_update(const std::string& file, int num, const std::string& body) {
    size_t sx = file.rfind("startxref");
    long prev = std::stol(file.substr(sx + 10));
    std::string out = file;
    size_t at = out.size();
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    size_t xref = out.size();
    char entry[32];
    snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    long size = lin_value(file, "O") + 40;
    out += "xref\n" + std::to_string(num) + " 1\n" + entry + "trailer\n<< /Size " + std::to_string(size) + " /Prev " +
           std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

TEST(DeepCheck, OutputsOfBothFormsPassWithoutErrorsOrWarnings) {
    for (unsigned flags : {0u, unsigned{MORVEL_OBJECT_STREAMS}}) {
        deep_report r = deep(linearized(testutil::simple_pdf(3), flags));
        EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0].message) << " flags " << flags;
        EXPECT_TRUE(r.warnings.empty()) << (r.warnings.empty() ? "" : r.warnings[0].message);
        EXPECT_EQ(r.facts.pages, 3);
        EXPECT_TRUE(r.facts.pdfjs_linearized && r.facts.pdfium_linearized && r.facts.pdfium_hints);
    }
}

// What later pages need that document-level objects also reach: a widget
// the form lists (page 2), a link the structure tree reaches (page 3) and
// one the outlines reach through a structure element (page 4). Each stands
// where PDFium has it before it draws the page, in both forms.
TEST(DeepCheck, DocumentLevelObjectsOfLaterPagesAreInTheirRanges) {
    testutil::pdf_builder b;
    b.add("<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[20 0 R]>>/StructTreeRoot 30 0 R/Outlines 40 0 R>>", 1);
    b.add("<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R 6 0 R]/Count 4>>", 2);
    b.add(testutil::page_object(2, "/Contents 10 0 R"), 3);
    b.add(testutil::page_object(2, "/Annots[20 0 R]"), 4);
    b.add(testutil::page_object(2, "/Annots[21 0 R]"), 5);
    b.add(testutil::page_object(2, "/Annots[22 0 R]"), 6);
    b.add_stream("", "0 0 m 1 1 l S", 10);
    b.add("<</Type/Annot/Subtype/Widget/FT/Tx/T(a)/Rect[0 0 9 9]/P 4 0 R/AP<</N 23 0 R>>>>", 20);
    b.add("<</Type/Annot/Subtype/Link/Rect[0 0 9 9]/StructParent 1>>", 21);
    b.add("<</Type/Annot/Subtype/Link/Rect[0 0 9 9]/StructParent 2>>", 22);
    b.add_stream("/Type/XObject/Subtype/Form/BBox[0 0 9 9]", "0 g", 23);
    b.add("<</Type/StructTreeRoot/K[31 0 R 32 0 R]>>", 30);
    b.add("<</Type/StructElem/S/Link/P 30 0 R/K<</Type/OBJR/Obj 21 0 R>>>>", 31);
    b.add("<</Type/StructElem/S/Link/P 30 0 R/K<</Type/OBJR/Obj 22 0 R>>>>", 32);
    b.add("<</Type/Outlines/First 41 0 R/Last 41 0 R/Count 1>>", 40);
    b.add("<</Title(x)/Parent 40 0 R/SE 32 0 R/Dest[6 0 R/Fit]>>", 41);
    std::string pdf = b.build(1);
    for (unsigned flags : {0u, unsigned{MORVEL_OBJECT_STREAMS}}) {
        deep_report r = deep(linearized(pdf, flags));
        EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0].message) << " flags " << flags;
    }
    testutil::analysed a(pdf);
    const std::vector<int32_t>& open = a.x.order.open_objs;
    for (int32_t num : {20, 21, 22, 23})
        EXPECT_NE(std::find(open.begin(), open.end(), num), open.end()) << num;
}

TEST(DeepCheck, AnUnlinearizedFileSaysSo) {
    deep_report r = deep(testutil::simple_pdf(2));
    ASSERT_EQ(codes(r.errors), std::vector<std::string>{"not-linearized"});
    EXPECT_EQ(r.errors[0].message,
              "the first object (1 0 obj at byte 15) is no linearization dictionary: viewers download the whole file "
              "before they show page 1; linearize it (morvel optimize)");
    EXPECT_FALSE(r.facts.pdfjs_linearized);
    EXPECT_EQ(r.facts.pages, 2);
}

struct damage_case {
    const char* name;
    std::string file;
    const char* code;
    std::string words;  // a part of the message
};

TEST(DeepCheck, EachDamageIsOneErrorNamingItsEffect) {
    std::string good = three_pages();
    int64_t first_page = lin_value(good, "O");
    std::string update = with_update(good, 2, "<< /Length 5 >>\nstream\n0 0 m\nendstream");
    // The first-page section's second entry (the catalog) off by one digit.
    std::string wrong_entry = good;
    size_t entry = wrong_entry.find(" 00000 n", 271) + 9;
    wrong_entry[entry + 9] = wrong_entry[entry + 9] == '9' ? '8' : static_cast<char>(wrong_entry[entry + 9] + 1);
    std::smatch h;
    std::string block = good.substr(15, 256);
    std::regex_search(block, h, std::regex("/H \\[ (\\d+) (\\d+) \\]"));
    std::string hint_longer = with_lin(good, "H", "[ " + h[1].str() + " " + std::to_string(std::stol(h[2]) + 1) + " ]");
    std::vector<damage_case> cases = {
        {"update with /L fixed", fix_length(update), "appended",
         "1 update was appended after linearization (redefining object 2) and /L was made to match: pdf.js starts "
         "from the first-page section and never sees the update"},
        {"update, /L left", update, "length",
         "but the file has " + std::to_string(update.size()) + " bytes: 1 update was appended after linearization"},
        {"bytes after %%EOF", good + "garbage\n", "length", "9 bytes follow the last %%EOF"},
        {"cut short", good.substr(0, good.size() - 10), "length", "it was cut short, or /L is wrong"},
        {"wrong first-page entry", wrong_entry, "first-xref-entry",
         "has 1 wrong entry (the entry of object " + std::to_string(first_page - 2) + " points at byte"},
        {"/O on page 2", with_lin(good, "O", "1"), "first-page",
         "/O is object 1, which is page 2 in the page tree (page 1 is object " + std::to_string(first_page) +
             "): pdf.js would show page 2 first"},
        {"/N + 1", with_lin(good, "N", "4"), "page-count",
         "/N is 4 but the page tree has 3 pages: PDFium shows 1 phantom empty page"},
        {"hint stream a byte longer", hint_longer, "hint-length",
         "/H gives the primary hint stream a length of " + std::to_string(std::stol(h[2]) + 1) + " bytes, but it is " +
             h[2].str() + ": PDFium moves every location"},
        {"/E past /L", with_lin(good, "E", std::to_string(good.size() + 5)), "lin-entry-range", "is not below /L"},
        {"/H not an array", with_lin(good, "H", "5"), "lin-entry-type", "not two or four integers"},
    };
    for (const damage_case& c : cases) {
        deep_report r = deep(c.file);
        const finding* f = find(r.errors, c.code);
        ASSERT_TRUE(f) << c.name << ": no " << c.code << " among "
                       << testing::PrintToString(codes(r.errors));
        EXPECT_NE(f->message.find(c.words), std::string::npos) << c.name << ": " << f->message;
        EXPECT_NE(f->message.find("re-linearize"), std::string::npos) << c.name << ": no fix in " << f->message;
    }
}

// Pages 2 and 3 of equal size, swapped in the page tree only: the sizes in
// the hint tables still fit, the identities do not.
TEST(DeepCheck, SwappedPagesOfEqualSizeAreOutOfOrder) {
    std::string good = three_pages();
    ASSERT_TRUE(deep(good).errors.empty());
    // Page 2 (object 1) ends one node's /Kids, page 3 (object 3) the root's.
    size_t two = good.find(" 1 0 R ]"), three = good.find(" 3 0 R ]");
    ASSERT_NE(two, std::string::npos);
    ASSERT_NE(three, std::string::npos);
    std::string file = good;
    file[two + 1] = '3';
    file[three + 1] = '1';
    deep_report r = deep(file);
    const finding* f = find(r.errors, "page-order");
    ASSERT_TRUE(f) << testing::PrintToString(codes(r.errors));
    EXPECT_EQ(f->message.rfind("page 2 of the page tree (object 3) stands in the section that the hint tables give "
                               "page 3 (and 1 more): PDFium downloads the wrong section",
                               0),
              0u)
        << f->message;
}

// The hint stream's tables rewritten: decompressed, changed, compressed
// again into the same bytes of the file (padded before "endstream").
std::string with_hint_tables(const std::string& file, void (*change)(std::string& tables, size_t s)) {
    std::smatch h;
    std::string block = file.substr(15, 256);
    std::regex_search(block, h, std::regex("/H \\[ (\\d+) (\\d+) \\]"));
    size_t at = std::stoul(h[1]);
    size_t data = file.find("stream\n", at) + 7;
    size_t end = file.find("\nendstream", data);
    std::string dict = file.substr(at, data - at);
    size_t s = static_cast<size_t>(std::stol(dict.substr(dict.find("/S ") + 3)));
    std::string tables(65536, '\0');
    uLongf n = tables.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(tables.data()), &n,
                         reinterpret_cast<const Bytef*>(file.data() + data), end - data),
              Z_OK);
    tables.resize(n);
    change(tables, s);
    std::string packed = testutil::zlib_compress(tables);
    EXPECT_LE(packed.size(), end - data) << "the changed tables do not fit";
    std::string out = file;
    out.replace(data, packed.size(), packed);
    std::fill(out.begin() + static_cast<long>(data + packed.size()), out.begin() + static_cast<long>(end), ' ');
    std::string len = std::to_string(end - data), now = std::to_string(packed.size());
    size_t l = out.find("/Length " + len, at);
    out.replace(l + 8, len.size(), std::string(len.size() - now.size(), ' ') + now);
    return out;
}

TEST(DeepCheck, AZeroSharedTableHeaderIsDroppedByPdfium) {
    std::string file = with_hint_tables(three_pages(), [](std::string& t, size_t s) {
        std::fill(t.begin() + static_cast<long>(s), t.begin() + static_cast<long>(s + 8), '\0');
    });
    deep_report r = deep(file);
    ASSERT_EQ(codes(r.errors), std::vector<std::string>{"pdfium-hints"});
    EXPECT_EQ(r.errors[0].message,
              "PDFium drops the hint tables because the shared object table's first object number (item 1) is 0, "
              "and then downloads the whole file to show any page after the first; re-linearize (morvel optimize)");
    EXPECT_FALSE(r.facts.pdfium_hints);
    EXPECT_EQ(r.facts.pdfium_last_page_bytes, r.facts.file_size);
}

TEST(DeepCheck, AZeroPageTableWidthIsDroppedByPdfium) {
    std::string file = with_hint_tables(three_pages(), [](std::string& t, size_t) { t[28] = t[29] = 0; });  // item 10
    deep_report r = deep(file);
    const finding* f = find(r.errors, "pdfium-hints");
    ASSERT_TRUE(f);
    EXPECT_NE(f->message.find("bit width of item 10 (shared reference counts) is 0 (PDFium refuses 0"),
              std::string::npos) << f->message;
}

// Two pages and two outline items, which the outline hint table describes.
std::string outlines_pdf() {
    testutil::pdf_builder b = testutil::two_pages("/Outlines 21 0 R", "/Contents 10 0 R");
    b.add_stream("", "q Q", 10);
    b.add("<</Title(a)/Parent 21 0 R/Next 22 0 R/Dest[3 0 R/Fit]>>", 20);
    b.add("<</Type/Outlines/First 20 0 R/Last 22 0 R/Count 2>>", 21);
    b.add("<</Title(b)/Parent 21 0 R/Prev 20 0 R/Dest[4 0 R/Fit]>>", 22);
    return b.build(1);
}

TEST(DeepCheck, WarningsForToleratedDeviations) {
    std::string good = three_pages();
    struct warning_case {
        const char* name;
        std::string file;
        const char* code;
        const char* words;
    };
    int64_t t = lin_value(good, "T");
    std::vector<warning_case> cases = {
        {"/T off", with_lin(good, "T", std::to_string(t - 3)), "lin-T", "viewers find that section through /Prev"},
        {"object counts", with_hint_tables(good, [](std::string& tb, size_t) { tb[3] = static_cast<char>(tb[3] + 2); }),
         "hint-page-number", ""},
        {"outline table", with_hint_tables(linearized(outlines_pdf()),
                                           [](std::string& tb, size_t) { tb[tb.size() - 13] ^= 1; }),
         "hint-outlines", "but the outline root is object"},
    };
    for (const warning_case& c : cases) {
        deep_report r = deep(c.file);
        if (std::string(c.code) == "hint-page-number") {
            // Counts that break PDFium's numbering of the later pages are an error.
            const finding* e = find(r.errors, c.code);
            ASSERT_TRUE(e) << testing::PrintToString(codes(r.errors));
            EXPECT_NE(e->message.find("PDFium numbers the pages after the first from the page offset table's object "
                                      "counts, and it takes object 5 for page 3, which is object 3"),
                      std::string::npos)
                << e->message;
            continue;
        }
        EXPECT_TRUE(r.errors.empty()) << c.name << ": " << (r.errors.empty() ? "" : r.errors[0].message);
        const finding* f = find(r.warnings, c.code);
        ASSERT_TRUE(f) << c.name << ": " << testing::PrintToString(codes(r.warnings));
        EXPECT_NE(f->message.find(c.words), std::string::npos) << c.name << ": " << f->message;
    }
}

TEST(DeepCheck, FactsOfAGoodFile) {
    std::string good = three_pages();
    deep_report r = deep(good);
    const deep_facts& f = r.facts;
    EXPECT_EQ(f.file_size, static_cast<int64_t>(good.size()));
    EXPECT_EQ(f.first_part_end, lin_value(good, "E"));
    // A file under one chunk is downloaded whole, by either viewer.
    EXPECT_EQ(f.pdfium_page1_bytes, f.file_size);
    EXPECT_EQ(f.pdfjs_page1_bytes, f.file_size);
    ASSERT_FALSE(f.page1_heaviest.empty());
    EXPECT_EQ(f.tree_objects_to_last_page, 3);  // the root, its first kid (for its /Count), the last page
    EXPECT_TRUE(f.updates.empty());
    deep_report u = deep(fix_length(with_update(good, 2, "<< >>")));
    ASSERT_EQ(u.facts.updates.size(), 1u);
    EXPECT_EQ(u.facts.updates[0].redefined, std::vector<int32_t>{2});
}

// Hostile tables: counts of billions cost no more than the bits present.
TEST(DeepCheck, HintTablesClaimingBillionsOfEntries) {
    std::string t(60, '\0');
    t[0] = 0, t[3] = 1;         // least objects 1
    t[7] = 100;                 // first page at 100
    t[9] = 32;                  // object counts in 32 bits
    t[13] = 10, t[15] = 0;      // least length 10, no bits
    t[28] = 0, t[29] = 32;      // reference counts in 32 bits
    hint_tables h = read_hint_tables(t, 1000000000u, 36);
    EXPECT_FALSE(h.page_read);
    EXPECT_EQ(h.page_trouble, "the table ends inside the object counts");
    EXPECT_TRUE(h.objects.empty());
    std::string s(60, '\0');
    s[36 + 12] = 0x7F;  // four billion shared entries with no bits each
    s[36 + 15] = 0xFF;
    hint_tables g = read_hint_tables(s, 1, 36);
    EXPECT_FALSE(g.shared_read);
    EXPECT_FALSE(pdfium_refusal(g, s, 36, 1, 0).empty());
}

TEST(DeepCheck, ExportedFunctionsReturnJson) {
    std::string good = three_pages();
    char* json = morvel_check_deep_mem(good.data(), good.size());
    ASSERT_TRUE(json) << morvel_last_error();
    std::string text = json;
    morvel_free(json);
    EXPECT_EQ(text.rfind("{\"linearized\": true, \"errors\": [], \"warnings\": [], \"facts\": {\"file_bytes\": " +
                             std::to_string(good.size()),
                         0),
              0u) << text;
    EXPECT_EQ(std::string(morvel_last_error()), "");
    EXPECT_EQ(morvel_check_deep("/nonexistent/x.pdf"), nullptr);
    EXPECT_EQ(std::string(morvel_last_error()), "cannot open file '/nonexistent/x.pdf'");
    EXPECT_EQ(morvel_last_errno(), ENOENT);
    EXPECT_EQ(json_quote("a\"b\\\n"), "\"a\\\"b\\\\\\u000a\"");
}

}  // namespace
