/*
 * The /Encrypt dictionary is read at its outermost level only (a crypt
 * filter's /Length must not pass for the dictionary's own). Versions and
 * revisions pair as ISO 32000 has them: V 1 and 2 with R 2 and 3 (RC4 on
 * everything), V 4 with R 4 (crypt filters by name, /Identity for none),
 * V 5 with R 5 and 6 (AES-256).
 */
#include "load/security.h"

#include <cstdlib>
#include <cstring>

#include "crypt/standard_security.h"
#include "load/password_forms.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"
#include "pdf/strings.h"

namespace {

struct dict_view {
    std::string_view text;
    std::vector<dict_entry> entries;

    explicit dict_view(std::string_view t) : text(t), entries(dict_entries(t)) {}

    std::string_view value(const char* key) const {
        for (const dict_entry& e : entries)
            if (e.key == key && e.value_end > e.value_start)
                return text.substr(static_cast<size_t>(e.value_start), static_cast<size_t>(e.value_end - e.value_start));
        return {};
    }
    // A name's text without its slash; empty when the value is no name.
    std::string_view name(const char* key) const {
        std::string_view v = value(key);
        return v.size() > 1 && v[0] == '/' ? v.substr(1) : std::string_view();
    }
    bool integer(const char* key, int64_t& out) const {
        std::string_view v = value(key);
        if (v.empty()) return false;
        std::string digits(v);
        char* end = nullptr;
        out = std::strtoll(digits.c_str(), &end, 10);
        return end && *end == '\0' && end != digits.c_str();
    }
    bool string(const char* key, std::string& out) const {
        std::string_view v = value(key);
        if (v.empty() || (v[0] != '(' && v[0] != '<')) return false;
        out = string_bytes(v);
        return true;
    }
};

// The method of a crypt filter dictionary's /CFM.
bool method_of(const dict_view& filter, cipher& out) {
    std::string_view m = filter.name("CFM");
    if (m.empty() || m == "None") out = cipher::none;
    else if (m == "V2") out = cipher::rc4;
    else if (m == "AESV2") out = cipher::aes128;
    else if (m == "AESV3") out = cipher::aes256;
    else return false;
    return true;
}

// The crypt filters of /CF, by name.
bool read_filters(const dict_view& dict, doc_security& sec) {
    std::string_view cf = dict.value("CF");
    if (cf.empty()) return true;
    if (cf.substr(0, 2) != "<<") return false;
    dict_view filters(cf);
    for (const dict_entry& e : filters.entries) {
        std::string_view v = cf.substr(static_cast<size_t>(e.value_start), static_cast<size_t>(e.value_end - e.value_start));
        cipher c = cipher::none;
        if (v.substr(0, 2) != "<<" || !method_of(dict_view(v), c)) return false;
        sec.filters.emplace_back(e.key, c);
    }
    return true;
}

// The cipher of the filter a /StmF, /StrF or /EFF names (absent: fallback).
bool filter_named(const doc_security& sec, std::string_view name, cipher fallback, cipher& out) {
    if (name.empty()) return out = fallback, true;
    if (name == "Identity") return out = cipher::none, true;
    for (const auto& [n, c] : sec.filters)
        if (n == name) return out = c, true;
    return false;
}

// The dictionary text the /Encrypt value names, or empty.
std::string_view encrypt_dict_text(const document& doc, const std::string& value, int32_t* num) {
    *num = 0;
    if (value.compare(0, 2, "<<") == 0) return value;
    int32_t n = 0, gen = 0;
    if (reference_at(value.data(), static_cast<int32_t>(value.size()), 0, &n, &gen) < 0 || n <= 0) return {};
    // The last definition in the file: an update redefines what it changes.
    const pdf_obj* found = nullptr;
    for (const pdf_obj& o : doc.objects.items)
        if (o.num == n && !o.has_stream) found = &o;
    if (!found || found->body.compare(0, 2, "<<") != 0) return {};
    *num = n;
    return found->body;
}

// The first element of the /ID array, empty without one.
std::string first_id(const std::string& id) {
    const char* d = id.data();
    int32_t len = static_cast<int32_t>(id.size());
    int32_t at = len > 0 ? skip_space(d, len, 1) : len;
    int32_t end = at < len ? string_token_end(d, len, at) : -1;
    return end < 0 ? std::string() : string_bytes(std::string_view(id).substr(static_cast<size_t>(at)));
}

status read_ciphers(const dict_view& dict, int64_t v, doc_security& sec) {
    if (v == 1 || v == 2) {
        sec.strings = sec.streams = sec.files = cipher::rc4;
        return {};
    }
    if (!read_filters(dict, sec)) return failure(problem::damaged_encryption);
    bool ok = filter_named(sec, dict.name("StmF"), cipher::none, sec.streams) &&
              filter_named(sec, dict.name("StrF"), cipher::none, sec.strings) &&
              filter_named(sec, dict.name("EFF"), sec.streams, sec.files);
    return ok ? status{} : failure(problem::damaged_encryption);
}

bool supported(int64_t v, int64_t r) {
    return ((v == 1 || v == 2) && (r == 2 || r == 3)) || (v == 4 && r == 4) || (v == 5 && (r == 5 || r == 6));
}

}  // namespace

