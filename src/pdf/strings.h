/*
 * The bytes a string token stands for (ISO 32000-1, 7.3.4): a literal
 * string with its escapes and line ends undone, or a hexadecimal one.
 */
#ifndef MORVEL_PDF_STRINGS_H
#define MORVEL_PDF_STRINGS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/file_pos.h"

namespace morvel {

// token starts with "(" or "<"; what stands after its end is ignored, and
// an unterminated token gives the bytes up to the end of the text.
std::string string_bytes(std::string_view token);

// A literal string token for any bytes: backslash, both parentheses and
// carriage return escaped, every other byte as it is.
std::string literal_string(std::string_view bytes);

// The text with each string token (none inside a comment, none starting at
// keep) replaced by a literal string of what change makes of its bytes;
// change gets the bytes and the token's index among the text's strings.
// The text unchanged (and *changed false) when it holds no string.
// Where a signature dictionary's /Contents value starts in text, or -1:
// that string is never encrypted.
file_pos signature_contents_at(std::string_view text);

using string_change = std::function<std::string(std::string_view bytes, size_t index)>;
std::string replace_strings(std::string_view text, const string_change& change, file_pos keep, bool* changed);

}  // namespace morvel

#endif
