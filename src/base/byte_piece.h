/*
 * A run of an output's bytes: generated text in memory, or a stretch of
 * the input's buffer written unchanged. An output is a list of them,
 * written one after another (to a file, or copied into one allocation).
 */
#ifndef MORVEL_BASE_BYTE_PIECE_H
#define MORVEL_BASE_BYTE_PIECE_H

#include <cstddef>

namespace morvel {

struct byte_piece {
    const char* data;
    size_t len;
};

}  // namespace morvel

#endif