status open_security(document& doc, const trailer_facts& facts) {
    int32_t num = 0;
    std::string_view text = encrypt_dict_text(doc, facts.encrypt, &num);
    if (text.empty()) return failure(problem::damaged_encryption);
    dict_view dict(text);
    std::string_view handler = dict.name("Filter");
    if (handler.empty()) return failure(problem::damaged_encryption);
    if (handler != "Standard") {
        status s = failure(problem::unsupported_handler);
        s.detail = std::string(handler.substr(0, 64));
        return s;
    }
    int64_t v = 0, r = 0, p = 0, bits = 40;
    if (!dict.integer("V", v) || !dict.integer("R", r)) return failure(problem::damaged_encryption);
    if (!supported(v, r)) return failure(problem::unsupported_encryption, (std::clamp<int64_t>(v, 0, 0x7FFF) << 16) | std::clamp<int64_t>(r, 0, 0xFFFF));

    standard_security std_sec;
    std_sec.v = static_cast<int>(v);
    std_sec.r = static_cast<int>(r);
    if (v == 2) dict.integer("Length", bits);
    std_sec.length_bits = v == 4 ? 128 : static_cast<int>(bits);
    bool strings_ok = dict.string("O", std_sec.o) && dict.string("U", std_sec.u);
    if (r >= 5) strings_ok = strings_ok && dict.string("OE", std_sec.oe) && dict.string("UE", std_sec.ue);
    if (!strings_ok || !dict.integer("P", p)) return failure(problem::damaged_encryption);
    std_sec.p = static_cast<uint32_t>(p);
    std_sec.encrypt_metadata = dict.value("EncryptMetadata") != "false";
    std_sec.id0 = first_id(facts.id);

    doc_security& sec = doc.security;
    sec = doc_security();
    sec.encrypt_metadata = std_sec.encrypt_metadata;
    if (status s = read_ciphers(dict, v, sec); !s.ok()) return s;
    if (r <= 4 && (std_sec.o.size() < 32 || std_sec.u.size() < 32)) return failure(problem::damaged_encryption);
    if (r >= 5 && (std_sec.o.size() < 48 || std_sec.u.size() < 48 || std_sec.oe.size() < 32 || std_sec.ue.size() < 32))
        return failure(problem::damaged_encryption);

    bool opened = false;
    for (const std::string& form : password_forms(doc.password, static_cast<int>(r)))
        if (standard_file_key(std_sec, form, sec.file_key) != password_role::none) {
            opened = true;
            break;
        }
    if (!opened) return failure(doc.password_given ? problem::wrong_password : problem::needs_password);
    sec.on = true;
    sec.dict_num = num;
    if (num == 0) sec.dict_text = std::string(text);
    return {};
}

cipher stream_cipher(const doc_security& sec, const pdf_obj& rec) {
    if (!sec.on || rec.typed_xref) return cipher::none;
    const char* b = rec.body.data();
    int32_t len = rec.body_len();
    if (!sec.encrypt_metadata && has_type(b, len, "Metadata")) return cipher::none;
    int32_t f = key_value(b, len, "Filter");
    if (f >= 0 && f < len && b[f] == '[') f = skip_space(b, len, f + 1);
    if (f >= 0 && f + 6 <= len && memcmp(b + f, "/Crypt", 6) == 0 && (f + 6 == len || ends_entry_token(b[f + 6]))) {
        int32_t n = key_value(b, len, "Name");
        std::string_view name;
        if (n >= 0 && n < len && b[n] == '/') {
            int32_t end = dict_value_end(b, len, n);
            name = std::string_view(b + n + 1, static_cast<size_t>(end - n - 1));
        }
        cipher c = cipher::none;
        return filter_named(sec, name, cipher::none, c) ? c : cipher::none;
    }
    if (has_type(b, len, "EmbeddedFile")) return sec.files;
    return sec.streams;
}

namespace {

owned_bytes owned_copy(const std::string& s) {
    owned_bytes out(static_cast<uint8_t*>(malloc(s.size() ? s.size() : 1)));
    if (!out) throw std::bad_alloc();
    if (!s.empty()) memcpy(out.get(), s.data(), s.size());
    return out;
}

}  // namespace

void decrypt_objects(document& doc) {
    const doc_security& sec = doc.security;
    for (pdf_obj& rec : doc.objects.items) {
        if (rec.objstm_num != 0 || rec.typed_xref || !rec.has_body() || (sec.dict_num > 0 && rec.num == sec.dict_num))
            continue;
        if (sec.strings != cipher::none) {
            std::string key = object_key(sec.file_key, sec.strings, rec.num, rec.gen);
            bool changed = false;
            std::string body = replace_strings(
                rec.body, [&](std::string_view bytes, size_t) { return decrypt_bytes(sec.strings, key, bytes); },
                signature_contents_at(rec.body), &changed);
            if (changed) {
                doc.unpacked.push_back(owned_copy(body));
                rec.body = std::string_view(reinterpret_cast<const char*>(doc.unpacked.back().get()), body.size());
            }
        }
    }
}

decode_result decode_clear_stream(const doc_security& sec, const pdf_obj& rec, decoded_stream& out) {
    cipher c = stream_cipher(sec, rec);
    if (c == cipher::none || !rec.stream) return decode_stream(rec, out);
    std::string clear = decrypt_bytes(c, object_key(sec.file_key, c, rec.num, rec.gen),
                                      std::string_view(rec.stream, static_cast<size_t>(rec.stream_len)));
    owned_bytes held = owned_copy(clear);
    pdf_obj copy = rec;
    copy.stream = reinterpret_cast<const char*>(held.get());
    copy.stream_len = clear.size();
    decode_result r = decode_stream(copy, out);
    if (r == decode_result::decoded && !out.owned) out.owned = std::move(held);
    return r;
}
