// libFuzzer target: the standard security handler's file key and the
// bytes of string tokens. The input is laid out as a byte of revision, a
// byte of flags (bit 0: /EncryptMetadata false; the rest: /Length in 8-bit
// steps), /P (4 bytes), /O and /U (48 bytes each), /OE and /UE (32 each),
// the /ID (16), then the password; what is missing reads as zeros. A key
// found must have its revision's length; a string token never grows past
// its text.
//
// The same input is also read as an /Encrypt dictionary's text (up to a
// NUL byte; what follows is the password): opening it only ever gives one
// of its results, and keys it opens encrypt strings that decrypt back.
// String tokens replaced in it keep the text's other bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "crypt/object_cipher.h"
#include "crypt/standard_security.h"
#include "pdf/security_dict.h"
#include "pdf/strings.h"

using namespace morvel;

namespace {

void open_as_dictionary(const std::string& in) {
    size_t nul = in.find('\0');
    std::string dict = in.substr(0, nul);
    std::string password = nul == std::string::npos ? std::string() : in.substr(nul + 1, 127);
    crypt_setup setup;
    open_outcome o = open_security_dict(dict, "[<00112233445566778899aabbccddeeff><>]", password, !password.empty(), setup);
    if (o.result != open_result::opened) return;
    for (cipher c : {setup.strings, setup.streams, setup.files}) {
        std::string key = object_key(setup.file_key, c, 7, 0);
        uint8_t iv[16] = {};
        if (decrypt_bytes(c, key, encrypt_bytes(c, key, dict, iv)) != dict) abort();
    }
    bool changed = false;
    std::string same = replace_strings(dict, [](std::string_view bytes, size_t) { return std::string(bytes); }, -1, &changed);
    if (!changed && same != dict) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    std::string_view text(in);
    if (string_bytes(text).size() > size) abort();
    open_as_dictionary(in);
    const size_t fixed = 2 + 4 + 48 + 48 + 32 + 32 + 16;
    std::string head = in.substr(0, fixed);
    head.resize(fixed, '\0');
    standard_security sec;
    sec.r = static_cast<uint8_t>(head[0]) % 8;
    sec.v = sec.r >= 5 ? 5 : sec.r >= 4 ? 4 : 2;
    uint8_t flags = static_cast<uint8_t>(head[1]);
    sec.encrypt_metadata = !(flags & 1);
    sec.length_bits = 40 + 8 * ((flags >> 1) % 12);
    std::memcpy(&sec.p, head.data() + 2, 4);
    size_t at = 6;
    auto take = [&](size_t n) {
        std::string s = head.substr(at, n);
        at += n;
        return s;
    };
    sec.o = take(48);
    sec.u = take(48);
    sec.oe = take(32);
    sec.ue = take(32);
    sec.id0 = take(16);
    std::string password = size > fixed ? in.substr(fixed, 127) : std::string();
    std::string key;
    password_role role = standard_file_key(sec, password, key);
    if (role != password_role::none) {
        size_t want = sec.r >= 5 ? 32 : sec.r == 2 ? 5 : static_cast<size_t>(sec.length_bits / 8);
        if (key.size() != want) abort();
    }
    return 0;
}
