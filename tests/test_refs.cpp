// Finding and renumbering indirect references in object text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "pdf/refs.h"

using namespace morvel;

namespace {

int32_t L(const std::string& s) { return static_cast<int32_t>(s.size()); }

std::vector<int32_t> collect(const std::string& s, size_t limit = 100, int32_t skip = -1) {
    std::vector<int32_t> nums;
    collect_references(s.data(), L(s), nums, limit, skip);
    return nums;
}

// Old numbers 3, 5, 6, 7, 12 have new numbers; everything else has none.
std::string rewrite(const std::string& s) {
    std::vector<int32_t> map(21, 0);
    map[3] = 30;
    map[5] = 50;
    map[6] = 60;
    map[7] = 70;
    map[12] = 40;
    out_buf out;
    rewrite_references(s.data(), L(s), map.data(), 20, out);
    return out.data;
}

TEST(Refs, TokenizerTable) {
    struct {
        std::string text;
        std::vector<int32_t> refs;
        std::string rewritten;
    } cases[] = {
        {"", {}, ""},
        {"12 0 R", {12}, "40 0 R"},
        {"12\r\n0\n  R", {12}, "40 0 R"},          // spread over lines
        {"012   000 R", {12}, "40 0 R"},          // leading zeros, space runs
        {"12 0R", {12}, "40 0 R"},                // no space needed before R
        {"12 3 R", {12}, "40 0 R"},               // renumbered references have generation 0
        {"1 0 0 RG", {}, "1 0 0 RG"},             // an operator, not a reference
        {"[1 2 3 0 R]", {3}, "[1 2 30 0 R]"},    // candidates at 1 and 2 fail
        {"(5 0 R) 6 0 R", {6}, "(5 0 R) 60 0 R"},
        {"<35 0 R> 6 0 R", {6}, "<35 0 R> 60 0 R"},
        {"% 5 0 R\r7 0 R", {7}, "% 5 0 R\r70 0 R"},
        {"% 5 0 R", {}, "% 5 0 R"},               // a comment that ends the text
        {"(a(b)\\) 5 0 R) 6 0 R", {6}, "(a(b)\\) 5 0 R) 60 0 R"},
        {"(a(b 5 0 R) 6 0 R", {}, "(a(b 5 0 R) 6 0 R"},  // unterminated: runs to the end
        {"(abc\\", {}, "(abc\\"},                 // backslash as the very last byte
        {"<5 0 R", {}, "<5 0 R"},                 // hex string without ">"
        {"<</A 5 0 R>>", {5}, "<</A 50 0 R>>"},
        {"/F1 7 0 R", {7}, "/F1 70 0 R"},         // the 1 of F1 fails, 7 0 R follows
        {"-5 0 R", {5}, "-50 0 R"},               // a sign is an ordinary byte
        {"1.5 0 R", {5}, "1.50 0 R"},
        {"5 0 R 5 0 R 6 0 R", {5, 6}, "50 0 R 50 0 R 60 0 R"},
        {"0 0 R", {}, "null"},                    // object 0 is never an object
        {"21 0 R", {21}, "null"},                 // above the map
        {"4 0 R", {4}, "null"},                   // no new number
        {"[4 0 R 5 0 R]", {4, 5}, "[null 50 0 R]"},
        {"5 0 R1 0 R", {1}, "5 0 Rnull"},         // R followed by a digit ends no reference
        {"5\x0B" "0 R", {}, "5\x0B" "0 R"},       // a control byte is no separator
        {std::string("5\0" "0 R", 5), {5}, "50 0 R"},  // NUL is white space
        {"2147483648 0 R", {}, "null"},           // does not fit: names no object
        {"4294967297 0 R", {}, "null"},           // and never wraps to 1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collect(c.text), c.refs) << c.text;
        EXPECT_EQ(rewrite(c.text), c.rewritten) << c.text;
    }
}

TEST(Refs, CollectLimitAndExistingEntries) {
    EXPECT_EQ(collect("1 0 R 2 0 R 3 0 R", 2), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(collect("1 0 R 2 0 R", 0), std::vector<int32_t>{});

    std::vector<int32_t> nums{2};
    std::string s = "1 0 R 2 0 R 3 0 R";
    collect_references(s.data(), L(s), nums, 10);
    EXPECT_EQ(nums, (std::vector<int32_t>{2, 1, 3}));
}

TEST(Refs, CollectLongListsStayDistinct) {
    std::string s = "[";
    std::vector<int32_t> want;
    for (int round = 0; round < 3; round++)
        for (int k = 1; k <= 100; k++) s += std::to_string(k) + " 0 R ";
    for (int k = 1; k <= 100; k++) want.push_back(k);
    s += "]";
    EXPECT_EQ(collect(s, 1000), want);
    EXPECT_EQ(collect(s, 50), std::vector<int32_t>(want.begin(), want.begin() + 50));
}

TEST(Refs, CollectSkipsOneReferenceToken) {
    std::string s = "<</Length 8 0 R/Filter/X>>";
    EXPECT_EQ(collect(s, 10, 10), std::vector<int32_t>{});
    EXPECT_EQ(collect(s, 10, 11), std::vector<int32_t>{8});  // not where a reference starts
    s = "<</Length 8 0 R/Other 8 0 R>>";
    EXPECT_EQ(collect(s, 10, 10), std::vector<int32_t>{8});  // reached another way
}

TEST(Refs, RewriteAppendsAndCopiesEverythingElse) {
    std::vector<int32_t> map{0, 9};
    out_buf out;
    buf_bytes(out, "head:", 5);
    std::string s = "<</Kids[1 0 R]/Name(1 0 R)>>\nstream";
    rewrite_references(s.data(), L(s), map.data(), 1, out);
    EXPECT_EQ(out.data, "head:<</Kids[9 0 R]/Name(1 0 R)>>\nstream");
    rewrite_references(s.data(), 0, map.data(), 1, out);
    EXPECT_EQ(out.data, "head:<</Kids[9 0 R]/Name(1 0 R)>>\nstream");
}

// The tokenizer's rules written out plainly, one byte at a time: the
// reference tokens of a text as [start, end) and number.
std::vector<ref_token> plain_rules(const std::string& t) {
    auto space = [](char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto alnum = [&](char c) { return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    std::vector<ref_token> refs;
    const size_t n = t.size();
    for (size_t i = 0; i < n;) {
        if (t[i] == '%') {
            while (i < n && t[i] != '\r' && t[i] != '\n') i++;
        } else if (t[i] == '(') {
            int depth = 0;
            for (; i < n; i++) {
                if (t[i] == '\\') i++;
                else if (t[i] == '(') depth++;
                else if (t[i] == ')' && --depth == 0) break;
            }
            i = std::min(n, i + 1);
        } else if (t[i] == '<') {
            size_t gt = t.find('>', i + 1);
            i = i + 1 < n && t[i + 1] == '<' ? i + 2 : gt == std::string::npos ? n : gt + 1;
        } else if (digit(t[i])) {
            size_t j = i;
            int64_t num = 0;
            for (; j < n && digit(t[j]); j++) num = std::min<int64_t>(num * 10 + (t[j] - '0'), int64_t{1} << 40);
            size_t digits_end = j, k = j;
            while (k < n && space(t[k])) k++;
            bool ref = k > j && k < n && digit(t[k]);
            while (ref && k < n && digit(t[k])) k++;
            while (ref && k < n && space(t[k])) k++;
            ref = ref && k < n && t[k] == 'R' && (k + 1 == n || !alnum(t[k + 1]));
            if (ref) refs.push_back({static_cast<int32_t>(i), static_cast<int32_t>(k + 1), num > INT32_MAX ? -1 : static_cast<int32_t>(num)});
            i = ref ? k + 1 : digits_end;
        } else {
            i++;
        }
    }
    return refs;
}

// Texts made of the bytes that matter to the rules, dictionaries with and
// without strings among them: every reference is the one the rules find.
// (A text holding many strings goes to the tokenizer: the pieces include
// enough of them.)
TEST(Refs, TokensAreThoseOfThePlainRules) {
    // Past the strings a text may hold for the backwards reading.
    for (int strings : {15, 16, 17, 40}) {
        std::string t = "<<";
        for (int k = 0; k < strings; k++) t += "/K" + std::to_string(k) + " (a " + std::to_string(k) + " 0 R) " + std::to_string(k + 1) + " 0 R";
        t += ">>";
        std::vector<ref_token> want = plain_rules(t), got;
        std::vector<int32_t> nums;
        collect_references(t.data(), L(t), nums, 1000, std::span<const file_pos>(), &got);
        ASSERT_EQ(got.size(), want.size()) << t;
        for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i].start, want[i].start) << t;
    }
    std::mt19937 rng(11);
    const std::string pieces[] = {"0", "1", "7", "12", "99999999999", " ", "  ", "\n", std::string(1, '\0'), "\x0B",
                                  "R", " R", "RG", "/", "/F1", "<<", ">>", "<", ">", "(", ")", "\\", "%", "[",
                                  "]", ".", "-", "a", "<</Type/Page/Kids[", " 0 R "};
    for (int round = 0; round < 200000; round++) {
        std::string t;
        // A third without strings, comments or hex strings, a third without
        // comments or hex strings, a third anything.
        int kind = round % 3;
        for (int k = static_cast<int>(rng() % 24); k > 0; k--) {
            const std::string& p = pieces[rng() % std::size(pieces)];
            if (kind < 2 && (p == "%" || p == "<")) continue;
            if (kind == 0 && p == "(") continue;
            t += p;
        }
        std::vector<ref_token> want = plain_rules(t), got;
        std::vector<int32_t> nums;
        collect_references(t.data(), L(t), nums, 1000, std::span<const file_pos>(), &got);
        ASSERT_EQ(got.size(), want.size()) << t;
        for (size_t i = 0; i < got.size(); i++) {
            ASSERT_EQ(got[i].start, want[i].start) << t;
            ASSERT_EQ(got[i].end, want[i].end) << t;
            ASSERT_EQ(got[i].num, want[i].num) << t;
        }
    }
}

}  // namespace
