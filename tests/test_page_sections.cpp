// What a later page needs and a document-level entry reaches too: one
// small document per kind of entry (structure tree, form, outlines, named
// embedded files, optional content, open action). Page 3 of four needs
// the marked object; the output, in both forms, must let a viewer that
// downloads only what the hint tables give for page 3 (the first part, the
// page's section and its shared groups) draw it whole: the deep check
// reports "page-needs" otherwise. Where qpdf is installed its own
// linearization check must stay silent on the same output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "inspect/deep_check.h"
#include "morvel.h"
#include "test_util.h"

using namespace morvel;

namespace {

using testutil::pdf_builder;

struct needed_by_page_three {
    const char* kind;
    const char* catalog;                 // extra catalog entries
    const char* page_three;              // extra entries of page 3 (object 5)
    std::vector<const char*> objects;    // "N|body" for objects 20 and up
    const char* after_e = nullptr;       // text that stays out of the first part
};

// Object 30 is the marked object page 3 needs.
const needed_by_page_three CASES[] = {
    {"structure tree", "/StructTreeRoot 20 0 R /MarkInfo << /Marked true >>", "/Annots [30 0 R] /StructParents 0",
     {"20|<< /Type /StructTreeRoot /K 21 0 R /ParentTree 22 0 R >>",
      "21|<< /Type /StructElem /S /Link /P 20 0 R /Pg 5 0 R /K << /Type /OBJR /Obj 30 0 R >> >>",
      "22|<< /Nums [0 21 0 R] >>",
      "30|<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /Border [0 0 0] /StructParent 0 /Marker30 true >>"}},
    {"form", "/AcroForm 20 0 R", "/Annots [30 0 R]",
     {"20|<< /Fields [30 0 R] /DA (/Helv 0 Tf 0 g) >>",
      "30|<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [10 10 60 30] /P 5 0 R /AP << /N 31 0 R >> "
      "/Marker30 true >>",
      "31|<< /Type /XObject /Subtype /Form /BBox [0 0 50 20] /Length 10 >>\nstream\n0 0 50 20 re\nendstream"}},
    {"outlines", "/Outlines 20 0 R", "/Annots [30 0 R]",
     {"20|<< /Type /Outlines /First 21 0 R /Last 21 0 R /Count 1 >>",
      "21|<< /Title (three) /Parent 20 0 R /Dest [5 0 R /Fit] /SE 22 0 R >>",
      "22|<< /Type /StructElem /S /Link /Pg 5 0 R /K << /Type /OBJR /Obj 30 0 R >> >>",
      "30|<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /Border [0 0 0] /Marker30 true >>"}},
    {"named embedded files", "/Names << /EmbeddedFiles 20 0 R >>", "/Annots [30 0 R]",
     {"20|<< /Names [(a.txt) 31 0 R] >>",
      "30|<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS 31 0 R /Marker30 true >>",
      "31|<< /Type /Filespec /F (a.txt) /EF << /F 32 0 R >> >>",
      "32|<< /Type /EmbeddedFile /Length 5 >>\nstream\nhello\nendstream"},
     // The attached file is read when the reader opens it, not to draw page 3.
     "stream\nhello"},
    {"optional content", "/OCProperties << /OCGs [30 0 R] /D << /Order [30 0 R] >> >>",
     "/Resources << /Properties << /oc1 30 0 R >> >>",
     {"30|<< /Type /OCG /Name (layer) /Marker30 true >>"}},
    {"open action", "/OpenAction 20 0 R /OCProperties << /OCGs [30 0 R] /D << >> >>",
     "/Resources << /Properties << /oc1 30 0 R >> >>",
     {"20|<< /S /SetOCGState /State [/ON 30 0 R] >>", "30|<< /Type /OCG /Name (layer) /Marker30 true >>"}},
};

std::string document_for(const needed_by_page_three& c) {
    pdf_builder b;
    b.add(std::string("<< /Type /Catalog /Pages 2 0 R ") + c.catalog + " >>", 1);
    b.add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 200 200] >>", 2);
    for (int page = 3; page <= 6; page++) {
        int content = 10 + page;
        b.add("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(content) + " 0 R " +
                  (page == 5 ? c.page_three : "") + " >>",
              page);
        b.add_stream("", "0 0 " + std::to_string(page * 10) + " 10 re f", content);
    }
    for (const char* o : c.objects) {
        std::string s(o);
        size_t bar = s.find('|');
        b.add(s.substr(bar + 1), std::stoi(s.substr(0, bar)));
    }
    return b.build(1);
}

// /E of the linearization dictionary, in the 256-byte block after the header.
int64_t first_part_end(const std::string& file) {
    size_t at = file.find("/E ", 15);
    return at == std::string::npos || at > 271 ? -1 : std::stoll(file.substr(at + 3, 20));
}

TEST(PageSections, WhatALaterPageNeedsIsInItsHintedRanges) {
    testutil::scratch_dir dir;
    for (const needed_by_page_three& c : CASES) {
        for (unsigned flags : {0u, MORVEL_OBJECT_STREAMS}) {
            SCOPED_TRACE(std::string(c.kind) + (flags ? ", object streams" : ""));
            std::string out = testutil::linearized(document_for(c), flags);
            std::string copy = out;
            deep_report report = deep_check(copy.c_str(), static_cast<int32_t>(copy.size()));
            for (const finding& e : report.errors) ADD_FAILURE() << e.code << ": " << e.message;
            // The marked object is written once, and in the default form
            // (no object streams) as plain text one can find.
            if (!flags) {
                EXPECT_NE(out.find("/Marker30 true"), std::string::npos);
                if (c.after_e) {
                    EXPECT_GT(static_cast<int64_t>(out.find(c.after_e)), first_part_end(out));
                }
            }
            if (testutil::have_tool("qpdf")) {
                std::string path = dir.file("out.pdf"), said;
                testutil::write_file(path, out);
                testutil::run("qpdf --check-linearization " + path + " 2>&1", &said);
                EXPECT_EQ(said, path + ": no linearization errors\n");
            }
        }
    }
}

}  // namespace
