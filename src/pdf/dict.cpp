/*
 * Keys, values and entries of dictionaries; /Type tests.
 */
#include "pdf/dict.h"

#include <cstring>

#include "pdf/lexer.h"

namespace morvel {

// Finds a key by a flat name search over the whole text, then reads what follows it: the value's
// offset, an integer, an offset or a reference, each -1 when the key is absent. dict_entries walks
// only the outer level of the first dictionary, using dict_value_end to step over each value
// whole. The /Type readers loop over every /Type key, so read_dict_types answers check_dict_type
// and has_type for /XRef and /ObjStm in one pass.
file_pos after_key(const char* text, file_pos len, const char* name) {
    file_pos k = find_name(text, len, 0, len, name);
    return k < 0 ? -1 : k + 1 + static_cast<file_pos>(strlen(name));
}

file_pos key_value(const char* text, file_pos len, const char* name) {
    file_pos i = after_key(text, len, name);
    return i < 0 ? -1 : skip_space(text, len, i);
}

int32_t dict_int(const char* text, file_pos len, const char* key) {
    file_pos cursor = after_key(text, len, key);
    return cursor < 0 ? -1 : parse_int_at(text, len, &cursor);
}

file_pos dict_pos(const char* text, file_pos len, const char* key) {
    file_pos cursor = after_key(text, len, key);
    return cursor < 0 ? -1 : parse_pos_at(text, len, &cursor);
}

file_pos key_reference(const char* text, file_pos len, const char* name, int32_t* num) {
    file_pos v = key_value(text, len, name);
    int32_t gen = 0;
    return v >= 0 && reference_at(text, len, v, num, &gen) >= 0 ? v : -1;
}

file_pos dict_value_end(const char* d, file_pos len, file_pos i) {
    if (i >= len) return i;
    int32_t num = 0, gen = 0;
    file_pos ref = reference_at(d, len, i, &num, &gen);
    // A reference is tried first: as a plain token, "5 0 R" would end at its first space.
    if (ref >= 0) return ref;
    // A doubled "<" opens a dictionary and is balanced like "["; a lone "<" is a hexadecimal
    // string.
    bool pair = i + 1 < len && d[i + 1] == '<';
    if ((d[i] == '<' && pair) || d[i] == '[') return balanced_end(d, len, i);
    if (d[i] == '(') return literal_string_end(d, len, i);
    if (d[i] == '<') return hex_string_end(d, len, i);
    // The scan starts past the slash because "/" itself ends an entry token; "/F1 12" ends at the
    // space after F1.
    file_pos j = d[i] == '/' ? i + 1 : i;
    while (j < len && !ends_entry_token(d[j])) j++;
    return j;
}

std::vector<dict_entry> dict_entries(std::string_view text) {
    std::vector<dict_entry> entries;
    const char* d = text.data();
    file_pos len = static_cast<file_pos>(text.size());
    // Anything before the first "<<", such as an object header, is passed over.
    const void* open = memmem(d, text.size(), "<<", 2);
    if (!open) return entries;
    file_pos i = static_cast<file_pos>(static_cast<const char*>(open) - d) + 2;
    while ((i = skip_space(d, len, i)) < len) {
        if (i + 1 < len && d[i] == '>' && d[i + 1] == '>') break;
        // A stray byte where a key belongs is stepped over one at a time until the next slash.
        if (d[i] != '/') {
            i++;
            continue;
        }
        file_pos key_end = i + 1;
        while (key_end < len && !ends_entry_token(d[key_end])) key_end++;
        dict_entry e;
        e.key = std::string(text.substr(static_cast<size_t>(i) + 1, static_cast<size_t>(key_end - i - 1)));
        // An empty value is allowed: in "/K>>" value_start is at the ">", dict_value_end returns
        // the same offset, and the next turn sees ">>" and stops.
        e.value_start = skip_space(d, len, key_end);
        e.value_end = dict_value_end(d, len, e.value_start);
        // Resuming past the whole value keeps the keys of nested dictionaries out of the list.
        i = e.value_end;
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string_view extract_dict_text(const char* src, file_pos start, file_pos end) {
    if (start < 0 || start >= end) return std::string_view();
    return std::string_view(src + start, static_cast<size_t>(end - start));
}

std::string extract_dict_at(const char* text, file_pos len, file_pos pos) {
    // An empty string means no "<<" at pos or no matching ">>" before len.
    if (pos < 0 || pos + 1 >= len || text[pos] != '<' || text[pos + 1] != '<') return std::string();
    bracket_span span = dict_brackets(text, len, pos);
    if (!span.closed) return std::string();
    return std::string(text + pos, static_cast<size_t>(span.end - pos));
}

// Offset of the "/" that starts the value of the /Type key at slash, or -1.
static file_pos type_value_at(const char* text, file_pos len, file_pos slash) {
    // Five bytes is the length of "/Type".
    file_pos i = slash + 5;
    if (i >= len) return -1;
    i = skip_space(text, len, i);
    // At least one byte must follow the value's slash.
    if (i + 1 >= len || text[i] != '/') return -1;
    return i;
}

// The value /name at s (slash offset) ends there: end of text or a byte
// that is not a letter or digit.
static bool value_is(const char* text, file_pos len, file_pos s, const char* name) {
    file_pos n = static_cast<file_pos>(strlen(name));
    // Fails when the text has no room for the slash plus the whole name.
    if (s + n >= len || memcmp(text + s + 1, name, static_cast<size_t>(n)) != 0) return false;
    // For "/Page_2", "_" is no letter or digit, so it matches Page; "/Pages" does not match Page
    // because "s" follows.
    return s + n + 1 == len || !is_alnum(byte_at(text, s + n + 1));
}

dict_types read_dict_types(const char* text, file_pos len) {
    dict_types found;
    bool decided = false;
    for (file_pos k = find_name(text, len, 0, len, "Type"); k >= 0; k = find_name(text, len, k + 1, len, "Type")) {
        file_pos s = type_value_at(text, len, k);
        if (s < 0) continue;
        if (!decided) {
            decided = true;
            if (value_is(text, len, s, "Catalog")) found.type = TYPE_CATALOG;
            else if (value_is(text, len, s, "Pages")) found.type = TYPE_PAGES;
            else if (value_is(text, len, s, "Page")) found.type = TYPE_PAGE;
            else decided = false;
        }
        // These two are tested on every /Type value, not only the one that decided the type.
        found.xref = found.xref || value_is(text, len, s, "XRef");
        found.objstm = found.objstm || value_is(text, len, s, "ObjStm");
    }
    return found;
}

obj_type check_dict_type(const char* text, file_pos len) { return read_dict_types(text, len).type; }

int has_type(const char* text, file_pos len, const char* type_name) {
    for (file_pos k = find_name(text, len, 0, len, "Type"); k >= 0; k = find_name(text, len, k + 1, len, "Type")) {
        file_pos s = type_value_at(text, len, k);
        if (s >= 0 && value_is(text, len, s, type_name)) return 1;
    }
    return 0;
}

}  // namespace morvel
