/*
 * The page offset and shared object hint tables of a linearized file (ISO
 * 32000-1, F.4.1 and F.4.2), decoded from the hint stream's data. Every
 * count read from the tables is bounded by the bits that remain, so a table
 * that claims billions of entries costs no more than its own bytes.
 */
#ifndef MORVEL_INSPECT_HINT_TABLES_H
#define MORVEL_INSPECT_HINT_TABLES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvel {

struct page_offset_header {
    uint32_t least_objects = 0;    // item 1
    uint32_t first_page_pos = 0;   // item 2
    uint32_t bits_objects = 0;     // item 3
    uint32_t least_length = 0;     // item 4
    uint32_t bits_length = 0;      // item 5
    uint32_t least_content_pos = 0, bits_content_pos = 0;      // items 6, 7
    uint32_t least_content_length = 0, bits_content_length = 0;  // items 8, 9
    uint32_t bits_shared_count = 0;  // item 10
    uint32_t bits_shared_id = 0;     // item 11
    uint32_t bits_numerator = 0;     // item 12
    uint32_t denominator = 0;        // item 13
};

struct shared_object_header {
    uint32_t first_num = 0;          // item 1
    uint32_t first_pos = 0;          // item 2
    uint32_t first_page_entries = 0;  // item 3
    uint32_t entries = 0;            // item 4
    uint32_t bits_group_objects = 0;  // item 5
    uint32_t least_length = 0;       // item 6
    uint32_t bits_length = 0;        // item 7
};

struct hint_tables {
    bool page_read = false, shared_read = false;
    std::string page_trouble, shared_trouble;  // why a table could not be read
    page_offset_header page;
    shared_object_header shared;
    // Per page, in page order.
    std::vector<uint32_t> objects, lengths;
    std::vector<uint32_t> id_start;  // page k's identifiers: ids[id_start[k]] to ids[id_start[k + 1]]
    std::vector<uint32_t> ids;
    // Per shared object group.
    std::vector<uint32_t> group_lengths, group_objects;
};

// Decodes the tables for `pages` pages from the hint stream's data, the
// shared object table starting at byte shared_at (/S).
hint_tables read_hint_tables(std::string_view data, uint32_t pages, int64_t shared_at);

// Why PDFium's hint reader would drop these tables (it then gives no page
// but the first its own download ranges); empty when it would use them.
// first_page is /P (0 when absent).
std::string pdfium_refusal(const hint_tables& t, std::string_view data, int64_t shared_at, uint32_t pages,
                           uint32_t first_page);

}  // namespace morvel

#endif
