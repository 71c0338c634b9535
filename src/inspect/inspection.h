/*
 * The state that the steps of the deep check share: the file's bytes, the
 * linearization dictionary as found, the cross-reference sections, objects
 * by number, the page tree and the hint tables, and the report being made.
 * Each step reads what earlier ones found and adds findings.
 */
#ifndef MORVEL_INSPECT_INSPECTION_H
#define MORVEL_INSPECT_INSPECTION_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/file_pos.h"

#include "inspect/hint_tables.h"
#include "inspect/object_source.h"
#include "inspect/report.h"
#include "inspect/xref_read.h"

namespace morvel {

// The linearization dictionary's entries; -1 where absent or unusable.
struct lin_dict {
    bool found = false;      // the first object carries /Linearized
    int32_t num = 0;
    file_pos pos = -1;        // its header
    file_pos end = -1;        // just past its "endobj"
    int64_t L = -1, E = -1, T = -1, O = -1, N = -1, P = 0;
    std::vector<int64_t> H;  // two or four integers when usable
    bool usable = false;     // every entry present, typed and in range
};

// A page of the tree with what its walk starts from.
struct tree_page {
    int32_t num = 0;
    std::vector<int32_t> inherited;  // references of an inherited /Resources
};

struct inspection {
    const char* buf = nullptr;
    file_pos len = 0;
    std::string password;  // opens an encrypted file; none given: the empty one
    bool password_given = false;
    bool locked = false;  // encrypted, and the password does not open it: its streams are unreadable
    deep_report report;

    lin_dict lin;
    file_pos first_section_pos = -1;  // where the first-page section should stand
    std::vector<xref_section> chain;  // from the last startxref, newest first
    int32_t first_in_chain = -1;      // index of the first-page section in chain, -1 when absent
    xref_section first_section, main_section;
    std::unique_ptr<object_source> objects;
    std::vector<file_pos> offsets_sorted;  // every top-level object's offset, ascending

    int32_t catalog = 0;
    std::vector<tree_page> pages;
    std::vector<int32_t> tree_nodes;  // /Pages nodes, in walk order
    std::string tree_trouble;

    bool hints_read = false;
    std::string hint_data;  // decoded
    int64_t hint_s = -1;    // /S
    hint_tables hints;
    bool pdfium_uses_hints = false;

    void error(std::string code, std::string message) {
        report.errors.push_back({std::move(code), std::move(message)});
    }
    void warning(std::string code, std::string message) {
        report.warnings.push_back({std::move(code), std::move(message)});
    }
};

// Decoding limits: what one stream may decode to, and what all object
// streams together may, beyond the file's own size.
inline constexpr size_t DEEP_DECODE_LIMIT = size_t{64} << 20;

// The steps, in the order the check runs them.
void inspect_lin_dict(inspection& in);        // lin_dict.cpp
void inspect_sections(inspection& in);        // sections.cpp
void inspect_page_tree(inspection& in);       // page_walk.cpp
void inspect_hint_stream(inspection& in);     // hint_check.cpp
void inspect_pages(inspection& in);           // page_check.cpp
void model_viewers(inspection& in);           // viewer_models.cpp

}  // namespace morvel

#endif
