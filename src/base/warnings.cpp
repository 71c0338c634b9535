/*
 * The warnings store: the calling thread's list, reached only through
 * these functions.
 */
#include "base/warnings.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace morvel {

namespace {

struct warning {
    std::string code, text;
};

thread_local std::vector<warning> list;

}  // namespace

void clear_warnings() { list.clear(); }

void add_warning(const char* code, const char* fmt, ...) {
    if (list.size() >= WARNINGS_CAP) return;
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    try {
        list.push_back({code, text});
    } catch (...) {
        // Out of memory: the warning is lost, the call's result is not.
    }
}

size_t warning_count() { return list.size(); }

const char* warning_code(size_t i) { return i < list.size() ? list[i].code.c_str() : nullptr; }

const char* warning_text(size_t i) { return i < list.size() ? list[i].text.c_str() : nullptr; }

}  // namespace morvel
