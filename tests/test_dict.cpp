// Dictionaries read out of object texts: key values, entries, copies and
// the /Type tests.
#include <gtest/gtest.h>

#include <string>

#include "pdf/dict.h"

using namespace morvel;

namespace {

// The dictionary functions take lengths as int32_t, so sizes are narrowed here.
int32_t L(const std::string& s) { return static_cast<int32_t>(s.size()); }

TEST(Dict, DictInt) {
    std::string s = "<</N 3/First 17>>";
    EXPECT_EQ(dict_int(s.data(), L(s), "N"), 3);
    EXPECT_EQ(dict_int(s.data(), L(s), "First"), 17);
    // A name or an array where an integer is expected gives -1, the same answer as a missing key.
    s = "<</N /Name /A [1]>>";
    EXPECT_EQ(dict_int(s.data(), L(s), "N"), -1);
    EXPECT_EQ(dict_int(s.data(), L(s), "A"), -1);
    EXPECT_EQ(dict_int(s.data(), L(s), "Missing"), -1);
}

TEST(Dict, ExtractDict) {
    // The last two arguments are a start and an end offset: 0 to 5 gives five characters, an equal
    // start and end give an empty string, and so does a negative start.
    EXPECT_EQ(extract_dict_text("1 0 R>>", 0, 5), "1 0 R");
    EXPECT_EQ(extract_dict_text("abc", 2, 2), "");
    EXPECT_EQ(extract_dict_text("abc", -1, 2), "");

    // Nested dictionaries are matched by depth, a text that ends before the closing >> gives an
    // empty string, and pos may skip leading text, as the x shows.
    struct { std::string text; int32_t pos; std::string want; } cases[] = {
        {"<</A 1>>", 0, "<</A 1>>"},
        {"<</A <</B 2>> >> rest", 0, "<</A <</B 2>> >>"},
        {"<</A 1", 0, ""},
        {"<", 0, ""},
        {"x<</A 1>>", 1, "<</A 1>>"},
        {"<</S <3E>>>", 0, "<</S <3E>>"},  // a hex string before ">>" closes early
        {"<</A 1>", 0, ""},
    };
    for (auto& c : cases) EXPECT_EQ(extract_dict_at(c.text.data(), L(c.text), c.pos), c.want) << c.text;
}

TEST(Dict, DictType) {
    // A /Type naming none of the known kinds, such as /Font, does not decide, so a later /Type
    // /Page still counts; the opening << is not required.
    struct { std::string text; int want; } cases[] = {
        {"<</Type/Catalog/Pages 3 0 R>>", TYPE_CATALOG},
        {"<</Type /Pages/Kids[]>>", TYPE_PAGES},
        {"<</Type /Page>>", TYPE_PAGE},
        {"<</Type /PageLabel>>", TYPE_NONE},
        {"<</Types /Page>>", TYPE_NONE},
        {"<</Type /Font /X 1 /Type /Page>>", TYPE_PAGE},
        {"<</Type /Page_2>>", TYPE_PAGE},
        {"<</Type /Pagesx>>", TYPE_NONE},
        {"/Type /Page", TYPE_PAGE},
        {"/Type /Pages", TYPE_PAGES},
        {"/Type", TYPE_NONE},
    };
    for (auto& c : cases) EXPECT_EQ(check_dict_type(c.text.data(), L(c.text)), c.want) << c.text;

    std::string x = "<</Type /XRef/W[1 2 1]>>";
    // has_type answers 1 or 0; the name is compared whole, so /XRefStm is no /XRef, and any /Type
    // counts, even after a /Font one or without a closing >>.
    EXPECT_EQ(has_type(x.data(), L(x), "XRef"), 1);
    x = "<</Type /XRefStm>>";
    EXPECT_EQ(has_type(x.data(), L(x), "XRef"), 0);
    x = "<</Type/ObjStm/N 3/First 20>>";
    EXPECT_EQ(has_type(x.data(), L(x), "ObjStm"), 1);
    x = "<</Type /Font /Type /XRef";
    EXPECT_EQ(has_type(x.data(), L(x), "XRef"), 1);
}

// One pass gives the type and the loader's two stream kinds, each as the
// separate questions would: the first deciding /Type for the type, any
// /Type for the kinds.
TEST(Dict, TypesInOnePass) {
    // Each row lists all three answers, so a /Type such as /XRef can set a kind while leaving the
    // type at TYPE_NONE.
    struct { std::string text; int type; bool xref, objstm; } cases[] = {
        {"<</Type /XRef/W[1 2 1]>>", TYPE_NONE, true, false},
        {"<</Type/ObjStm/N 3>>", TYPE_NONE, false, true},
        {"<</Type /Page /Type /XRef /Type /Pages>>", TYPE_PAGE, true, false},
        {"<</Type /ObjStmX /Type /Catalog /Type /ObjStm>>", TYPE_CATALOG, false, true},
        {"<</Type /XRefStm>>", TYPE_NONE, false, false},
        {"/Type /XRef", TYPE_NONE, true, false},
    };
    for (auto& c : cases) {
        dict_types t = read_dict_types(c.text.data(), L(c.text));
        EXPECT_EQ(t.type, c.type) << c.text;
        EXPECT_EQ(t.xref, c.xref) << c.text;
        EXPECT_EQ(t.objstm, c.objstm) << c.text;
        // The one-pass result must match the separate calls exactly, case by case.
        EXPECT_EQ(t.type, check_dict_type(c.text.data(), L(c.text))) << c.text;
        EXPECT_EQ(t.xref, has_type(c.text.data(), L(c.text), "XRef") == 1) << c.text;
        EXPECT_EQ(t.objstm, has_type(c.text.data(), L(c.text), "ObjStm") == 1) << c.text;
    }
}

// Scanning starts at the first <<, nested brackets share one depth count, an escaped parenthesis
// does not end a string, a comment is skipped, and 6 0 RG is no reference, so S keeps only 6.
TEST(Dict, Entries) {
    struct {
        const char* text;
        const char* want;  // key=value, separated by "|"
    } cases[] = {
        {"<</Type/Catalog/Pages 2 0 R/Outlines 3 0 R>>", "Type=/Catalog|Pages=2 0 R|Outlines=3 0 R|"},
        {"[/X 1] << /K 1 >>", "K=1|"},  // from the first "<<"
        {"<< xyz /K 1 >> /L 2", "K=1|"},
        {"<< /A << /B [1 (x]>>) <3e>] >> /C [ [ ] ] /D (a\\)b) /E <41> /F 12.5 >>",
         "A=<< /B [1 (x]>>) <3e>] >>|C=[ [ ] ]|D=(a\\)b)|E=<41>|F=12.5|"},
        {"<</A [<< >> ]/B 1>>", "A=[<< >> ]|B=1|"},  // one depth for both brackets
        {"<</A/B/C(x)/D<<>>>>", "A=/B|C=(x)|D=<<>>|"},
        {"<< /R 5\n0 R /S 6 0 RG >>", "R=5\n0 R|S=6|"},
        {"<< /K%c\n/L 1 >>", "K=|L=1|"},
        {"<< /A [1 2", "A=[1 2|"},
        {"<< /A", "A=|"},
        {"<< /A >>", "A=|"},
        {"no dictionary", ""},
    };
    // An unclosed dictionary still yields its entries up to the end of the text, a key with
    // nothing after it gets an empty value, and a text without << yields none.
    for (const auto& c : cases) {
        std::string text = c.text, got;
        // Each value is cut back out of text by its start and end offsets, so the expected strings
        // show what those offsets span, newlines included.
        for (const dict_entry& e : dict_entries(text))
            got += e.key + "=" + text.substr(static_cast<size_t>(e.value_start),
                                             static_cast<size_t>(e.value_end - e.value_start)) + "|";
        EXPECT_EQ(got, c.want) << c.text;
    }
}

}  // namespace
