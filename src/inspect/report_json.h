/*
 * The deep check's report as JSON text (the layout is documented in
 * morvel.h) and as plain lines for a person.
 */
#ifndef MORVEL_INSPECT_REPORT_JSON_H
#define MORVEL_INSPECT_REPORT_JSON_H

#include <string>

#include "inspect/report.h"

namespace morvel {

std::string report_json(const deep_report& r);

// "error CODE: MESSAGE" and "warning CODE: MESSAGE" lines; with facts, a
// line per fact after them.
std::string report_text(const deep_report& r, bool facts);

}  // namespace morvel

#endif
