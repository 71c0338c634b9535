/*
 * One table of morvel_optimize's messages. The texts are part of the
 * library's interface: callers match them, so each stays exactly as it is.
 */
#include "api/messages.h"

#include "base/error.h"
#include "morvel.h"

namespace morvel {

namespace {

void describe(const status& s, const char* in, const char* out) {
    long long v = static_cast<long long>(s.value);
    switch (s.what) {
        case problem::none:
            return;
        case problem::unknown_flags:
            // The flags appear in hex, so value 18 prints as "0x12".
            return set_error("unknown flags 0x%x", static_cast<unsigned>(v));
        case problem::input_unopenable:
            return set_error("cannot open file '%s'", in);
        case problem::input_not_regular:
            return set_error("'%s' is not a regular file", in);
        case problem::input_too_large:
            return set_error("file '%s' is too large (%lld bytes)", in, v);
        case problem::input_no_memory:
            return set_error("out of memory reading '%s'", in);
        case problem::input_short_read:
            return set_error("read error on '%s'", in);
        case problem::needs_password:
            return set_error("encrypted PDF needs a password: '%s'", in);
        case problem::wrong_password:
            return set_error("wrong password for encrypted PDF: '%s'", in);
        case problem::unsupported_handler:
            return set_error("unsupported security handler /%s: '%s'", s.detail.c_str(), in);
        case problem::unsupported_encryption:
            // The value packs V above bit 16 and R in the low 16 bits. For example, 0x40004 prints
            // as V 4, R 4.
            return set_error("unsupported encryption (V %d, R %d): '%s'", static_cast<int>(v >> 16),
                             static_cast<int>(v & 0xFFFF), in);
        case problem::damaged_encryption:
            return set_error("damaged encryption dictionary: '%s'", in);
        case problem::no_objects:
            return set_error("no valid PDF objects found in '%s'", in);
        case problem::objstm_too_large:
            // The value is the object stream's number, and its generation is always printed as 0.
            return set_error("object stream %d 0 is too large to decode in '%s'", static_cast<int>(v), in);
        case problem::signed_document:
            return set_error("'%s' is signed: linearizing would invalidate its signatures", in);
        case problem::no_pages:
            return set_error("failed to find valid pages in '%s' (found %d)", in, static_cast<int>(v));
        case problem::numbers_out_of_range:
            return set_error("object numbers out of range (max %ld) in '%s'", static_cast<long>(v), in);
        case problem::hint_compression:
            // This text names no path.
            return set_error("failed to compress linearization hint stream");
        case problem::output_too_large:
            return set_error("output would be larger than 4 GiB, which the hint tables of a linearized file "
                             "cannot address: '%s'", in);
        case problem::output_unopenable:
            // The output problems name out rather than in.
            return set_error("cannot open '%s' for writing", out);
        case problem::output_unwritable:
            return set_error("cannot write '%s'", out);
        case problem::input_changed:
            return set_error("'%s' changed while it was being optimized", in);
    }
}

// Maps each problem to the exported code, with several problems sharing one. For example,
// input_too_large, objstm_too_large, numbers_out_of_range and output_too_large all give
// MORVEL_E_TOO_LARGE.
int code_of(problem p) {
    switch (p) {
        case problem::none: return MORVEL_OK;
        case problem::unknown_flags: return MORVEL_E_ARGUMENT;
        case problem::input_unopenable:
        case problem::input_not_regular:
        case problem::input_short_read: return MORVEL_E_INPUT;
        case problem::input_too_large:
        case problem::objstm_too_large:
        case problem::numbers_out_of_range:
        case problem::output_too_large: return MORVEL_E_TOO_LARGE;
        case problem::input_no_memory: return MORVEL_E_NO_MEMORY;
        case problem::needs_password:
        case problem::wrong_password: return MORVEL_E_PASSWORD;
        case problem::unsupported_handler:
        case problem::unsupported_encryption:
        case problem::damaged_encryption: return MORVEL_E_ENCRYPTED;
        case problem::no_objects:
        case problem::no_pages: return MORVEL_E_NOT_PDF;
        case problem::signed_document: return MORVEL_E_SIGNED;
        case problem::hint_compression: return MORVEL_E_INTERNAL;
        case problem::output_unopenable:
        case problem::output_unwritable: return MORVEL_E_OUTPUT;
        case problem::input_changed: return MORVEL_E_INPUT_CHANGED;
    }
    // Each listed case returns inside the switch, so this line is reached only for a value not
    // listed there.
    return MORVEL_E_INTERNAL;
}

}  // namespace

// Sets the text, then the saved errno, then the code, so each failure leaves all three describing
// the same status.
void report(const status& s, const char* in, const char* out) {
    describe(s, in, out);
    set_error_errno(s.sys_errno);
    set_error_code(code_of(s.what));
}

}  // namespace morvel
