/*
 * Catalog, root and page list.
 *
 * The tree is flattened depth first with an explicit stack, so a deep or
 * cyclic tree costs neither stack nor repeated work: each Pages node is
 * expanded once. A page is listed at every place a reader shows it: a page
 * listed again becomes a copy (its entries, with /Parent naming the node of
 * that place, so that it inherits what that place gives), and a page
 * dictionary written in place in /Kids becomes a record of its own.
 */
#include "analyze/page_tree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "analyze/walk_stack.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"

namespace morvel {

namespace {

int32_t first_typed(const obj_list& objects, obj_type type) {
    for (size_t i = 0; i < objects.items.size(); i++)
        if (objects.items[i].type == type) return static_cast<int32_t>(i);
    return -1;
}

bool has_name(const pdf_obj& rec, const char* name) {
    return find_name(rec.body.data(), rec.body_len(), 0, rec.body_len(), name) >= 0;
}

// The catalog named by /Root wins over the typed one when it is usable
// (a dictionary without a stream) and either nothing else is typed /Catalog
// or it has a /Pages entry. The typed one it displaces is demoted.
void choose_catalog(const document& doc, page_tree& tree) {
    const obj_list& objects = doc.objects;
    int32_t typed = first_typed(objects, TYPE_CATALOG);
    tree.catalog = typed;
    int32_t pos = objects.position(doc.trailer.root);
    if (pos < 0) return;
    const pdf_obj& o = objects.items[static_cast<size_t>(pos)];
    if (!o.has_body() || o.has_stream) return;
    if (typed >= 0 && !has_name(o, "Pages")) return;
    tree.catalog = pos;
    if (typed >= 0 && typed != pos) tree.demoted = typed;
}

int32_t choose_root(const obj_list& objects, int32_t catalog) {
    if (catalog >= 0) {
        const pdf_obj& c = objects.items[static_cast<size_t>(catalog)];
        file_pos cursor = after_key(c.body.data(), c.body_len(), "Pages");
        if (cursor >= 0) {
            int32_t pos = objects.position(parse_int_at(c.body.data(), c.body_len(), &cursor));
            if (pos >= 0) return pos;
        }
    }
    return first_typed(objects, TYPE_PAGES);
}

// One entry of a /Kids array where the walk met it: a reference's number,
// or a page dictionary written in place; node is the number of the Pages
// node that lists it (0 for the root itself).
struct kid_place {
    int32_t num = 0;
    std::string_view direct;
    int32_t node = 0;
};

// Reads the kids of a /Kids array whose "[" ends just before i. An entry is
// an object number, an optional generation and an optional R, or a
// dictionary written in place; anything else is stepped over. At most cap
// entries are taken.
void parse_kids(const char* t, file_pos len, file_pos i, size_t cap, int32_t node, std::vector<kid_place>& kids) {
    size_t taken = 0;
    while (i < len && taken < cap) {
        unsigned char c = byte_at(t, i);
        if (is_pdf_space(c)) {
            i++;
            continue;
        }
        if (c == ']') return;
        if (c == '<' && i + 1 < len && t[i + 1] == '<') {
            bracket_span span = dict_brackets(t, len, i);
            if (!span.closed) return;
            kids.push_back({0, std::string_view(t + i, static_cast<size_t>(span.end - i)), node});
            taken++;
            i = span.end;
            continue;
        }
        if (!is_digit(c)) {
            i++;
            continue;
        }
        file_pos before = i;
        int32_t a = parse_int_at(t, len, &i);
        if (i == before) {  // digits too many for a number: no kid
            while (i < len && is_digit(byte_at(t, i))) i++;
            continue;
        }
        parse_int_at(t, len, &i);  // generation, not needed
        i = skip_space(t, len, i);
        if (i < len && t[i] == 'R') i++;
        if (a > 0) {
            kids.push_back({a, {}, node});
            taken++;
        }
    }
}

size_t kid_cap(file_pos text_len) { return static_cast<size_t>(text_len / 4) + 1; }

// Parses the array of a /Kids value given by reference: the referenced
// object's text must be the array itself.
void parse_indirect_kids(const obj_list& objects, const pdf_obj& node, file_pos i, std::vector<kid_place>& kids) {
    const pdf_obj* arr = objects.find(parse_int_at(node.body.data(), node.body_len(), &i));
    if (!arr || !arr->has_body()) return;
    const char* t = arr->body.data();
    file_pos len = arr->body_len();
    file_pos j = skip_space(t, len, 0);
    if (j < len && t[j] == '[') parse_kids(t, len, j + 1, kid_cap(len), node.num, kids);
}

std::vector<kid_place> kids_of(const obj_list& objects, const pdf_obj& node) {
    std::vector<kid_place> kids;
    const char* t = node.body.data();
    file_pos len = node.body_len();
    file_pos i = key_value(t, len, "Kids");
    if (i < 0 || i >= len) return kids;
    if (t[i] == '[')
        parse_kids(t, len, i + 1, kid_cap(len), node.num, kids);
    else if (is_digit(byte_at(t, i)))
        parse_indirect_kids(objects, node, i, kids);
    return kids;
}

// The page dictionary dict, standing at the place under node: its entries
// but /Parent, then /Parent naming node.
std::string page_at_place(std::string_view dict, int32_t node) {
    std::string text = "<<";
    for (const dict_entry& e : dict_entries(dict)) {
        if (e.key == "Parent") continue;
        text += " /" + e.key + " ";
        text.append(dict.substr(static_cast<size_t>(e.value_start), static_cast<size_t>(e.value_end - e.value_start)));
    }
    if (node > 0) text += " /Parent " + std::to_string(node) + " 0 R";
    return text + " >>";
}

struct tree_walk {
    const obj_list& objects;
    const page_tree& tree;
    std::vector<int32_t>& pages;
    std::vector<char> expanded;  // by table position: Pages nodes already read
    std::vector<char> listed;    // by table position: pages already in the list
    std::vector<kid_place> places;  // every kid met, in the order met
    walk_stack kids;              // indices into places
    // Pages a reader shows that are no record of the table yet: a page
    // written in place in /Kids, a page listed a second time. Each becomes
    // a record with a new number.
    std::vector<std::string> made_texts;
    std::vector<int32_t> made_nums;
    int32_t next_num = 1;
    int32_t in_place = 0, repeated = 0, recovered = 0;
    int32_t nodes_again = 0;  // Pages nodes met again (a loop, or a node listed twice)

