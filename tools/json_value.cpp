/*
 * Recursive descent over the text; \u escapes below 0x80 only, which is
 * all the reports use.
 */
#include "json_value.h"

#include <cstdlib>

namespace {

// A cursor over the text: s is a reference, so the text must outlive the reader, and i is the next
// unread index.
struct reader {
    const std::string& s;
    size_t i = 0;

    void space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\r')) i++;
    }
    // Matches word at i and advances past it; a comparison starting at the end of the text simply
    // fails.
    bool literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        if (s.compare(i, n, word) != 0) return false;
        i += n;
        return true;
    }
    // Reads a quoted string into out with escapes resolved: \n, \t and \r become control
    // characters, and any other escaped character, such as a quote or backslash, stands for
    // itself.
    bool string(std::string& out) {
        if (i >= s.size() || s[i] != '"') return false;
        for (i++; i < s.size() && s[i] != '"'; i++) {
            if (s[i] != '\\') {
                out += s[i];
                continue;
            }
            if (++i >= s.size()) return false;
            char c = s[i];
            if (c == 'u') {
                if (i + 4 >= s.size()) return false;
                out += static_cast<char>(strtol(s.substr(i + 1, 4).c_str(), nullptr, 16));
                i += 4;
            } else {
                out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
            }
        }
        // i is on the closing quote: false if the text ended first, otherwise i moves past the
        // quote.
        return i++ < s.size();
    }
    bool value(json_value& v) {
        space();
        if (i >= s.size()) return false;
        char c = s[i];
        if (c == '"') return v.kind = json_value::string, string(v.text);
        // An object's members are kept as parallel keys and values; a duplicate key is stored
        // twice, and get finds the first.
        if (c == '{') {
            v.kind = json_value::object;
            i++;
            space();
            if (i < s.size() && s[i] == '}') return ++i, true;
            for (;;) {
                std::string key;
                json_value member;
                space();
                if (!string(key)) return false;
                space();
                if (i >= s.size() || s[i++] != ':' || !value(member)) return false;
                v.keys.push_back(std::move(key));
                v.values.push_back(std::move(member));
                space();
                if (i < s.size() && s[i] == ',') { i++; continue; }
                // After a member only ',' or '}' may follow, and a trailing comma before '}' fails
                // because string finds no key.
                return i < s.size() && s[i++] == '}';
            }
        }
        if (c == '[') {
            v.kind = json_value::array;
            i++;
            space();
            if (i < s.size() && s[i] == ']') return ++i, true;
            for (;;) {
                json_value item;
                if (!value(item)) return false;
                v.items.push_back(std::move(item));
                space();
                if (i < s.size() && s[i] == ',') { i++; continue; }
                return i < s.size() && s[i++] == ']';
            }
        }
        if (literal("null")) return v.kind = json_value::null, true;
        if (literal("true")) return v.kind = json_value::boolean, v.text = "true", true;
        if (literal("false")) return v.kind = json_value::boolean, v.text = "false", true;
        size_t start = i;
        // A number is scanned loosely as any run of digits, signs, dots and exponent letters, and
        // kept as text for the caller to convert.
        while (i < s.size() && (isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '.' || s[i] == 'e' ||
                                s[i] == 'E' || s[i] == '+'))
            i++;
        if (i == start) return false;
        v.kind = json_value::number;
        v.text = s.substr(start, i - start);
        return true;
    }
};

}  // namespace

const json_value* json_value::get(const std::string& key) const {
    // Searches in key order and returns the first match. It returns null when the key is absent or
    // the value is not an object, whose keys are empty.
    for (size_t k = 0; k < keys.size(); k++)
        if (keys[k] == key) return &values[k];
    return nullptr;
}

bool parse_json(const std::string& text, json_value& out) {
    reader r{text};
    if (!r.value(out)) return false;
    // Only whitespace may follow the value, so '{} x' fails.
    r.space();
    return r.i == text.size();
}
