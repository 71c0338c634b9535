// Real-world oddities that readers take in stride: each small document
// here once gave a wrong output without a word. Every output must keep
// what a reader of the input sees, and (where qpdf is installed) pass its
// structural check.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "load/open_ends.h"
#include "morvel.h"
#include "test_util.h"

using namespace morvel;

namespace {

using testutil::pdf_builder;

std::string deflated(const std::string& s) {
    uLongf n = compressBound(static_cast<uLong>(s.size()));
    std::string out(n, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()),
                       static_cast<uLong>(s.size())),
              Z_OK);
    out.resize(n);
    return out;
}

// The codes of the warnings the thread's last call left.
std::vector<std::string> warning_codes() {
    std::vector<std::string> codes;
    for (int i = 0; i < morvel_warning_count(); i++) codes.push_back(morvel_warning_code(i));
    return codes;
}

using codes = std::vector<std::string>;

// qpdf --check on the output, when qpdf is there: "" when it is silent.
std::string qpdf_complaints(const std::string& pdf) {
    if (!testutil::have_tool("qpdf")) return "";
    testutil::scratch_dir dir;
    std::string path = dir.file("out.pdf"), said;
    testutil::write_file(path, pdf);
    int rc = testutil::run("qpdf --check " + path + " 2>&1", &said);
    return rc == 0 ? "" : said;
}

TEST(Repairs, WhatClosesAnOpenText) {
    const std::pair<const char*, const char*> cases[] = {
        {"<< /A (x) /B [1 2] >>", ""}, {"(a", ")"},           {"((a) b", ")"},   {"(a\\)", ")"},
        {"<< /A [1 (x", ")]>>"},      {"<< /A <00ff", ">>>"}, {"% (\n1", ""},    {"[<< /A 1", ">>]"},
    };
    for (const auto& [text, close] : cases) EXPECT_EQ(closing_text(text), close) << text;
}

// The /N of the linearization dictionary: the pages the output holds.
int pages_of(const std::string& out) {
    size_t at = out.find("/N ");
    return at == std::string::npos || at > 271 ? -1 : std::stoi(out.substr(at + 3, 12));
}

// A one-page document whose content stream is text the caller writes whole
// ("<< ... >>\nstream..." as it stands between the object's header and
// "endobj").
std::string page_with_content(const std::string& content_object) {
    pdf_builder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>", 2);
    b.add("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", 3);
    b.add(content_object, 4);
    return b.build(1);
}

// Data that starts right after the keyword, with no line end: its first
// byte is data (here the "%" of a comment, which must stay a comment).
TEST(Repairs, StreamDataRightAfterTheKeyword) {
    std::string data = "%note\n0 0 10 10 re f";
    std::string out = testutil::linearized(page_with_content("<< /Length " + std::to_string(data.size()) + " >>\nstream" + data +
                                                  "\nendstream"));
    EXPECT_NE(out.find("stream\n" + data + "\nendstream"), std::string::npos);
    EXPECT_EQ(warning_codes(), codes{});  // the data is as the writer meant it: nothing was repaired
    EXPECT_EQ(qpdf_complaints(out), "");
}

// A /Length that is no number (a string, an array) is replaced whole by
// the data's length, never glued to it.
TEST(Repairs, LengthThatIsNoNumber) {
    for (const char* value : {"()", "(12)", "[1 2]", "/Twelve", "<< /L 1 >>"}) {
        std::string out =
            testutil::linearized(page_with_content(std::string("<< /Length ") + value + " >>\nstream\n0 0 10 10 re f\nendstream"));
        EXPECT_NE(out.find("<< /Length 14 >>"), std::string::npos) << value;
        EXPECT_EQ(warning_codes(), codes{"stream-length"}) << value;
        EXPECT_EQ(qpdf_complaints(out), "") << value;
    }
}

// An object stream whose filter is given by its abbreviation holds the pages.
TEST(Repairs, AbbreviatedFilterNameOnAnObjectStream) {
    std::string members = "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>\n"
                          "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
    std::string header = "2 0 3 " + std::to_string(members.find("\n<< /Type /Page ") + 1) + " ";
    std::string packed = deflated(header + members);
    pdf_builder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.add_stream("", "0 0 10 10 re f", 4);
    b.add("<< /Type /ObjStm /N 2 /First " + std::to_string(header.size()) + " /Filter /Fl /Length " +
              std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream",
          5);
    for (unsigned flags : {0u, MORVEL_OBJECT_STREAMS}) {
        std::string out = testutil::linearized(b.build(1), flags);
        EXPECT_NE(out.find("/N 1 "), std::string::npos);  // the linearization dictionary counts the page
        EXPECT_EQ(warning_codes(), codes{});
        EXPECT_EQ(qpdf_complaints(out), "");
    }
}

