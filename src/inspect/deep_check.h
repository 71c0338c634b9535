/*
 * The deep check: does a file work as a linearized file in real viewers?
 * Where morvel_check reads only the linearization dictionary, this reads
 * the whole file as pdf.js and PDFium read it over range requests: the
 * cross-reference sections, the page tree, the hint tables and every
 * page's objects, and reports errors, warnings and facts (inspect/report.h).
 */
#ifndef MORVEL_INSPECT_DEEP_CHECK_H
#define MORVEL_INSPECT_DEEP_CHECK_H

#include <cstdint>
#include <string>

#include "base/file_pos.h"

#include "base/status.h"
#include "inspect/report.h"

namespace morvel {

// The check of len bytes at buf (followed by a NUL, as input_file keeps
// them). An encrypted file is opened with password (null: the empty one).
deep_report deep_check(const char* buf, file_pos len, const std::string* password = nullptr);

// The check of the file at path; fails only when the file cannot be read.
status deep_check_file(const char* path, deep_report& report, const std::string* password = nullptr);

}  // namespace morvel

#endif
