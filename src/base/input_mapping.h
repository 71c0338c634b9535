/*
 * The input file mapped into memory read-only instead of read: no fresh
 * memory to clear and fill, no copy, the page cache's own pages.
 *
 * A mapping has one danger a buffer has not: when another process
 * truncates the file, the pages past its new end leave the mapping, and
 * the next touch of one raises SIGBUS, which would end the host process.
 * So an input is mapped only where this library can answer that signal
 * (see input_mapping.cpp), and the answer is zeros where the pages were
 * and a note that the call must fail.
 */
#ifndef MORVEL_BASE_INPUT_MAPPING_H
#define MORVEL_BASE_INPUT_MAPPING_H

#include <cstddef>

namespace morvel {

// A guarded mapping: the file's size bytes at base, then zeros to the end
// of the span (at least one byte, the NUL after the file's bytes).
struct input_mapping {
    char* base = nullptr;
    size_t span = 0;
    int guard = -1;  // the mapping's place among the guarded ones
};

// Maps size bytes (size > 0) of the regular file open at fd and guards
// them; false where that cannot be done or does not pay (the caller reads
// the file).
bool map_input(int fd, size_t size, input_mapping& out);

// Ends the guard and the mapping; nothing may read it afterwards.
void unmap_input(char* base, size_t span, int guard);

// Whether a touch of the mapping with this guard found its page gone.
bool input_mapping_faulted(int guard);

// Inputs from this size on are mapped: below it, the mapping, its faults
// and its unmapping cost more than reading the few pages (tests move it to
// map every input, or none, to compare the two).
extern size_t map_input_min;

}  // namespace morvel

#endif
