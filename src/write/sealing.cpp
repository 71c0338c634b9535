/*
 * The vectors of AES strings and streams are derived from the key and the
 * new number: a string's from its index among the object's strings, the
 * stream data's from an index no string takes. So the same input gives the
 * same output bytes, run after run.
 */
#include "write/sealing.h"

#include "load/security.h"
#include "pdf/strings.h"

namespace morvel {

namespace {

constexpr uint64_t STREAM_INDEX = ~uint64_t{0};

bool changes_with_number(cipher c) { return c == cipher::rc4 || c == cipher::aes128; }

}  // namespace

bool reencrypts_input(const doc_security& sec) {
    if (!sec.on) return false;
    bool any = changes_with_number(sec.streams) || changes_with_number(sec.files);
    for (const auto& f : sec.filters) any = any || changes_with_number(f.second);
    return any;
}

std::string sealed_text(const doc_security& sec, int32_t n, std::string_view text, bool* changed) {
    *changed = false;
    if (!sec.on || sec.strings == cipher::none) return std::string(text);
    std::string key = object_key(sec.file_key, sec.strings, n, 0);
    return replace_strings(
        text,
        [&](std::string_view bytes, size_t index) {
            uint8_t iv[16] = {};
            if (sec.strings != cipher::rc4) derive_iv(key, n, index, iv);
            return encrypt_bytes(sec.strings, key, bytes, iv);
        },
        signature_contents_at(text), changed);
}

void seal_stream_data(const doc_security& sec, const pdf_obj& rec, int32_t n) {
    cipher c = stream_cipher(sec, rec);
    if (c == cipher::none || !rec.stream || rec.stream_len == 0) return;
    std::string from = object_key(sec.file_key, c, rec.num, rec.gen);
    std::string to = object_key(sec.file_key, c, n, 0);
    if (from == to) return;
    uint8_t iv[16] = {};
    if (c != cipher::rc4) derive_iv(to, n, STREAM_INDEX, iv);
    // The input buffer was made writable for this (see reencrypts_input).
    auto* data = reinterpret_cast<uint8_t*>(const_cast<char*>(rec.stream));
    reencrypt_in_place(c, from, to, data, static_cast<size_t>(rec.stream_len), iv);
}

std::string sealed_bytes(const doc_security& sec, int32_t n, std::string_view clear) {
    if (!sec.on || sec.streams == cipher::none) return std::string(clear);
    std::string key = object_key(sec.file_key, sec.streams, n, 0);
    uint8_t iv[16];
    derive_iv(key, n, STREAM_INDEX, iv);
    return encrypt_bytes(sec.streams, key, clear, iv);
}

}  // namespace morvel
