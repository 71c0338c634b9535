/*
 * Finding signature dictionaries among the objects: every body is looked
 * at, so a large document looks at blocks of them on a few threads.
 */
#include "analyze/signatures.h"

#include <algorithm>
#include <atomic>

#include "base/parallel.h"
#include "pdf/lexer.h"

namespace morvel {

namespace {

constexpr size_t BLOCK = 1024;
constexpr size_t RECORDS_PER_THREAD = 8192;

bool is_signature(const pdf_obj& o) {
    const char* b = o.body.data();
    file_pos n = o.body_len();
    return find_name(b, n, 0, n, "ByteRange") >= 0 && find_name(b, n, 0, n, "Contents") >= 0;
}

}  // namespace

bool has_signatures(const document& doc) {
    const std::vector<pdf_obj>& items = doc.objects.items;
    // Where the input's bytes never spell "/ByteRange", only the objects
    // unpacked from object streams may hold the name.
    const bool in_input = doc.byte_range_in_input;
    size_t blocks = (items.size() + BLOCK - 1) / BLOCK;
    std::atomic<bool> found{false};
    for_each_item(blocks, threads_for(items.size(), RECORDS_PER_THREAD), 1, [&](size_t b, size_t) {
        for (size_t i = b * BLOCK; i < std::min(items.size(), (b + 1) * BLOCK) && !found; i++)
            if ((in_input || items[i].objstm_num != 0) && is_signature(items[i])) found = true;
    });
    return found;
}

}  // namespace morvel
