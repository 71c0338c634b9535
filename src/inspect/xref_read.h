/*
 * The cross-reference sections of a file as a viewer reads them: classic
 * tables and cross-reference streams, each with its trailer dictionary,
 * followed from the last "startxref" through /Prev (and a hybrid file's
 * /XRefStm). Unlike the loader's chain, a damaged section does not make the
 * rest unusable here: the check reports what it found and goes on.
 */
#ifndef MORVEL_INSPECT_XREF_READ_H
#define MORVEL_INSPECT_XREF_READ_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/file_pos.h"

namespace morvel {

enum class xref_kind : uint8_t { free, at_offset, in_stream };

struct xref_entry {
    int32_t num = 0;
    xref_kind kind = xref_kind::free;
    file_pos field = 0;  // offset, or the object stream's number
    int32_t gen = 0;    // generation, or the index inside the object stream
};

struct xref_section {
    file_pos pos = -1;
    bool stream = false;
    bool readable = false;
    std::string trouble;  // why it could not be read
    std::vector<xref_entry> entries;
    std::string trailer;  // the trailer dictionary, or the stream's dictionary
    file_pos end = 0;      // just past the trailer dictionary, or the stream object
    file_pos prev = -1, xref_stm = -1;
    int32_t size = -1, root = 0;
    int32_t stream_num = 0;  // a cross-reference stream's own object number
};

// Reads the section at pos. Never fails: an unreadable one says why.
// Decoding a stream section stops at decode_limit bytes.
xref_section read_xref_section(const char* buf, file_pos len, file_pos pos, size_t decode_limit);

// The integer after the last "startxref" keyword of the file, and where
// that keyword stands; -1 for both when there is none.
struct startxref_at {
    file_pos keyword = -1;
    file_pos value = -1;
};
startxref_at last_startxref(const char* buf, file_pos len);

// The chain from start: the sections newest first, with the /XRefStm
// sections of hybrid files after the section naming them. Stops at a
// loop, at an unreadable section (kept, with its trouble) and after
// max_sections.
std::vector<xref_section> read_xref_chain(const char* buf, file_pos len, file_pos start, size_t decode_limit,
                                          size_t max_sections = 4096);

// The entry a reader uses for each number: the newest section naming it
// wins, in-use entries of a classic section before its /XRefStm stream.
std::unordered_map<int32_t, xref_entry> live_entries(const std::vector<xref_section>& chain);

}  // namespace morvel

#endif
