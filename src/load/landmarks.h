/*
 * The few words that loading looks for anywhere in a file, found in one
 * pass over its bytes: "/Encrypt" and "/XRef" for the encryption refusal,
 * the "trailer" keyword for it and for the trailer entries, "/ByteRange"
 * for the signature check (where none stands, the objects found in the
 * file need no look for signatures). Each is a raw
 * search (text inside strings and stream data counts too), so one pass
 * serves every later question about where these words stand.
 */
#ifndef MORVEL_LOAD_LANDMARKS_H
#define MORVEL_LOAD_LANDMARKS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/file_pos.h"

namespace morvel {

struct landmarks {
    std::vector<file_pos> encrypt;  // raw "/Encrypt", ascending
    std::vector<file_pos> xref;     // raw "/XRef" ("/XRefStm" too), ascending
    std::vector<file_pos> trailer;  // "trailer" as a whole word, ascending
    std::vector<file_pos> byte_range;  // raw "/ByteRange", ascending
};

// On as many threads as the size pays for.
landmarks find_landmarks(const char* buf, file_pos len);

}  // namespace morvel

#endif
