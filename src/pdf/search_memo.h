/*
 * A forward search remembered, so that searches from increasing positions
 * pass over a buffer once in all.
 */
#ifndef MORVEL_PDF_SEARCH_MEMO_H
#define MORVEL_PDF_SEARCH_MEMO_H

#include <cstdint>

#include "base/file_pos.h"

namespace morvel {

// The first hit of find(buf, len, x, kw) at or after x; a later x up to the
// last hit is answered without searching again.
struct search_memo {
    const char* buf;
    file_pos len;
    const char* kw;
    file_pos (*find)(const char* buf, file_pos len, file_pos from, const char* kw);
    file_pos from = -1;
    file_pos hit = -1;

    file_pos next(file_pos x) {
        if (from >= 0 && x >= from && (hit < 0 || x <= hit)) return hit;
        from = x;
        hit = find(buf, len, x, kw);
        return hit;
    }
};

}  // namespace morvel

#endif
