/*
 * One indirect object as it stands at an offset of the file, read the way a
 * viewer reads an object that a cross-reference entry points at: "N G obj",
 * the value, the stream data bounded by /Length when "endstream" follows
 * there, and "endobj".
 */
#ifndef MORVEL_INSPECT_OBJECT_AT_H
#define MORVEL_INSPECT_OBJECT_AT_H

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/file_pos.h"

#include "base/input_file.h"

namespace morvel {

struct object_at {
    int32_t num = 0, gen = 0;
    file_pos pos = 0;        // first digit of the object number
    file_pos value_pos = 0;  // first byte of the value, after "obj"
    file_pos value_end = 0;  // end of the value: past the stream dictionary's ">>", or the "endobj"
    file_pos data_pos = -1;  // stream data; -1 without a stream
    file_pos data_end = -1;
    file_pos end = 0;        // just past "endobj", or where the object's text runs out
    bool ended = false;     // "endobj" was found

    bool is_stream() const { return data_pos >= 0; }
};

// Resolves an indirect /Length: the integer that object num holds, or -1.
using length_lookup = std::function<file_pos(int32_t num)>;

// Searches for "endobj" that remember where a search already failed, so
// that a file without it costs one pass, not one per object.
struct endobj_finder {
    file_pos none_from = INT64_MAX;
    file_pos find(const char* buf, file_pos len, file_pos from);
};

// Reads the object whose header starts at pos. False when "N G obj" does
// not stand there.
bool read_object_at(const char* buf, file_pos len, file_pos pos, const length_lookup& length_of,
                    endobj_finder& finder, object_at& out);

// The decoded data of a stream whose dictionary is dict: FlateDecode (with
// a PNG predictor) or no filter. Empty with *ok false when it cannot be
// decoded, or would pass limit bytes.
struct decoded_data {
    bool ok = false;
    bool too_large = false;
    std::string_view bytes;
    std::unique_ptr<uint8_t[], free_deleter> owned;
};
decoded_data decode_data(std::string_view dict, const char* data, size_t len, size_t limit);

}  // namespace morvel

#endif
