/*
 * Positions and lengths in a file: 64-bit, so that inputs of 2 GiB and
 * more are read and written with the same code as small ones. Object
 * numbers, counts and positions inside one object's text stay 32-bit
 * where they are declared.
 */
#ifndef MORVEL_BASE_FILE_POS_H
#define MORVEL_BASE_FILE_POS_H

#include <cstdint>

namespace morvel {

using file_pos = int64_t;

}  // namespace morvel

#endif
