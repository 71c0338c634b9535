/*
 * An /Encrypt dictionary of the standard security handler, read and opened
 * with a password: what the loader needs to decrypt an input and the deep
 * check to read an encrypted output's hint and object streams.
 *
 * The dictionary is read at its outermost level only (a crypt filter's
 * /Length must not pass for the dictionary's own). Versions and revisions
 * pair as ISO 32000 has them: V 1 and 2 with R 2 and 3 (RC4 on
 * everything), V 4 with R 4 (crypt filters by name, /Identity for none),
 * V 5 with R 5 and 6 (AES-256).
 */
#ifndef MORVEL_PDF_SECURITY_DICT_H
#define MORVEL_PDF_SECURITY_DICT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypt/object_cipher.h"

namespace morvel {

// The keys and ciphers an opened dictionary gives.
struct crypt_setup {
    bool on = false;
    std::string file_key;
    cipher strings = cipher::none;
    cipher streams = cipher::none;
    cipher files = cipher::none;  // embedded files' data (/EFF)
    bool encrypt_metadata = true;
    std::vector<std::pair<std::string, cipher>> filters;  // the named crypt filters, for /Crypt stream filters
};

enum class open_result { opened, needs_password, wrong_password, unsupported_handler, unsupported_version, damaged };

struct open_outcome {
    open_result result = open_result::damaged;
    std::string handler;  // unsupported_handler: its name
    int64_t v = 0, r = 0;  // unsupported_version: the dictionary's
};

// Opens dict (the dictionary's text) with password (given: a caller's, else
// the empty one); id is the trailer's /ID array as written ("" without
// one). On success setup is filled and on.
open_outcome open_security_dict(std::string_view dict, std::string_view id, const std::string& password, bool given,
                                crypt_setup& setup);

// The cipher of a stream's data by its dictionary's text (none for the
// /Identity crypt filter, metadata left clear and cross-reference streams).
cipher stream_cipher_of(const crypt_setup& setup, std::string_view dict);

// The clear bytes of the data of stream num gen.
std::string clear_stream_data(const crypt_setup& setup, std::string_view dict, int32_t num, int32_t gen,
                              std::string_view data);

}  // namespace morvel

#endif
