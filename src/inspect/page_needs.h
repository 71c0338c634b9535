/*
 * What a viewer needs to draw a page: the objects its dictionary leads to
 * (contents, resources, annotations and their appearances, inherited
 * resources), without following the links that lead away from the page:
 * /Parent and /P (the tree, a field's parents, an annotation's page), the
 * page's /Thumb and /B (thumbnail, article beads), what only acts when
 * clicked or triggered (/A, /AA, /Dest) or describes (/Metadata), and never
 * into another page, a page tree node or the catalog.
 */
#ifndef MORVEL_INSPECT_PAGE_NEEDS_H
#define MORVEL_INSPECT_PAGE_NEEDS_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "inspect/inspection.h"

namespace morvel {

class page_needs {
   public:
    // Walks stop adding once `budget` objects have been visited in all.
    page_needs(object_source& objects, size_t budget) : objects_(objects), budget_(budget) {
        stamp_.reserve(objects.entries().size());
    }

    // The objects page `index` needs, its page object first; found objects
    // only. Empty (and exhausted() true) once the budget is spent.
    std::vector<int32_t> of(const tree_page& page, int32_t index);
    bool exhausted() const { return budget_ == 0; }

   private:
    object_source& objects_;
    size_t budget_;
    std::unordered_map<int32_t, int32_t> stamp_;  // number -> the last page index that reached it
};

}  // namespace morvel

#endif
