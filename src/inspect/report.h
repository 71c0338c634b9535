/*
 * What the deep check reports: errors (faults that make a real viewer
 * misbehave, each naming the effect and the fix), warnings (deviations
 * viewers are known to tolerate) and facts (what a viewer reading the file
 * over range requests will download).
 */
#ifndef MORVEL_INSPECT_REPORT_H
#define MORVEL_INSPECT_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace morvel {

struct finding {
    std::string code;     // a stable identifier, for scripts
    std::string message;  // what is wrong, what a viewer does about it, and the fix
};

struct object_size {
    int32_t num = 0;
    int64_t bytes = 0;
};

struct appended_update {
    int64_t xref_pos = 0;                // its cross-reference section
    std::vector<int32_t> redefined;      // numbers defined before it too
    std::vector<int32_t> added;          // numbers new in it
};

// Bytes downloaded in 64 KiB chunks (-1: not modelled).
struct deep_facts {
    int64_t file_size = 0;
    int32_t pages = -1;  // in the page tree
    bool pdfjs_linearized = false, pdfium_linearized = false;
    bool pdfium_hints = false;  // PDFium uses the hint tables for later pages
    int64_t first_part_end = -1;  // /E
    int64_t pdfium_page1_bytes = -1, pdfjs_page1_bytes = -1;
    std::vector<object_size> page1_heaviest;
    int64_t page1_object_bytes = -1;  // what page 1 needs, its objects added up
    int32_t tree_objects_to_last_page = -1;
    int64_t tree_bytes_to_last_page = -1;
    int64_t pdfium_last_page_bytes = -1;
    std::vector<appended_update> updates;
};

struct deep_report {
    std::vector<finding> errors, warnings;
    deep_facts facts;
};

}  // namespace morvel

#endif
