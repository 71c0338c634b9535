/*
 * What a call repaired in its input or left out of its output: a short
 * code and a message each, per thread like the error text, emptied at the
 * start of each call. A call records at most WARNINGS_CAP of them; the
 * ones beyond are left out.
 */
#ifndef MORVEL_BASE_WARNINGS_H
#define MORVEL_BASE_WARNINGS_H

#include <cstddef>

namespace morvel {

inline constexpr size_t WARNINGS_CAP = 32;

void clear_warnings();

// Records a warning; the message is formatted like set_error's.
void add_warning(const char* code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

size_t warning_count();

// The code and the message of warning i (below warning_count()), or null;
// valid until the thread's warnings change.
const char* warning_code(size_t i);
const char* warning_text(size_t i);

}  // namespace morvel

#endif
