/*
 * Reading the cross-reference chain: classic sections, cross-reference
 * streams, hybrid files (/XRefStm) and the /Prev links between sections.
 *
 * Entries are consulted newest first: the section that "startxref" names,
 * then each /Prev in turn. Within a classic section its in-use entries come
 * first, then the cross-reference stream its /XRefStm names, then its free
 * entries. The first entry met for a number decides alone, but a free one
 * deletes the number only when an older section had it in use: a revision
 * deleted it. A free entry for an object that no section ever listed is a
 * writer's slip (objects packed in streams that a table-only file cannot
 * name, say), and the definition found in the file stays. Any damage makes
 * the whole chain unusable: a half-read chain could pick a stale definition
 * with confidence.
 */

#include "load/xref_chain.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "load/stream_decode.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"

namespace morvel {

namespace {

enum entry_type : int32_t { FREE = 0, AT_OFFSET = 1, IN_OBJSTM = 2, OTHER = 3 };

struct xref_entry {
    int32_t type = FREE;
    int64_t field = 0;  // offset for AT_OFFSET, object stream number for IN_OBJSTM
};

struct damaged {};  // thrown inside the reader only, caught before it returns

// Where each number of the caller's list stands in it: a flat table when
// the numbers are dense (every number of a file, say), else a map.
struct wanted_index {
    std::vector<int32_t> flat;
    std::unordered_map<int64_t, int32_t> sparse;

    void build(const std::vector<int32_t>& numbers) {
        int32_t max = 0;
        for (int32_t n : numbers) max = std::max(max, n);
        if (max >= 0 && max <= MAX_OBJ_NUM && dense_numbers(max, numbers.size())) {
            flat.assign(static_cast<size_t>(max) + 1, -1);
            for (size_t k = 0; k < numbers.size(); k++)
                if (numbers[k] >= 0) flat[static_cast<size_t>(numbers[k])] = static_cast<int32_t>(k);
        } else {
            for (size_t k = 0; k < numbers.size(); k++) sparse.emplace(numbers[k], static_cast<int32_t>(k));
        }
    }
    int32_t find(int64_t num) const {
        if (!flat.empty()) return num >= 0 && num < static_cast<int64_t>(flat.size()) ? flat[static_cast<size_t>(num)] : -1;
        auto it = sparse.find(num);
        return it == sparse.end() ? -1 : it->second;
    }
};

struct chain_reader {
    const char* buf;
    file_pos len;
    const std::vector<pdf_obj>& table;
    const std::vector<pdf_obj>& xref_streams;
    wanted_index wanted;
    std::vector<xref_entry> first;
    std::vector<char> seen;
    std::unordered_set<file_pos> read_offsets;
    // Cross-reference stream records by header offset, made at first use:
    // a chain of many sections looks one up per section.
    std::unordered_map<file_pos, const pdf_obj*> streams_at;
    bool indexed = false;

    // Whether an older section had the number in use after a newer one freed it.
    std::vector<char> used_before_freed;