// An object stream whose header's offsets miss its objects: the objects
// are read one after another, in header order, and the call warns.
TEST(Repairs, ObjectStreamOffsetsThatMissTheirObjects) {
    std::string members = "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>\n"
                          "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
    for (std::string offsets : {"2 3 3 40 ", "2 0 3 5 ", "2 0 3 200 "}) {
        std::string packed = deflated(offsets + members);
        pdf_builder b;
        b.add("<< /Type /Catalog /Pages 2 0 R >>", 1);
        b.add_stream("", "0 0 10 10 re f", 4);
        b.add("<< /Type /ObjStm /N 2 /First " + std::to_string(offsets.size()) + " /Filter /FlateDecode /Length " +
                  std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream",
              5);
        std::string in = b.build(1), out = testutil::linearized(in);
        EXPECT_EQ(pages_of(out), 1) << offsets;
        EXPECT_EQ(qpdf_complaints(out), "") << offsets;
        EXPECT_EQ(warning_codes(), codes{"objstm-offsets"}) << offsets;
    }
}

// An object-stream member whose literal string never closes (and a
// top-level object likewise) is closed where it ends: written as it
// stood, its string ran over "endobj" and swallowed the objects after it.
TEST(Repairs, StringsOpenAtTheEndOfAnObject) {
    std::string members = "(no end here [1 2";
    std::string header = "6 0 ";
    std::string packed = deflated(header + members);
    pdf_builder b;
    b.add("<< /Type /Catalog /Pages 2 0 R /Member 6 0 R /TopLevel 7 0 R >>", 1);
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>", 2);
    b.add("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", 3);
    b.add_stream("", "0 0 10 10 re f", 4);
    b.add("<< /Type /ObjStm /N 1 /First " + std::to_string(header.size()) + " /Filter /FlateDecode /Length " +
              std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream",
          5);
    b.add("[(a (nested) one) (and \\) an open one", 7);
    for (unsigned flags : {0u, MORVEL_OBJECT_STREAMS}) {
        std::string out = testutil::linearized(b.build(1), flags);
        EXPECT_EQ(warning_codes(), codes{"object-unclosed"});
        if (!flags) {
            EXPECT_NE(out.find("(no end here [1 2)"), std::string::npos);
            EXPECT_NE(out.find("[(a (nested) one) (and \\) an open one)]"), std::string::npos);
        }
        EXPECT_EQ(qpdf_complaints(out), "");
        EXPECT_EQ(pages_of(out), 1);
    }
}

// Pages written in place in /Kids, the node's own /Type after theirs: both
// pages stay, each an object of its own.
TEST(Repairs, PagesWrittenInPlaceInKids) {
    pdf_builder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.add("<< /Kids [<< /Type /Page /Parent 2 0 R /Contents 3 0 R >> << /Type /Page /Contents 4 0 R >>] "
          "/Type /Pages /Count 2 /MediaBox [0 0 200 200] >>",
          2);
    b.add_stream("", "BT (first page) Tj ET", 3);
    b.add_stream("", "BT (second page) Tj ET", 4);
    for (unsigned flags : {0u, MORVEL_OBJECT_STREAMS}) {
        std::string out = testutil::linearized(b.build(1), flags);
        EXPECT_EQ(warning_codes(), codes{"page-in-place"});
        EXPECT_EQ(pages_of(out), 2);
        EXPECT_EQ(qpdf_complaints(out), "");
    }
}

// A /Kids entry that leads back up the tree: its pages are taken once, and
// the call says so.
TEST(Repairs, PageTreeLoop) {
    pdf_builder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 99 99] >>", 2);
    b.add("<< /Type /Page /Parent 2 0 R >>", 3);
    b.add("<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 5 0 R] /Count 1 >>", 4);
    b.add("<< /Type /Page /Parent 4 0 R >>", 5);
    std::string out = testutil::linearized(b.build(1));
    EXPECT_EQ(pages_of(out), 2);
    EXPECT_EQ(warning_codes(), codes{"page-tree-loop"});
    EXPECT_EQ(qpdf_complaints(out), "");
}

// One page object listed twice, under nodes that give different media
// boxes: two pages, the second a copy that inherits from its own place.
TEST(Repairs, APageListedTwiceIsTwoPages) {
    pdf_builder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", 2);
    b.add("<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /MediaBox [0 0 111 111] >>", 3);
    b.add("<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /MediaBox [0 0 222 222] >>", 4);
    b.add("<< /Type /Page /Parent 3 0 R /Contents 6 0 R >>", 5);
    b.add_stream("", "BT (shown twice) Tj ET", 6);
    std::string out = testutil::linearized(b.build(1));
    EXPECT_EQ(warning_codes(), codes{"page-repeated"});
    EXPECT_EQ(pages_of(out), 2);
    EXPECT_NE(out.find("/MediaBox [0 0 111 111]"), std::string::npos);
    EXPECT_NE(out.find("/MediaBox [0 0 222 222]"), std::string::npos);
    EXPECT_EQ(qpdf_complaints(out), "");
}

}  // namespace
