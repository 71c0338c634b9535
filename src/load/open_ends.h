/*
 * Object texts that end with something still open: a literal string whose
 * ")" never comes (an object-stream member cut short, a writer's slip), an
 * array or a dictionary never closed. Written back as they are, such a text
 * runs on over "endobj" and swallows the objects after it; readers close
 * what is open where the object ends, and so does the loader.
 */
#ifndef MORVEL_LOAD_OPEN_ENDS_H
#define MORVEL_LOAD_OPEN_ENDS_H

#include <cstdint>
#include <string>
#include <string_view>

#include "load/document.h"

namespace morvel {

// What closes the text: ")" for each literal string open at its end (a
// hexadecimal string gets ">"), then "]" or ">>" for each array or
// dictionary open, innermost first. Empty when nothing is open.
std::string closing_text(std::string_view text);

// Gives every record without a stream whose text leaves something open a
// copy of its text with the closing text after it (the copies kept by
// doc.unpacked). Returns how many records were closed.
int32_t close_open_ends(document& doc);

}  // namespace morvel

#endif
