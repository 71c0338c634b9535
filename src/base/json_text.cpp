/*
 * Escaping for JSON strings (RFC 8259, 7).
 */
#include "base/json_text.h"

#include <cstdio>

namespace morvel {

// Quotes s for JSON, escaping only quotes, backslashes and bytes below 0x20.
std::string json_quote(const std::string& s) {
    std::string out = "\"";
    // Read as unsigned so UTF-8 bytes count as 0x80 or more and pass through unescaped.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace morvel
