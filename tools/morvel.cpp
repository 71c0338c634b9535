/*
 * morvel: the command-line front end of the library.
 *
 *   morvel check [OPTIONS] FILE...
 *   morvel optimize [OPTIONS] INPUT OUTPUT
 *   morvel optimize [OPTIONS] -o DIR FILE...
 *   morvel optimize [OPTIONS] --in-place FILE...
 *
 * Results of check go to standard output, every error to standard error
 * ("morvel: FILE: MESSAGE (REASON)"), --json lines to standard output.
 * Exit status: 0 success, 1 a file not linearized or failed, 2 usage
 * error, 3 an input that could not be read (wins over 1).
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "cli_args.h"
#include "cli_jobs.h"
#include "cli_progress.h"
#include "json_value.h"
#include "morvel.h"

using namespace morvel;

namespace {

const char MAIN_HELP[] =
    "usage: morvel check [OPTIONS] FILE...\n"
    "       morvel optimize [OPTIONS] INPUT OUTPUT\n"
    "       morvel optimize [OPTIONS] -o DIR FILE...\n"
    "       morvel optimize [OPTIONS] --in-place FILE...\n"
    "       morvel --help | --version\n"
    "\n"
    "Rewrites PDF files as linearized PDF files (\"fast web view\": the first\n"
    "page can be shown before the whole file has arrived) and checks whether\n"
    "PDF files are already linearized. 'morvel COMMAND --help' shows a\n"
    "command's options. '-' as a file is standard input (and, as OUTPUT,\n"
    "standard output).\n"
    "\n"
    "commands:\n"
    "  check      print 'FILE: linearized' or 'FILE: not linearized: REASON';\n"
    "             with --deep, whether real viewers will treat it so\n"
    "  optimize   write linearized copies\n"
    "\n"
    "exit status:\n"
    "  0  success (check: every file is linearized)\n"
    "  1  a file is not linearized (check) or could not be optimized\n"
    "  2  usage error\n"
    "  3  an input could not be read at all (missing, unreadable, not a\n"
    "     regular file); wins over 1\n";

const char CHECK_HELP[] =
    "usage: morvel check [OPTIONS] FILE...\n"
    "\n"
    "Prints 'FILE: linearized' or 'FILE: not linearized: REASON' for each\n"
    "FILE on standard output; '-' reads standard input. The plain check reads\n"
    "the linearization dictionary in the first 1023 bytes only.\n"
    "\n"
    "With --deep it reads the whole file as pdf.js and PDFium read it over\n"
    "range requests (cross-reference sections, page tree, hint tables, every\n"
    "page's objects) and prints each error (a fault that makes a viewer\n"
    "misbehave, with its effect and the fix) and warning (a deviation viewers\n"
    "tolerate) on an indented line after the result; -v adds what a viewer\n"
    "downloads before page 1 and more.\n"
    "\n"
    "options:\n"
    "      --deep      the deep check; warnings alone still pass\n"
    "      --password PW, --password-file FILE  with --deep: open encrypted\n"
    "                  files with PW or FILE's first line ('-': standard input),\n"
    "                  to read their hint and object streams\n"
    "  -j, --jobs N    check N files at once (default 1)\n"
    "  -q, --quiet     print no result lines, only errors (no progress line\n"
    "                  unless --progress)\n"
    "      --progress  show the progress line (files and bytes done, rate, time\n"
    "                  left) on standard error, which a batch on a terminal shows\n"
    "      --no-progress  never show it\n"
    "  -v, --verbose   also a line per file on standard error: bytes, pages, time;\n"
    "                  with --deep, the facts on standard output\n"
    "      --json      one JSON object per file on standard output instead\n"
    "  -h, --help      this help\n"
    "\n"
    "exit status: 0 every file linearized (with --deep: no errors), 1 some\n"
    "file not linearized, 2 usage error, 3 some file could not be read (wins\n"
    "over 1)\n";

const char OPTIMIZE_HELP[] =
    "usage: morvel optimize [OPTIONS] INPUT OUTPUT\n"
    "       morvel optimize [OPTIONS] -o DIR FILE...\n"
    "       morvel optimize [OPTIONS] --in-place FILE...\n"
    "\n"
    "Writes a linearized copy of INPUT to OUTPUT (which may be INPUT), of each\n"
    "FILE to DIR/its name, or of each FILE over itself. An output is replaced\n"
    "only when its file succeeded. '-' as INPUT reads standard input, as\n"
    "OUTPUT writes standard output (not a terminal); not in batches.\n"
    "\n"
    "options:\n"
    "  -o, --output-dir DIR  write each FILE to DIR/basename(FILE)\n"
    "      --in-place        replace each FILE with its linearized copy\n"
    "  -j, --jobs N          optimize N files at once (default 1)\n"
    "      --classic         the classic form: no object streams, a cross-reference\n"
    "                        table (PDF 1.4), every object kept; without it, the\n"
    "                        compact form: object streams and cross-reference\n"
    "                        streams (PDF 1.5), unreferenced objects left out\n"
    "                        (PDF/A-1, PDF/X-1a and PDF/X-3 documents always get\n"
    "                        the classic form)\n"
    "      --object-streams  the compact form (the default)\n"
    "      --allow-signed    rewrite a signed document although its signatures\n"
    "                        will no longer verify\n"
    "      --password PW     open encrypted inputs with PW (user or owner\n"
    "                        password; other users can see it in 'ps')\n"
    "      --password-file FILE  the password is FILE's first line ('-':\n"
    "                        standard input); the output stays encrypted\n"
    "  -q, --quiet           print nothing but errors (no warnings; no progress\n"
    "                        line unless --progress)\n"
    "      --progress        show the progress line (files and bytes done, rate,\n"
    "                        time left) on standard error, which a batch on a\n"
    "                        terminal shows\n"
    "      --no-progress     never show it\n"
    "  -v, --verbose         a line per file on standard error: bytes, pages, time\n"
    "      --json            one JSON object per file on standard output, with\n"
    "                        the warnings (what was repaired in the input)\n"
    "  -h, --help            this help\n"
    "\n"
    "exit status: 0 success, 1 some file failed (an unwritable output\n"
    "included), 2 usage error, 3 some input could not be read (wins over 1)\n";

// Every usage error prints the message and a hint line, then gives exit status 2.
int usage_error(const std::string& message) {
    fprintf(stderr, "morvel: %s\ntry 'morvel --help'\n", message.c_str());
    return 2;
}

// Sizes and counts of -1 mean unknown and print as JSON null.
std::string json_number(int64_t v) { return v < 0 ? "null" : std::to_string(v); }

// What the user sees of one file: the result line, the error line, the
// verbose or JSON line. Returns the file's contribution to the exit status.
int print_result(const file_result& r, const cli_args& args, bool is_check) {
    bool ok = r.how == outcome::ok;
    // With --json each file gives one line on standard output. Check lines have no warnings key;
    // optimize lines always have one, empty when nothing was repaired.
    if (args.json) {
        std::string warnings;
        for (const auto& [code, text] : r.warnings)
            warnings += (warnings.empty() ? "" : ", ") + std::string("{\"code\": ") + json_quote(code) +
                        ", \"message\": " + json_quote(text) + "}";
        printf("{\"path\": %s, \"ok\": %s, \"reason\": %s, \"input_bytes\": %s, \"output_bytes\": %s, "
               "\"pages\": %s, \"ms\": %.3f%s}\n",
               json_quote(r.path).c_str(), ok ? "true" : "false", ok ? "null" : json_quote(r.reason).c_str(),
               json_number(r.input_bytes).c_str(), json_number(r.output_bytes).c_str(),
               json_number(r.pages).c_str(), r.ms,
               is_check ? "" : (", \"warnings\": [" + warnings + "]").c_str());
    }
    // Repair warnings go to standard error unless --quiet or --json is given; with --json they are
    // already in the JSON line.
    if (!args.quiet && !args.json)
        for (const auto& [code, text] : r.warnings) fprintf(stderr, "morvel: %s: warning: %s\n", r.path.c_str(), text.c_str());
    // For check, a file that was read gets its result line on standard output even when not
    // linearized. Only unreadable check files and optimize failures get the error line on standard
    // error below.
    bool is_result = is_check && r.how != outcome::unreadable;
    if (is_result && !args.json && !args.quiet) {
        if (ok)
            printf("%s: linearized\n", r.path.c_str());
        else
            printf("%s: not linearized: %s\n", r.path.c_str(), r.reason.c_str());
    }
    if (!ok && !is_result) {
        // The system's text is appended only when a system call failed, e.g. "cannot open file
        // 'x.pdf' (No such file or directory)".
        std::string why = r.sys_errno ? std::string(" (") + strerror(r.sys_errno) + ")" : "";
        fprintf(stderr, "morvel: %s: %s%s\n", r.path.c_str(), r.reason.c_str(), why.c_str());
    }
    // Verbose lines are for successes only. The output size appears only when output_bytes is
    // known, so check lines lack it.
    if (args.verbose && !args.quiet && ok) {
        std::string out = r.output_bytes >= 0 ? " \xE2\x86\x92 " + std::to_string(r.output_bytes) : "";
        fprintf(stderr, "morvel: %s: %lld%s bytes, %lld pages, %.1f ms\n", r.path.c_str(),
                static_cast<long long>(r.input_bytes), out.c_str(), static_cast<long long>(r.pages), r.ms);
    }
    fflush(stdout);
    // outcome's values 0, 1 and 3 are the exit statuses themselves.
    return static_cast<int>(r.how);
}

// A JSON value of the report in one line of text.
std::string plain(const json_value& v) {
    // Flattens a value for a verbose facts line: null is '-', an empty array 'none', and
    // {"a":1,"b":[2,3]} becomes '(a 1 b 2, 3)'.
    switch (v.kind) {
        case json_value::null: return "-";
        case json_value::array: {
            std::string s;
            for (const json_value& item : v.items) s += (s.empty() ? "" : ", ") + plain(item);
            return s.empty() ? "none" : s;
        }
        case json_value::object: {
            std::string s;
            for (size_t k = 0; k < v.keys.size(); k++) s += (s.empty() ? "" : " ") + v.keys[k] + " " + plain(v.values[k]);
            return "(" + s + ")";
        }
        default: return v.text;
    }
}

// check --deep: the result line, then each finding, then (verbose) the facts.
int print_deep(const file_result& r, const cli_args& args) {
    // An input that could not be read has no report, so only the error line is printed and, with
    // --json, a short object.
    if (r.how == outcome::unreadable) {
        std::string why = r.sys_errno ? std::string(" (") + strerror(r.sys_errno) + ")" : "";
        fprintf(stderr, "morvel: %s: %s%s\n", r.path.c_str(), r.reason.c_str(), why.c_str());
        if (args.json)
            printf("{\"path\": %s, \"ok\": false, \"reason\": %s, \"ms\": %.3f}\n", json_quote(r.path).c_str(),
                   json_quote(r.reason).c_str(), r.ms);
        fflush(stdout);
        return static_cast<int>(r.how);
    }
    bool ok = r.how == outcome::ok;
    if (args.json) {
        // The report's text is spliced in after its first character, its opening brace. Its
        // members then follow ok, reason and ms in one object, and its closing brace ends the
        // line.
        printf("{\"path\": %s, \"ok\": %s, \"reason\": %s, \"ms\": %.3f, %s\n", json_quote(r.path).c_str(),
               ok ? "true" : "false", ok ? "null" : json_quote(r.reason).c_str(), r.ms, r.deep_report.c_str() + 1);
    } else if (!args.quiet) {
        json_value report;
        // The report is parsed again here; if parsing fails, no report is left and only the result
        // line prints.
        parse_json(r.deep_report, report);
        const json_value* warnings = report.get("warnings");
        size_t nwarn = warnings ? warnings->items.size() : 0;
        std::string extra = nwarn ? ", " + std::to_string(nwarn) + (nwarn == 1 ? " warning" : " warnings") : "";
        printf("%s: %s%s\n", r.path.c_str(), ok ? "linearized" : "not linearized", extra.c_str());
        // Errors are listed before warnings, and the list name's first letter picks the label.
        for (const char* list : {"errors", "warnings"}) {
            const json_value* items = report.get(list);
            for (size_t k = 0; items && k < items->items.size(); k++) {
                const json_value* code = items->items[k].get("code");
                const json_value* message = items->items[k].get("message");
                printf("  %s %s: %s\n", list[0] == 'e' ? "error" : "warning", code ? code->text.c_str() : "",
                       message ? message->text.c_str() : "");
            }
        }
        const json_value* facts = report.get("facts");
        if (args.verbose && facts)
            for (size_t k = 0; k < facts->keys.size(); k++)
                printf("  %s: %s\n", facts->keys[k].c_str(), plain(facts->values[k]).c_str());
    }
    fflush(stdout);
    return static_cast<int>(r.how);
}

// Combines exit statuses: 3 wins over everything, otherwise the larger wins, so worst(0, 1) is 1
// and worst(1, 3) is 3.
int worst(int a, int b) { return a == 3 || b == 3 ? 3 : (a > b ? a : b); }

int run_files(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs, const cli_args& args,
              unsigned flags, bool is_check) {
    std::vector<file_result> results(inputs.size());
    int status = 0;
    progress_line progress;
    // The line is shown with --progress. By default it is shown only for more than one input,
    // without --quiet, when standard error is a terminal.
    progress_start(progress, args.progress == 1 || (args.progress == -1 && inputs.size() > 1 && !args.quiet && isatty(2)),
                   inputs);
    run_in_order(
        inputs.size(), args.jobs,
        [&](size_t i) {
            const std::string* password = args.password_given ? &args.password : nullptr;
            results[i] = !is_check       ? optimize_file(inputs[i], outputs[i], flags, password)
                         : args.deep     ? check_file_deep(inputs[i], password)
                                         : check_file(inputs[i]);
            progress_file_done(progress, results[i].input_bytes);
        },
        [&](size_t i) {
            progress_print(progress, [&] {
                int st = is_check && args.deep ? print_deep(results[i], args) : print_result(results[i], args, is_check);
                status = worst(status, st);
            });
        });
    progress_finish(progress);
    return status;
}

std::string base_name(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The existing file a path names, as device and inode; nothing for a
// path that names none.
std::optional<std::pair<dev_t, ino_t>> file_id(const std::string& path) {
    // stat follows symbolic links, so a link and its target, or two hard links, give the same
    // identity.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

// The inputs of a batch by path and by file, to find the one an output
// would overwrite (the same path, or the same file under another name).
struct batch_inputs {
    // Both maps point into the inputs vector, which must outlive this object; for duplicate
    // entries, emplace keeps the first.
    std::map<std::string, const std::string*> by_path;
    std::map<std::pair<dev_t, ino_t>, const std::string*> by_id;

    explicit batch_inputs(const std::vector<std::string>& inputs) {
        for (const std::string& f : inputs) {
            by_path.emplace(f, &f);
            if (std::optional<std::pair<dev_t, ino_t>> id = file_id(f)) by_id.emplace(*id, &f);
        }
    }

    // A path match is tried first, without touching the disk. An output that does not exist yet
    // has no identity and yields null.
    const std::string* overwritten_by(const std::string& out) const {
        if (auto it = by_path.find(out); it != by_path.end()) return it->second;
        std::optional<std::pair<dev_t, ino_t>> id = file_id(out);
        if (!id) return nullptr;
        auto it = by_id.find(*id);
        return it == by_id.end() ? nullptr : it->second;
    }
};

// The password file's first line, without its line end.
bool read_password_file(cli_args& args, std::string* error) {
    if (args.password_file.empty()) return true;
    bool from_stdin = args.password_file == "-";
    // Standard input can feed only one of them, so '--password-file -' together with a '-' operand
    // is refused before anything is read.
    for (const std::string& op : args.operands)
        if (from_stdin && op == "-") return *error = "the password and the input cannot both come from standard input", false;
    FILE* f = from_stdin ? stdin : fopen(args.password_file.c_str(), "rb");
    if (!f) return *error = "cannot read password file '" + args.password_file + "': " + strerror(errno), false;
    std::string text;
    char buf[4096];
    // The whole file is read, then cut at the first CR or LF: 'pw\r\n' gives 'pw', a file with no
    // line end gives all of it, and an empty file an empty password.
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    bool failed = ferror(f) != 0;
    // Standard input is left open.
    if (!from_stdin) fclose(f);
    if (failed) return *error = "cannot read password file '" + args.password_file + "'", false;
    args.password = text.substr(0, text.find_first_of("\r\n"));
    return true;
}

int run_check(int argc, char** argv) {
    cli_args args;
    std::string error;
    if (!parse_cli_args(argc, argv, false, args, &error)) return usage_error(error);
    if (args.help) return fputs(CHECK_HELP, stdout), 0;
    if (args.operands.empty()) return usage_error("check needs at least one FILE");
    // The plain check reads the linearization dictionary, which is never encrypted.
    if (args.password_given && !args.deep) return usage_error("a password is for 'check --deep' and 'optimize'");
    if (!read_password_file(args, &error)) return usage_error(error);
    // Standard input can be consumed only once, so a second '-' operand is refused.
    int stdin_uses = 0;
    for (const std::string& f : args.operands) stdin_uses += f == "-";
    if (stdin_uses > 1) return usage_error("'-' (standard input) can be read only once");
    // Check has no outputs and no flags.
    return run_files(args.operands, {}, args, 0, true);
}

int run_optimize(int argc, char** argv) {
    cli_args args;
    std::string error;
    // true selects the option rows for optimize, so check-only options such as --deep are unknown
    // here.
    if (!parse_cli_args(argc, argv, true, args, &error)) return usage_error(error);
    if (args.help) return fputs(OPTIMIZE_HELP, stdout), 0;
    if (!read_password_file(args, &error)) return usage_error(error);
    // The process is the command's own: large inputs may be mapped.
    if (args.classic && args.object_streams) return usage_error("--classic and --object-streams exclude each other");
    // The compact form unless asked for the classic one: over the corpus it
    // writes 9% less than the inputs, the classic form a fifth more.
    unsigned flags = (args.classic ? 0u : MORVEL_OBJECT_STREAMS) | (args.allow_signed ? MORVEL_ALLOW_SIGNED : 0u) |
                     MORVEL_MAP_INPUT;
    const std::vector<std::string>& ops = args.operands;
    // -o DIR or --in-place makes a batch of any number of FILEs; without them, the operands must
    // be exactly INPUT and OUTPUT.
    bool batch = args.in_place || !args.out_dir.empty();
    if (args.in_place && !args.out_dir.empty()) return usage_error("--in-place and -o DIR exclude each other");
    std::vector<std::string> outputs;
    if (!batch) {
        if (ops.size() != 2) return usage_error("optimize needs INPUT and OUTPUT (or -o DIR or --in-place with FILEs)");
        // isatty(1) tests standard output, so '-' as OUTPUT works only into a pipe or a file.
        if (ops[1] == "-" && isatty(1)) return usage_error("refusing to write a PDF to a terminal");
        if (ops[1] == "-" && args.json) return usage_error("--json and '-' as OUTPUT both need standard output");
        outputs.push_back(ops[1]);
        // A single pair runs as a one-item list, so by default the progress line stays off.
        return run_files({ops[0]}, outputs, args, flags, false);
    }
    if (ops.empty()) return usage_error("optimize needs at least one FILE");
    // Trailing slashes are trimmed below, so 'out/' and 'out' give the same outputs. A dir of '/'
    // stays '/' and gives '/name' rather than '//name'.
    std::string dir = args.out_dir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::map<std::string, std::string> taken;  // output -> the FILE that writes it
    for (const std::string& f : ops) {
        if (f == "-") return usage_error("'-' cannot be part of a batch");
        std::string out = args.in_place ? f : (dir == "/" ? "" : dir) + "/" + base_name(f);
        // Two FILEs with the same base name, such as 'a/x.pdf' and 'b/x.pdf' with -o out, would
        // both write 'out/x.pdf' and are refused. With --in-place, the same FILE given twice is
        // refused the same way.
        auto [it, fresh] = taken.emplace(out, f);
        if (!fresh) return usage_error("'" + it->second + "' and '" + f + "' would both be written to '" + out + "'");
        outputs.push_back(out);
    }
    // With -o, an output may still be an input, by path or as the same file under another name,
    // and that is refused. --in-place skips this check, since there every output is its own input.
    if (!args.in_place) {
        batch_inputs inputs(ops);
        for (const std::string& out : outputs)
            if (const std::string* f = inputs.overwritten_by(out))
                return usage_error("'" + out + "' would overwrite the input '" + *f + "' (use --in-place)");
    }
    return run_files(ops, outputs, args, flags, false);
}

}  // namespace

int main(int argc, char** argv) {
    // argc below 2 means only the program name was given.
    if (argc < 2) return usage_error("no command given");
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") return fputs(MAIN_HELP, stdout), 0;
    if (cmd == "--version" || cmd == "-V") {
        printf("morvel %s (library %s)\n", MORVEL_VERSION, morvel_version());
        return 0;
    }
    // Each command parses only the arguments after its name, so argv + 2 starts at its first
    // option or operand.
    if (cmd == "check") return run_check(argc - 2, argv + 2);
    if (cmd == "optimize") return run_optimize(argc - 2, argv + 2);
    return usage_error("unknown command '" + cmd + "'");
}
