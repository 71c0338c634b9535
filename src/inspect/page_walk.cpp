/*
 * The page tree as a viewer walks it: from the catalog's /Pages through
 * each node's /Kids in order, a kid with /Kids (or typed /Pages) being a
 * node and any other a page. A node met twice is a loop and is not walked
 * again. Each page keeps the references of the /Resources it inherits when
 * it has none of its own.
 */
#include <unordered_set>

#include "inspect/inspection.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"
#include "pdf/refs.h"

namespace morvel {

namespace {

// The references inside the value of /key of a text, in order.
std::vector<int32_t> value_references(std::string_view text, const char* key) {
    std::vector<int32_t> nums;
    const char* t = text.data();
    file_pos n = static_cast<file_pos>(text.size());
    file_pos v = key_value(t, n, key);
    if (v < 0 || v >= n) return nums;
    file_pos end = n;
    if (t[v] == '[' || (t[v] == '<' && v + 1 < n && t[v + 1] == '<')) {
        end = balanced_end(t, n, v);
    } else {
        int32_t num = 0, gen = 0;
        end = reference_at(t, n, v, &num, &gen);
        if (end < 0) return nums;
    }
    collect_references(t + v, end - v, nums, static_cast<size_t>(end - v), -1);
    return nums;
}

bool is_node(const found_object& o) {
    file_pos n = static_cast<file_pos>(o.text.size());
    return o.type == TYPE_PAGES || (o.type != TYPE_PAGE && find_name(o.text.data(), n, 0, n, "Kids") >= 0);
}

}  // namespace

void inspect_page_tree(inspection& in) {
    object_source& src = *in.objects;
    int32_t root = in.first_section.root > 0 ? in.first_section.root : 0;
    if (root <= 0)
        for (const xref_section& s : in.chain)
            if (s.root > 0) {
                root = s.root;
                break;
            }
    in.catalog = root;
    const found_object& cat = src.get(root);
    if (!cat.found) return void(in.tree_trouble = "the catalog (object " + std::to_string(root) + ") cannot be read");
    int32_t top = 0;
    if (key_reference(cat.text.data(), static_cast<int32_t>(cat.text.size()), "Pages", &top) < 0 || !src.get(top).found)
        return void(in.tree_trouble = "the catalog has no readable /Pages");

    struct frame {
        int32_t node;
        std::vector<int32_t> kids;
        size_t next = 0;
        std::vector<int32_t> resources;
    };
    std::unordered_set<int32_t> seen{top};
    std::vector<frame> stack;
    auto enter = [&](int32_t node, const std::vector<int32_t>& inherited) {
        const found_object& o = src.get(node);
        frame f{node, value_references(o.text, "Kids"), 0, inherited};
        file_pos n = static_cast<file_pos>(o.text.size());
        if (find_name(o.text.data(), n, 0, n, "Resources") >= 0) f.resources = value_references(o.text, "Resources");
        in.tree_nodes.push_back(node);
        stack.push_back(std::move(f));
    };
    enter(top, {});
    while (!stack.empty()) {
        frame& f = stack.back();
        if (f.next >= f.kids.size()) {
            stack.pop_back();
            continue;
        }
        int32_t kid = f.kids[f.next++];
        const found_object& o = src.get(kid);
        if (!o.found) continue;
        if (is_node(o)) {
            if (!seen.insert(kid).second) {
                in.tree_trouble = "the page tree loops back to node " + std::to_string(kid);
                continue;
            }
            std::vector<int32_t> inherited = f.resources;
            enter(kid, inherited);
            continue;
        }
        tree_page p;
        p.num = kid;
        file_pos n = static_cast<file_pos>(o.text.size());
        if (find_name(o.text.data(), n, 0, n, "Resources") < 0) p.inherited = f.resources;
        in.pages.push_back(std::move(p));
    }
    in.report.facts.pages = static_cast<int32_t>(in.pages.size());
}

}  // namespace morvel
