/*
 * Reading dictionaries out of object texts: the value of a key, the entries
 * of a dictionary in order, copies of a dictionary's text, and the /Type
 * tests.
 *
 * A key is found by a flat search for its slash and name over the whole
 * text, and the first occurrence wins, so a key of a nested dictionary that
 * comes first is the one taken, as everywhere in the library.
 */
#ifndef MORVEL_PDF_DICT_H
#define MORVEL_PDF_DICT_H

#include <cstdint>

#include "base/file_pos.h"
#include <string>
#include <string_view>
#include <vector>

namespace morvel {

// Offset just past the first key /name of the text, or -1 without one.
file_pos after_key(const char* text, file_pos len, const char* name);

// Offset of the first byte of the first /name's value (white space after
// the key skipped; len when nothing follows), or -1 without the key.
file_pos key_value(const char* text, file_pos len, const char* name);

// Integer after the first key /name (white space skipped), or -1.
int32_t dict_int(const char* text, file_pos len, const char* key);
// The same for an offset or a length, which may pass 32 bits.
file_pos dict_pos(const char* text, file_pos len, const char* key);

// Offset of the reference "N G R" that is the value of the first /name
// (its number in *num), or -1 when the key is absent or its value is no
// reference.
file_pos key_reference(const char* text, file_pos len, const char* name, int32_t* num);

// End of the value starting at i: a reference, a balanced dictionary or
// array, a string, or a plain token (a name keeps its slash).
file_pos dict_value_end(const char* text, file_pos len, file_pos i);

// One entry of a dictionary: its key (without the slash) and the byte range
// of its value within the text it was read from.
struct dict_entry {
    std::string key;
    file_pos value_start = 0;
    file_pos value_end = 0;
};
// The entries of the dictionary at the first "<<" of text, in order, only
// the outermost level: a value is a reference, a balanced dictionary or
// array, a string, or a run of bytes up to white space or a delimiter.
std::vector<dict_entry> dict_entries(std::string_view text);

// The slice [start, end) of src; empty when it is empty or reversed.
std::string_view extract_dict_text(const char* src, file_pos start, file_pos end);
// The dictionary opening with "<<" at pos, through its matching ">>"
// (brackets counted as dict_brackets does).
std::string extract_dict_at(const char* text, file_pos len, file_pos pos);

// /Type classification: the first /Type key whose value is one of these
// decides. A value ends at a byte that is no letter or digit, so /Page_2
// counts as /Page while /PageLabel and /Pagesx count as nothing.
enum obj_type : uint8_t { TYPE_NONE = 0, TYPE_PAGE = 1, TYPE_PAGES = 2, TYPE_CATALOG = 3 };
obj_type check_dict_type(const char* text, file_pos len);
// 1 when some /Type entry has the value /type_name.
int has_type(const char* text, file_pos len, const char* type_name);

// Both questions of a dictionary in one pass over its /Type keys: the
// type check_dict_type gives, and whether has_type holds for /XRef and for
// /ObjStm (the streams the loader takes apart).
struct dict_types {
    obj_type type = TYPE_NONE;
    bool xref = false;
    bool objstm = false;
};
dict_types read_dict_types(const char* text, file_pos len);

}  // namespace morvel

#endif
