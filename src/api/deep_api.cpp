/*
 * The deep check's exported functions: the report as JSON text in memory
 * the caller releases with morvel_free.
 */
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "api/messages.h"
#include "base/error.h"
#include "base/warnings.h"
#include "base/input_file.h"
#include "inspect/deep_check.h"
#include "inspect/report_json.h"
#include "morvel.h"

using namespace morvel;

namespace {

// Copies the text and its closing NUL into malloc'd memory, the block the caller later hands to
// morvel_free. A failed malloc throws std::bad_alloc, so run_deep reports it like any other lack
// of memory.
char* copy_out(const std::string& text) {
    auto* out = static_cast<char*>(malloc(text.size() + 1));
    if (!out) throw std::bad_alloc();
    memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// Fills a fresh report through call. On success it returns the report's JSON copy; on a failed
// status or any exception it sets the error text and code and returns nullptr.
template <class Call>
char* run_deep(const char* name, Call call) {
    try {
        deep_report result;
        status s = call(result);
        if (s.ok()) {
            char* out = copy_out(report_json(result));
            // The error is cleared only after the copy exists, so a throw while building or
            // copying the JSON still leaves an error set.
            clear_error();
            return out;
        }
        // The same name is given as both input and output path, since the deep check has no output
        // file.
        report(s, name, name);
    } catch (const std::bad_alloc&) {
        set_error("out of memory checking '%s'", name);
        set_error_errno(ENOMEM);
        set_error_code(MORVEL_E_NO_MEMORY);
    } catch (...) {
        set_error("internal error checking '%s'", name);
        set_error_code(MORVEL_E_INTERNAL);
    }
    return nullptr;
}

// The password the options carry, if any. False (with the error set) for
// options too small to hold one.
bool password_of(const morvel_options* options, std::optional<std::string>& password) {
    // The caller's struct must reach at least the end of password_len. A smaller size field means
    // the password fields cannot be read, so it fails. Null options pass with no password.
    if (options && options->size < offsetof(morvel_options, password_len) + sizeof options->password_len) {
        set_error("options size %zu is too small", options->size);
        set_error_code(MORVEL_E_ARGUMENT);
        return false;
    }
    // The password is taken as pointer plus length, so it needs no terminating NUL. A null pointer
    // leaves the optional empty.
    if (options && options->password) password.emplace(options->password, options->password_len);
    return true;
}

}  // namespace

extern "C" char* morvel_check_deep(const char* path) { return morvel_check_deep_opts(path, nullptr); }

extern "C" char* morvel_check_deep_opts(const char* path, const morvel_options* options) {
    clear_warnings();
    if (!path || !*path) return set_error("input_path is NULL or empty"), set_error_code(MORVEL_E_ARGUMENT), nullptr;
    std::optional<std::string> password;
    if (!password_of(options, password)) return nullptr;
    // The lambda captures path and password by reference and runs inside run_deep, so its errors
    // are reported under path.
    return run_deep(path, [&](deep_report& r) { return deep_check_file(path, r, password ? &*password : nullptr); });
}

extern "C" char* morvel_check_deep_mem(const void* input, size_t input_len) {
    return morvel_check_deep_mem_opts(input, input_len, nullptr);
}

extern "C" char* morvel_check_deep_mem_opts(const void* input, size_t input_len, const morvel_options* options) {
    clear_warnings();
    if (!input) return set_error("input is NULL"), set_error_code(MORVEL_E_ARGUMENT), nullptr;
    std::optional<std::string> password;
    if (!password_of(options, password)) return nullptr;
    // A failed copy_input status is returned unchanged, so run_deep reports it under the name
    // "<memory>".
    return run_deep("<memory>", [&](deep_report& r) {
        input_file copy;
        if (status s = copy_input(input, input_len, copy); !s.ok()) return s;
        // The check runs on the copy's buffer, not on the caller's input.
        r = deep_check(copy.data.get(), copy.len, password ? &*password : nullptr);
        return status{};
    });
}
