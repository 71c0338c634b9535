/*
 * The exported functions.
 *
 * morvel_optimize is one straight pipeline: read the input, rewrite it in
 * memory, and only then create the output; the in-memory calls take the
 * same pipeline between a copy of the caller's bytes and a buffer of ours. Running out of memory anywhere
 * surfaces as std::bad_alloc and is turned into a message here: no
 * exception ever leaves the library.
 */
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>

#include "api/messages.h"
#include "api/pipeline.h"
#include "base/error.h"
#include "base/input_file.h"
#include "base/output_file.h"
#include "base/parallel.h"
#include "base/warnings.h"
#include "morvel.h"

using namespace morvel;

extern "C" int morvel_init(void) {
    clear_error();
    return 1;
}

extern "C" void morvel_cleanup(void) { clear_error(); }

extern "C" const char* morvel_last_error(void) { return error_text(); }

extern "C" int morvel_last_errno(void) { return error_errno(); }

extern "C" int morvel_last_error_code(void) { return error_code(); }

extern "C" const char* morvel_version(void) { return MORVEL_VERSION; }

extern "C" void morvel_free(void* p) { free(p); }

extern "C" int morvel_warning_count(void) { return static_cast<int>(warning_count()); }

extern "C" const char* morvel_warning_code(int index) {
    return index < 0 ? nullptr : warning_code(static_cast<size_t>(index));
}

extern "C" const char* morvel_warning_text(int index) {
    return index < 0 ? nullptr : warning_text(static_cast<size_t>(index));
}

namespace {

constexpr unsigned KNOWN_FLAGS = MORVEL_OBJECT_STREAMS | MORVEL_ALLOW_SIGNED | MORVEL_MAP_INPUT;

status options_of(unsigned flags, output_options& options) {
    if (flags & ~KNOWN_FLAGS) return failure(problem::unknown_flags, flags & ~KNOWN_FLAGS);
    options.object_streams = (flags & MORVEL_OBJECT_STREAMS) != 0;
    options.allow_signed = (flags & MORVEL_ALLOW_SIGNED) != 0;
    return {};
}

// What a call asks besides its input and output.
struct call_options {
    unsigned flags = 0;
    const char* password = nullptr;
    size_t password_len = 0;
};

void give_password(const call_options& call, document& doc) {
    if (!call.password) return;
    doc.password.assign(call.password, call.password_len);
    doc.password_given = true;
}

// The stream data re-encrypted inside the input buffer is no longer the
// file's: the writer then takes every byte from memory.
const input_file* copy_source(const document& doc) { return doc.input_rewritten ? nullptr : &doc.input; }

status optimize(const char* input_path, const char* output_path, const call_options& call) {
    output_options options;
    if (status s = options_of(call.flags, options); !s.ok()) return s;
    options.release_input = true;
    document doc;
    give_password(call, doc);
    input_access access = (call.flags & MORVEL_MAP_INPUT) ? input_access::map_if_possible : input_access::read;
    if (status s = read_input_file(input_path, doc.input, access); !s.ok()) return s;
    linearized_file out;
    // What a changed input makes of the analysis is no news: the change is.
    if (status s = linearize(doc, options, out); !s.ok()) {
        status trouble = input_trouble(doc.input);
        return trouble.ok() ? s : trouble;
    }
    return write_output_file(output_path, out.image.pieces, copy_source(doc));
}

status optimize_mem(const void* input, size_t input_len, void** output, size_t* output_len,
                    const call_options& call) {
    output_options options;
    if (status s = options_of(call.flags, options); !s.ok()) return s;
    document doc;
    give_password(call, doc);
    if (status s = copy_input(input, input_len, doc.input); !s.ok()) return s;
    linearized_file out;
    if (status s = linearize(doc, options, out); !s.ok()) return s;
    // Where size_t is 32 bits (WebAssembly), an output past 4 GiB cannot be held.
    if (out.image.total >= SIZE_MAX) throw std::bad_alloc();
    auto* bytes = static_cast<char*>(malloc(out.image.total ? static_cast<size_t>(out.image.total) : 1));
    if (!bytes) throw std::bad_alloc();
    size_t at = 0;
    for (const byte_piece& piece : out.image.pieces) {
        memcpy(bytes + at, piece.data, piece.len);
        at += piece.len;
    }
    *output = bytes;
    *output_len = at;
    return {};
}

// The fields of a caller's options that its size covers.
bool read_options(const morvel_options* given, call_options& call) {
    if (!given) return true;
    if (given->size < offsetof(morvel_options, password_len) + sizeof given->password_len) {
        set_error("options size %zu is too small", given->size);
        set_error_code(MORVEL_E_ARGUMENT);
        return false;
    }
    call.flags = given->flags;
    call.password = given->password;
    call.password_len = given->password ? given->password_len : 0;
    return true;
}

// The call's outcome as the exported functions give it; no exception
// gets past this.
template <class Call>
int run_call(const char* input_name, const char* output_name, Call call) {
    clear_warnings();
    try {
        thread_crew crew;
        status s = call();
        if (s.ok()) {
            clear_error();
            return 1;
        }
        clear_warnings();
        report(s, input_name, output_name);
    } catch (const std::bad_alloc&) {
        clear_warnings();
        set_error("out of memory optimizing '%s'", input_name);
        set_error_errno(ENOMEM);
        set_error_code(MORVEL_E_NO_MEMORY);
    } catch (...) {
        clear_warnings();
        set_error("internal error optimizing '%s'", input_name);
        set_error_code(MORVEL_E_INTERNAL);
    }
    return 0;
}

}  // namespace

extern "C" int morvel_optimize(const char* input_path, const char* output_path) {
    return morvel_optimize_ex(input_path, output_path, 0);
}

extern "C" int morvel_optimize_ex(const char* input_path, const char* output_path, unsigned flags) {
    morvel_options options{sizeof options, flags, nullptr, 0};
    return morvel_optimize_opts(input_path, output_path, &options);
}

extern "C" int morvel_optimize_opts(const char* input_path, const char* output_path, const morvel_options* options) {
    clear_warnings();
    if (!input_path || !*input_path || !output_path || !*output_path) {
        set_error("input_path or output_path is NULL/empty");
        set_error_code(MORVEL_E_ARGUMENT);
        return 0;
    }
    call_options call;
    if (!read_options(options, call)) return 0;
    return run_call(input_path, output_path, [&] { return optimize(input_path, output_path, call); });
}

extern "C" int morvel_optimize_mem(const void* input, size_t input_len, void** output, size_t* output_len,
                                   unsigned flags) {
    morvel_options options{sizeof options, flags, nullptr, 0};
    return morvel_optimize_mem_opts(input, input_len, output, output_len, &options);
}

extern "C" int morvel_optimize_mem_opts(const void* input, size_t input_len, void** output, size_t* output_len,
                                        const morvel_options* options) {
    clear_warnings();
    if (output) *output = nullptr;
    if (output_len) *output_len = 0;
    if (!input || !output || !output_len) {
        set_error("input, output or output_len is NULL");
        set_error_code(MORVEL_E_ARGUMENT);
        return 0;
    }
    call_options call;
    if (!read_options(options, call)) return 0;
    return run_call("<memory>", "<memory>", [&] { return optimize_mem(input, input_len, output, output_len, call); });
}
