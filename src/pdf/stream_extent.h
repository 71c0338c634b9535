/*
 * Where a stream's data lies: after the "stream" keyword and its line end,
 * up to the "endstream" keyword less one line end, or exactly as long as
 * its /Length says when "endstream" follows there.
 */
#ifndef MORVEL_PDF_STREAM_EXTENT_H
#define MORVEL_PDF_STREAM_EXTENT_H

#include <cstdint>

#include "base/file_pos.h"

namespace morvel {

// The dictionary's closing ">" stands right before the "stream" at s, with
// only white space between (q is the dictionary's "<<").
bool stream_follows_dict(const char* buf, file_pos q, file_pos s);

// First data byte after the "stream" keyword at s: after the line end that
// follows it (spaces and tabs allowed before), else right after the keyword.
file_pos data_start(const char* buf, file_pos len, file_pos s);

// Data end by keywords: the "endstream" below e (or e), less one line end.
file_pos keyword_data_end(const char* buf, file_pos data_pos, file_pos e);

// The offset of the "endstream" that follows the stream data ending at
// data_end (after an optional CR LF, LF or CR), or -1.
file_pos endstream_after(const char* buf, file_pos len, file_pos data_end);

// The first /Length entry of a stream dictionary as written.
struct length_entry {
    file_pos key = -1;          // offset of "/Length", -1 when there is none
    file_pos value_start = -1;  // first byte of its value (white space skipped)
    file_pos int_end = -1;      // end of the integer read there (a sign included), -1 when none
    file_pos value = -1;        // that integer
    file_pos ref_end = -1;      // end of a reference "N G R" there (a sign before it passed over), or -1
    int32_t ref_num = 0;       // the reference's object number
};
length_entry read_length_entry(const char* dict, file_pos n);

// The value of a text that is one non-negative integer with only white
// space around it (an integer object's body), or -1.
file_pos plain_integer(const char* text, file_pos n);

}  // namespace morvel

#endif
