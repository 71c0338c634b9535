/*
 * Encrypting what an encrypted input's output writes, with the input's file
 * key and ciphers: the strings of every object at an offset and the data
 * of every stream under the object's new number (generation 0), the hint
 * stream and new object streams as wholes. Objects inside object streams,
 * cross-reference streams, the /Encrypt dictionary and a signature's
 * /Contents stay clear.
 *
 * Stream data from the input is re-encrypted where it lies, in the input
 * buffer, and only when its key changes: under AES-256 every object has
 * the file key, so such data is written as it was read.
 */
#ifndef MORVEL_WRITE_SEALING_H
#define MORVEL_WRITE_SEALING_H

#include <cstdint>
#include <string>
#include <string_view>

#include "load/document.h"

namespace morvel {

// Whether writing will re-encrypt stream data inside the input buffer.
bool reencrypts_input(const doc_security& sec);

// The object text (header, body, and "stream" or "endobj") of new number n
// with its strings encrypted; changed false (and the text as it was) when
// it holds none.
std::string sealed_text(const doc_security& sec, int32_t n, std::string_view text, bool* changed);

// Re-encrypts rec's stream data, written as object n, in place.
void seal_stream_data(const doc_security& sec, const pdf_obj& rec, int32_t n);

// Clear data of a stream the writer makes (the hint stream, an object
// stream), encrypted as object n's with the streams' cipher.
std::string sealed_bytes(const doc_security& sec, int32_t n, std::string_view clear);

}  // namespace morvel

#endif
