/*
 * Reading cross-reference sections for the check. Entries are read as
 * written; whether they point where they should is the check's question,
 * not the reader's.
 */
#include "inspect/xref_read.h"

#include <cstring>
#include <unordered_set>

#include "inspect/object_at.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"

namespace morvel {

namespace {

// A non-negative integer of at most 18 digits at i; -1 otherwise.
int64_t read_count(const char* b, file_pos len, file_pos& i) {
    // Keeps where the read began, so that no digit at i gives -1 and leaves i unmoved. Stopping at
    // 18 digits keeps the value below 10^18, under the int64 maximum; a 19th digit is left at i
    // for the caller to reject.
    file_pos start = i;
    int64_t v = 0;
    while (i < len && is_digit(byte_at(b, i)) && i - start < 18) v = v * 10 + (b[i++] - '0');
    return i == start ? -1 : v;
}

// The integer value of /key in a trailer dictionary (an offset may pass
// 32 bits), -1 when absent or no non-negative integer.
file_pos trailer_int(const std::string& t, const char* key) {
    file_pos n = static_cast<file_pos>(t.size());
    file_pos v = dict_pos(t.data(), n, key);
    return v;
}

void read_trailer_values(xref_section& s) {
    s.prev = trailer_int(s.trailer, "Prev");
    // Clamping keeps -1 as the absent mark and stops a /Size past 32 bits from wrapping when
    // narrowed.
    s.size = static_cast<int32_t>(std::clamp<file_pos>(trailer_int(s.trailer, "Size"), -1, INT32_MAX));
    s.xref_stm = trailer_int(s.trailer, "XRefStm");
    int32_t root = 0;
    // s.root stays 0 unless /Root is written as a reference.
    if (key_reference(s.trailer.data(), static_cast<file_pos>(s.trailer.size()), "Root", &root) >= 0) s.root = root;
}

void read_classic(const char* b, file_pos len, xref_section& s) {
    // Steps past the four bytes of "xref".
    file_pos i = s.pos + 4;
    for (;;) {
        i = skip_space(b, len, i);
        if (i >= len) return void(s.trouble = "it ends before its trailer");
        // Subsection headers repeat until the "trailer" keyword ends the table.
        if (kw_at(b, i, len, "trailer")) break;
        int64_t first = read_count(b, len, i);
        if (first < 0 || i >= len || !is_pdf_space(byte_at(b, i)))
            return void(s.trouble = "a subsection header at byte " + std::to_string(i) + " is not two numbers");
        i = skip_space(b, len, i);
        int64_t count = read_count(b, len, i);
        // Entry numbers are stored as int32, so a header such as "2147483600 100" is refused here,
        // before any entry is read.
        if (count < 0 || first + count > INT32_MAX)
            return void(s.trouble = "a subsection header at byte " + std::to_string(i) + " is not two numbers");
        i = skip_space(b, len, i);
        // This bounds the count by the bytes left, before anything is reserved or looped over.
        // With 100 bytes left, up to 6 entries pass; more means the header lies.
        if (count > (len - i) / 20 + 1) return void(s.trouble = "a subsection claims more entries than the file holds");
        for (int64_t k = 0; k < count; k++) {
            if (len - i < 20) return void(s.trouble = "it ends inside an entry");
            const char* e = b + i;
            int64_t off = 0, gen = 0;
            bool digits = true;
            // Columns 0 to 9 hold the offset and 11 to 15 the generation. Non-digits still feed
            // the sums, but the digits flag then rejects the entry.
            for (int d = 0; d < 10; d++) digits &= is_digit(static_cast<unsigned char>(e[d])), off = off * 10 + (e[d] - '0');
            for (int d = 11; d < 16; d++) digits &= is_digit(static_cast<unsigned char>(e[d])), gen = gen * 10 + (e[d] - '0');
            // The two-byte end may be a space or other white space followed by CR or LF, or CR LF.
            bool eol = (is_pdf_space(static_cast<unsigned char>(e[18])) && (e[19] == '\r' || e[19] == '\n')) ||
                       (e[18] == '\r' && e[19] == '\n');
            if (!digits || e[10] != ' ' || e[16] != ' ' || (e[17] != 'n' && e[17] != 'f') || !eol)
                return void(s.trouble = "the entry at byte " + std::to_string(i) + " is not a 20-byte entry");
            xref_entry x;
            // Entries are numbered on from the header's first number: with "5 3", the entry at k =
            // 2 is object 7.
            x.num = static_cast<int32_t>(first + k);
            x.kind = e[17] == 'n' ? xref_kind::at_offset : xref_kind::free;
            x.field = off;
            x.gen = static_cast<int32_t>(gen);
            s.entries.push_back(x);
            i += 20;
        }
    }
    // Skips the seven bytes of "trailer". Entries pushed before any failure above stay in
    // s.entries, but readable stays false.
    file_pos d = skip_space(b, len, i + 7);
    if (d + 1 >= len || b[d] != '<' || b[d + 1] != '<') return void(s.trouble = "its trailer has no dictionary");
    bracket_span span = dict_brackets(b, len, d);
    s.trailer.assign(b + d, static_cast<size_t>(span.end - d));
    s.end = span.end;
    read_trailer_values(s);
    // A section counts as readable only once its trailer dictionary has been read.
    s.readable = true;
}

// "[" integers "]" as the value of /key of a dictionary; false when the
// value is something else.
bool int_array(const std::string& dict, const char* key, std::vector<int64_t>& out) {
    const char* d = dict.data();
    file_pos n = static_cast<file_pos>(dict.size());
    file_pos i = key_value(d, n, key);
    if (i < 0 || i >= n || d[i] != '[') return false;
    // read_count refuses a sign, a decimal point or a reference, so any of those fails the whole
    // array. Values read before the failure stay in out.
    for (i = skip_space(d, n, i + 1); i < n && d[i] != ']'; i = skip_space(d, n, i)) {
        int64_t v = read_count(d, n, i);
        if (v < 0) return false;
        out.push_back(v);
    }
    // Running off the end without a ']' gives false.
    return i < n;
}

void read_stream(const char* b, file_pos len, size_t limit, xref_section& s) {
    object_at o;
    endobj_finder finder;
    if (!read_object_at(b, len, s.pos, nullptr, finder, o) || !o.is_stream())
        return void(s.trouble = "neither \"xref\" nor a cross-reference stream stands there");
    // The dictionary and its /Prev are taken before the /Type test, so a failed section still
    // shows them.
    s.stream = true;
    s.stream_num = o.num;
    s.trailer.assign(b + o.value_pos, static_cast<size_t>(o.value_end - o.value_pos));
    s.end = o.end;
    read_trailer_values(s);
    if (!has_type(s.trailer.data(), static_cast<file_pos>(s.trailer.size()), "XRef"))
        return void(s.trouble = "the object there is not a cross-reference stream");
    std::vector<int64_t> w, index;
    // Each width is at most 8 bytes so that a field fits in uint64. An all-zero /W would make the
    // row width zero and the row count below divide by it.
    if (!int_array(s.trailer, "W", w) || w.size() != 3 || w[0] > 8 || w[1] > 8 || w[2] > 8 || w[0] + w[1] + w[2] == 0)
        return void(s.trouble = "its /W is not three field widths");
    // A present but malformed /Index is an error rather than a fall back to /Size.
    if (find_name(s.trailer.data(), static_cast<file_pos>(s.trailer.size()), 0, static_cast<file_pos>(s.trailer.size()),
                  "Index") >= 0) {
        if (!int_array(s.trailer, "Index", index) || index.size() % 2) return void(s.trouble = "its /Index is not pairs of numbers");
    } else {
        if (s.size < 0) return void(s.trouble = "it has neither /Index nor /Size");
        index = {0, s.size};
    }
    decoded_data data = decode_data(s.trailer, b + o.data_pos, static_cast<size_t>(o.data_end - o.data_pos), limit);
    if (!data.ok) return void(s.trouble = "its data cannot be decoded");
    int64_t width = w[0] + w[1] + w[2];
    const auto* p = reinterpret_cast<const uint8_t*>(data.bytes.data());
    // A short trailing part of a row is ignored.
    size_t rows = data.bytes.size() / static_cast<size_t>(width), row = 0;
    // Reads a big-endian field and moves p past it.
    auto field = [&p](int64_t bytes) {
        uint64_t v = 0;
        for (int64_t k = 0; k < bytes; k++) v = (v << 8) | *p++;
        return v;
    };
    for (size_t k = 0; k + 1 < index.size(); k += 2) {
        for (int64_t j = 0; j < index[k + 1]; j++, row++) {
            // This test comes before any field is read, so p never passes the decoded bytes.
            if (row >= rows) return void(s.trouble = "its data holds fewer entries than /Index or /Size says");
            if (index[k] + j > INT32_MAX) return void(s.trouble = "it names object numbers past 32 bits");
            // With a zero first width, every row is type 1.
            uint64_t type = w[0] ? field(w[0]) : 1;
            uint64_t f2 = field(w[1]), f3 = field(w[2]);
            // Its fields have been read already, so p stays aligned on the next row.
            if (type > 2) continue;  // reserved types: a reader takes them as null
            xref_entry x;
            x.num = static_cast<int32_t>(index[k] + j);
            x.kind = type == 0 ? xref_kind::free : type == 1 ? xref_kind::at_offset : xref_kind::in_stream;
            x.field = f2 > INT64_MAX ? INT64_MAX : static_cast<file_pos>(f2);
            x.gen = f3 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(f3);
            s.entries.push_back(x);
        }
    }
    s.readable = true;
}

}  // namespace

xref_section read_xref_section(const char* buf, file_pos len, file_pos pos, size_t decode_limit) {
    xref_section s;
    s.pos = pos;
    if (pos < 0 || pos >= len) {
        s.trouble = "byte " + std::to_string(pos) + " is outside the file";
        return s;
    }
    // Anything other than the "xref" keyword at pos is tried as a cross-reference stream object.
    if (kw_at(buf, pos, len, "xref"))
        read_classic(buf, len, s);
    else
        read_stream(buf, len, decode_limit, s);
    return s;
}

startxref_at last_startxref(const char* buf, file_pos len) {
    startxref_at r;
    // Begins 9 bytes before the end, where the 9-letter keyword could last start. memrchr jumps
    // back to the nearest 's', and a miss moves the search to just before it.
    for (file_pos i = len - 9; i >= 0; i--) {
        const void* hit = memrchr(buf, 's', static_cast<size_t>(i) + 1);
        if (!hit) return r;
        i = static_cast<file_pos>(static_cast<const char*>(hit) - buf);
        if (kw_at(buf, i, len, "startxref")) {
            file_pos cur = i + 9;
            r.keyword = i;
            r.value = parse_pos_at(buf, len, &cur);
            return r;
        }
    }
    return r;
}

std::vector<xref_section> read_xref_chain(const char* buf, file_pos len, file_pos start, size_t decode_limit,
                                          size_t max_sections) {
    std::vector<xref_section> chain;
    std::unordered_set<file_pos> seen;
    // seen stops a /Prev loop. Example: A's /Prev is B and B's /Prev is A, so A is not read twice.
    for (file_pos at = start; at >= 0 && chain.size() < max_sections && seen.insert(at).second;) {
        chain.push_back(read_xref_section(buf, len, at, decode_limit));
        const xref_section& s = chain.back();
        // The unreadable section stays in the chain, with its trouble, but its /Prev is not
        // followed.
        if (!s.readable) break;
        // /XRefStm is followed only from a classic section. The hybrid stream is kept even when
        // unreadable, and the chain goes on through the classic /Prev.
        file_pos next = s.prev, stm = s.stream ? -1 : s.xref_stm;
        if (stm >= 0 && seen.insert(stm).second) {
            xref_section hybrid = read_xref_section(buf, len, stm, decode_limit);
            hybrid.prev = -1;  // the classic section's /Prev goes on
            chain.push_back(std::move(hybrid));
        }
        at = next;
    }
    return chain;
}

std::unordered_map<int32_t, xref_entry> live_entries(const std::vector<xref_section>& chain) {
    std::unordered_map<int32_t, xref_entry> live;
    // emplace keeps the first entry for a number, and the chain runs newest first, so a newer
    // section wins.
    for (size_t k = 0; k < chain.size(); k++) {
        const xref_section& s = chain[k];
        // A hybrid pair is a classic section followed by the stream read from its /XRefStm.
        bool hybrid = !s.stream && k + 1 < chain.size() && chain[k + 1].stream && chain[k + 1].pos == s.xref_stm;
        for (const xref_entry& e : s.entries)
            if (e.kind != xref_kind::free || !hybrid) live.emplace(e.num, e);
        if (hybrid) {
            // Object 12, free in the classic table but in a stream according to /XRefStm, takes
            // the stream's entry. The classic free entries fill only numbers neither named.
            for (const xref_entry& e : chain[k + 1].entries) live.emplace(e.num, e);
            for (const xref_entry& e : s.entries)
                if (e.kind == xref_kind::free) live.emplace(e.num, e);
            // The stream was merged with its classic section and is skipped.
            k++;
        }
    }
    return live;
}

}  // namespace morvel
