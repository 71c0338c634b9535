/*
 * Each password is tried in the forms password_forms gives, first as the
 * user password, then as the owner password (standard_file_key).
 */
#include "pdf/security_dict.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "crypt/standard_security.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"
#include "pdf/password_forms.h"
#include "pdf/strings.h"

namespace morvel {

namespace {

// Parses the entries once; each lookup scans them in order and takes the first with that key and a
// non-empty value.
struct dict_view {
    std::string_view text;
    std::vector<dict_entry> entries;

    explicit dict_view(std::string_view t) : text(t), entries(dict_entries(t)) {}

    std::string_view value_entry(const char* key) const {
        for (const dict_entry& e : entries)
            if (e.key == key && e.value_end > e.value_start)
                return text.substr(static_cast<size_t>(e.value_start), static_cast<size_t>(e.value_end - e.value_start));
        // An absent key and an empty value both give an empty view.
        return {};
    }
    // A name's text without its slash; empty when the value is no name.
    std::string_view name_entry(const char* key) const {
        std::string_view v = value_entry(key);
        return v.size() > 1 && v[0] == '/' ? v.substr(1) : std::string_view();
    }
    bool integer_entry(const char* key, int64_t& out) const {
        std::string_view v = value_entry(key);
        if (v.empty()) return false;
        // strtoll needs a NUL-terminated copy, which a string_view does not provide.
        std::string digits(v);
        char* end = nullptr;
        out = std::strtoll(digits.c_str(), &end, 10);
        // Succeeds only when the whole value is a number: "12" passes, while "12 0 R" stops at the
        // space and fails.
        return end && *end == '\0' && end != digits.c_str();
    }
    bool string_entry(const char* key, std::string& out) const {
        std::string_view v = value_entry(key);
        // Only literal and hex strings count; an indirect reference here fails.
        if (v.empty() || (v[0] != '(' && v[0] != '<')) return false;
        out = string_bytes(v);
        return true;
    }
};

// The method of a crypt filter dictionary's /CFM.
bool method_of(const dict_view& filter, cipher& out) {
    std::string_view m = filter.name_entry("CFM");
    // An absent /CFM counts as None; an unknown method makes the caller reject the dictionary.
    if (m.empty() || m == "None") out = cipher::none;
    else if (m == "V2") out = cipher::rc4;
    else if (m == "AESV2") out = cipher::aes128;
    else if (m == "AESV3") out = cipher::aes256;
    else return false;
    return true;
}

// The crypt filters of /CF, by name.
bool read_filters(const dict_view& dict, crypt_setup& sec) {
    std::string_view cf = dict.value_entry("CF");
    // No /CF means no named filters, which is not an error.
    if (cf.empty()) return true;
    if (cf.substr(0, 2) != "<<") return false;
    dict_view filters(cf);
    for (const dict_entry& e : filters.entries) {
        // Entry offsets are relative to cf, so the value is cut from cf, not from the outer text.
        std::string_view v = cf.substr(static_cast<size_t>(e.value_start), static_cast<size_t>(e.value_end - e.value_start));
        cipher c = cipher::none;
        if (v.substr(0, 2) != "<<" || !method_of(dict_view(v), c)) return false;
        // Filters keep /CF's order; filter_named uses the first with a matching name.
        sec.filters.emplace_back(e.key, c);
    }
    return true;
}

// The cipher of the filter a /StmF, /StrF or /EFF names (absent: fallback).
bool filter_named(const crypt_setup& sec, std::string_view name, cipher fallback, cipher& out) {
    if (name.empty()) return out = fallback, true;
    // "Identity" is checked before /CF, so a filter defined under that name is never used.
    if (name == "Identity") return out = cipher::none, true;
    for (const auto& [n, c] : sec.filters)
        if (n == name) return out = c, true;
    return false;
}

// The first element of the /ID array, empty without one.
std::string first_id(const std::string& id) {
    const char* d = id.data();
    file_pos len = static_cast<file_pos>(id.size());
    // Starts past the first byte, at the first element after white space; an empty id gives an
    // empty string.
    file_pos at = len > 0 ? skip_space(d, len, 1) : len;
    file_pos end = at < len ? string_token_end(d, len, at) : -1;
    return end < 0 ? std::string() : string_bytes(std::string_view(id).substr(static_cast<size_t>(at)));
}

bool read_ciphers(const dict_view& dict, int64_t v, crypt_setup& sec) {
    if (v == 1 || v == 2) {
        sec.strings = sec.streams = sec.files = cipher::rc4;
        return true;
    }
    if (!read_filters(dict, sec)) return false;
    // The && chain runs left to right, so streams is settled before EFF falls back to it; an
    // unknown filter name fails the whole dictionary.
    bool ok = filter_named(sec, dict.name_entry("StmF"), cipher::none, sec.streams) &&
              filter_named(sec, dict.name_entry("StrF"), cipher::none, sec.strings) &&
              filter_named(sec, dict.name_entry("EFF"), sec.streams, sec.files);
    return ok;
}

bool supported(int64_t v, int64_t r) {
    return ((v == 1 || v == 2) && (r == 2 || r == 3)) || (v == 4 && r == 4) || (v == 5 && (r == 5 || r == 6));
}

open_outcome outcome_of(open_result r) {
    open_outcome o;
    o.result = r;
    return o;
}

}  // namespace

open_outcome open_security_dict(std::string_view text, std::string_view id, const std::string& password, bool given,
                                crypt_setup& setup) {
    dict_view dict(text);
    std::string_view handler = dict.name_entry("Filter");
    if (handler.empty()) return outcome_of(open_result::damaged);
    if (handler != "Standard") {
        open_outcome o = outcome_of(open_result::unsupported_handler);
        // The unknown handler's name is reported, cut to 64 bytes.
        o.handler = std::string(handler.substr(0, 64));
        return o;
    }
    int64_t v = 0, r = 0, p = 0, bits = 40;
    if (!dict.integer_entry("V", v) || !dict.integer_entry("R", r)) return outcome_of(open_result::damaged);
    if (!supported(v, r)) {
        open_outcome o = outcome_of(open_result::unsupported_version);
        o.v = v;
        o.r = r;
        return o;
    }
    standard_security sec;
    sec.v = static_cast<int>(v);
    sec.r = static_cast<int>(r);
    // Length is read only for V 2, so V 1 keeps 40 bits, as does a V 2 dictionary without Length.
    if (v == 2) dict.integer_entry("Length", bits);
    sec.length_bits = v == 4 ? 128 : static_cast<int>(bits);
    bool strings_ok = dict.string_entry("O", sec.o) && dict.string_entry("U", sec.u);
    if (r >= 5) strings_ok = strings_ok && dict.string_entry("OE", sec.oe) && dict.string_entry("UE", sec.ue);
    if (!strings_ok || !dict.integer_entry("P", p)) return outcome_of(open_result::damaged);
    // Strings shorter than these minimums mark the dictionary damaged; longer ones are accepted.
    if (r <= 4 && (sec.o.size() < 32 || sec.u.size() < 32)) return outcome_of(open_result::damaged);
    if (r >= 5 && (sec.o.size() < 48 || sec.u.size() < 48 || sec.oe.size() < 32 || sec.ue.size() < 32))
        return outcome_of(open_result::damaged);
    // A negative /P keeps its 32-bit pattern: -4 becomes 0xFFFFFFFC.
    sec.p = static_cast<uint32_t>(p);
    // Only the exact value false turns metadata encryption off; absent means on.
    sec.encrypt_metadata = dict.value_entry("EncryptMetadata") != "false";
    sec.id0 = first_id(std::string(id));

    // Results go into out and reach setup only on success, so setup stays untouched on every
    // failure.
    crypt_setup out;
    out.encrypt_metadata = sec.encrypt_metadata;
    if (!read_ciphers(dict, v, out)) return outcome_of(open_result::damaged);
    bool opened = false;
    // Forms are tried in order; the first that standard_file_key accepts in any role stops the
    // search, its file key in out.
    for (const std::string& form : password_forms(password, static_cast<int>(r)))
        if (standard_file_key(sec, form, out.file_key) != password_role::none) {
            opened = true;
            break;
        }
    // given separates a rejected password from none having been supplied.
    if (!opened) return outcome_of(given ? open_result::wrong_password : open_result::needs_password);
    out.on = true;
    setup = std::move(out);
    return outcome_of(open_result::opened);
}

cipher stream_cipher_of(const crypt_setup& setup, std::string_view dict) {
    // Checks in order: encryption off, cross-reference streams, unencrypted metadata, a /Crypt
    // filter, embedded files, then the default stream cipher.
    if (!setup.on) return cipher::none;
    const char* b = dict.data();
    file_pos len = static_cast<file_pos>(dict.size());
    if (has_type(b, len, "XRef")) return cipher::none;
    if (!setup.encrypt_metadata && has_type(b, len, "Metadata")) return cipher::none;
    file_pos f = key_value(b, len, "Filter");
    // With a filter array, only its first element is tested for /Crypt.
    if (f >= 0 && f < len && b[f] == '[') f = skip_space(b, len, f + 1);
    if (f >= 0 && f + 6 <= len && memcmp(b + f, "/Crypt", 6) == 0 && (f + 6 == len || ends_entry_token(b[f + 6]))) {
        file_pos n = key_value(b, len, "Name");
        std::string_view name;
        if (n >= 0 && n < len && b[n] == '/') {
            file_pos end = dict_value_end(b, len, n);
            name = std::string_view(b + n + 1, static_cast<size_t>(end - n - 1));
        }
        cipher c = cipher::none;
        // An absent /Name falls back to no cipher, and a name not in /CF also gives none.
        return filter_named(setup, name, cipher::none, c) ? c : cipher::none;
    }
    if (has_type(b, len, "EmbeddedFile")) return setup.files;
    return setup.streams;
}

std::string clear_stream_data(const crypt_setup& setup, std::string_view dict, int32_t num, int32_t gen,
                              std::string_view data) {
    cipher c = stream_cipher_of(setup, dict);
    if (c == cipher::none) return std::string(data);
    // The key is derived per object from its number and generation.
    return decrypt_bytes(c, object_key(setup.file_key, c, num, gen), data);
}

}  // namespace morvel
