/*
 * The steps of the deep check in order; each later step works with what
 * the earlier ones could find.
 */
#include "inspect/deep_check.h"

#include "base/input_file.h"
#include "inspect/inspection.h"

namespace morvel {

deep_report deep_check(const char* buf, file_pos len, const std::string* password) {
    inspection in;
    in.buf = buf;
    in.len = len;
    if (password) {
        in.password = *password;
        in.password_given = true;
    }
    inspect_lin_dict(in);
    inspect_sections(in);
    inspect_page_tree(in);
    if (in.lin.found) {
        inspect_hint_stream(in);
        inspect_pages(in);
    }
    model_viewers(in);
    return std::move(in.report);
}

status deep_check_file(const char* path, deep_report& report, const std::string* password) {
    input_file input;
    if (status s = read_input_file(path, input); !s.ok()) return s;
    report = deep_check(input.data.get(), input.len, password);
    return input_trouble(input);
}

}  // namespace morvel
