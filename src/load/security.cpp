/*
 * The input's /Encrypt entry leads to its dictionary (in the trailer, or
 * the last definition of the object it names), which opens or says why
 * not; then the strings of every top-level object are decrypted.
 */
#include "load/security.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/parallel.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"
#include "pdf/strings.h"

namespace morvel {

namespace {

// Objects handed to a thread at a time, and objects per thread worth starting.
constexpr size_t BATCH = 256;
constexpr size_t OBJECTS_PER_THREAD = 8192;

// The dictionary text the /Encrypt value names, or empty.
std::string_view encrypt_dict_text(const document& doc, const std::string& value, int32_t* num) {
    *num = 0;
    // A value that is itself a dictionary is returned as it stands with *num left at 0, which
    // tells open_security to keep its own copy of the text.
    if (value.compare(0, 2, "<<") == 0) return value;
    int32_t n = 0, gen = 0;
    // A value that does not read as a reference, or names object 0 or below, gives empty text,
    // which open_security reports as damaged encryption.
    if (reference_at(value.data(), static_cast<int32_t>(value.size()), 0, &n, &gen) < 0 || n <= 0) return {};
    // The last definition in the file: an update redefines what it changes.
    const pdf_obj* found = nullptr;
    // Every item is looked at so that the last non-stream definition wins; a stream carrying the
    // number is passed over.
    for (const pdf_obj& o : doc.objects.items)
        if (o.num == n && !o.has_stream) found = &o;
    if (!found || found->body.compare(0, 2, "<<") != 0) return {};
    *num = n;
    return found->body;
}

status refusal(const open_outcome& o) {
    // An opened outcome maps to the empty, ok status; each refusal maps to its own problem.
    switch (o.result) {
        case open_result::opened: return {};
        case open_result::needs_password: return failure(problem::needs_password);
        case open_result::wrong_password: return failure(problem::wrong_password);
        case open_result::unsupported_handler: {
            status s = failure(problem::unsupported_handler);
            s.detail = o.handler;
            return s;
        }
        case open_result::unsupported_version:
            // V goes in the high bits and R in the low 16, both clamped so the code stays
            // non-negative: V 5, R 6 gives (5 << 16) | 6 = 327686.
            return failure(problem::unsupported_encryption,
                           (std::clamp<int64_t>(o.v, 0, 0x7FFF) << 16) | std::clamp<int64_t>(o.r, 0, 0xFFFF));
        // A damaged outcome, like any value the switch does not name, ends as damaged_encryption
        // below.
        case open_result::damaged: break;
    }
    return failure(problem::damaged_encryption);
}

owned_bytes owned_copy(const std::string& s) {
    // At least one byte is asked for, so an empty string still gets a buffer; a failed allocation
    // throws.
    owned_bytes out(static_cast<uint8_t*>(malloc(s.size() ? s.size() : 1)));
    if (!out) throw std::bad_alloc();
    if (!s.empty()) memcpy(out.get(), s.data(), s.size());
    return out;
}

}  // namespace

status open_security(document& doc, const trailer_facts& facts) {
    int32_t num = 0;
    std::string_view text = encrypt_dict_text(doc, facts.encrypt, &num);
    if (text.empty()) return failure(problem::damaged_encryption);
    doc_security& sec = doc.security;
    // Reset first, so nothing from an earlier open is left in the security state.
    sec = doc_security();
    if (status s = refusal(open_security_dict(text, facts.id, doc.password, doc.password_given, sec)); !s.ok())
        return s;
    sec.dict_num = num;
    // A dictionary written in the trailer is copied; one held by an object is known by dict_num
    // instead, which makes decrypt_objects leave that object alone.
    if (num == 0) sec.dict_text = std::string(text);
    return {};
}

cipher stream_cipher(const doc_security& sec, const pdf_obj& rec) {
    // Cross-reference streams get no cipher at all.
    return rec.typed_xref ? cipher::none : stream_cipher_of(sec, rec.body);
}

// The bodies are decrypted side by side, then gathered into one block
// the document keeps.
void decrypt_objects(document& doc) {
    const doc_security& sec = doc.security;
    if (sec.strings == cipher::none) return;
    std::vector<pdf_obj>& items = doc.objects.items;
    std::vector<std::string> bodies(items.size());
    std::vector<char> changed(items.size(), 0);
    for_each_item(items.size(), threads_for(items.size(), OBJECTS_PER_THREAD), BATCH, [&](size_t k, size_t) {
        const pdf_obj& rec = items[k];
        // Members of object streams, cross-reference streams, records without a body and the
        // /Encrypt dictionary's own object keep their bodies.
        if (rec.objstm_num != 0 || rec.typed_xref || !rec.has_body() || (sec.dict_num > 0 && rec.num == sec.dict_num))
            return;
        // Each object gets its own key from the file key, its number and its generation.
        std::string key = object_key(sec.file_key, sec.strings, rec.num, rec.gen);
        bool any = false;
        bodies[k] = replace_strings(
            rec.body, [&](std::string_view bytes, size_t) { return decrypt_bytes(sec.strings, key, bytes); },
            signature_contents_at(rec.body), &any);
        changed[k] = any;
        // An unchanged body is dropped at once; its record keeps the text it had.
        if (!any) bodies[k] = std::string();
    });
    size_t total = 0;
    for (size_t k = 0; k < items.size(); k++) total += changed[k] ? bodies[k].size() : 0;
    // With nothing changed no block is made and every record is left as it was.
    if (total == 0) return;
    owned_bytes block(static_cast<uint8_t*>(malloc(total)));
    if (!block) throw std::bad_alloc();
    char* at = reinterpret_cast<char*>(block.get());
    for (size_t k = 0; k < items.size(); k++) {
        if (!changed[k]) continue;
        memcpy(at, bodies[k].data(), bodies[k].size());
        items[k].body = std::string_view(at, bodies[k].size());
        at += bodies[k].size();
        // Each string is freed as soon as it is copied, so the copies and the block are not held
        // in full at the same time.
        std::string().swap(bodies[k]);
    }
    doc.unpacked.push_back(std::move(block));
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
    // When out owns no buffer, its bytes may view the clear copy, so the copy moves into out.owned
    // to outlive this call.
    if (r == decode_result::decoded && !out.owned) out.owned = std::move(held);
    return r;
}

}  // namespace morvel
