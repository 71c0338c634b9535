/*
 * The bytes a string token stands for (ISO 32000-1, 7.3.4): a literal
 * string with its escapes and line ends undone, or a hexadecimal one.
 */
#ifndef MORVEL_PDF_STRINGS_H
#define MORVEL_PDF_STRINGS_H

#include <string>
#include <string_view>

// token starts with "(" or "<"; what stands after its end is ignored, and
// an unterminated token gives the bytes up to the end of the text.
std::string string_bytes(std::string_view token);

#endif
