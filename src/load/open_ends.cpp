/*
 * One pass over a text with a stack of what is open: strings (nested
 * parentheses counted, backslash escapes passed over), comments to the end
 * of their line, hexadecimal strings, arrays and dictionaries.
 */
#include "load/open_ends.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/parallel.h"

namespace morvel {

namespace {

// Only a literal string can make a text swallow what follows it (an open
// array or dictionary ends at "endobj" in every reader): texts without one,
// most of them, pass with a memchr.
bool may_be_open(std::string_view t) {
    if (t.find('(') == std::string_view::npos) return false;
    // Without escapes and comments, every "(" of a string that closes has
    // its ")": equal counts are a closed text (short of stray parentheses
    // outside strings, which no writer makes).
    if (t.find('\\') != std::string_view::npos || t.find('%') != std::string_view::npos) return true;
    return std::count(t.begin(), t.end(), '(') != std::count(t.begin(), t.end(), ')');
}

}  // namespace

std::string closing_text(std::string_view t) {
    std::vector<char> open;  // '[' or '{' (a dictionary), innermost last
    size_t n = t.size();
    for (size_t i = 0; i < n; i++) {
        char c = t[i];
        if (c == '%') {
            while (i < n && t[i] != '\r' && t[i] != '\n') i++;
        } else if (c == '(') {
            int depth = 1;
            for (i++; i < n && depth > 0; i++) {
                if (t[i] == '\\') i++;
                else if (t[i] == '(') depth++;
                else if (t[i] == ')') depth--;
            }
            i--;
            if (depth > 0) {
                std::string close(static_cast<size_t>(depth), ')');
                for (size_t k = open.size(); k-- > 0;) close += open[k] == '[' ? "]" : ">>";
                return close;
            }
        } else if (c == '<' && i + 1 < n && t[i + 1] == '<') {
            open.push_back('{');
            i++;
        } else if (c == '<') {
            size_t e = t.find('>', i + 1);
            if (e == std::string_view::npos) {
                std::string close = ">";
                for (size_t k = open.size(); k-- > 0;) close += open[k] == '[' ? "]" : ">>";
                return close;
            }
            i = e;
        } else if (c == '>' && i + 1 < n && t[i + 1] == '>') {
            if (!open.empty() && open.back() == '{') open.pop_back();
            i++;
        } else if (c == '[') {
            open.push_back('[');
        } else if (c == ']') {
            if (!open.empty() && open.back() == '[') open.pop_back();
        }
    }
    std::string close;
    for (size_t k = open.size(); k-- > 0;) close += open[k] == '[' ? "]" : ">>";
    return close;
}

// Texts are looked at on threads once there is this much of them per thread.
constexpr size_t TEXT_BYTES_PER_THREAD = size_t{4} << 20;

int32_t close_open_ends(document& doc) {
    std::vector<pdf_obj>& items = doc.objects.items;
    size_t text = 0;
    for (const pdf_obj& rec : items) text += rec.body.size();
    std::vector<char> open(items.size(), 0);
    for_each_item(items.size(), threads_for(text, TEXT_BYTES_PER_THREAD), 256, [&](size_t i, size_t) {
        const pdf_obj& rec = items[i];
        open[i] = !rec.has_stream && rec.has_body() && may_be_open(rec.body) && !closing_text(rec.body).empty();
    });
    int32_t closed = 0;
    for (size_t i = 0; i < items.size(); i++) {
        if (!open[i]) continue;
        pdf_obj& rec = items[i];
        std::string close = closing_text(rec.body);
        // Trailing white space stays outside: a string closes on its last
        // character.
        size_t keep = rec.body.find_last_not_of(" \t\r\n\f") + 1;
        size_t len = keep + close.size();
        owned_bytes bytes(static_cast<uint8_t*>(std::malloc(len + 1)));
        if (!bytes) throw std::bad_alloc();
        char* p = reinterpret_cast<char*>(bytes.get());
        std::memcpy(p, rec.body.data(), keep);
        std::memcpy(p + keep, close.data(), close.size());
        p[len] = '\0';
        rec.body = std::string_view(p, len);
        doc.unpacked.push_back(std::move(bytes));
        closed++;
    }
    return closed;
}

}  // namespace morvel
