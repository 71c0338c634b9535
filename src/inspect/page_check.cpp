/*
 * The pages against the linearization dictionary, the first part and the
 * hint tables: /N and /O against the page tree, page 1's objects inside the
 * first part and the first-page section, each later page's section holding
 * that page, and everything a page needs inside the ranges PDFium
 * downloads for it (the first part, the main section to the end of the
 * file, the page's section and the shared object groups it names).
 */
#include <algorithm>
#include <string>

#include "inspect/inspection.h"
#include "inspect/page_needs.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"

namespace morvel {

namespace {

// Appended to every error message.
const char RELINEARIZE[] = "; re-linearize (morvel optimize)";

// More (page, object) pairs than this are not walked: a document whose
// pages all reach the same thousands of objects is checked page by page
// up to here.
constexpr size_t WALK_BUDGET = size_t{20} << 20;

// A half-open range [from, to) of file offsets.
struct range {
    int64_t from, to;
};

// Ranges merged into disjoint ones, to ask whether [from, to) lies inside one.
struct range_set {
    // Unsorted and possibly overlapping until close(), which covers relies on.
    std::vector<range> parts;

    void add(int64_t from, int64_t to) {
        // Empty and inverted ranges add nothing.
        if (to > from) parts.push_back({from, to});
    }
    void close() {
        std::sort(parts.begin(), parts.end(), [](range a, range b) { return a.from < b.from; });
        std::vector<range> merged;
        for (range r : parts) {
            // Ranges that touch are merged too: [0, 100) and [100, 200) become [0, 200), so an
            // object across the join is covered.
            if (!merged.empty() && r.from <= merged.back().to)
                merged.back().to = std::max(merged.back().to, r.to);
            else
                merged.push_back(r);
        }
        parts = std::move(merged);
    }
    bool covers(int64_t from, int64_t to) const {
        // upper_bound finds the first part starting after from; only the part before it can hold
        // from, and it covers when it reaches to: with [0, 200) and [500, 900), (150, 250) is not
        // covered.
        auto it = std::upper_bound(parts.begin(), parts.end(), from, [](int64_t x, range r) { return x < r.from; });
        return it != parts.begin() && (it - 1)->to >= to;
    }
};

// Messages count pages from 1, indices from 0.
std::string page_word(size_t index) { return "page " + std::to_string(index + 1); }

// A file offset from a location in the hint tables, which are written as
// if the hint stream were absent.
int64_t to_file(const inspection& in, int64_t hint_loc) {
    // H holds the hint stream's offset and length: with H = [1000, 300], location 1500 is byte
    // 1800 and 900 stays 900.
    return hint_loc >= in.lin.H[0] ? hint_loc + in.lin.H[1] : hint_loc;
}

int32_t index_of(const inspection& in, int32_t num) {
    // A linear scan, used only to word the /O message.
    for (size_t k = 0; k < in.pages.size(); k++)
        if (in.pages[k].num == num) return static_cast<int32_t>(k);
    return -1;
}

void check_count_and_first(inspection& in) {
    const lin_dict& d = in.lin;
    int64_t count = static_cast<int64_t>(in.pages.size());
    if (d.N != count) {
        // /N 12 against 10 pages reads "2 phantom empty pages"; an /N below the count says how
        // many pages are shown.
        std::string effect = d.N > count ? "PDFium shows " + std::to_string(d.N - count) + " phantom empty page" +
                                               (d.N - count == 1 ? "" : "s")
                                         : "PDFium shows only the first " + std::to_string(d.N) + " pages";
        in.error("page-count", "/N is " + std::to_string(d.N) + " but the page tree has " + std::to_string(count) +
                                   " pages: " + effect + RELINEARIZE);
    }
    // A /P past the page tree leaves /O unchecked here.
    if (d.P >= count) return;
    const tree_page& first = in.pages[static_cast<size_t>(d.P)];
    if (d.O == first.num) return;
    // Tells /O naming another page apart from /O naming no page at all.
    int32_t at = index_of(in, static_cast<int32_t>(d.O));
    std::string should = "(";
    should.append(page_word(static_cast<size_t>(d.P))).append(" is object ").append(std::to_string(first.num)).append(")");
    if (at >= 0)
        in.error("first-page", "/O is object " + std::to_string(d.O) + ", which is " + page_word(static_cast<size_t>(at)) +
                                   " in the page tree " + should + ": pdf.js would show " +
                                   page_word(static_cast<size_t>(at)) + " first and PDFium's progressive open fails" +
                                   RELINEARIZE);
    else
        in.error("first-page", "/O is object " + std::to_string(d.O) + ", which is no page of the page tree " + should +
                                   ": pdf.js and PDFium cannot show the first page progressively" + RELINEARIZE);
}

// Page 1's objects: all in the first-page section, all ending before /E.
void check_first_page(inspection& in, const std::vector<int32_t>& needs) {
    std::vector<int32_t> unlisted, late;
    int64_t late_end = 0;
    std::unordered_map<int32_t, bool> listed;
    // A section entry counts as listing its number unless it is free.
    for (const xref_entry& e : in.first_section.entries)
        if (e.kind != xref_kind::free) listed[e.num] = true;
    for (int32_t num : needs) {
        const found_object& o = in.objects->get(num);
        if (!listed.count(num)) unlisted.push_back(num);
        // late_end keeps the end of the first late object, the one the message names.
        if (o.end > in.lin.E) {
            if (late.empty()) late_end = o.end;
            late.push_back(num);
        }
    }
    std::string page = page_word(static_cast<size_t>(in.lin.P));
    if (!unlisted.empty())
        in.error("first-page-xref", page + " needs " + std::to_string(unlisted.size()) + " object" +
                                        (unlisted.size() == 1 ? "" : "s") +
                                        " that the first-page cross-reference section does not list (object " +
                                        std::to_string(unlisted[0]) +
                                        " first): PDFium draws page 1 before it reads the main section and leaves "
                                        "them out" + RELINEARIZE);
    if (!late.empty())
        in.error("first-page-end", page + " needs " + std::to_string(late.size()) + " object" +
                                       (late.size() == 1 ? "" : "s") + " that end after /E (" + std::to_string(in.lin.E) +
                                       "; object " + std::to_string(late[0]) + " ends at byte " +
                                       std::to_string(late_end) +
                                       "): a viewer cannot draw page 1 from the first part and waits for more" +
                                       RELINEARIZE);
}

// Where PDFium puts each page's section and each shared object group.
struct hinted {
    std::vector<int64_t> page_start;  // by page index
    std::vector<int64_t> group_start;
};

hinted place_hinted(const inspection& in) {
    hinted h;
    const hint_tables& t = in.hints;
    size_t pages = t.lengths.size();
    // Only the first page's section is placed from the table's own position; the others are laid
    // out one after another from /E, in page order.
    size_t first = static_cast<size_t>(in.lin.P);
    int64_t first_pos = to_file(in, t.page.first_page_pos);
    int64_t at = in.lin.E;
    h.page_start.assign(pages, 0);
    for (size_t k = 0; k < pages; k++) {
        if (k == first) {
            h.page_start[k] = first_pos;
            continue;
        }
        // With /E 5000 and lengths 800 and 600 for the next two pages, those pages start at 5000
        // and 5800.
        h.page_start[k] = at;
        at += t.lengths[k];
    }
    // Groups are laid out from the first page's position; from index first_page_entries on, they
    // restart at the table's position for shared objects.
    int64_t g = first_pos;
    for (size_t j = 0; j < t.group_lengths.size(); j++) {
        if (j == t.shared.first_page_entries) g = to_file(in, t.shared.first_pos);
        h.group_start.push_back(g);
        g += t.group_lengths[j];
    }
    return h;
}

// Objects whose offsets fall in [from, to).
size_t objects_in(const inspection& in, int64_t from, int64_t to) {
    // offsets_sorted must be sorted ascending; the count is of offsets in the half-open range.
    auto lo = std::lower_bound(in.offsets_sorted.begin(), in.offsets_sorted.end(), from);
    auto hi = std::lower_bound(in.offsets_sorted.begin(), in.offsets_sorted.end(), to);
    return static_cast<size_t>(hi - lo);
}

bool starts_object(const inspection& in, int64_t at) {
    // True only when an object starts at exactly that offset.
    return std::binary_search(in.offsets_sorted.begin(), in.offsets_sorted.end(), at);
}

struct page_findings {
    std::vector<std::string> order, needs;
    // Each counter counts pages with one kind of finding; each example string describes only the
    // first of them.
    size_t needs_pages = 0, order_pages = 0, count_pages = 0, start_pages = 0, number_pages = 0;
    std::string count_example, start_example, number_example;
};

// PDFium finds a later page's dictionary through the hint tables: the pages
// after the first are numbered from 1 on, each taking as many numbers as
// the table's object count says, and the first number of each is taken
// for its page object.
void check_page_numbers(inspection& in, page_findings& f) {
    // With /P 0 and object counts 3 and 4 at indices 1 and 2, the pages at indices 1, 2 and 3 must
    // be objects 1, 4 and 8.
    uint64_t next = 1;
    for (size_t k = 0; k < in.pages.size(); k++) {
        if (k == static_cast<size_t>(in.lin.P)) continue;
        // The post-increment fills the example only on the first mismatch.
        if (next != static_cast<uint64_t>(in.pages[k].num) && f.number_pages++ == 0)
            f.number_example = "it takes object " + std::to_string(next) + " for " + page_word(k) + ", which is object " +
                               std::to_string(in.pages[k].num);
        next += in.hints.objects[k];
    }
}

void check_later_page(inspection& in, const hinted& h, size_t k, const std::vector<int32_t>& needs,
                      page_findings& f) {
    const hint_tables& t = in.hints;
    int64_t start = h.page_start[k], end = start + t.lengths[k];
    const found_object& page = in.objects->get(in.pages[k].num);
    // The page object lies outside its own section [start, end); a page whose object was not found
    // has pos -1 and lands here too.
    if (page.pos < start || page.pos >= end) {
        size_t holder = k;
        // Only the first misplaced page is named: looking up the holder of
        // every one would cost pages times pages.
        for (size_t j = 0; f.order.empty() && j < h.page_start.size(); j++)
            if (j != static_cast<size_t>(in.lin.P) && page.pos >= h.page_start[j] && page.pos < h.page_start[j] + t.lengths[j])
                holder = j;
        // Every misplaced page is counted, but only the first is described.
        f.order_pages++;
        if (f.order.empty())
            f.order.push_back(page_word(k) + " of the page tree (object " + std::to_string(in.pages[k].num) + ") stands " +
                              (holder != k ? "in the section that the hint tables give " + page_word(holder)
                                           : "outside the section that the hint tables give it"));
    } else if (page.pos != start) {
        // Inside the section but not at its start: this only gives a warning.
        if (f.start_pages++ == 0)
            f.start_example = page_word(k) + "'s section starts at byte " + std::to_string(start) +
                              " but its page object at byte " + std::to_string(page.pos);
    }
    size_t count = objects_in(in, start, end);
    // Counts are compared only when no numbering mismatch was found, since check_page_numbers has
    // already gone over every page.
    if (count != t.objects[k] && f.number_pages == 0 && f.count_pages++ == 0)
        f.count_example = page_word(k) + ": " + std::to_string(t.objects[k]) + " in the table, " + std::to_string(count) +
                          " in its section";
    // The ranges fetched for page k: the first part up to /E, the main section from the first
    // section's prev to the end of the file, the page's own section and its shared groups.
    range_set allowed;
    allowed.add(0, in.lin.E);
    allowed.add(in.first_section.prev, in.len);
    allowed.add(start, end);
    // id_start[k] to id_start[k + 1] index page k's entries in ids; group numbers past the table
    // are ignored.
    for (uint32_t i = t.id_start[k]; i < t.id_start[k + 1]; i++) {
        uint32_t id = t.ids[i];
        if (id < h.group_start.size()) allowed.add(h.group_start[id], h.group_start[id] + t.group_lengths[id]);
    }
    allowed.close();
    std::vector<int32_t> outside;
    for (int32_t num : needs) {
        const found_object& o = in.objects->get(num);
        // For an object in an object stream, pos and end are the container's, so the whole
        // container must lie in the ranges.
        if (!allowed.covers(o.pos, o.end)) outside.push_back(num);
    }
    if (outside.empty()) return;
    // Only the first page with objects outside its ranges is described.
    if (f.needs_pages++ == 0) {
        const found_object& o = in.objects->get(outside[0]);
        f.needs.push_back(page_word(k) + " needs " + std::to_string(outside.size()) + " object" +
                          (outside.size() == 1 ? "" : "s") + " outside the ranges its hint entries give (object " +
                          std::to_string(outside[0]) + " at byte " + std::to_string(o.pos) + " first)");
    }
}

void check_tables_against_file(inspection& in, page_needs& walk) {
    const hint_tables& t = in.hints;
    hinted h = place_hinted(in);
    size_t first = static_cast<size_t>(in.lin.P);
    const found_object& first_page = in.objects->get(in.pages[first].num);
    if (h.page_start[first] != first_page.pos)
        in.warning("hint-first-page", "the page offset table puts the first page's page object at byte " +
                                          std::to_string(h.page_start[first]) + ", but it stands at byte " +
                                          std::to_string(first_page.pos));
    // The first page's section should end exactly at /E.
    if (h.page_start[first] + t.lengths[first] != in.lin.E)
        in.warning("hint-first-length", "the page offset table gives the first page " + std::to_string(t.lengths[first]) +
                                            " bytes, which end at byte " +
                                            std::to_string(h.page_start[first] + t.lengths[first]) + ", not at /E (" +
                                            std::to_string(in.lin.E) + ")");
    if (t.id_start[first + 1] > t.id_start[first])
        in.warning("hint-first-page-shared", "the page offset table lists shared objects for the first page, which "
                                             "Annex F leaves without any; PDFium and pdf.js ignore them");
    size_t grouped = 0;
    for (uint32_t n : t.group_objects) grouped += n > 1;
    if (grouped)
        in.warning("hint-groups", std::to_string(grouped) + " shared object group" + (grouped == 1 ? " holds" : "s hold") +
                                      " more than one object; PDFium reads such groups, some checkers take a group "
                                      "for its first object");
    size_t misplaced = 0;
    // Counts groups whose computed start is not the offset of any object.
    for (size_t j = 0; j < h.group_start.size(); j++) misplaced += !starts_object(in, h.group_start[j]);
    if (misplaced)
        in.warning("hint-group-start", std::to_string(misplaced) + " shared object group" + (misplaced == 1 ? "" : "s") +
                                           " of the hint tables start where no object starts");
    page_findings f;
    // Numbering is checked over all pages first, so check_later_page can leave object counts aside
    // once numbering fails.
    check_page_numbers(in, f);
    for (size_t k = 0; k < in.pages.size(); k++) {
        if (k == first) continue;
        std::vector<int32_t> needs = walk.of(in.pages[k], static_cast<int32_t>(k));
        // Once the walk budget is spent, the remaining pages go unchecked, including the page
        // whose walk ran out.
        if (walk.exhausted()) break;
        check_later_page(in, h, k, needs, f);
    }
    // One message per kind of finding, however many pages share it.
    if (f.order_pages)
        in.error("page-order", f.order[0] + (f.order_pages > 1 ? " (and " + std::to_string(f.order_pages - 1) + " more)" : "") +
                                   ": PDFium downloads the wrong section for the pages concerned and reads the "
                                   "rest while drawing them" + RELINEARIZE);
    if (f.needs_pages)
        in.error("page-needs", f.needs[0] + (f.needs_pages > 1 ? "; so do " + std::to_string(f.needs_pages - 1) + " more pages" : "") +
                                   ": PDFium says the page is ready and then reads the missing data while drawing "
                                   "it (a viewer that trusts the hints shows it incomplete)" + RELINEARIZE);
    // Wrong numbering is an error and hides the object-count warning.
    if (f.number_pages)
        in.error("hint-page-number", "PDFium numbers the pages after the first from the page offset table's object "
                                     "counts, and " + f.number_example +
                                         (f.number_pages > 1 ? " (" + std::to_string(f.number_pages) + " pages in all)" : "") +
                                         ": it shows the wrong object for those pages, or none" + RELINEARIZE);
    else if (f.count_pages)
        in.warning("hint-objects", "the page offset table's object counts differ from the file for " +
                                       std::to_string(f.count_pages) + " page" + (f.count_pages == 1 ? "" : "s") + " (" +
                                       f.count_example + "); PDFium finds every page all the same");
    if (f.start_pages)
        in.warning("hint-page-start", std::to_string(f.start_pages) + " page section" + (f.start_pages == 1 ? "" : "s") +
                                          " do not start with the page object (" + f.start_example + ")");
}

// Without usable hint tables, the pages' objects still stand in page order.
void check_order_by_position(inspection& in) {
    // The position and index of the last later page seen; the first page is skipped, since its
    // section stands elsewhere.
    int64_t last = -1;
    size_t last_index = 0;
    for (size_t k = 0; k < in.pages.size(); k++) {
        if (k == static_cast<size_t>(in.lin.P)) continue;
        const found_object& o = in.objects->get(in.pages[k].num);
        // Objects in object streams carry their container's position, which says nothing of page
        // order.
        if (!o.found || o.container) continue;
        // Only the first out-of-order page is reported.
        if (o.pos < last)
            return in.error("page-order", page_word(k) + " of the page tree (object " + std::to_string(in.pages[k].num) +
                                              ") stands before " + page_word(last_index) +
                                              " in the file: viewers fetch pages in the order of the file's "
                                              "sections and wait for the wrong one" + RELINEARIZE);
        last = o.pos;
        last_index = k;
    }
}

// What pdf.js reads from the catalog before it shows page 1: the form
// dictionary, and the structure tree when the page has annotations. In
// the first part they cost no further round trip.
void check_document_level(inspection& in, const std::vector<int32_t>& page1_needs) {
    const found_object& cat = in.objects->get(in.catalog);
    if (!cat.found) return;
    const char* t = cat.text.data();
    file_pos n = static_cast<file_pos>(cat.text.size());
    bool annotated = false;
    // The first of the needs is read as the page object; an empty list counts as no annotations.
    if (!page1_needs.empty()) {
        const found_object& page = in.objects->get(page1_needs[0]);
        int32_t pn = static_cast<int32_t>(page.text.size());
        annotated = find_name(page.text.data(), pn, 0, pn, "Annots") >= 0;
    }
    for (const char* key : {"AcroForm", "StructTreeRoot"}) {
        int32_t num = 0;
        // key[0] == 'S' picks /StructTreeRoot, needed only when the page has /Annots; a key
        // without a reference is skipped.
        if (key_reference(t, n, key, &num) < 0 || (key[0] == 'S' && !annotated)) continue;
        const found_object& o = in.objects->get(num);
        if (o.found && o.end > in.lin.E)
            in.warning("document-level", std::string("the catalog's /") + key + " (object " + std::to_string(num) +
                                             ") stands after /E: pdf.js reads it before it shows page 1 and waits "
                                             "for it");
    }
}

}  // namespace

void inspect_pages(inspection& in) {
    // Without a usable linearization dictionary there is nothing to check the pages against.
    if (!in.lin.usable) return;
    if (!in.tree_trouble.empty() || in.pages.empty())
        return in.error("page-tree", "the page tree cannot be walked (" +
                                         (in.tree_trouble.empty() ? std::string("it holds no page") : in.tree_trouble) +
                                         "): viewers cannot show the document" + RELINEARIZE);
    check_count_and_first(in);
    // One walk and one budget serve the first page and all later ones.
    page_needs walk(*in.objects, WALK_BUDGET);
    size_t first = static_cast<size_t>(in.lin.P);
    // A /P past the page tree or an unreadable first-page section skips every first-page check.
    if (first < in.pages.size() && in.first_section.readable) {
        std::vector<int32_t> needs = walk.of(in.pages[first], static_cast<int32_t>(first));
        check_first_page(in, needs);
        check_document_level(in, needs);
        deep_facts& facts = in.report.facts;
        facts.page1_object_bytes = 0;
        size_t packed = 0;
        for (int32_t num : needs) {
            const found_object& o = in.objects->get(num);
            // ++packed is nonzero, so each packed object is counted and skipped: its pos and end
            // are its container's and would give wrong sizes.
            if (o.container && ++packed) continue;
            facts.page1_object_bytes += o.end - o.pos;
            facts.page1_heaviest.push_back({num, o.end - o.pos});
        }
        // Heaviest first, ties broken by lower number, and only the top 5 kept.
        std::sort(facts.page1_heaviest.begin(), facts.page1_heaviest.end(),
                  [](const object_size& a, const object_size& b) { return a.bytes > b.bytes || (a.bytes == b.bytes && a.num < b.num); });
        if (facts.page1_heaviest.size() > 5) facts.page1_heaviest.resize(5);
        if (packed)
            in.warning("first-page-packed", std::to_string(packed) + " object" + (packed == 1 ? "" : "s") + " that " +
                                                page_word(first) + " needs " + (packed == 1 ? "is" : "are") +
                                                " inside object streams: a progressive viewer has been seen to draw "
                                                "the page with wrong fonts or without images then");
    }
    // The hint tables are used only when /L is the file's length, they were read, they give a
    // length per page and /N matches the page tree; otherwise only the order of page objects is
    // checked.
    bool tables = in.lin.L == in.len && in.hints_read && in.hints.lengths.size() == in.pages.size() && in.lin.N == static_cast<int64_t>(in.pages.size());
    if (tables)
        check_tables_against_file(in, walk);
    else
        check_order_by_position(in);
    // Reported once, after whatever pages were checked.
    if (walk.exhausted())
        in.warning("walk-budget", "the pages reach so many objects in all that not every page was checked");
}

}  // namespace morvel
