/*
 * What two viewers download over range requests, modelled from the file's
 * layout in 64 KiB chunks (a viewer fetches whole chunks):
 *
 * - PDFium's progressive loader (FPDFAvail) on a linearized file reads the
 *   first part up to /E and 512 bytes more, the hint stream, and whatever
 *   page 1 needs beyond that; for another page, the main cross-reference
 *   section to the end of the file, the page's section and its shared
 *   groups as the hint tables give them (it finds the page's dictionary
 *   through them too, not through the page tree), or the whole file when
 *   it dropped the tables.
 * - pdf.js reads the first chunk, every cross-reference section of the
 *   chain it starts from (the first-page section and the main one of a
 *   linearized file; from the last startxref otherwise), the catalog, the
 *   first page (through /O when linearized), the page tree down to the
 *   last page (it checks the page count that way), and what page 1 needs
 *   to be drawn.
 */
#include <algorithm>

#include "inspect/inspection.h"
#include "inspect/page_needs.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"
#include "pdf/refs.h"

namespace morvel {

namespace {

constexpr int64_t CHUNK = 65536;
// PDFium's parser reads this much past a range it checks.
constexpr int64_t PDFIUM_SLACK = 512;

struct chunks {
    int64_t size;
    std::vector<char> have;

    explicit chunks(int64_t file_size)
        : size(file_size), have(static_cast<size_t>((file_size + CHUNK - 1) / CHUNK), 0) {}
    void add(int64_t from, int64_t to) {
        from = std::max<int64_t>(from, 0);
        to = std::min(to, size);
        for (int64_t c = from / CHUNK; c * CHUNK < to; c++) have[static_cast<size_t>(c)] = 1;
    }
    void add_object(const found_object& o) {
        if (o.found) add(o.pos, o.end);
    }
    int64_t bytes() const {
        int64_t total = 0;
        for (size_t c = 0; c < have.size(); c++)
            if (have[c]) total += std::min<int64_t>(CHUNK, size - static_cast<int64_t>(c) * CHUNK);
        return total;
    }
};

// The walk pdf.js makes to the page at index: from the root, every kid it
// meets is fetched, a node's subtree skipped whole when its /Count says the
// page lies beyond it. Adds what it fetches; returns the objects fetched.
int32_t walk_to_page(inspection& in, int64_t index, chunks& got, int64_t* bytes) {
    object_source& src = *in.objects;
    if (in.tree_nodes.empty()) return 0;
    int32_t fetched = 0;
    std::vector<int32_t> stack{in.tree_nodes[0]};
    int64_t at = 0;
    size_t steps = 0;
    while (!stack.empty() && steps++ < in.pages.size() + in.tree_nodes.size() + 16) {
        int32_t num = stack.back();
        stack.pop_back();
        const found_object& o = src.get(num);
        if (!o.found) continue;
        got.add_object(o);
        fetched++;
        if (bytes) *bytes += o.end - o.pos;
        file_pos n = static_cast<file_pos>(o.text.size());
        bool node = o.type == TYPE_PAGES || (o.type != TYPE_PAGE && find_name(o.text.data(), n, 0, n, "Kids") >= 0);
        if (!node) {
            if (at++ == index) return fetched;
            continue;
        }
        int32_t count = dict_int(o.text.data(), n, "Count");
        if (num != in.tree_nodes[0] && count >= 0 && at + count <= index) {
            at += count;
            continue;
        }
        std::vector<int32_t> kids;
        file_pos v = key_value(o.text.data(), n, "Kids");
        if (v >= 0 && v < n && o.text[static_cast<size_t>(v)] == '[') {
            file_pos end = balanced_end(o.text.data(), n, v);
            collect_references(o.text.data() + v, end - v, kids, static_cast<size_t>(end - v));
        }
        for (size_t k = kids.size(); k-- > 0;) stack.push_back(kids[k]);
    }
    return fetched;
}

void add_needs(inspection& in, const std::vector<int32_t>& needs, chunks& got) {
    for (int32_t num : needs) got.add_object(in.objects->get(num));
}

void add_sections(inspection& in, chunks& got, bool linear) {
    if (linear) {
        got.add(in.first_section.pos, in.first_section.end);
        if (in.main_section.readable) got.add(in.main_section.pos, in.main_section.end);
        return;
    }
    got.add(in.len - 1024, in.len);
    for (const xref_section& s : in.chain) got.add(s.pos, s.end);
}

}  // namespace

void model_viewers(inspection& in) {
    deep_facts& facts = in.report.facts;
    const lin_dict& d = in.lin;
    facts.file_size = in.len;
    bool linearized = d.found && d.usable && d.L == in.len && in.first_section.readable;
    facts.pdfjs_linearized = linearized;
    facts.pdfium_linearized = linearized;
    facts.pdfium_hints = linearized && in.pdfium_uses_hints;
    if (linearized) facts.first_part_end = d.E;
    if (in.pages.empty()) return;
    size_t first = linearized ? static_cast<size_t>(d.P) : 0;
    if (first >= in.pages.size()) first = 0;
    page_needs walk(*in.objects, size_t{4} << 20);
    std::vector<int32_t> needs = walk.of(in.pages[first], static_cast<int32_t>(first));

    chunks pdfium(in.len);
    if (linearized) {
        pdfium.add(0, d.E + PDFIUM_SLACK);
        pdfium.add(d.H[0], d.H[0] + d.H[1]);
    } else {
        pdfium.add(0, 1024);
        add_sections(in, pdfium, false);
        pdfium.add_object(in.objects->get(in.catalog));
        for (int32_t node : in.tree_nodes) pdfium.add_object(in.objects->get(node));
    }
    add_needs(in, needs, pdfium);
    facts.pdfium_page1_bytes = pdfium.bytes();

    chunks pdfjs(in.len);
    pdfjs.add(0, 1024);
    add_sections(in, pdfjs, linearized);
    pdfjs.add_object(in.objects->get(in.catalog));
    if (linearized)
        pdfjs.add_object(in.objects->get(static_cast<int32_t>(d.O)));
    else
        walk_to_page(in, 0, pdfjs, nullptr);
    int64_t last = static_cast<int64_t>(in.pages.size()) - 1;
    int64_t tree_bytes = 0;
    facts.tree_objects_to_last_page = walk_to_page(in, last, pdfjs, &tree_bytes);
    facts.tree_bytes_to_last_page = tree_bytes;
    add_needs(in, needs, pdfjs);
    facts.pdfjs_page1_bytes = pdfjs.bytes();

    if (!facts.pdfium_hints || !in.hints_read || static_cast<size_t>(last) >= in.hints.lengths.size()) {
        facts.pdfium_last_page_bytes = in.len;
        return;
    }
    chunks later(in.len);
    later.add(0, d.E + PDFIUM_SLACK);
    later.add(d.H[0], d.H[0] + d.H[1]);
    later.add(in.first_section.prev, in.len);
    const hint_tables& t = in.hints;
    int64_t start = d.E;
    for (size_t k = 0; k < static_cast<size_t>(last); k++)
        if (k != first) start += t.lengths[k];
    if (static_cast<size_t>(last) == first) start = d.E;
    later.add(start, start + t.lengths[static_cast<size_t>(last)] + PDFIUM_SLACK);
    auto to_file = [&](int64_t v) { return v >= d.H[0] ? v + d.H[1] : v; };
    int64_t g = to_file(t.page.first_page_pos);
    std::vector<int64_t> group_start;
    for (size_t j = 0; j < t.group_lengths.size(); j++) {
        if (j == t.shared.first_page_entries) g = to_file(t.shared.first_pos);
        group_start.push_back(g);
        g += t.group_lengths[j];
    }
    for (uint32_t i = t.id_start[static_cast<size_t>(last)]; i < t.id_start[static_cast<size_t>(last) + 1]; i++)
        if (t.ids[i] < group_start.size())
            later.add(group_start[t.ids[i]], group_start[t.ids[i]] + t.group_lengths[t.ids[i]]);
    facts.pdfium_last_page_bytes = later.bytes();
}

}  // namespace morvel
