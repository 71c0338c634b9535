/*
 * Loading a document from its bytes: every indirect object found by
 * scanning, object streams unpacked, one definition kept per number.
 */
#ifndef MORVEL_LOAD_LOADER_H
#define MORVEL_LOAD_LOADER_H

#include "base/status.h"
#include "load/document.h"

namespace morvel {

// Fills doc from doc.input: object scan, encryption (opened with
// doc.password, or refused), object-stream
// expansion, duplicate resolution, stream lengths given by reference, the
// empty check and the trailer facts. Leaves the table indexed.
status load_document(document& doc);

// Releases the input buffer's copies of the long runs of stream data
// that the writer copies from the input file: most of a large file.
// Nothing may read that data from the buffer afterwards (but for a mapped
// input, whose pages only leave the process's memory and come back when
// read again).
void release_copied_stream_data(document& doc);

}  // namespace morvel

#endif
