/*
 * Option parsing for both commands. One table names every option, its
 * short letter, whether it takes a value and which command has it.
 */
#include "cli_args.h"

#include <cstdlib>
#include <cstring>

namespace {

// Names each option for apply's switch, so the table rows and what each option does stay separate.
enum class opt {
    help, object_streams, classic, allow_signed, quiet, verbose, json, progress, no_progress, deep, in_place, jobs,
    out_dir, password, password_file
};

// One row of OPTIONS: value says whether the option takes an argument, and optimize_only and
// check_only hide the row from the other command's lookups. A row with both false serves both
// commands.
struct option_spec {
    const char* name;
    char letter;  // 0: long only
    bool value;
    bool optimize_only;
    bool check_only;
    opt which;
};

// The lookups scan this table in order and return the first row that matches, so a long name or
// letter should appear once for each command.
constexpr option_spec OPTIONS[] = {
    {"help", 'h', false, false, false, opt::help},
    {"quiet", 'q', false, false, false, opt::quiet},
    {"verbose", 'v', false, false, false, opt::verbose},
    {"json", 0, false, false, false, opt::json},
    {"progress", 0, false, false, false, opt::progress},
    {"no-progress", 0, false, false, false, opt::no_progress},
    {"jobs", 'j', true, false, false, opt::jobs},
    {"deep", 0, false, false, true, opt::deep},
    {"object-streams", 0, false, true, false, opt::object_streams},
    {"classic", 0, false, true, false, opt::classic},
    {"allow-signed", 0, false, true, false, opt::allow_signed},
    {"in-place", 0, false, true, false, opt::in_place},
    {"output-dir", 'o', true, true, false, opt::out_dir},
    {"password", 0, true, false, false, opt::password},
    {"password-file", 0, true, false, false, opt::password_file},
};

// Stores one option into out; value is empty for options that take none. On a bad value it returns
// false with *error set, using the comma operator to assign the message and return in one
// statement.
bool apply(const option_spec& o, const std::string& value, cli_args& out, std::string* error) {
    switch (o.which) {
        case opt::help: out.help = true; break;
        case opt::object_streams: out.object_streams = true; break;
        case opt::classic: out.classic = true; break;
        case opt::allow_signed: out.allow_signed = true; break;
        case opt::quiet: out.quiet = true; break;
        case opt::verbose: out.verbose = true; break;
        case opt::json: out.json = true; break;
        case opt::progress: out.progress = 1; break;
        case opt::no_progress: out.progress = 0; break;
        case opt::deep: out.deep = true; break;
        case opt::in_place: out.in_place = true; break;
        case opt::out_dir:
            if (value.empty()) return *error = "-o needs a directory", false;
            out.out_dir = value;
            break;
        case opt::password:
            // password_given is shared by both password options, so a second one is refused
            // whichever of the two came first.
            if (out.password_given) return *error = "give one password (--password or --password-file)", false;
            out.password_given = true;
            out.password = value;
            break;
        case opt::password_file:
            if (out.password_given) return *error = "give one password (--password or --password-file)", false;
            if (value.empty()) return *error = "--password-file needs a file ('-' for standard input)", false;
            out.password_given = true;
            out.password_file = value;
            break;
        case opt::jobs: {
            char* end = nullptr;
            long n = strtol(value.c_str(), &end, 10);
            // Only a whole decimal number is accepted: '4' gives 4, while '' and '4x' (end not at
            // the terminator) are refused, and so are '0' and '300' (out of range).
            if (value.empty() || *end || n < 1 || n > 256)
                return *error = "--jobs needs a number from 1 to 256, not '" + value + "'", false;
            out.jobs = static_cast<int>(n);
            break;
        }
    }
    return true;
}

const option_spec* find_long(const std::string& name, bool optimize_options) {
    for (const option_spec& o : OPTIONS)
        if (name == o.name && (optimize_options ? !o.check_only : !o.optimize_only)) return &o;
    return nullptr;
}

const option_spec* find_short(char letter, bool optimize_options) {
    for (const option_spec& o : OPTIONS)
        if (o.letter == letter && (optimize_options ? !o.check_only : !o.optimize_only)) return &o;
    return nullptr;
}

}  // namespace

bool parse_cli_args(int argc, char** argv, bool optimize_options, cli_args& out, std::string* error) {
    bool options_end = false;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        // An empty argument counts as an operand, because a[0] of an empty std::string is the
        // terminating null, not '-'. In the branches below, a has at least two characters.
        if (options_end || a == "-" || a[0] != '-') {
            out.operands.push_back(a);
        } else if (a == "--") {
            // Everything after '--' is an operand, even one such as '-x'.
            options_end = true;
        } else if (a[1] == '-') {
            size_t eq = a.find('=');
            // For '--jobs=4', eq is 6 and name is 'jobs'; without '=', the whole rest of the
            // argument is the name.
            std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const option_spec* o = find_long(name, optimize_options);
            if (!o) return *error = "unknown option '--" + name + "'", false;
            std::string value;
            // The value comes from after '=' or else from the next argument, which is consumed, so
            // '--jobs 4' skips over '4'.
            if (o->value) {
                if (eq != std::string::npos)
                    value = a.substr(eq + 1);
                else if (i + 1 < argc)
                    value = argv[++i];
                else
                    return *error = "option '--" + name + "' needs a value", false;
            } else if (eq != std::string::npos) {
                return *error = "option '--" + name + "' takes no value", false;
            }
            if (!apply(*o, value, out, error)) return false;
        } else {
            // Letters combine: '-qv' applies q, then v. A letter that takes a value uses the rest
            // of the argument or else the next one, so '-j4' and '-j 4' both give 4.
            for (size_t k = 1; k < a.size(); k++) {
                const option_spec* o = find_short(a[k], optimize_options);
                if (!o) return *error = std::string("unknown option '-") + a[k] + "'", false;
                std::string value;
                if (o->value) {
                    if (k + 1 < a.size())
                        value = a.substr(k + 1);
                    else if (i + 1 < argc)
                        value = argv[++i];
                    else
                        return *error = std::string("option '-") + a[k] + "' needs a value", false;
                    // The value used up the argument's remaining letters, so the loop ends after
                    // this option.
                    k = a.size();
                }
                if (!apply(*o, value, out, error)) return false;
            }
        }
    }
    return true;
}
