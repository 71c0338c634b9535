/*
 * Literal strings: "\" escapes n r t b f ( ) \ and one to three octal
 * digits, a backslash before a line end joins the lines, any other
 * backslash is dropped; a line end inside the string (CR, LF or CR LF)
 * reads as one LF; parentheses nest. Hexadecimal strings: white space is
 * skipped, an odd last digit is followed by 0.
 */
#include "pdf/strings.h"

#include "pdf/dict.h"
#include "pdf/lexer.h"

namespace morvel {

namespace {

// -1 marks a byte that is not a hexadecimal digit, which the caller skips.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Starts at 1, past the "<", and stops at ">" or the end of the token; high holds a pending first
// digit, so "<4A 6>" gives 0x4A and then 0x60 for the odd 6.
std::string hex_bytes(std::string_view t) {
    std::string out;
    out.reserve(t.size() / 2);
    int high = -1;
    for (size_t i = 1; i < t.size() && t[i] != '>'; i++) {
        int v = hex_value(t[i]);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    if (high >= 0) out += static_cast<char>(high * 16);
    return out;
}

std::string literal_bytes(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    // One for the opening parenthesis: only the ")" that brings depth to zero ends the string, and
    // that one is not copied.
    int depth = 1;
    size_t n = t.size();
    for (size_t i = 1; i < n; i++) {
        char c = t[i];
        if (c == '\\') {
            // A backslash as the token's last byte ends the text with nothing added.
            if (++i >= n) break;
            char e = t[i];
            switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case '\r':
                    if (i + 1 < n && t[i + 1] == '\n') i++;
                    break;
                case '\n': break;
                default:
                    if (e >= '0' && e <= '7') {
                        int v = e - '0';
                        // Takes at most two more octal digits; the & 0xFF keeps one byte, so \777
                        // (511) gives 0xFF.
                        for (int k = 0; k < 2 && i + 1 < n && t[i + 1] >= '0' && t[i + 1] <= '7'; k++) v = v * 8 + (t[++i] - '0');
                        out += static_cast<char>(v & 0xFF);
                    } else {
                        out += e;  // \( \) \\ and a backslash before anything else
                    }
            }
            // Escaped parentheses skip the depth count below.
            continue;
        }
        if (c == '(') depth++;
        if (c == ')' && --depth == 0) break;
        if (c == '\r') {
            if (i + 1 < n && t[i + 1] == '\n') i++;
            c = '\n';
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string string_bytes(std::string_view token) {
    if (token.empty()) return std::string();
    return token[0] == '(' ? literal_bytes(token) : hex_bytes(token);
}

std::string literal_string(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '(';
    for (char c : bytes) {
        // A raw CR would read back as LF, so it is written as \r.
        if (c == '\\' || c == '(' || c == ')') {
            out += '\\';
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    out += ')';
    return out;
}

std::string replace_strings(std::string_view text, const string_change& change, file_pos keep, bool* changed) {
    const char* t = text.data();
    const file_pos len = static_cast<file_pos>(text.size());
    std::string out;
    // copied is where the text not yet copied into out begins.
    file_pos copied = 0;
    size_t index = 0;
    *changed = false;
    for (file_pos i = next_of_three(t, len, 0, '(', '<', '%'); i < len; i = next_of_three(t, len, i, '(', '<', '%')) {
        if (t[i] == '%') {
            i = comment_end(t, len, i);
            continue;
        }
        // A "<<" opens a dictionary, not a hexadecimal string.
        if (t[i] == '<' && i + 1 < len && t[i + 1] == '<') {
            i += 2;
            continue;
        }
        file_pos end = t[i] == '(' ? literal_string_end(t, len, i) : hex_string_end(t, len, i);
        // The string at keep stays as written but still takes an index, so the indices follow
        // every string in the text.
        if (i != keep) {
            out.append(t + copied, static_cast<size_t>(i - copied));
            out += literal_string(change(string_bytes(text.substr(static_cast<size_t>(i), static_cast<size_t>(end - i))), index));
            copied = end;
            *changed = true;
        }
        index++;
        i = end;
    }
    // With nothing replaced, out was never filled and the text is returned whole.
    if (!*changed) return std::string(text);
    out.append(t + copied, static_cast<size_t>(len - copied));
    return out;
}

file_pos signature_contents_at(std::string_view text) {
    const char* b = text.data();
    file_pos len = static_cast<file_pos>(text.size());
    // Only a dictionary holding /ByteRange counts as a signature; otherwise there is no /Contents
    // position.
    if (find_name(b, len, 0, len, "ByteRange") < 0) return -1;
    return key_value(b, len, "Contents");
}

}  // namespace morvel
