/*
 * The primary hint stream: the page offset hint table, the shared object
 * hint table and (when the outline hierarchy is one run of objects) the
 * outline hint table of a linearized file, packed most significant bit first
 * and compressed.
 *
 * Every location in the tables is the offset an object would have if the
 * hint stream were absent: the hint stream sits right before the first
 * page's objects, so its own offset is where the first page would begin.
 * Sums of lengths are 32-bit and wrap, like the fields they are written to.
 */
#include "write/hints.h"

#include "write/sealing.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <span>

#include "base/buffer.h"
#include "deflate/flate.h"

namespace morvel {

namespace {

// Number of significant bits of d; 0 when d is 0 or less.
int32_t bits_for(int64_t d) {
    int32_t b = 0;
    for (; d > 0; d >>= 1) b++;
    return b;
}

struct hint_values {
    int32_t pages = 0;
    // Values of 32 bits each (lengths up to 4 GiB), kept in 64.
    std::vector<int64_t> nobj, plen;  // per page: objects, bytes
    int64_t min_nobj = 0, min_plen = 0;
    int32_t bits_nobj = 0, bits_plen = 0;
    // Per page k, the shared object identifiers it reaches:
    // ids[id_start[k]] to ids[id_start[k + 1]].
    std::vector<uint32_t> id_start;
    std::vector<int32_t> ids;
    int32_t bits_nref = 0, bits_id = 0;
    std::vector<int64_t> slen;        // per shared object entry: its length
    int64_t min_slen = 0;
    int32_t bits_slen = 0;
    std::vector<int64_t> group_size;  // per shared object entry: its objects
    int32_t bits_group = 0;
    int32_t first_shared_num = 0;
    int64_t first_shared_pos = 0;
};

// The bytes of the object with new number n.
struct length_of {
    const std::vector<out_slot>& slots;

    int64_t operator()(int32_t n) const {
        if (n <= 0 || static_cast<size_t>(n) >= slots.size()) return 0;
        return static_cast<int64_t>(slots[static_cast<size_t>(n)].len());
    }
    int64_t range(int32_t from, int32_t to) const {
        int64_t total = 0;
        for (int32_t n = from; n < to; n++) total += (*this)(n);
        return total;
    }
};

// The entries of the shared object hint table: for each, the objects
// written at offsets that it covers (new numbers, consecutive), and the
// input objects they hold. Entry e's are [unit_start[e], unit_start[e + 1])
// of units and likewise of members.
struct hint_entries {
    std::vector<int32_t> units, members;
    std::vector<uint32_t> unit_start{0}, member_start{0};