    tree_walk(const obj_list& o, page_tree& t)
        : objects(o), tree(t), pages(t.page_list), expanded(o.items.size(), 0), listed(o.items.size(), 0) {
        for (const pdf_obj& rec : o.items) next_num = std::max(next_num, rec.num + 1);
    }

    void list_page(int32_t pos) {
        if (listed[static_cast<size_t>(pos)]) return;
        listed[static_cast<size_t>(pos)] = 1;
        pages.push_back(objects.items[static_cast<size_t>(pos)].num);
    }

    void make_page(std::string text) {
        made_texts.push_back(std::move(text));
        made_nums.push_back(next_num);
        pages.push_back(next_num++);
    }

    // A page joins the list (a copy of it when it is listed already); a
    // Pages node seen for the first time has its whole /Kids array read
    // and becomes the next level of the walk.
    void visit(const kid_place& place) {
        if (!place.direct.empty()) {
            if (read_dict_types(place.direct.data(), static_cast<int32_t>(place.direct.size())).type != TYPE_PAGE) return;
            in_place++;
            return make_page(page_at_place(place.direct, place.node));
        }
        int32_t pos = objects.position(place.num);
        if (pos < 0) return;
        const pdf_obj& rec = objects.items[static_cast<size_t>(pos)];
        if (!rec.has_body()) return;
        obj_type type = tree.type_of(objects, pos);
        if (type == TYPE_PAGE) {
            if (!listed[static_cast<size_t>(pos)] || rec.has_stream) return list_page(pos);
            repeated++;
            return make_page(page_at_place(rec.body, place.node));
        }
        if (type != TYPE_PAGES) return;
        if (expanded[static_cast<size_t>(pos)]) {
            nodes_again++;
            return;
        }
        expanded[static_cast<size_t>(pos)] = 1;
        std::vector<int32_t> level;
        for (kid_place& k : kids_of(objects, rec)) {
            level.push_back(static_cast<int32_t>(places.size()));
            places.push_back(k);
        }
        kids.push(std::move(level));
    }

