/*
 * Opening an encrypted input: the /Encrypt dictionary the newest trailer
 * names, the standard security handler's values in it, the password tried
 * in the forms a user may have typed it, and the ciphers of the strings,
 * the streams and the attached files. Then what the other stages read is
 * made clear: the strings of every top-level object. Stream data stays
 * encrypted until it is written; the stages that read some decrypt a copy.
 */
#ifndef MORVEL_LOAD_SECURITY_H
#define MORVEL_LOAD_SECURITY_H

#include "base/status.h"
#include "load/document.h"
#include "load/landmarks.h"
#include "load/stream_decode.h"

namespace morvel {

// Fills doc.security from the input's /Encrypt entry (which the trailer
// facts hold) with doc.password, or fails with the refusal that applies.
status open_security(document& doc, const trailer_facts& facts);

// Decrypts the strings of the top-level objects (those of the /Encrypt
// dictionary and a signature's /Contents stay as they are) into copies of
// their bodies that the document keeps.
void decrypt_objects(document& doc);

// The cipher of a stream's data in the input (none for cross-reference
// streams, metadata left clear, the /Identity crypt filter).
cipher stream_cipher(const doc_security& sec, const pdf_obj& rec);

// decode_stream on the stream's clear data.
decode_result decode_clear_stream(const doc_security& sec, const pdf_obj& rec, decoded_stream& out);

}  // namespace morvel

#endif
