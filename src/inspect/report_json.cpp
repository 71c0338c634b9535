/*
 * Writing the report. Numbers that were not modelled are null in JSON and
 * left out of the text.
 */
#include "inspect/report_json.h"

#include "base/json_text.h"

namespace morvel {

namespace {

// Facts that were not modelled hold -1 (any negative value counts), which JSON shows as null; a
// zero stays 0.
std::string number(int64_t v) { return v < 0 ? "null" : std::to_string(v); }

// Each finding becomes an object with its code and message passed through json_quote,
// comma-separated; an empty list gives "[]".
std::string findings(const std::vector<finding>& list) {
    std::string s = "[";
    for (size_t k = 0; k < list.size(); k++)
        s += (k ? ", " : "") + std::string("{\"code\": ") + json_quote(list[k].code) +
             ", \"message\": " + json_quote(list[k].message) + "}";
    return s + "]";
}

// A plain JSON array of object numbers, used for each update's redefined and added lists.
std::string numbers(const std::vector<int32_t>& v) {
    std::string s = "[";
    for (size_t k = 0; k < v.size(); k++) s += (k ? ", " : "") + std::to_string(v[k]);
    return s + "]";
}

// The keys come in a fixed order. The file size is written as a number even when negative, while
// the other counts go through number() and may become null; the heaviest objects and the updates
// are built as arrays first.
std::string facts_json(const deep_facts& f) {
    std::string heavy = "[";
    for (size_t k = 0; k < f.page1_heaviest.size(); k++)
        heavy += (k ? ", " : "") + std::string("{\"object\": ") + std::to_string(f.page1_heaviest[k].num) +
                 ", \"bytes\": " + std::to_string(f.page1_heaviest[k].bytes) + "}";
    heavy += "]";
    std::string updates = "[";
    for (size_t k = 0; k < f.updates.size(); k++)
        updates += (k ? ", " : "") + std::string("{\"xref_offset\": ") + std::to_string(f.updates[k].xref_pos) +
                   ", \"redefines\": " + numbers(f.updates[k].redefined) + ", \"adds\": " + numbers(f.updates[k].added) + "}";
    updates += "]";
    auto yes = [](bool b) { return b ? "true" : "false"; };
    return std::string("{\"file_bytes\": ") + std::to_string(f.file_size) + ", \"pages\": " + number(f.pages) +
           ", \"first_part_end\": " + number(f.first_part_end) + ", \"pdfjs_linearized\": " + yes(f.pdfjs_linearized) +
           ", \"pdfium_linearized\": " + yes(f.pdfium_linearized) + ", \"pdfium_uses_hints\": " + yes(f.pdfium_hints) +
           ", \"pdfium_bytes_to_page1\": " + number(f.pdfium_page1_bytes) +
           ", \"pdfjs_bytes_to_page1\": " + number(f.pdfjs_page1_bytes) +
           ", \"page1_object_bytes\": " + number(f.page1_object_bytes) + ", \"page1_heaviest\": " + heavy +
           ", \"tree_objects_to_last_page\": " + number(f.tree_objects_to_last_page) +
           ", \"tree_bytes_to_last_page\": " + number(f.tree_bytes_to_last_page) +
           ", \"pdfium_bytes_to_last_page\": " + number(f.pdfium_last_page_bytes) + ", \"updates\": " + updates + "}";
}

}  // namespace

// "linearized" is true exactly when no error was recorded; warnings do not affect it.
std::string report_json(const deep_report& r) {
    return std::string("{\"linearized\": ") + (r.errors.empty() ? "true" : "false") +
           ", \"errors\": " + findings(r.errors) + ", \"warnings\": " + findings(r.warnings) +
           ", \"facts\": " + facts_json(r.facts) + "}";
}

std::string report_text(const deep_report& r, bool facts) {
    std::string s;
    // Errors come before warnings, each in the order it was recorded; without facts nothing else
    // is written.
    for (const finding& f : r.errors) s += "error " + f.code + ": " + f.message + "\n";
    for (const finding& f : r.warnings) s += "warning " + f.code + ": " + f.message + "\n";
    if (!facts) return s;
    const deep_facts& f = r.facts;
    // A fact line appears only for a non-negative value, so an unmodelled -1 leaves its line out;
    // pages = 12 gives "  pages: 12".
    auto line = [&s](const std::string& what, int64_t v, const char* unit) {
        if (v >= 0) s += "  " + what + ": " + std::to_string(v) + unit + "\n";
    };
    line("file size", f.file_size, " bytes");
    line("pages", f.pages, "");
    line("first part ends at (/E)", f.first_part_end, "");
    // The three linearization flags are always written, together on one line.
    s += std::string("  linearized for pdf.js: ") + (f.pdfjs_linearized ? "yes" : "no") +
         ", for PDFium: " + (f.pdfium_linearized ? "yes" : "no") +
         ", PDFium uses the hint tables: " + (f.pdfium_hints ? "yes" : "no") + "\n";
    line("PDFium downloads before page 1", f.pdfium_page1_bytes, " bytes");
    line("pdf.js downloads before page 1", f.pdfjs_page1_bytes, " bytes");
    line("page 1's objects", f.page1_object_bytes, " bytes");
    // The heaviest objects are indented one step further, under the page 1 line.
    for (const object_size& o : f.page1_heaviest)
        s += "    object " + std::to_string(o.num) + ": " + std::to_string(o.bytes) + " bytes\n";
    line("page tree objects read to reach the last page", f.tree_objects_to_last_page, "");
    line("their bytes", f.tree_bytes_to_last_page, "");
    line("PDFium downloads to show the last page", f.pdfium_last_page_bytes, " bytes");
    // Each appended update gets one line with counts only; the object numbers themselves appear
    // only in the JSON.
    for (const appended_update& u : f.updates)
        s += "  update appended after linearization, cross-reference section at byte " + std::to_string(u.xref_pos) +
             ": redefines " + std::to_string(u.redefined.size()) + " objects, adds " + std::to_string(u.added.size()) + "\n";
    return s;
}

}  // namespace morvel
