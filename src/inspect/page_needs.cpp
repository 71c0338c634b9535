/*
 * The walk from a page over the references of each object's text.
 */
#include "inspect/page_needs.h"

#include <string_view>

#include "pdf/dict.h"
#include "pdf/lexer.h"
#include "pdf/refs.h"

namespace morvel {

namespace {

// The key whose value the reference token at start is, or "" when the
// token is not a dictionary value (an array element, say).
std::string_view key_before(std::string_view text, file_pos start) {
    file_pos j = start - 1;
    while (j >= 0 && is_pdf_space(static_cast<unsigned char>(text[static_cast<size_t>(j)]))) j--;
    file_pos end = j + 1;
    while (j >= 0 && !is_pdf_space(static_cast<unsigned char>(text[static_cast<size_t>(j)])) &&
           !is_delimiter(text[static_cast<size_t>(j)]))
        j--;
    if (j < 0 || text[static_cast<size_t>(j)] != '/') return {};
    return text.substr(static_cast<size_t>(j + 1), static_cast<size_t>(end - j - 1));
}

bool leads_away(std::string_view key, bool on_page) {
    return key == "Parent" || key == "P" || key == "A" || key == "AA" || key == "Dest" || key == "Metadata" ||
           (on_page && (key == "Thumb" || key == "B"));
}

}  // namespace

std::vector<int32_t> page_needs::of(const tree_page& page, int32_t index) {
    std::vector<int32_t> out;
    if (budget_ == 0) return out;
    auto visit = [&](int32_t num, bool start) {
        if (budget_ == 0) return;
        const found_object& o = objects_.get(num);
        if (!o.found || (!start && (o.type == TYPE_PAGE || o.type == TYPE_PAGES || o.type == TYPE_CATALOG))) return;
        // An attached file's data is read when the reader opens the
        // attachment, not to draw the page that shows its icon.
        if (o.data && has_type(o.text.data(), static_cast<int32_t>(o.text.size()), "EmbeddedFile")) return;
        auto [it, fresh] = stamp_.try_emplace(num, index);
        if (!fresh && it->second == index) return;
        it->second = index;
        out.push_back(num);
        budget_--;
    };
    visit(page.num, true);
    for (int32_t n : page.inherited) visit(n, false);
    std::vector<int32_t> nums;
    std::vector<ref_token> tokens;
    for (size_t k = 0; k < out.size() && budget_ > 0; k++) {
        const found_object& o = objects_.get(out[k]);
        nums.clear();
        tokens.clear();
        file_pos n = static_cast<file_pos>(o.text.size());
        collect_references(o.text.data(), n, nums, 0, std::span<const file_pos>(), &tokens);
        for (const ref_token& t : tokens) {
            if (t.num <= 0 || leads_away(key_before(o.text, t.start), k == 0)) continue;
            visit(t.num, false);
        }
    }
    return out;
}

}  // namespace morvel
