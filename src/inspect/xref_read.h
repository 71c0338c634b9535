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

enum class xref_kind : uint8_t { free, at_offset, in_stream };

struct xref_entry {
    int32_t num = 0;
    xref_kind kind = xref_kind::free;
    int32_t field = 0;  // offset, or the object stream's number
    int32_t gen = 0;    // generation, or the index inside the object stream
};

struct xref_section {
    int32_t pos = -1;
    bool stream = false;
    bool readable = false;
    std::string trouble;  // why it could not be read
    std::vector<xref_entry> entries;
    std::string trailer;  // the trailer dictionary, or the stream's dictionary
    int32_t end = 0;      // just past the trailer dictionary, or the stream object
    int32_t prev = -1, size = -1, root = 0, xref_stm = -1;
    int32_t stream_num = 0;  // a cross-reference stream's own object number
};

// Reads the section at pos. Never fails: an unreadable one says why.
// Decoding a stream section stops at decode_limit bytes.
xref_section read_xref_section(const char* buf, int32_t len, int32_t pos, size_t decode_limit);

// The integer after the last "startxref" keyword of the file, and where
// that keyword stands; -1 for both when there is none.
struct startxref_at {
    int32_t keyword = -1;
    int32_t value = -1;
};
startxref_at last_startxref(const char* buf, int32_t len);

// The chain from start: the sections newest first, with the /XRefStm
// sections of hybrid files after the section naming them. Stops at a
// loop, at an unreadable section (kept, with its trouble) and after
// max_sections.
std::vector<xref_section> read_xref_chain(const char* buf, int32_t len, int32_t start, size_t decode_limit,
                                          size_t max_sections = 4096);

// The entry a reader uses for each number: the newest section naming it
// wins, in-use entries of a classic section before its /XRefStm stream.
std::unordered_map<int32_t, xref_entry> live_entries(const std::vector<xref_section>& chain);

#endif
