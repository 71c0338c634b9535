/*
 * Decoding the hint tables, and PDFium's reasons to drop them.
 *
 * Items are read most significant bit first; each per-page or per-group
 * column starts on a byte boundary. Reading past the data gives zero bits
 * and marks the table as ending early.
 */
#include "inspect/hint_tables.h"

#include <utility>

namespace morvel {

namespace {

// Counts that a table with no bits per entry could still claim: more than
// this many entries of width 0 is a claim no writer makes.
constexpr uint64_t MAX_EMPTY_ENTRIES = uint64_t{1} << 24;

// PDFium's own bound on object numbers and counts in the shared object
// table.
constexpr uint32_t PDFIUM_MAX_OBJECT_NUMBER = 1048576;

// Reads items of up to 32 bits, most significant bit first, from a byte offset into the data. `at`
// and `bits` count bits, not bytes. get() gives zero bits past the end instead of failing, so
// callers check fits() before each column.
struct bit_reader {
    const uint8_t* p;
    uint64_t bits;
    uint64_t at = 0;

    // `from` is a byte offset turned into bits, so from 5 starts reading at bit 40.
    bit_reader(std::string_view data, int64_t from)
        : p(reinterpret_cast<const uint8_t*>(data.data())), bits(uint64_t{data.size()} * 8),
          at(static_cast<uint64_t>(from) * 8) {}
    // Clamped at 0 because skip() can move `at` past the end.
    uint64_t left() const { return at < bits ? bits - at : 0; }
    // Divides instead of multiplying, so a claimed count near 2^64 cannot overflow. For example,
    // with 100 bits left and width 7, 14 entries fit and 15 do not. Width 0 always fits.
    bool fits(uint64_t count, uint32_t width) const { return width == 0 || count <= left() / width; }
    uint32_t get(uint32_t width) {
        uint64_t v = 0;
        // Bit `at` lives in byte at >> 3, at position 7 - (at & 7) counted from the byte's low
        // end. So bit 10 is bit 5 of byte 1.
        for (uint32_t k = 0; k < width; k++, at++) v = (v << 1) | (at < bits ? (p[at >> 3] >> (7 - (at & 7))) & 1 : 0);
        return static_cast<uint32_t>(v);
    }
    // Rounds up to the next byte boundary: 13 becomes 16, while 16 stays 16.
    void align() { at = (at + 7) & ~uint64_t{7}; }
};

// A column of count values of width bits, each added to least; false when
// the bits run out, a width passes 32 or a sum passes 32 bits.
bool column(bit_reader& b, uint64_t count, uint32_t width, uint32_t least, std::vector<uint32_t>& out,
            std::string& trouble, const char* what) {
    // The comma expression records the reason and then yields false.
    if (width > 32) return trouble = std::string("the bit width of ") + what + " is " + std::to_string(width) + ", over 32", false;
    // Entries of width 0 take no bits, so fits() cannot bound them. The cap keeps a claimed count
    // from driving the allocation below.
    if (!b.fits(count, width) || (width == 0 && count > MAX_EMPTY_ENTRIES))
        return trouble = std::string("the table ends inside ") + what, false;
    out.reserve(out.size() + static_cast<size_t>(count));  // count fits: the bits are in memory
    for (uint64_t k = 0; k < count; k++) {
        // The sum is taken in 64 bits so that an overflow past 32 bits is seen. For example, least
        // 0xFFFFFFF0 plus a value of 0x20 is refused.
        uint64_t v = uint64_t{b.get(width)} + least;
        if (v > UINT32_MAX) return trouble = std::string("a value of ") + what + " passes 32 bits", false;
        out.push_back(static_cast<uint32_t>(v));
    }
    // The next column starts on a byte boundary.
    b.align();
    return true;
}

// Passes over a column without storing it. count * width cannot overflow, because fits() bounds
// the product by the bits left. A width of 0 moves nothing.
bool skip(bit_reader& b, uint64_t count, uint32_t width, std::string& trouble, const char* what) {
    if (width > 32) return trouble = std::string("the bit width of ") + what + " is " + std::to_string(width) + ", over 32", false;
    if (!b.fits(count, width)) return trouble = std::string("the table ends inside ") + what, false;
    b.at += count * width;
    b.align();
    return true;
}

// Reads the 36-byte header: five 32-bit items and eight 16-bit items, in item order. Then it reads
// the per-page columns in stream order. Any failure leaves page_read false, with the reason in
// page_trouble.
void read_page_table(std::string_view data, uint32_t pages, hint_tables& t) {
    bit_reader b(data, 0);
    if (data.size() < 36) return void(t.page_trouble = "the hint data is shorter than the table's 36-byte header");
    page_offset_header& h = t.page;
    h.least_objects = b.get(32);
    h.first_page_pos = b.get(32);
    h.bits_objects = b.get(16);
    h.least_length = b.get(32);
    h.bits_length = b.get(16);
    h.least_content_pos = b.get(32);
    h.bits_content_pos = b.get(16);
    h.least_content_length = b.get(32);
    h.bits_content_length = b.get(16);
    h.bits_shared_count = b.get(16);
    h.bits_shared_id = b.get(16);
    h.bits_numerator = b.get(16);
    h.denominator = b.get(16);
    // column() and skip() write their reasons through this alias.
    std::string& why = t.page_trouble;
    std::vector<uint32_t> counts;
    if (!column(b, pages, h.bits_objects, h.least_objects, t.objects, why, "the object counts") ||
        !column(b, pages, h.bits_length, h.least_length, t.lengths, why, "the page lengths") ||
        !column(b, pages, h.bits_shared_count, 0, counts, why, "the shared reference counts"))
        return;
    // id_start holds prefix sums of the shared reference counts. Counts 2, 0, 3 give 0, 2, 2, 5,
    // so page 2's identifiers are ids[2] up to ids[5].
    uint64_t total = 0;
    t.id_start.assign(1, 0);
    for (uint32_t c : counts) t.id_start.push_back(static_cast<uint32_t>(total += c));
    // The total becomes the entry count of the next columns, so it must fit 32 bits.
    if (total > UINT32_MAX) return void(why = "the shared reference counts add up past 32 bits");
    // The fractional positions (one per shared reference) and the content stream columns are only
    // bounds-checked and passed over.
    if (!column(b, total, h.bits_shared_id, 0, t.ids, why, "the shared object identifiers") ||
        !skip(b, total, h.bits_numerator, why, "the fractional positions") ||
        !skip(b, pages, h.bits_content_pos, why, "the content stream offsets") ||
        !skip(b, pages, h.bits_content_length, why, "the content stream lengths"))
        return;
    t.page_read = true;
}

// The shared object table starts at byte shared_at, the /S value. Its 24-byte header holds five
// 32-bit items and two 16-bit items. The columns follow: group lengths, one signature flag bit per
// group, the signatures of flagged groups, and then the object counts.
void read_shared_table(std::string_view data, int64_t shared_at, hint_tables& t) {
    std::string& why = t.shared_trouble;
    // shared_at is checked for being negative before the unsigned addition.
    if (shared_at < 0 || static_cast<uint64_t>(shared_at) + 24 > data.size())
        return void(why = "/S (" + std::to_string(shared_at) + ") leaves no room for its 24-byte header in the " +
                          std::to_string(data.size()) + " bytes of hint data");
    bit_reader b(data, shared_at);
    shared_object_header& h = t.shared;
    h.first_num = b.get(32);
    h.first_pos = b.get(32);
    h.first_page_entries = b.get(32);
    h.entries = b.get(32);
    h.bits_group_objects = b.get(16);
    h.least_length = b.get(32);
    h.bits_length = b.get(16);
    // The first page's entries are counted among all entries, so they cannot exceed them.
    if (h.first_page_entries > h.entries)
        return void(why = "it gives the first page " + std::to_string(h.first_page_entries) + " of " +
                          std::to_string(h.entries) + " entries");
    if (!column(b, h.entries, h.bits_length, h.least_length, t.group_lengths, why, "the group lengths")) return;
    std::vector<uint32_t> flags;
    if (!column(b, h.entries, 1, 0, flags, why, "the signature flags")) return;
    uint64_t signed_groups = 0;
    // Flags are 1 bit wide, so the sum counts the signed groups.
    for (uint32_t f : flags) signed_groups += f;
    // Each signature is 128 bits, passed over as four 32-bit items. entries is at most 2^32 - 1,
    // so this product fits 64 bits.
    if (!skip(b, signed_groups * 4, 32, why, "the group signatures")) return;
    // The stored value is one less than the group's object count, hence least 1.
    if (!column(b, h.entries, h.bits_group_objects, 1, t.group_objects, why, "the group object counts")) return;
    t.shared_read = true;
}

}  // namespace

// The two tables are read independently: a failure in one leaves the other's result as read.
hint_tables read_hint_tables(std::string_view data, uint32_t pages, int64_t shared_at) {
    hint_tables t;
    read_page_table(data, pages, t);
    read_shared_table(data, shared_at, t);
    return t;
}

// Tests run in a fixed order, and the first failing one gives the reason. The header items are
// tested before page_read and shared_read. So a specific header fault is named ahead of a generic
// "cannot be read".
std::string pdfium_refusal(const hint_tables& t, std::string_view data, int64_t shared_at, uint32_t pages,
                           uint32_t first_page) {
    // An /S of 0 is refused as well.
    if (shared_at <= 0) return "/S is " + std::to_string(shared_at) + ", not a positive offset";
    // 60 is the 36-byte page header plus the 24-byte shared header.
    if (data.size() < 60) return "the hint data holds " + std::to_string(data.size()) + " bytes, fewer than the 60 of the two headers";
    if (static_cast<uint64_t>(shared_at) > data.size()) return "/S points past the hint data";
    // /P is a zero-based page index. With 3 pages, /P 3 is refused.
    if (pages < 1 || first_page >= pages) return "/N and /P name no first page";
    const page_offset_header& p = t.page;
    if (data.size() >= 36) {
        // A zero in item 1, 2 or 4 is refused.
        if (p.least_objects == 0) return "the page offset table's least object count (item 1) is 0";
        if (p.first_page_pos == 0) return "the page offset table's first page location (item 2) is 0";
        if (p.least_length == 0) return "the page offset table's least page length (item 4) is 0";
        const std::pair<uint32_t, const char*> widths[] = {{p.bits_objects, "3 (object counts)"},
                                                           {p.bits_length, "5 (page lengths)"},
                                                           {p.bits_shared_count, "10 (shared reference counts)"},
                                                           {p.bits_shared_id, "11 (shared identifiers)"}};
        // These four widths must lie in 1 to 32. column() itself accepts 0.
        for (const auto& [bits, item] : widths)
            if (bits == 0 || bits > 32)
                return "the page offset table's bit width of item " + std::string(item) + " is " + std::to_string(bits) +
                       (bits ? ", over 32" : " (PDFium refuses 0, which Annex F allows)");
        // Item 12 alone may be 0 here.
        if (p.bits_numerator > 32) return "the page offset table's bit width of item 12 is over 32";
    }
    if (!t.page_read) return "the page offset table cannot be read: " + t.page_trouble;
    const shared_object_header& s = t.shared;
    // The header items hold meaning only when the whole 24-byte header lies inside the data.
    if (static_cast<uint64_t>(shared_at) + 24 <= data.size()) {
        if (s.first_num == 0)
            return "the shared object table's first object number (item 1) is 0";
        if (s.first_pos == 0) return "the shared object table's first object location (item 2) is 0";
        if (s.bits_group_objects > 32) return "the shared object table's item 5 is over 32 bits";
        // The group length width has a tighter bound than item 5: 31 bits.
        if (s.bits_length > 31) return "the shared object table's group length width (item 7) is over 31 bits";
        if (s.first_num >= PDFIUM_MAX_OBJECT_NUMBER || s.first_page_entries >= PDFIUM_MAX_OBJECT_NUMBER ||
            s.entries >= PDFIUM_MAX_OBJECT_NUMBER)
            return "the shared object table names an object number or count of 1048576 or more";
    }
    if (!t.shared_read) return "the shared object table cannot be read: " + t.shared_trouble;
    // An empty string means PDFium would use the tables.
    return {};
}

}  // namespace morvel