    size_t size() const { return unit_start.size() - 1; }
    std::span<const int32_t> units_of(size_t e) const {
        return {units.data() + unit_start[e], units.data() + unit_start[e + 1]};
    }
    std::span<const int32_t> members_of(size_t e) const {
        return {members.data() + member_start[e], members.data() + member_start[e + 1]};
    }
    void close_entry() {
        unit_start.push_back(static_cast<uint32_t>(units.size()));
        member_start.push_back(static_cast<uint32_t>(members.size()));
    }
};

hint_entries shared_object_entries(const plan& order) {
    hint_entries entries;
    const page_group& first = order.page_groups[0];
    size_t at = 0;
    for (int32_t size : order.first_groups) {
        for (int32_t k = 0; k < size; k++, at++) {
            entries.units.push_back(order.number_of(first[at]));
            entries.members.push_back(first[at]);
        }
        entries.close_entry();
    }
    at = 0;
    for (int32_t size : order.shared_groups) {
        for (int32_t k = 0; k < size; k++, at++) {
            const hint_unit& u = order.shared_units[at];
            entries.units.push_back(u.num);
            entries.members.insert(entries.members.end(), u.members.begin(), u.members.end());
        }
        entries.close_entry();
    }
    return entries;
}

// Smallest value and the bits needed for the differences from it.
void spread(const std::vector<int64_t>& v, int64_t& min, int32_t& bits) {
    int64_t lo = v.empty() ? 0 : v[0], hi = lo;
    for (int64_t x : v) lo = x < lo ? x : lo, hi = x > hi ? x : hi;
    min = lo;
    bits = bits_for(hi - lo);
}

// For every later page, the identifiers of the entries it reaches, in table
// order of each entry's first input object. The pages reaching an entry are
// those reaching any of its members; members that share a page set (all of
// a group's do) are looked at once. The entries, sorted once into that
// table order (no two share a first object), are visited twice: once to
// count each page's entries and once to place them, so every page's list
// comes out in order with no sort of its own.
void shared_references(const obj_list& objects, const attribution& pages, const hint_entries& entries,
                       hint_values& v) {
    std::vector<std::pair<int32_t, int32_t>> by_position;  // first input object's position, identifier
    by_position.reserve(entries.size());
    for (size_t id = 0; id < entries.size(); id++) {
        int32_t first_pos = INT32_MAX;
        for (int32_t num : entries.members_of(id)) first_pos = std::min(first_pos, objects.position(num));
        by_position.push_back({first_pos, static_cast<int32_t>(id)});
    }
    std::sort(by_position.begin(), by_position.end());

    std::vector<int32_t> stamp(static_cast<size_t>(v.pages), -1);
    // Calls reach(k) once for every later page k that reaches entry id.
    auto for_each_page = [&](int32_t id, auto&& reach) {
        int32_t last_set = -1;
        for (int32_t num : entries.members_of(static_cast<size_t>(id))) {
            int32_t set = pages.set_of[static_cast<size_t>(objects.position(num))];
            if (set == last_set) continue;
            last_set = set;
            for (int32_t k : pages.sets[static_cast<size_t>(set)]) {
                if (k < 1 || k >= v.pages || stamp[static_cast<size_t>(k)] == id) continue;
                stamp[static_cast<size_t>(k)] = id;
                reach(static_cast<size_t>(k));
            }
        }
    };
    v.id_start.assign(static_cast<size_t>(v.pages) + 1, 0);
    for (const auto& entry : by_position) for_each_page(entry.second, [&](size_t k) { v.id_start[k + 1]++; });
    int32_t max_nref = 0;
    for (size_t k = 0; k < static_cast<size_t>(v.pages); k++) {
        max_nref = std::max(max_nref, static_cast<int32_t>(v.id_start[k + 1]));
        v.id_start[k + 1] += v.id_start[k];
    }
    std::fill(stamp.begin(), stamp.end(), -1);
    v.ids.resize(v.id_start.back());
    std::vector<uint32_t> fill(v.id_start.begin(), v.id_start.end() - 1);
    for (const auto& entry : by_position) {
        const int32_t id = entry.second;
        for_each_page(id, [&](size_t k) { v.ids[fill[k]++] = id; });
    }
    v.bits_nref = bits_for(max_nref);
    v.bits_id = bits_for(static_cast<int64_t>(entries.size()));
}

void shared_entry_sizes(const hint_entries& entries, const length_of& len, hint_values& v) {
    int32_t largest = 1;
    for (size_t e = 0; e < entries.size(); e++) {
        int64_t total = 0;
        for (int32_t n : entries.units_of(e)) total += len(n);
        auto size = static_cast<int32_t>(entries.units_of(e).size());
        v.slen.push_back(total);
        v.group_size.push_back(size);
        largest = size > largest ? size : largest;
    }
    spread(v.slen, v.min_slen, v.bits_slen);
    v.bits_group = bits_for(largest - 1);
}

// Where the object n would start if the hint stream were absent.
int64_t position_without_hints(const plan& order, const length_of& len, file_pos hint_pos, int32_t n) {
    int64_t at = hint_pos;
    bool found = false;
    for_each_after_hints(order, [&](int32_t m) {
        if (m == n) found = true;
        if (!found) at += len(m);
    });
    return at;
}

hint_values compute(const obj_list& objects, const attribution& pages, const plan& order,
                    const std::vector<out_slot>& slots, file_pos hint_pos) {
    length_of len{slots};
    hint_values v;
    v.pages = static_cast<int32_t>(order.page_groups.size());
    v.nobj.push_back(static_cast<int64_t>(order.page_groups[0].size()));
    v.plen.push_back(len.range(order.first_page_num(), order.number_count()));
    for (int32_t k = 1; k < v.pages; k++) {
        int32_t from = order.page_start[static_cast<size_t>(k)], to = order.page_start[static_cast<size_t>(k) + 1];
        v.nobj.push_back(to - from);
        v.plen.push_back(len.range(from, to));
    }
    spread(v.nobj, v.min_nobj, v.bits_nobj);
    spread(v.plen, v.min_plen, v.bits_plen);
    hint_entries entries = shared_object_entries(order);
    shared_entry_sizes(entries, len, v);
    shared_references(objects, pages, entries, v);
    // With nothing shared only among later pages, Annex F leaves the first
    // shared object without a value; PDFium drops tables that say 0 there,
    // so they name the first page's page object, where the first page's
    // entries start.
    if (!order.shared_units.empty()) {
        v.first_shared_num = order.shared_units[0].num;
        v.first_shared_pos = position_without_hints(order, len, hint_pos, v.first_shared_num);
    } else {
        v.first_shared_num = order.first_page_num();
        v.first_shared_pos = hint_pos;
    }
    // PDFium's hint reader also drops tables whose page offset header gives
    // the object counts, the page lengths, the shared reference counts or
    // the shared identifiers a width of 0, which Annex F allows; one bit
    // more than needed holds the same values.
    for (int32_t* bits : {&v.bits_nobj, &v.bits_plen, &v.bits_nref, &v.bits_id}) *bits = std::max(*bits, 1);
    return v;
}

// Every value written fits its width: the output is refused before it
// passes 4 GiB, which 32-bit offsets and lengths address.
void put(bit_buf& b, int64_t value, int32_t bits) {
    bit_write(b, static_cast<uint32_t>(value), bits);
}

// One item of a per-entry table: every entry's value, then a byte boundary.
void put_column(bit_buf& b, const std::vector<int64_t>& values, int64_t base, int32_t bits) {
    for (int64_t x : values) put(b, x - base, bits);
    bit_flush(b);
}

void page_offset_table(bit_buf& b, const hint_values& v, file_pos hint_pos) {
    put(b, v.min_nobj, 32);
    put(b, hint_pos, 32);
    put(b, v.bits_nobj, 16);
    put(b, v.min_plen, 32);
    put(b, v.bits_plen, 16);
    put(b, 0, 32);  // content streams are described as whole pages
    put(b, 0, 16);
    put(b, v.min_plen, 32);
    put(b, v.bits_plen, 16);
    put(b, v.bits_nref, 16);
    put(b, v.bits_id, 16);
    put(b, 0, 16);
    put(b, 4, 16);

    put_column(b, v.nobj, v.min_nobj, v.bits_nobj);
    put_column(b, v.plen, v.min_plen, v.bits_plen);
    for (size_t k = 0; k < static_cast<size_t>(v.pages); k++)
        put(b, static_cast<int64_t>(v.id_start[k + 1] - v.id_start[k]), v.bits_nref);
    bit_flush(b);
    for (int32_t id : v.ids) put(b, id, v.bits_id);
    bit_flush(b);
    put_column(b, v.plen, v.min_plen, v.bits_plen);
}

void shared_object_table(bit_buf& b, const hint_values& v, const plan& order) {
    put(b, v.first_shared_num, 32);
    put(b, v.first_shared_pos, 32);
    put(b, static_cast<int64_t>(order.first_groups.size()), 32);
    put(b, static_cast<int64_t>(v.slen.size()), 32);
    put(b, v.bits_group, 16);
    put(b, v.min_slen, 32);
    put(b, v.bits_slen, 16);
    put_column(b, v.slen, v.min_slen, v.bits_slen);
    for (size_t i = 0; i < v.slen.size(); i++) put(b, 0, 1);  // no signatures
    bit_flush(b);
    put_column(b, v.group_size, 1, v.bits_group);
}

// The outline hint table (ISO 32000-1 generic hint table): the outline
// root's number and location, the number of objects of the outline run and
// their total length. The root leads the run, so the run's objects follow it.
void outline_table(bit_buf& b, const plan& order, const std::vector<out_slot>& slots, file_pos hint_pos) {
    length_of len{slots};
    int32_t root = order.number_of(order.outline_root);
    put(b, root, 32);
    put(b, position_without_hints(order, len, hint_pos, root), 32);
    int64_t run = 0;
    if (order.outline_to > order.outline_from) {
        put(b, order.outline_to - order.outline_from + order.outline_elsewhere, 32);
        for (int32_t n = order.outline_from; n < order.outline_to; n++) run += len(n);
    } else {
        put(b, static_cast<int64_t>(order.outline_run.size()) + order.outline_elsewhere, 32);
        for (int32_t old : order.outline_run) run += len(order.number_of(old));
    }
    put(b, run, 32);
}

}  // namespace

std::vector<uint8_t> hint_table_bytes(const document& doc, const attribution& pages, const plan& order,
                                      const std::vector<out_slot>& slots, file_pos hint_pos, size_t* s_value,
                                      size_t* o_value) {
    hint_values v = compute(doc.objects, pages, order, slots, hint_pos);
    bit_buf b;
    b.data.reserve(4096);
    page_offset_table(b, v, hint_pos);
    *s_value = b.data.size();
    shared_object_table(b, v, order);
    if (o_value) *o_value = 0;
    if (order.outline_root_in_run()) {
        if (o_value) *o_value = b.data.size();
        outline_table(b, order, slots, hint_pos);
    }
    return std::move(b.data);
}

status build_hint_stream(const document& doc, const attribution& pages, const plan& order,
                         std::vector<out_slot>& slots, file_pos hint_pos) {
    size_t s_value = 0, o_value = 0;
    std::vector<uint8_t> tables = hint_table_bytes(doc, pages, order, slots, hint_pos, &s_value, &o_value);
    uint8_t* packed = nullptr;
    size_t packed_len = 0;
    if (sx_deflate(tables.data(), tables.size(), &packed, &packed_len) != 0 || !packed)
        return failure(problem::hint_compression);
    std::unique_ptr<uint8_t, free_deleter> owned(packed);
    out_buf text;
    int32_t n = order.hint_num();
    // An encrypted document's hint stream is encrypted like its other streams.
    std::string sealed;
    if (doc.security.on) {
        sealed = sealed_bytes(doc.security, n, std::string_view(reinterpret_cast<const char*>(packed), packed_len));
        packed = reinterpret_cast<uint8_t*>(sealed.data());
        packed_len = sealed.size();
    }
    if (o_value > 0)
        buf_printf(text, "%d 0 obj\n<< /Filter /FlateDecode /S %zu /O %zu /Length %zu >>\nstream\n", n, s_value,
                   o_value, packed_len);
    else
        buf_printf(text, "%d 0 obj\n<< /Filter /FlateDecode /S %zu /Length %zu >>\nstream\n", n, s_value, packed_len);
    buf_bytes(text, packed, packed_len);
    buf_bytes(text, STREAM_TAIL, STREAM_TAIL_LEN);
    out_slot& slot = slots[static_cast<size_t>(n)];
    slot = out_slot();
    slot.head = std::move(text.data);
    return {};
}

}  // namespace morvel