    void note(int64_t num, xref_entry e) {
        int32_t k = wanted.find(num);
        if (k < 0) return;
        size_t at = static_cast<size_t>(k);
        if (seen[at]) {
            if (first[at].type == FREE && (e.type == AT_OFFSET || e.type == IN_OBJSTM)) used_before_freed[at] = 1;
            return;
        }
        seen[at] = 1;
        first[at] = e;
    }
};

// A run of at least one digit at i, as a non-negative value; damage on
// overflow past 64 bits' worth of sense (more than 18 digits).
int64_t read_digits(const char* b, file_pos len, file_pos& i) {
    file_pos start = i;
    int64_t v = 0;
    while (i < len && is_digit(byte_at(b, i))) {
        if (i - start >= 18) throw damaged{};
        v = v * 10 + (b[i] - '0');
        i++;
    }
    if (i == start) throw damaged{};
    return v;
}

// The value of the first /key of a dictionary: absent gives -1, a present
// key without a non-negative integer after it is damage.
int64_t offset_entry(std::string_view dict, const char* key) {
    file_pos n = static_cast<file_pos>(dict.size());
    file_pos k = find_name(dict.data(), n, 0, n, key);
    if (k < 0) return -1;
    file_pos i = skip_space(dict.data(), n, k + 1 + static_cast<file_pos>(strlen(key)));
    return read_digits(dict.data(), n, i);
}

// "[" integers "]" after the first /key; the integers, or damage.
std::vector<int64_t> int_array(std::string_view dict, file_pos key_pos, size_t key_len) {
    const char* b = dict.data();
    file_pos n = static_cast<file_pos>(dict.size());
    file_pos i = skip_space(b, n, key_pos + 1 + static_cast<file_pos>(key_len));
    if (i >= n || b[i] != '[') throw damaged{};
    std::vector<int64_t> out;
    for (i = skip_space(b, n, i + 1); i < n && b[i] != ']'; i = skip_space(b, n, i))
        out.push_back(read_digits(b, n, i));
    if (i >= n) throw damaged{};
    return out;
}

// Consults every entry of the cross-reference stream r; returns its /Prev.
int64_t read_stream_section(chain_reader& c, const pdf_obj& r) {
    std::string_view d = r.body;
    file_pos n = r.body_len();
    file_pos wk = find_name(d.data(), n, 0, n, "W");
    if (wk < 0) throw damaged{};
    std::vector<int64_t> w = int_array(d, wk, 1);
    if (w.size() != 3 || w[0] + w[1] + w[2] <= 0) throw damaged{};
    std::vector<int64_t> index;
    file_pos ik = find_name(d.data(), n, 0, n, "Index");
    if (ik >= 0) {
        index = int_array(d, ik, 5);
        if (index.size() % 2) throw damaged{};
    } else {
        int32_t size = dict_int(d.data(), n, "Size");
        if (size < 0) throw damaged{};
        index = {0, size};
    }
    int64_t width = w[0] + w[1] + w[2], entries = 0;
    for (size_t k = 1; k < index.size(); k += 2) {
        if (index[k] > (int64_t{1} << 40)) throw damaged{};  // more than any data can hold
        entries += index[k];
    }
    decoded_stream data;
    if (decode_stream(r, data) != decode_result::decoded) throw damaged{};
    if (data.len / width < entries) throw damaged{};

    const auto* p = reinterpret_cast<const uint8_t*>(data.bytes);
    auto field = [&p](int64_t bytes) {
        uint64_t v = 0;
        for (int64_t b = 0; b < bytes; b++) v = (v << 8) | *p++;
        return v;
    };
    for (size_t k = 0; k < index.size(); k += 2) {
        for (int64_t j = 0; j < index[k + 1]; j++) {
            uint64_t type = w[0] ? field(w[0]) : 1;
            uint64_t f2 = field(w[1]);
            field(w[2]);
            int32_t t = type <= 2 ? static_cast<int32_t>(type) : OTHER;
            c.note(index[k] + j, xref_entry{t, static_cast<int64_t>(f2 & 0x7FFFFFFFFFFFFFFF)});
        }
    }
    return offset_entry(d, "Prev");
}

const pdf_obj* stream_record_at(chain_reader& c, file_pos x) {
    if (!c.indexed) {
        for (const pdf_obj& r : c.xref_streams) c.streams_at.emplace(r.hdr_pos, &r);
        for (const pdf_obj& r : c.table)
            if (has_type(r.body.data(), r.body_len(), "XRef")) c.streams_at.emplace(r.hdr_pos, &r);
        c.indexed = true;
    }
    auto it = c.streams_at.find(x);
    return it == c.streams_at.end() ? nullptr : it->second;
}

struct classic_entry {
    int64_t num;
    int64_t offset;
};

// Reads the classic section at x: its entries split into in-use and free,
// and its trailer dictionary.
void parse_classic(const chain_reader& c, file_pos x, std::vector<classic_entry>& used,
                   std::vector<classic_entry>& freed, std::string& trailer) {
    const char* b = c.buf;
    file_pos len = c.len;
    file_pos i = x + 4;
    for (;;) {
        i = skip_space(b, len, i);
        if (i >= len) throw damaged{};
        if (kw_at(b, i, len, "trailer")) break;
        int64_t start = read_digits(b, len, i);
        if (i >= len || !is_pdf_space(byte_at(b, i))) throw damaged{};
        i = skip_space(b, len, i);
        int64_t count = read_digits(b, len, i);
        i = skip_space(b, len, i);
        for (int64_t k = 0; k < count; k++, i += 20) {
            if (len - i < 20) throw damaged{};
            const char* e = b + i;
            int64_t off = 0;
            for (int d = 0; d < 10; d++) {
                if (!is_digit(static_cast<unsigned char>(e[d]))) throw damaged{};
                off = off * 10 + (e[d] - '0');
            }
            for (int d = 11; d < 16; d++)
                if (!is_digit(static_cast<unsigned char>(e[d]))) throw damaged{};
            bool eol = (e[18] == ' ' && (e[19] == '\r' || e[19] == '\n')) ||
                       (e[18] == '\r' && e[19] == '\n');
            if (e[10] != ' ' || e[16] != ' ' || (e[17] != 'n' && e[17] != 'f') || !eol) throw damaged{};
            (e[17] == 'n' ? used : freed).push_back(classic_entry{start + k, off});
        }
    }
    trailer = extract_dict_at(b, len, skip_space(b, len, i + 7));
    if (trailer.empty()) throw damaged{};
}

// Follows the chain from offset x; false when it is damaged.
void walk(chain_reader& c, int64_t x) {
    while (x >= 0) {
        if (x >= c.len) throw damaged{};
        file_pos at = x;
        if (!c.read_offsets.insert(at).second) return;
        if (!kw_at(c.buf, at, c.len, "xref")) {
            const pdf_obj* r = stream_record_at(c, at);
            if (!r) throw damaged{};
            x = read_stream_section(c, *r);
            continue;
        }
        std::vector<classic_entry> used, freed;
        std::string trailer;
        parse_classic(c, at, used, freed, trailer);
        for (const classic_entry& e : used) c.note(e.num, xref_entry{AT_OFFSET, e.offset});
        int64_t stm = offset_entry(trailer, "XRefStm");
        if (stm >= 0) {
            if (stm >= c.len) throw damaged{};
            if (!c.read_offsets.insert(stm).second) return;
            const pdf_obj* r = stream_record_at(c, stm);
            if (!r) throw damaged{};
            read_stream_section(c, *r);
        }
        for (const classic_entry& e : freed) c.note(e.num, xref_entry{FREE, e.offset});
        x = offset_entry(trailer, "Prev");
    }
}

// The integer after the last "startxref" keyword, or -1.
int64_t startxref_value(const char* b, file_pos len) {
    for (file_pos i = len - 9; i >= 0; i--) {
        const void* hit = memrchr(b, 's', static_cast<size_t>(i) + 1);
        if (!hit) return -1;
        i = static_cast<const char*>(hit) - b;
        if (kw_at(b, i, len, "startxref")) {
            file_pos cur = i + 9;
            file_pos v = parse_pos_at(b, len, &cur);
            return v >= 0 && v < len ? v : -1;
        }
    }
    return -1;
}

// Whether the record r is the definition the entry e names.
bool names(const pdf_obj& r, xref_entry e) {
    return (e.type == AT_OFFSET && r.hdr_pos >= 0 && r.hdr_pos == e.field) ||
           (e.type == IN_OBJSTM && r.objstm_num > 0 && r.objstm_num == e.field);
}

}  // namespace

// Reads the chain for numbers into c; false when it is missing or damaged.
static bool read_chain(chain_reader& c, const std::vector<int32_t>& numbers) {
    c.wanted.build(numbers);
    c.first.resize(numbers.size());
    c.seen.assign(numbers.size(), 0);
    c.used_before_freed.assign(numbers.size(), 0);
    int64_t start = startxref_value(c.buf, c.len);
    if (start < 0) return false;
    try {
        walk(c, start);
    } catch (const damaged&) {
        return false;
    }
    return true;
}

bool chain_live_definitions(const input_file& input, const std::vector<pdf_obj>& table,
                            const std::vector<pdf_obj>& xref_streams,
                            const std::vector<int32_t>& numbers, std::vector<int32_t>& winner) {
    winner.assign(numbers.size(), -1);
    if (numbers.empty()) return true;
    chain_reader c{input.data.get(), input.len, table, xref_streams, {}, {}, {}, {}, {}, false, {}};
    if (!read_chain(c, numbers)) return false;

    // The one definition each entry names settles its number; none or
    // several leave it to the caller.
    std::vector<int32_t> hits(numbers.size(), 0);
    for (size_t pos = 0; pos < table.size(); pos++) {
        int32_t k = c.wanted.find(table[pos].num);
        if (k < 0 || !c.seen[static_cast<size_t>(k)] || !names(table[pos], c.first[static_cast<size_t>(k)])) continue;
        hits[static_cast<size_t>(k)]++;
        winner[static_cast<size_t>(k)] = static_cast<int32_t>(pos);
    }
    for (size_t k = 0; k < numbers.size(); k++) {
        if (c.seen[k] && c.first[k].type == FREE && c.used_before_freed[k])
            winner[k] = CHAIN_FREED;
        else if (hits[k] != 1)
            winner[k] = -1;
    }
    return true;
}

bool chain_offsets(const input_file& input, const std::vector<pdf_obj>& table, const std::vector<int32_t>& numbers,
                   std::vector<int64_t>& offsets) {
    offsets.assign(numbers.size(), -1);
    if (numbers.empty()) return true;
    const std::vector<pdf_obj> no_streams;
    chain_reader c{input.data.get(), input.len, table, no_streams, {}, {}, {}, {}, {}, false, {}};
    if (!read_chain(c, numbers)) return false;
    for (size_t k = 0; k < numbers.size(); k++)
        if (c.seen[k] && c.first[k].type == AT_OFFSET) offsets[k] = c.first[k].field;
    return true;
}

}  // namespace morvel
