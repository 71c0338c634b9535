/*
 * Which ranges of a large input need never be read into memory, and what
 * keeps loading exactly what it is with every byte read.
 *
 * A range may stay unread (a hole, base/input_holes.h) when it lies well
 * inside the data of a stream whose dictionary gives a direct /Length and
 * whose data holds none of the raw words that a search or reader of the
 * loader looks for. Every search then finds in the buffer with holes (zeros
 * there) what it finds in the whole file, and every reader that starts
 * where a search stopped stays out of the holes, so the object scan makes
 * the same table. What the table must show, or everything is read after
 * all: every hole inside the data of a stream it found. Readers that go by
 * offsets written in the file (the cross-reference chain) and those around
 * an "/Encrypt" work on the whole file; the data of object streams,
 * cross-reference streams and metadata is filled before it is decoded, and
 * short stream data, which the writer takes from memory, before writing.
 */
#ifndef MORVEL_LOAD_STREAM_HOLES_H
#define MORVEL_LOAD_STREAM_HOLES_H

#include <cstdint>
#include <vector>

#include "base/status.h"
#include "load/document.h"

// Inputs from this size on are read with holes, in streams whose data is
// at least hole_stream_min bytes (tests lower both).
extern int64_t holes_input_min;
extern int32_t hole_stream_min;

// Opens and reads the file at path into doc.input, with holes where it
// is large enough; doc.marks holds the landmarks the look found.
status read_input_with_holes(const char* path, document& doc);

// Whether every hole lies inside the data of a stream of table (in file
// order, as the scan leaves it).
bool holes_inside_stream_data(const input_file& input, const std::vector<pdf_obj>& table);

// Fills the data of the streams in table that the loader decodes (object
// streams, cross-reference streams) and of those shorter than the writer
// reads from the file again.
void fill_read_stream_data(input_file& input, const std::vector<pdf_obj>& table);

#endif
