/*
 * The warnings of an optimization: what the input needed repaired, as the
 * loading and the page tree left it on record.
 */
#ifndef MORVEL_API_REPAIRS_H
#define MORVEL_API_REPAIRS_H

#include "analyze/page_tree.h"
#include "load/document.h"

namespace morvel {

// Records a warning (base/warnings.h) for each kind of repair doc and tree show.
void report_repairs(const document& doc, const page_tree& tree);

}  // namespace morvel

#endif
