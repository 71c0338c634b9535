/*
 * UTF-8 decoding that stops at the first malformed sequence (the text is
 * then tried only as the bytes given), and the two tables: PDFDocEncoding's
 * codes that differ from Latin-1 (ISO 32000-1, Annex D), and SASLprep's
 * spaces and characters mapped to nothing (RFC 3454, tables C.1.2, B.1).
 */
#include "pdf/password_forms.h"

#include <cstdint>

namespace morvel {

namespace {

// Decodes the next code point at i; false on a malformed sequence.
bool next_code_point(const std::string& s, size_t& i, uint32_t& cp) {
    // Bytes are read unsigned so the bit tests see 0x80-0xFF.
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t c = b(i);
    // n counts continuation bytes from the lead byte's top bits (110 gives 1, 1110 gives 2, 11110
    // gives 3); a stray continuation byte or 0xF8-0xFF gives 4 and fails.
    size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    // Also fails when the sequence would run past the end of s.
    if (n == 4 || i + n >= s.size()) return false;
    // E.g. 0xC3 0xA9: n is 1, cp is 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    cp = n == 0 ? c : c & (0x3F >> n);
    for (size_t k = 1; k <= n; k++) {
        if ((b(i + k) & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    i += n + 1;
    return true;
}

void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// PDFDocEncoding's codes 0x18-0x1F and 0x80-0xA0, by code.
constexpr uint16_t LOW[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr uint16_t HIGH[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
                               0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
                               0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000, 0x20AC};

int pdfdoc_code(uint32_t cp) {
    // Rejecting 0 keeps the zero entry of HIGH from ever matching.
    if (cp == 0) return -1;
    for (int k = 0; k < 8; k++)
        if (LOW[k] == cp) return 0x18 + k;
    // E.g. U+20AC, at index 32, gives 0xA0.
    for (int k = 0; k < 33; k++)
        if (HIGH[k] == cp) return 0x80 + k;
    // Elsewhere codes equal Latin-1: below 0x18, 0x20-0x7E and 0xA1-0xFF except 0xAD, e.g. U+00E9
    // gives 0xE9.
    if (cp < 0x18 || (cp >= 0x20 && cp < 0x7F) || (cp > 0xA0 && cp <= 0xFF && cp != 0xAD)) return static_cast<int>(cp);
    return -1;
}

bool is_non_ascii_space(uint32_t cp) {
    return cp == 0x00A0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200B) || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

bool maps_to_nothing(uint32_t cp) {
    return cp == 0x00AD || cp == 0x034F || cp == 0x1806 || (cp >= 0x180B && cp <= 0x180D) || cp == 0x200C ||
           cp == 0x200D || cp == 0x2060 || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF;
}

}  // namespace

std::string pdfdoc_from_utf8(const std::string& text, bool* ok) {
    std::string out;
    *ok = false;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        // Malformed UTF-8 or a character without a code abandons the whole text, leaving ok false.
        if (!next_code_point(text, i, cp)) return std::string();
        int code = pdfdoc_code(cp);
        if (code < 0) return std::string();
        out += static_cast<char>(code);
    }
    *ok = true;
    return out;
}

std::string saslprep_subset(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        // Malformed input comes back unchanged, as the given bytes.
        if (!next_code_point(text, i, cp)) return text;
        // i has already moved past the character, so continuing drops it.
        if (maps_to_nothing(cp)) continue;
        put_utf8(out, is_non_ascii_space(cp) ? 0x20 : cp);
    }
    return out;
}

std::vector<std::string> password_forms(const std::string& given, int revision) {
    // Revisions 5 and 6 keep only the first 127 bytes.
    std::vector<std::string> forms{revision >= 5 ? given.substr(0, 127) : given};
    // Only the conversion below revision 5 can set ok false.
    bool ok = true;
    std::string other = revision >= 5 ? saslprep_subset(given).substr(0, 127) : pdfdoc_from_utf8(given, &ok);
    // E.g. an ASCII password gives one form; "café" at revision 4 gives its 5 UTF-8 bytes, then
    // "caf" followed by 0xE9.
    if (ok && other != forms[0]) forms.push_back(other);
    return forms;
}

}  // namespace morvel
