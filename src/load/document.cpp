/*
 * The object table's number index, and the /Type of a record.
 */
#include "load/document.h"

#include <algorithm>
#include <string>

#include "pdf/lexer.h"

namespace morvel {

bool dense_numbers(int32_t max, size_t count) {
    // For example, a max of 5000 with 100 records gives a limit of 4*100+4096 = 4496, so those
    // numbers go to the hash map.
    return max <= MAX_OBJ_NUM && static_cast<size_t>(max) <= 4 * count + 4096;
}

void obj_list::build_index() {
    flat_.clear();
    sparse_.clear();
    int32_t max = 0;
    for (const pdf_obj& o : items) max = std::max(max, o.num);
    // When the numbers are not dense, flat_ stays empty and every record goes to sparse_.
    if (dense_numbers(max, items.size())) flat_.assign(static_cast<size_t>(max) + 1, -1);
    for (size_t i = 0; i < items.size(); i++) {
        int32_t n = items[i].num;
        // Numbers of zero or below are never indexed, so position() gives -1 for them.
        if (n <= 0) continue;
        if (static_cast<size_t>(n) < flat_.size()) {
            // With duplicate numbers, the first record in table order keeps the slot;
            // sparse_.emplace does the same.
            if (flat_[static_cast<size_t>(n)] < 0) flat_[static_cast<size_t>(n)] = static_cast<int32_t>(i);
        } else {
            sparse_.emplace(n, static_cast<int32_t>(i));
        }
    }
}

int32_t obj_list::position(int32_t num) const {
    if (num <= 0) return -1;
    if (static_cast<size_t>(num) < flat_.size()) return flat_[static_cast<size_t>(num)];
    auto it = sparse_.find(num);
    return it == sparse_.end() ? -1 : it->second;
}

pdf_obj* obj_list::find(int32_t num) {
    int32_t p = position(num);
    return p < 0 ? nullptr : &items[static_cast<size_t>(p)];
}

const pdf_obj* obj_list::find(int32_t num) const {
    int32_t p = position(num);
    return p < 0 ? nullptr : &items[static_cast<size_t>(p)];
}

// A Pages node whose /Kids writes page dictionaries in place may show their
// /Type /Page before its own /Type: its own, outermost one decides.
static obj_type outermost_type(std::string_view body) {
    // The first /Type among this dictionary's own keys decides. Its value is prefixed with "/Type
    // " so that check_dict_type can read it.
    for (const dict_entry& e : dict_entries(body)) {
        if (e.key != "Type") continue;
        std::string type = "/Type ";
        type.append(body.substr(static_cast<size_t>(e.value_start), static_cast<size_t>(e.value_end - e.value_start)));
        return check_dict_type(type.data(), static_cast<int32_t>(type.size()));
    }
    return TYPE_NONE;
}

void classify_object(pdf_obj& obj) {
    dict_types t = obj.has_body() ? read_dict_types(obj.body.data(), obj.body_len()) : dict_types();
    // Only a body typed as a page that also has /Kids is looked at again.
    if (t.type == TYPE_PAGE && find_name(obj.body.data(), obj.body_len(), 0, obj.body_len(), "Kids") >= 0)
        t.type = outermost_type(obj.body);
    obj.type = t.type;
    obj.typed_xref = t.xref;
    obj.typed_objstm = t.objstm;
}

}  // namespace morvel