    void run(int32_t root_num) {
        visit(kid_place{root_num, {}, 0});
        for (int32_t k; kids.next(k);) visit(places[static_cast<size_t>(k)]);  // may push the next level
    }
};

// A tree whose root counts more pages than its /Kids lead to is damaged
// (a node or a page lost, a /Kids entry that names nothing). Readers
// looking for pages there also take the page objects whose /Parent is a
// node of the tree: those, not listed yet, join the end of the list in
// file order, up to the count. A tree whose /Count agrees keeps its pages
// alone, so a page an update took out of /Kids stays out.
void recover_counted_pages(const obj_list& objects, int32_t root_pos, tree_walk& walk) {
    if (root_pos < 0) return;
    const pdf_obj& root = objects.items[static_cast<size_t>(root_pos)];
    int32_t count = dict_int(root.body.data(), root.body_len(), "Count");
    if (count <= 0 || static_cast<size_t>(count) <= walk.pages.size()) return;
    for (size_t i = 0; i < objects.items.size() && walk.pages.size() < static_cast<size_t>(count); i++) {
        const pdf_obj& rec = objects.items[i];
        if (walk.listed[i] || walk.tree.type_of(objects, static_cast<int32_t>(i)) != TYPE_PAGE) continue;
        int32_t parent = objects.position(dict_int(rec.body.data(), rec.body_len(), "Parent"));
        if (parent < 0 || !walk.expanded[static_cast<size_t>(parent)]) continue;
        walk.list_page(static_cast<int32_t>(i));
        walk.recovered++;
    }
}

// The made pages join the table, their texts kept by the document.
void add_made_pages(document& doc, const tree_walk& walk) {
    for (size_t k = 0; k < walk.made_texts.size(); k++) {
        const std::string& text = walk.made_texts[k];
        owned_bytes bytes(static_cast<uint8_t*>(std::malloc(text.size() + 1)));
        if (!bytes) throw std::bad_alloc();
        std::memcpy(bytes.get(), text.data(), text.size() + 1);
        pdf_obj rec;
        rec.num = walk.made_nums[k];
        rec.hdr_pos = -1;
        rec.body_pos = -1;
        rec.stream_kw_pos = -1;
        rec.body = std::string_view(reinterpret_cast<const char*>(bytes.get()), text.size());
        classify_object(rec);
        doc.objects.items.push_back(rec);
        doc.unpacked.push_back(std::move(bytes));
    }
    if (!walk.made_texts.empty()) doc.objects.build_index();
}

}  // namespace

status find_page_tree(document& doc, page_tree& tree) {
    const obj_list& objects = doc.objects;
    tree = page_tree();
    choose_catalog(doc, tree);
    int32_t found = choose_root(objects, tree.catalog);
    tree_walk walk(objects, tree);
    if (found >= 0) walk.run(objects.items[static_cast<size_t>(found)].num);
    recover_counted_pages(objects, found, walk);
    if (tree.page_list.empty()) {
        for (size_t i = 0; i < objects.items.size(); i++)
            if (tree.type_of(objects, static_cast<int32_t>(i)) == TYPE_PAGE)
                walk.list_page(objects.position(objects.items[i].num));
    }
    if (found >= 0 && found != tree.catalog && tree.type_of(objects, found) != TYPE_PAGE) tree.root = found;
    tree.pages_in_place = walk.in_place;
    tree.pages_repeated = walk.repeated;
    tree.pages_recovered = walk.recovered;
    tree.nodes_again = walk.nodes_again;
    add_made_pages(doc, walk);
    if (tree.page_list.empty()) return failure(problem::no_pages, 0);
    return {};
}

}  // namespace morvel
