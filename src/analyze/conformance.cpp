/*
 * Reading the PDF/A part and the PDF/X version from the XMP metadata, and
 * the PDF/X version from the information dictionary. XMP writes a value
 * as an attribute (pdfaid:part="1") or as an element
 * (<pdfaid:part>1</...>).
 */
#include "analyze/conformance.h"

#include <cstring>
#include <string>
#include <string_view>

#include "load/security.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"
#include "pdf/strings.h"

namespace morvel {

namespace {

// Where the value of each XMP property named name (after an '=' and a
// quote, or after a '>') starts in text; calls found with each until it
// says yes.
template <class Found>
bool any_value(std::string_view text, std::string_view name, Found found) {
    for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        size_t i = at + name.size();
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) i++;
        if (i < text.size() && text[i] == '=') {
            i++;
            while (i < text.size() && (text[i] == ' ' || text[i] == '"' || text[i] == '\'')) i++;
        } else if (i < text.size() && text[i] == '>') {
            i++;
        } else {
            continue;
        }
        if (found(text.substr(i))) return true;
    }
    return false;
}

bool names_part_one(std::string_view text) {
    return any_value(text, "pdfaid:part", [](std::string_view v) {
        return !v.empty() && v[0] == '1' && (v.size() == 1 || !is_digit(static_cast<unsigned char>(v[1])));
    });
}

// PDF/X-1:2001, PDF/X-1a:2001 and 2003, PDF/X-3:2002 and 2003.
bool early_pdfx(std::string_view version) {
    return version.substr(0, 7) == "PDF/X-1" || version.substr(0, 7) == "PDF/X-3";
}

bool xmp_names_early_pdfx(std::string_view text) {
    return any_value(text, "pdfx:GTS_PDFXVersion", early_pdfx) || any_value(text, "pdfxid:GTS_PDFXVersion", early_pdfx);
}

bool info_names_early_pdfx(const document& doc) {
    const pdf_obj* info = doc.trailer.info > 0 ? doc.objects.find(doc.trailer.info) : nullptr;
    if (!info || !info->has_body()) return false;
    file_pos v = key_value(info->body.data(), info->body_len(), "GTS_PDFXVersion");
    if (v < 0 || v >= info->body_len() || (info->body[static_cast<size_t>(v)] != '(' && info->body[static_cast<size_t>(v)] != '<'))
        return false;
    return early_pdfx(string_bytes(info->body.substr(static_cast<size_t>(v))));
}

// The catalog's XMP metadata, decoded; empty when there is none to read.
std::string catalog_xmp(const document& doc, const page_tree& tree) {
    if (tree.catalog < 0) return std::string();
    const pdf_obj& catalog = doc.objects.items[static_cast<size_t>(tree.catalog)];
    int32_t num = 0;
    if (key_reference(catalog.body.data(), catalog.body_len(), "Metadata", &num) < 0) return std::string();
    const pdf_obj* meta = doc.objects.find(num);
    if (!meta || !meta->has_stream || !meta->stream) return std::string();
    decoded_stream data;
    if (decode_clear_stream(doc.security, *meta, data) != decode_result::decoded) return std::string();
    return std::string(data.bytes, static_cast<size_t>(data.len));
}

}  // namespace

bool forbids_object_streams(const document& doc, const page_tree& tree) {
    if (info_names_early_pdfx(doc)) return true;
    std::string xmp = catalog_xmp(doc, tree);
    return names_part_one(xmp) || xmp_names_early_pdfx(xmp);
}

}  // namespace morvel
