// The entry point with flags and the compact output form on small files
// built here: what each flag changes, what it refuses, and the form's
// fixed points (header, cross-reference streams, object streams, what is
// left out, PDF/A-1 documents kept in the default form). The corpus test
// judges the compact form on real files.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "hostile_pdfs.h"
#include "morvel.h"
#include "test_util.h"

namespace {

using testutil::pdf_builder;
using testutil::read_file;
using testutil::run;
using testutil::scratch_dir;
using testutil::write_file;

// Finds `part` anywhere in the raw bytes. A compressed stream hides its text from it, so absence
// checks only mean something for text written uncompressed.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Five pages, each with resources, a font and a link of its own, and an
// object that nothing refers to.
std::string five_pages_and_an_orphan(const std::string& header) {
    // Page i is object 10+5i, and its contents, resources, font and link annotation are the four
    // numbers after it. The first page is 10 with 11–14, and the last is 30 with 31–34. Object 3
    // is never added, and object 4 is the orphan.
    pdf_builder b;
    std::string kids;
    for (int i = 0; i < 5; i++) kids += std::to_string(10 + 5 * i) + " 0 R ";
    b.add("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.add("<< /Type /Pages /Kids [ " + kids + "] /Count 5 >>", 2);
    b.add("<< /Orphan (nobody refers to me) >>", 4);
    for (int i = 0; i < 5; i++) {
        int page = 10 + 5 * i;
        auto ref = [&](int k) { return std::to_string(page + k) + " 0 R"; };
        b.add_stream("", "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET", page + 1);
        b.add("<< /Font << /F1 " + ref(3) + " >> /ProcSet [ /PDF /Text ] /ExtGState << >> >>", page + 2);
        b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", page + 3);
        b.add("<< /Type /Annot /Subtype /Link /Rect [ 72 700 200 730 ] /Border [ 0 0 0 ] /A << /S /URI /URI "
              "(https://example.com/page) >> >>",
              page + 4);
        b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + ref(1) + " /Resources " + ref(2) +
                  " /Annots [ " + ref(4) + " ] >>",
              page);
    }
    // Object 1, the catalog, is passed to the builder as the root.
    std::string pdf = b.build(1);
    // Everything through the first newline, the builder's own header line, is dropped, and the
    // given header is put in its place, so each test picks the input version.
    return header + pdf.substr(pdf.find('\n') + 1);
}

// A one-page document whose XMP metadata names a PDF/A part.
std::string with_pdfa_part(const std::string& part_markup, const std::string& info = "") {
    pdf_builder b;
    if (!info.empty()) b.add(info, 8);
    b.add("<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>", 1);
    b.add("<< /Type /Pages /Kids [ 3 0 R 6 0 R 7 0 R ] /Count 3 >>", 2);
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> >>", 3);
    b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", 4);
    // The markup is spliced in right after "<rdf:Description ", so it must close that opening tag
    // itself. This is why every row in the standards test ends its markup at or after a '>'.
    b.add_stream("/Type /Metadata /Subtype /XML",
                 "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description " + part_markup +
                     "</rdf:Description></rdf:RDF></x:xmpmeta>",
                 5);
    b.add("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 4 0 R >> >> >>", 6);
    b.add("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 4 0 R >> >> >>", 7);
    return b.build(1, info.empty() ? "" : " /Info 8 0 R");
}

// Each name gives its own input and output file in the scratch directory, so one test can keep
// several outputs side by side.
std::string optimized(const std::string& input, unsigned flags, scratch_dir& dir, const char* name) {
    std::string in = dir.file(std::string(name) + ".in.pdf"), out = dir.file(std::string(name) + ".out.pdf");
    write_file(in, input);
    // EXPECT rather than ASSERT lets a failed call still return whatever the output file holds,
    // and the error message is printed with the failure.
    EXPECT_EQ(morvel_optimize_ex(in.c_str(), out.c_str(), flags), 1) << morvel_last_error();
    EXPECT_EQ(morvel_check(out.c_str()), 1) << morvel_last_error();
    // The qpdf check runs only where qpdf is installed, and it must print exactly the one clean
    // line naming the output.
    if (testutil::have_tool("qpdf")) {
        std::string said;
        run("qpdf --check-linearization " + out + " 2>&1", &said);
        EXPECT_EQ(said, out + ": no linearization errors\n");
    }
    return read_file(out);
}

// Refused flags must leave an existing output file as it was, which is why "keep me" is written
// first and read back after each call.
TEST(OptimizeEx, UnknownFlagsTouchNothing) {
    scratch_dir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    write_file(in, testutil::simple_pdf(2));
    write_file(out, "keep me");
    struct row {
        unsigned flags;
        const char* message;
    };
    // The message names only the bits outside the low three. 0xffffffff is reported as 0xfffffff8,
    // and MORVEL_OBJECT_STREAMS plus the top bit as 0x80000000 alone.
    for (row r : {row{8u, "unknown flags 0x8"}, row{MORVEL_OBJECT_STREAMS | 0x80000000u, "unknown flags 0x80000000"},
                  row{0xffffffffu, "unknown flags 0xfffffff8"}}) {
        EXPECT_EQ(morvel_optimize_ex(in.c_str(), out.c_str(), r.flags), 0);
        EXPECT_STREQ(morvel_last_error(), r.message);
        EXPECT_EQ(read_file(out), "keep me");
    }
}

TEST(OptimizeEx, SignedDocumentsNeedTheFlag) {
    scratch_dir dir;
    std::string in = dir.file("signed.pdf"), out = dir.file("out.pdf");
    for (bool packed : {false, true}) {
        write_file(in, hostile::signed_document(false, packed));
        ASSERT_EQ(contains(read_file(in), "/ByteRange"), !packed);
        for (unsigned flags : {0u, unsigned(MORVEL_OBJECT_STREAMS)}) {
            EXPECT_EQ(morvel_optimize_ex(in.c_str(), out.c_str(), flags), 0) << packed;
            EXPECT_EQ(std::string(morvel_last_error()),
                      "'" + in + "' is signed: linearizing would invalidate its signatures");
            // A refused signed document leaves no output file at all.
            EXPECT_FALSE(testutil::file_exists(out));
        }
        for (unsigned flags : {unsigned(MORVEL_ALLOW_SIGNED), unsigned(MORVEL_ALLOW_SIGNED | MORVEL_OBJECT_STREAMS)}) {
            ASSERT_EQ(morvel_optimize_ex(in.c_str(), out.c_str(), flags), 1) << morvel_last_error();
            EXPECT_EQ(morvel_check(out.c_str()), 1) << morvel_last_error();
            // Only the unpacked document's output is expected to show the signature handler in
            // plain text.
            EXPECT_TRUE(contains(read_file(out), "/Adobe.PPKLite") || packed);
            std::filesystem::remove(out);
        }
    }
}

TEST(CompactForm, StreamsInPlaceOfTables) {
    scratch_dir dir;
    std::string input = five_pages_and_an_orphan("%PDF-1.3\n");
    std::string plain = optimized(input, 0, dir, "plain");
    std::string compact = optimized(input, MORVEL_OBJECT_STREAMS, dir, "compact");

    // rfind at position 0 is a prefix test. The 1.3 input comes out as 1.4 in the default form and
    // as 1.5 in the compact form, which object streams and cross-reference streams need.
    EXPECT_EQ(plain.rfind("%PDF-1.4\n", 0), 0u);
    EXPECT_EQ(compact.rfind("%PDF-1.5\n", 0), 0u);
    EXPECT_FALSE(contains(compact, "\nxref\n"));
    EXPECT_FALSE(contains(compact, "trailer"));
    EXPECT_TRUE(contains(compact, "/Type/XRef"));
    EXPECT_TRUE(contains(compact, "/Type/ObjStm"));
    EXPECT_TRUE(contains(plain, "nobody refers to me"));
    // Only the compact form drops object 4, which nothing refers to; the default form keeps it.
    EXPECT_FALSE(contains(compact, "nobody refers to me"));
    EXPECT_LT(compact.size(), plain.size());
    if (testutil::have_tool("qpdf")) {
        std::string pages;
        run("qpdf --show-npages " + dir.file("compact.out.pdf"), &pages);
        EXPECT_EQ(pages, "5\n");
    }
}

TEST(CompactForm, KeepsAHigherVersion) {
    scratch_dir dir;
    std::string compact = optimized(five_pages_and_an_orphan("%PDF-1.7\n"), MORVEL_OBJECT_STREAMS, dir, "v17");
    // A header already above 1.5 is kept, not lowered to the 1.5 the compact form needs.
    EXPECT_EQ(compact.rfind("%PDF-1.7\n", 0), 0u);
}

// PDF/A-1, PDF/X-1a and PDF/X-3 allow no object streams: asked for the
// compact form, such a document gets the default form; PDF/A-2 and PDF/X-4
// get the compact form.
TEST(CompactForm, StandardsWithoutObjectStreamsGetTheDefaultForm) {
    scratch_dir dir;
    struct row {
        const char* markup;
        const char* info;
        bool default_form;
    };
    const char* pdfx = "xmlns:pdfx='http://ns.adobe.com/pdfx/1.3/' ";
    const char* pdfxid = "xmlns:pdfxid='http://www.npes.org/pdfx/ns/id/' ";
    // Each standard appears both as an attribute and as an element. Part 12 must not be read as
    // part 1, and the PDF/X version is also looked for in the information dictionary, as a literal
    // or a hex string.
    for (row r : {row{"xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part=\"1\" pdfaid:conformance='B'>", "", true},
                  row{"xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/'><pdfaid:part>1</pdfaid:part>", "", true},
                  row{"xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part='2'>", "", false},
                  row{"xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/'><pdfaid:part>12</pdfaid:part>", "", false},
                  row{"pdfx:GTS_PDFXVersion='PDF/X-1a:2001'>", "", true},
                  row{"><pdfx:GTS_PDFXVersion>PDF/X-3:2003</pdfx:GTS_PDFXVersion>", "", true},
                  row{"pdfxid:GTS_PDFXVersion=\"PDF/X-4\">", "", false},
                  row{">", "<< /Title (t) /GTS_PDFXVersion (PDF/X-1a:2003) >>", true},
                  row{">", "<< /GTS_PDFXVersion <5044462F582D333A32303032> >>", true},  // PDF/X-3:2002
                  row{">", "<< /GTS_PDFXVersion (PDF/X-4) >>", false}}) {
        // The namespace declaration is prepended only for rows whose markup uses that prefix. Rows
        // that only close the tag get none.
        std::string markup = (strstr(r.markup, "pdfxid:") ? pdfxid : strstr(r.markup, "pdfx:") ? pdfx : "") + std::string(r.markup);
        std::string input = with_pdfa_part(markup, r.info);
        std::string plain = optimized(input, 0, dir, "plain");
        // Both outputs reuse the names "plain" and "compact", so each row overwrites the previous
        // row's files.
        std::string compact = optimized(input, MORVEL_OBJECT_STREAMS, dir, "compact");
        // Falling back to the default form means the compact request gives the same bytes as flags
        // 0. Any other row must give different bytes.
        EXPECT_EQ(compact == plain, r.default_form) << r.markup << r.info;
    }
}

// The command writes the compact form unless asked for the classic one,
// which is the library's default form byte for byte.
TEST(Cli, ObjectStreamsOption) {
    scratch_dir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf"), lib = dir.file("lib.pdf");
    write_file(in, five_pages_and_an_orphan("%PDF-1.4\n"));
    const std::string cli = std::string(MORVEL_CLI) + " optimize ";
    // `out` is overwritten by each command, so every read below sees only the latest run.
    EXPECT_EQ(run(cli + in + " " + out), 0);
    EXPECT_TRUE(contains(read_file(out), "/Type/ObjStm"));
    std::string by_default = read_file(out);
    EXPECT_EQ(run(cli + "--object-streams " + in + " " + out), 0);
    EXPECT_TRUE(read_file(out) == by_default);
    EXPECT_EQ(run(cli + "--classic " + in + " " + out), 0);
    ASSERT_EQ(morvel_optimize(in.c_str(), lib.c_str()), 1);
    // --classic must match morvel_optimize's output byte for byte, not just lack object streams.
    EXPECT_TRUE(read_file(out) == read_file(lib));
    EXPECT_FALSE(contains(read_file(out), "/Type/ObjStm"));
    std::string err;
    // Usage errors exit with 2, distinct from the 0 of success, and print the message followed by
    // a pointer to --help.
    EXPECT_EQ(run(cli + "--classic --object-streams " + in + " " + out + " 2>&1", &err), 2);
    EXPECT_EQ(err, "morvel: --classic and --object-streams exclude each other\ntry 'morvel --help'\n");
    EXPECT_EQ(run(cli + "--no-such-option " + in + " " + out + " 2>/dev/null"), 2);
}

// Two Pages nodes of 120 pages each, each node with resources of its own
// (another font) that its pages inherit.
std::string two_inheriting_nodes() {
    pdf_builder b;
    const int per_node = 120;
    std::string kids[2];
    // Page objects take even numbers from 10, each with its contents at the next odd number. The
    // first node gets pages 10–248, and the second starts at page 250 with contents 251.
    int next = 10;
    for (int node = 0; node < 2; node++) {
        for (int i = 0; i < per_node; i++, next += 2) {
            b.add_stream("", "BT /F1 24 Tf 20 100 Td (Hello) Tj ET", next + 1);
            // A page names only its parent and contents. Its font and media box come from its
            // Pages node, 3 or 4.
            b.add("<< /Type /Page /Parent " + std::to_string(3 + node) + " 0 R /Contents " + std::to_string(next + 1) +
                      " 0 R >>",
                  next);
            kids[node] += std::to_string(next) + " 0 R ";
        }
        // Node n is object 3+n, with resources at 5+n and font at 7+n: Helvetica under node 3,
        // Courier under node 4.
        b.add("<< /Type /Pages /Parent 2 0 R /Kids [ " + kids[node] + "] /Count " + std::to_string(per_node) +
                  " /Resources " + std::to_string(5 + node) + " 0 R /MediaBox [0 0 200 200] >>",
              3 + node);
        b.add("<< /Font << /F1 " + std::to_string(7 + node) + " 0 R >> >>", 5 + node);
        b.add(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + (node ? "Courier" : "Helvetica") + " >>",
              7 + node);
    }
    b.add("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.add("<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count " + std::to_string(2 * per_node) + " >>", 2);
    return b.build(1);
}

TEST(CompactForm, ResourcesEveryPageInheritsAreKept) {
    // What each page inherits is part of what the compact form keeps,
    // however many pages came before it (the second node's font was once
    // left out, and its pages written with a null font).
    if (!testutil::have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    scratch_dir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf"), plain = dir.file("plain.pdf");
    write_file(in, two_inheriting_nodes());
    ASSERT_EQ(morvel_optimize_ex(in.c_str(), out.c_str(), MORVEL_OBJECT_STREAMS), 1) << morvel_last_error();
    // qpdf rewrites the output without object streams, and in its QDF form, so that the
    // dictionaries can be searched as plain text.
    ASSERT_EQ(run("qpdf --qdf --object-streams=disable " + out + " " + plain + " 2>/dev/null"), 0);
    std::string text = read_file(plain);
    EXPECT_TRUE(contains(text, "/BaseFont /Courier"));
    EXPECT_TRUE(contains(text, "/BaseFont /Helvetica"));
    // A page whose inherited font was not carried over would show up as /F1 null.
    EXPECT_FALSE(contains(text, "/F1 null"));
}

}  // namespace
