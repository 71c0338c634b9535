/*
 * Large inputs read with holes. Most of a large PDF is the data of long
 * streams, which the writer copies from the file again (FROM_FILE_MIN) and
 * nothing else reads: those bytes need never be in the input's buffer.
 * Which ranges may stay unread is for the loader to say; here they are
 * left out of the read, and filled from the file whenever some reader
 * needs them after all.
 *
 * Fills run on the calling thread only, between the parallel stages.
 */
#ifndef MORVEL_BASE_INPUT_HOLES_H
#define MORVEL_BASE_INPUT_HOLES_H

#include <cstdint>
#include <vector>

#include "base/input_file.h"
#include "base/status.h"

// For an input that open_input_file set up and that is to be read with
// holes: small pages only (a huge page would be cleared whole for the few
// bytes between two holes), zeros where nothing is read.
void prepare_for_holes(input_file& input);
// Copies n bytes of the file, found at offset at, into the buffer.
void copy_into_input(input_file& input, int64_t at, const char* bytes, size_t n);
// Reads the ranges (ascending, disjoint) of the file into the buffer, a few
// threads side by side.
status read_input_ranges(input_file& input, const std::vector<input_hole>& ranges);

// Makes the buffer hold the file's bytes in [from, to). A failed read
// leaves zeros there and its errno in input.fill_error.
void fill_input_range(input_file& input, int64_t from, int64_t to);
// The same for every hole left.
void fill_input_holes(input_file& input);

// The failure a fill that failed stands for: the input changed (it ended
// early) or could not be read.
status fill_failure(const input_file& input);

// Whether some hole overlaps [from, to).
bool overlaps_hole(const input_file& input, int64_t from, int64_t to);

#endif
