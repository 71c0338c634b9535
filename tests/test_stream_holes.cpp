// Large inputs read with holes: whatever the input, the output is the one
// the whole input gives (the in-memory call never leaves a hole), and a
// hole is only left where nothing but the writer reads its bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "base/input_holes.h"
#include "holes_everywhere.h"
#include "hostile_pdfs.h"
#include "load/loader.h"
#include "load/stream_holes.h"
#include "morvel.h"
#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::scratch_dir;
using testutil::write_file;

// Stream data long enough for holes, of capitals only: no word any search
// of the loader looks for.
std::string capitals(size_t n, char first = 'A') {
    std::string s(n, ' ');
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('A' + (first - 'A' + i * 7) % 26);
    return s;
}

// A one-page document whose page draws from stream 4; `more` adds objects
// from 5 on and may change the page's extra entries.
std::string one_page(const std::string& contents, const std::function<void(hostile::file_writer&)>& more = {},
                     const std::string& catalog_extra = "", const std::string& page_extra = "") {
    hostile::file_writer w;
    w.add(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
    w.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R " + page_extra + " >>");
    w.add_stream(4, "", contents);
    if (more) more(w);
    return w.finish(1);
}

struct hole_case {
    const char* name;
    std::function<std::string()> make;
};

const hole_case kCases[] = {
    {"long streams", [] {
         return one_page(capitals(20000), [](hostile::file_writer& w) { w.add_stream(5, "/Type /XObject", capitals(30000, 'Q')); });
     }},
    {"streams across the look's windows", [] {
         return one_page(capitals(20000), [](hostile::file_writer& w) {
             for (int k = 0; k < 40; k++) w.add_stream(5 + k, "/Type /XObject", capitals(80000 + 4093 * k, static_cast<char>('A' + k % 26)));
         });
     }},
    {"a keyword inside the data", [] { return one_page(capitals(9000) + " endobj 7 0 obj " + capitals(9000)); }},
    {"a /Length past the data", [] {
         hostile::file_writer w;
         w.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
         w.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
         w.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R >>");
         w.add(4, "<< /Length 30000 >>\nstream\n" + capitals(20000) + "\nendstream");
         return w.finish(1);
     }},
    {"a /Length short of the data", [] {
         hostile::file_writer w;
         w.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
         w.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
         w.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R >>");
         w.add(4, "<< /Length 12000 >>\nstream\n" + capitals(20000) + "\nendstream");
         return w.finish(1);
     }},
    {"a stream's look-alike inside a string", [] {
         return one_page(capitals(100), [](hostile::file_writer& w) {
             w.add(5, "(<< /Length 20000 >>\nstream\n" + capitals(20000) + ")");
         });
     }},
    {"an object stream", [] {
         std::string objects = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Pad (" + capitals(15000) + ") >> ";
         std::string second = "<< /Type /ExtGState /CA 1 /Pad (" + capitals(15000, 'K') + ") >>";
         std::string head = "10 0 11 " + std::to_string(objects.size()) + " ";
         return one_page(capitals(100), [&](hostile::file_writer& w) {
             w.add_stream(5, "/Type /ObjStm /N 2 /First " + std::to_string(head.size()), head + objects + second);
         }, "", "/Resources << /Font << /F1 10 0 R >> /ExtGState << /G1 11 0 R >> >>");
     }},
    {"an object defined twice", [] {
         return one_page(capitals(20000), [](hostile::file_writer& w) {
             w.add_stream(5, "/Type /XObject", capitals(20000, 'C'));
             w.add_stream(5, "/Type /XObject", capitals(20000, 'D'));
         });
     }},
    {"a stream length by reference", [] {
         hostile::file_writer w;
         w.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
         w.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
         w.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R >>");
         w.add(4, "<< /Length 5 0 R >>\nstream\n" + capitals(20000) + "\nendstream");
         w.add(5, "19000");
         return w.finish(1);
     }},
    {"\"startxref\" in the data between a \"trailer\" and an \"/Encrypt\"", [] {
         // The encryption check reads from each "trailer" to the next
         // "startxref", which here stands inside the long data.
         return one_page(capitals(100), [](hostile::file_writer& w) {
             w.add(5, "<< /Note (trailer) >>");
             w.add_stream(6, "/Type /XObject", capitals(10000) + " startxref " + capitals(10000));
             w.add(7, "<< /Note (/Encrypt) >>");
         });
     }},
    {"PDF/A metadata", [] {
         std::string xmp = "<x:xmpmeta>" + capitals(10000) + "<pdfaid:part>1</pdfaid:part>" + capitals(10000) + "</x:xmpmeta>";
         return one_page(capitals(100), [&](hostile::file_writer& w) { w.add_stream(5, "/Type /Metadata /Subtype /XML", xmp); },
                         "/Metadata 5 0 R");
     }},
};

TEST(StreamHoles, OutputsAreThoseOfTheWholeInput) {
    for (const hole_case& c : kCases) {
        for (unsigned flags : {0u, static_cast<unsigned>(MORVEL_OBJECT_STREAMS)}) {
            scratch_dir dir;
            std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
            std::string bytes = c.make();
            write_file(in, bytes);
            {
                holes_everywhere holes;
                ASSERT_EQ(morvel_optimize_ex(in.c_str(), out.c_str(), flags), 1) << c.name << ": " << morvel_last_error();
            }
            void* whole = nullptr;
            size_t len = 0;
            ASSERT_EQ(morvel_optimize_mem(bytes.data(), bytes.size(), &whole, &len, flags), 1) << c.name;
            EXPECT_TRUE(read_file(out) == std::string(static_cast<const char*>(whole), len)) << c.name << ", flags " << flags;
            morvel_free(whole);
        }
    }
}

// The holes a load leaves, and whether it read everything after all.
std::vector<input_hole> holes_after_load(const std::string& pdf, bool* loaded = nullptr) {
    scratch_dir dir;
    std::string in = dir.file("in.pdf");
    write_file(in, pdf);
    holes_everywhere holes;
    document doc;
    EXPECT_TRUE(read_input_with_holes(in.c_str(), doc).ok());
    status s = load_document(doc);
    if (loaded) *loaded = s.ok();
    return doc.input.holes;
}

TEST(StreamHoles, LeftOnlyWhereNothingButTheWriterReads) {
    // Every long stream keeps a hole, in one window of the look or many.
    EXPECT_EQ(holes_after_load(kCases[0].make()).size(), 2u);
    EXPECT_EQ(holes_after_load(kCases[1].make()).size(), 41u);
    // Data holding a keyword is read whole.
    EXPECT_TRUE(holes_after_load(kCases[2].make()).empty());
    // A look-alike of a stream inside a string: the scan finds no stream
    // there, so the input is read whole.
    EXPECT_TRUE(holes_after_load(kCases[5].make()).empty());
    // Object streams are decoded, so read whole.
    EXPECT_TRUE(holes_after_load(kCases[6].make()).empty());
    // Two definitions send the loader to the cross-reference chain.
    EXPECT_TRUE(holes_after_load(kCases[7].make()).empty());
}

TEST(StreamHoles, AHoleFilledFromAShortenedFileFails) {
    scratch_dir dir;
    std::string in = dir.file("in.pdf");
    write_file(in, kCases[6].make());
    holes_everywhere holes;
    document doc;
    ASSERT_TRUE(read_input_with_holes(in.c_str(), doc).ok());
    ASSERT_FALSE(doc.input.holes.empty());
    ASSERT_EQ(truncate(in.c_str(), 600), 0);
    status s = load_document(doc);
    EXPECT_EQ(s.what, problem::input_changed);
}

TEST(InputHoles, FillingReadsOnlyWhatIsAsked) {
    scratch_dir dir;
    std::string path = dir.file("f");
    std::string bytes = capitals(5 * 4096);
    write_file(path, bytes);
    input_file input;
    ASSERT_TRUE(open_input_file(path.c_str(), input).ok());
    prepare_for_holes(input);
    ASSERT_TRUE(read_input_ranges(input, {{0, 4096}, {3 * 4096, 5 * 4096}}).ok());
    input.holes = {{4096, 3 * 4096}};
    EXPECT_EQ(input.data[4096], '\0');
    EXPECT_TRUE(overlaps_hole(input, 4000, 4097));
    EXPECT_FALSE(overlaps_hole(input, 3 * 4096, 4 * 4096));
    fill_input_range(input, 5000, 6000);
    ASSERT_EQ(input.holes.size(), 2u);
    EXPECT_EQ(input.holes[0].to, 5000);
    EXPECT_EQ(input.holes[1].from, 6000);
    EXPECT_EQ(std::string(input.data.get() + 5000, 1000), bytes.substr(5000, 1000));
    EXPECT_EQ(input.data[4999], '\0');
    fill_input_holes(input);
    EXPECT_TRUE(input.holes.empty());
    EXPECT_EQ(std::string(input.data.get(), bytes.size()), bytes);
    EXPECT_EQ(input.fill_error, 0);
}

}  // namespace
