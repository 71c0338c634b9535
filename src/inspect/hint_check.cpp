/*
 * The primary hint stream (ISO 32000-1, F.4): where /H says, as long as /H
 * says, decodable, with /S inside its data, and tables that PDFium's hint
 * reader accepts. PDFium drops tables it dislikes without a word and then
 * downloads the whole file for any page after the first.
 */
#include "inspect/inspection.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"

namespace morvel {

namespace {

const char RELINEARIZE[] = "; re-linearize (morvel optimize)";

// The end of the white space after an object: where the next one may start.
file_pos after_space(const inspection& in, file_pos at) { return skip_space(in.buf, in.len, at); }

// Reads the hint stream object at pos of length len; false with an error
// message when it is not there or not that long.
bool hint_object(inspection& in, int64_t pos, int64_t len, const char* which, object_at& o) {
    std::string name = std::string(which) + " hint stream";
    if (pos >= in.len || !in.objects->read_at(pos, o) || !o.is_stream()) {
        in.error("hint-stream", "no stream object starts at byte " + std::to_string(pos) + ", where /H puts the " + name +
                                    ": PDFium uses no hint tables and downloads the whole file for any page after the "
                                    "first" + RELINEARIZE);
        return false;
    }
    int64_t least = o.end, most = after_space(in, o.end);
    if (pos + len < least || pos + len > most)
        in.error("hint-length", "/H gives the " + name + " a length of " + std::to_string(len) + " bytes, but it is " +
                                    std::to_string(pos + len < least ? least - pos : most - pos) +
                                    ": PDFium moves every location in the hint tables that follows it by the "
                                    "difference and downloads the wrong bytes for later pages" + RELINEARIZE);
    return true;
}

uint32_t be32(const std::string& d, size_t at) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; k++) v = v << 8 | static_cast<uint8_t>(d[at + k]);
    return v;
}

// The outline hint table (a generic hint table, F.4.3): the outline root's
// number and location. Viewers are not known to read it.
void check_outline_table(inspection& in, int32_t at) {
    if (static_cast<size_t>(at) + 16 > in.hint_data.size())
        return in.warning("hint-outlines", "the outline hint table (/O " + std::to_string(at) +
                                               ") lies past the end of the hint data");
    uint32_t num = be32(in.hint_data, static_cast<size_t>(at));
    int64_t loc = be32(in.hint_data, static_cast<size_t>(at) + 4);
    int64_t pos = loc >= in.lin.H[0] ? loc + in.lin.H[1] : loc;
    const found_object& o = in.objects->get(static_cast<int32_t>(num));
    const found_object& cat = in.objects->get(in.first_section.root);
    int32_t outlines = 0;
    if (cat.found) key_reference(cat.text.data(), static_cast<int32_t>(cat.text.size()), "Outlines", &outlines);
    if (static_cast<int32_t>(num) != outlines || !o.found || o.pos != pos)
        in.warning("hint-outlines", "the outline hint table names object " + std::to_string(num) + " at byte " +
                                        std::to_string(pos) + ", but the outline root is object " +
                                        std::to_string(outlines) + (o.found ? " at byte " + std::to_string(o.pos) : ""));
}

}  // namespace

void inspect_hint_stream(inspection& in) {
    const lin_dict& d = in.lin;
    // The "encrypted" warning has said that the hint stream goes unread.
    if (!d.usable || in.locked) return;
    object_at o;
    if (!hint_object(in, d.H[0], d.H[1], "primary", o)) return;
    if (d.H.size() == 4) {
        object_at overflow;
        hint_object(in, d.H[2], d.H[3], "overflow", overflow);
    }
    std::string_view dict(in.buf + o.value_pos, static_cast<size_t>(o.value_end - o.value_pos));
    std::string_view raw(in.buf + o.data_pos, static_cast<size_t>(o.data_end - o.data_pos));
    std::string clear;
    if (in.objects && in.objects->crypt().on) raw = clear = clear_stream_data(in.objects->crypt(), dict, o.num, o.gen, raw);
    decoded_data data = decode_data(dict, raw.data(), raw.size(), DEEP_DECODE_LIMIT);
    if (!data.ok)
        return in.error("hint-decode", std::string("the hint stream's data ") +
                                           (data.too_large ? "decodes to more than 64 MiB" : "cannot be decoded") +
                                           ": PDFium uses no hint tables and downloads the whole file for any page "
                                           "after the first" + RELINEARIZE);
    in.hint_data.assign(data.bytes.data(), data.bytes.size());
    in.hint_s = dict_int(dict.data(), static_cast<int32_t>(dict.size()), "S");
    int32_t outline_at = dict_int(dict.data(), static_cast<int32_t>(dict.size()), "O");
    if (outline_at >= 0) check_outline_table(in, outline_at);
    // A page count the file cannot hold is not decoded page by page.
    uint32_t pages = d.N > 0 && d.N <= in.len ? static_cast<uint32_t>(d.N) : 0;
    in.hints = read_hint_tables(in.hint_data, pages, in.hint_s);
    in.hints_read = in.hints.page_read && in.hints.shared_read;
    std::string refusal = pdfium_refusal(in.hints, in.hint_data, in.hint_s, pages, static_cast<uint32_t>(d.P));
    in.pdfium_uses_hints = refusal.empty();
    if (!refusal.empty())
        in.error("pdfium-hints", "PDFium drops the hint tables because " + refusal +
                                     ", and then downloads the whole file to show any page after the first" +
                                     RELINEARIZE);
    else if (!in.hints_read)
        in.error("hint-tables", "the hint tables cannot be read (" +
                                    (in.hints.page_read ? in.hints.shared_trouble : in.hints.page_trouble) +
                                    "): viewers that use them find no page's data" + RELINEARIZE);
}

}  // namespace morvel
