// The command-line program: output lines, where they go, exit statuses,
// option conventions, batches, pipes and JSON.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "corpus.h"
#include "fixtures.h"
#include "morvel.h"
#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::run;
using testutil::scratch_dir;
using testutil::write_file;

// Expands the MORVEL_CLI macro into the program to run; each command below is shell text built by
// appending arguments to it.
std::string cli() { return MORVEL_CLI; }

// A folder with a linearized file, a plain one, junk, and a subfolder.
struct cli_files {
    // Declared first because members are initialized in declaration order and every path member
    // below calls dir.file.
    scratch_dir dir;
    std::string lin = dir.file("lin.pdf"), plain = dir.file("plain.pdf"), junk = dir.file("junk.pdf");
    std::string missing = dir.file("missing.pdf"), sub = dir.file("sub"), twice = dir.file("twice.pdf");
    std::string locked = dir.file("locked.pdf");  // AES-128, user password "user"
    // Order matters: plain.pdf must exist before the program optimizes it into lin.pdf and qpdf
    // encrypts it into locked.pdf, and locked.pdf before it is optimized with the user password.
    // The exit statuses of these runs are not checked, so a failure here shows up later as failed
    // cases.
    cli_files() {
        write_file(plain, testutil::simple_pdf(3));
        // One page listed twice: optimized with a repair.
        testutil::pdf_builder b;
        // Both kids of the page tree reference object 3, so one page object stands in two places;
        // the "repairs are warnings" case expects one further place reported as written as a copy.
        b.add("<< /Type /Catalog /Pages 2 0 R >>", 1);
        b.add("<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 /MediaBox [0 0 99 99] >>", 2);
        b.add("<< /Type /Page /Parent 2 0 R >>", 3);
        write_file(twice, b.build(1));
        // A PDF header followed only by 100 x's, with no objects to parse, which the cases expect
        // to be reported as "no valid PDF objects found".
        write_file(junk, "%PDF-1.4\n" + std::string(100, 'x') + "\n");
        // A folder: check reports it as not a regular file, and batches use it as their output
        // directory.
        mkdir(sub.c_str(), 0755);
        run(cli() + " optimize " + plain + " " + lin);
        run("qpdf --encrypt user owner 128 --use-aes=y -- " + plain + " " + locked);
        run(cli() + " optimize --password=user " + locked + " " + dir.file("locked-lin.pdf"));
        // The right password on the first line, then a second line, so reading the whole file as
        // the password would give a wrong one.
        write_file(dir.file("pw.txt"), "user\nsecond line\n");
    }
};

struct cli_case {
    const char* name;
    std::string args;  // after the program; {D} is the folder
    int status;
    std::string out;  // expected standard output ("*" anything)
    std::string err;  // expected standard error ("*" anything)
};

// Replaces every {D}, in the arguments and in both expected outputs alike, with the scratch
// folder's path.
std::string expand(std::string s, const std::string& dir) {
    for (size_t at; (at = s.find("{D}")) != std::string::npos;) s.replace(at, 3, dir);
    return s;
}

TEST(Cli, Cases) {
    cli_files f;
    std::string D = f.dir.path().string();
    // Shared tails of expected output: the text check prints after a file's path when it is not
    // linearized, and the hint that follows every usage error.
    const std::string not_lin = ": not linearized: /Linearized key missing in first object dictionary\n";
    const std::string again = "try 'morvel --help'\n";
    // The statuses follow one scheme: 0 when all files succeed, 1 when one is not linearized or
    // fails, 2 for a usage error, 3 when an input cannot be read, and 3 outranks 1. Results go to
    // standard output; errors and warnings go to standard error, prefixed with "morvel: " and the
    // file.
    std::vector<cli_case> cases = {
        {"check results on stdout", "check {D}/lin.pdf {D}/plain.pdf", 1,
         "{D}/lin.pdf: linearized\n{D}/plain.pdf" + not_lin, ""},
        {"all linearized", "check {D}/lin.pdf", 0, "{D}/lin.pdf: linearized\n", ""},
        {"unreadable wins over not linearized", "check {D}/plain.pdf {D}/missing.pdf", 3, "{D}/plain.pdf" + not_lin,
         "morvel: {D}/missing.pdf: cannot stat '{D}/missing.pdf' (No such file or directory)\n"},
        {"a directory cannot be read", "check {D}/sub", 3, "",
         "morvel: {D}/sub: '{D}/sub' is not a regular file (Is a directory)\n"},
        {"quiet check", "check -q {D}/plain.pdf", 1, "", ""},
        {"options end at --", "check -- {D}/lin.pdf", 0, "{D}/lin.pdf: linearized\n", ""},
        {"check help", "check --help", 0, "*", ""},
        {"optimize help", "optimize -h", 0, "*", ""},
        {"version", "-V", 0, "*", ""},
        {"optimize", "optimize {D}/plain.pdf {D}/out.pdf", 0, "", ""},
        {"verbose optimize", "optimize -v {D}/plain.pdf {D}/out.pdf", 0, "", "*"},
        {"missing input", "optimize {D}/missing.pdf {D}/out.pdf", 3, "",
         "morvel: {D}/missing.pdf: cannot open file '{D}/missing.pdf' (No such file or directory)\n"},
        {"unwritable output", "optimize {D}/plain.pdf {D}/none/out.pdf", 1, "",
         "morvel: {D}/plain.pdf: cannot open '{D}/none/out.pdf' for writing (No such file or directory)\n"},
        {"not a PDF", "optimize {D}/junk.pdf {D}/out.pdf", 1, "",
         "morvel: {D}/junk.pdf: no valid PDF objects found in '{D}/junk.pdf'\n"},
        {"batch: one failure", "optimize -o {D}/sub {D}/plain.pdf {D}/junk.pdf", 1, "",
         "morvel: {D}/junk.pdf: no valid PDF objects found in '{D}/junk.pdf'\n"},
        {"batch: unreadable wins", "optimize -o {D}/sub {D}/junk.pdf {D}/missing.pdf", 3, "", "*"},
        {"combined short options and --opt=value", "optimize -qvj2 --output-dir={D}/sub {D}/plain.pdf", 0, "", ""},
        {"no command", "", 2, "", "morvel: no command given\n" + again},
        {"unknown command", "frob", 2, "", "morvel: unknown command 'frob'\n" + again},
        {"unknown option", "check --frob x", 2, "", "morvel: unknown option '--frob'\n" + again},
        {"optimize option on check", "check --in-place x", 2, "", "morvel: unknown option '--in-place'\n" + again},
        {"bad jobs", "optimize -j 0 -o {D}/sub {D}/plain.pdf", 2, "",
         "morvel: --jobs needs a number from 1 to 256, not '0'\n" + again},
        {"one operand", "optimize {D}/plain.pdf", 2, "", "*"},
        {"two files, one name", "optimize -o {D}/sub {D}/plain.pdf {D}/sub/plain.pdf", 2, "",
         "morvel: '{D}/plain.pdf' and '{D}/sub/plain.pdf' would both be written to '{D}/sub/plain.pdf'\n" + again},
        {"batch over its input", "optimize -o {D} {D}/plain.pdf", 2, "",
         "morvel: '{D}/plain.pdf' would overwrite the input '{D}/plain.pdf' (use --in-place)\n" + again},
        {"stdin in a batch", "optimize --in-place -", 2, "", "morvel: '-' cannot be part of a batch\n" + again},
        {"json and stdout", "optimize --json {D}/plain.pdf -", 2, "", "*"},
        {"help on a usage error is one line", "check", 2, "", "morvel: check needs at least one FILE\n" + again},
        {"deep check passes", "check --deep {D}/lin.pdf", 0, "{D}/lin.pdf: linearized\n", ""},
        {"deep check lists each error", "check --deep {D}/plain.pdf {D}/missing.pdf", 3,
         "{D}/plain.pdf: not linearized\n  error not-linearized: the first object (1 0 obj at byte 15) is no "
         "linearization dictionary: viewers download the whole file before they show page 1; linearize it (morvel "
         "optimize)\n",
         "morvel: {D}/missing.pdf: cannot stat '{D}/missing.pdf' (No such file or directory)\n"},
        {"deep check, quiet", "check --deep -q {D}/plain.pdf", 1, "", ""},
        {"deep is no optimize option", "optimize --deep x y", 2, "", "morvel: unknown option '--deep'\n" + again},
        {"repairs are warnings", "optimize {D}/twice.pdf {D}/out.pdf", 0, "",
         "morvel: {D}/twice.pdf: warning: 1 further place of pages listed more than once in the page tree was "
         "written as a copy\n"},
        {"quiet leaves warnings out", "optimize -q {D}/twice.pdf {D}/out.pdf", 0, "", ""},
        {"encrypted: needs a password", "optimize {D}/locked.pdf {D}/out.pdf", 1, "",
         "morvel: {D}/locked.pdf: encrypted PDF needs a password: '{D}/locked.pdf'\n"},
        {"encrypted: wrong password", "optimize --password=nope {D}/locked.pdf {D}/out.pdf", 1, "",
         "morvel: {D}/locked.pdf: wrong password for encrypted PDF: '{D}/locked.pdf'\n"},
        {"encrypted: the password", "optimize --password user {D}/locked.pdf {D}/out.pdf", 0, "", ""},
        {"encrypted: the owner password, a batch", "optimize --password=owner -j2 -o {D}/sub {D}/locked.pdf {D}/plain.pdf",
         0, "", ""},
        {"password file: its first line", "optimize --password-file={D}/pw.txt {D}/locked.pdf {D}/out.pdf", 0, "", ""},
        {"password file: standard input", "optimize --password-file=- {D}/locked.pdf {D}/out.pdf", 1, "",
         "morvel: {D}/locked.pdf: wrong password for encrypted PDF: '{D}/locked.pdf'\n"},
        {"password file missing", "optimize --password-file={D}/none.txt {D}/locked.pdf {D}/out.pdf", 2, "",
         "morvel: cannot read password file '{D}/none.txt': No such file or directory\n" + again},
        {"two passwords", "optimize --password=a --password-file={D}/pw.txt {D}/locked.pdf {D}/out.pdf", 2, "",
         "morvel: give one password (--password or --password-file)\n" + again},
        {"password and input on stdin", "optimize --password-file=- - {D}/out.pdf", 2, "",
         "morvel: the password and the input cannot both come from standard input\n" + again},
        {"a password is for the deep check", "check --password=x {D}/lin.pdf", 2, "",
         "morvel: a password is for 'check --deep' and 'optimize'\n" + again},
        {"deep check with the password", "check --deep --password=user {D}/locked-lin.pdf", 0,
         "{D}/locked-lin.pdf: linearized\n", ""},
    };
    for (const cli_case& c : cases) {
        std::string out, err_file = f.dir.file("stderr.txt");
        // Standard error goes to a file read back after the run, and standard input is /dev/null,
        // so --password-file=- reads an empty password and gets "wrong password".
        int status = run(cli() + " " + expand(c.args, D) + " 2>" + err_file + " </dev/null", &out);
        std::string err = read_file(err_file);
        EXPECT_EQ(status, c.status) << c.name << "\n" << err;
        // A "*" expectation is not compared, which leaves help and version text unchecked here.
        if (c.out != "*") {
            EXPECT_EQ(out, expand(c.out, D)) << c.name;
        }
        if (c.err != "*") {
            EXPECT_EQ(err, expand(c.err, D)) << c.name;
        }
    }
}

TEST(Cli, WarningsInJson) {
    cli_files f;
    std::string out;
    EXPECT_EQ(run(cli() + " optimize --json " + f.twice + " " + f.dir.file("o.pdf") + " 2>&1", &out), 0);
    // With 2>&1 both streams land in out, so finding no "morvel:" shows that in JSON mode the
    // warning appears only inside the JSON line.
    EXPECT_NE(out.find("\"warnings\": [{\"code\": \"page-repeated\", \"message\": \"1 further place"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("morvel:"), std::string::npos) << out;  // the JSON line says it all
    EXPECT_EQ(run(cli() + " optimize --json " + f.plain + " " + f.dir.file("o.pdf"), &out), 0);
    // A file that needs no repair still has the key, with an empty array.
    EXPECT_NE(out.find("\"warnings\": []"), std::string::npos) << out;
}

TEST(Cli, DeepCheckFactsAndJson) {
    cli_files f;
    std::string out;
    // -v adds indented fact lines after the result; for facts whose values vary, only the
    // beginning of the line is searched.
    EXPECT_EQ(run(cli() + " check --deep -v " + f.lin, &out), 0);
    for (const char* fact : {"  pages: 3\n", "  pdfium_uses_hints: true\n", "  pdfjs_bytes_to_page1: ",
                             "  page1_heaviest: (object ", "  updates: none\n"})
        EXPECT_NE(out.find(fact), std::string::npos) << fact << " in\n" << out;
    // The second operand "-" reads plain.pdf from standard input; it is not linearized, so the
    // status is 1 while both results are still printed.
    EXPECT_EQ(run(cli() + " check --deep --json " + f.lin + " - < " + f.plain, &out), 1);
    std::vector<std::string> lines;
    // Splits on newlines; text after the last newline would be dropped, and exactly two complete
    // lines are required.
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 2u) << out;
    // rfind(x, 0) == 0 tests that the line starts with x; the milliseconds that follow vary and
    // are not compared.
    EXPECT_EQ(lines[0].rfind("{\"path\": \"" + f.lin + "\", \"ok\": true, \"reason\": null, \"ms\": ", 0), 0u);
    EXPECT_NE(lines[0].find(", \"linearized\": true, \"errors\": [], \"warnings\": [], \"facts\": {"), std::string::npos);
    EXPECT_EQ(lines[1].rfind("{\"path\": \"-\", \"ok\": false, \"reason\": \"the first object", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("\"errors\": [{\"code\": \"not-linearized\""), std::string::npos);
}

// Without its password the deep check cannot read an encrypted file's hint
// and object streams and says so; with it (on standard input too) it can.
TEST(Cli, DeepCheckWithAPassword) {
    cli_files f;
    std::string locked = f.dir.file("locked-lin.pdf"), out;
    // Without a password the deep check still passes with status 0, but it adds one "encrypted"
    // warning.
    EXPECT_EQ(run(cli() + " check --deep " + locked, &out), 0);
    EXPECT_EQ(out.rfind(locked + ": linearized, 1 warning\n  warning encrypted: ", 0), 0u) << out;
    // The password comes from pw.txt and the file from standard input, which is the split that the
    // "password and input on stdin" case requires.
    EXPECT_EQ(run(cli() + " check --deep --password-file=" + f.dir.file("pw.txt") + " - < " + locked, &out), 0);
    EXPECT_EQ(out, "-: linearized\n");
}

TEST(Cli, HelpAgreesWithTheCommands) {
    std::string out;
    // Searches for fixed lines in the help texts instead of comparing them whole.
    EXPECT_EQ(run(cli() + " --help", &out), 0);
    for (const char* line : {"usage: morvel check [OPTIONS] FILE...", "morvel optimize [OPTIONS] -o DIR FILE...",
                             "with --deep, whether real viewers will treat it so",
                             "morvel optimize [OPTIONS] --in-place FILE...", "  3  an input could not be read"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    EXPECT_EQ(run(cli() + " optimize --help", &out), 0);
    for (const char* opt : {"--output-dir", "--in-place", "--jobs", "--object-streams", "--allow-signed", "--quiet",
                            "--verbose", "--json", "--progress", "--no-progress"})
        EXPECT_NE(out.find(opt), std::string::npos) << opt;
    EXPECT_EQ(run(cli() + " --version", &out), 0);
    // The version line must start with "morvel " and also name the library.
    EXPECT_EQ(out.rfind("morvel ", 0), 0u);
    EXPECT_NE(out.find("(library "), std::string::npos);
}

TEST(Cli, InPlaceAndPipes) {
    cli_files f;
    std::string copy = f.dir.file("copy.pdf");
    write_file(copy, read_file(f.plain));
    // --in-place rewrites copy.pdf, and a quiet check returning 0 confirms that the rewritten file
    // is linearized.
    EXPECT_EQ(run(cli() + " optimize --in-place " + copy), 0);
    EXPECT_EQ(run(cli() + " check -q " + copy), 0);

    // Standard input to standard output, through pipes, equals the file call.
    std::string direct = f.dir.file("direct.pdf"), piped = f.dir.file("piped.pdf");
    ASSERT_EQ(run(cli() + " optimize --object-streams " + f.plain + " " + direct), 0);
    // The trailing "cat >" makes standard output a pipe rather than a file, and the result must be
    // byte-identical to the file-to-file run.
    ASSERT_EQ(run("cat " + f.plain + " | " + cli() + " optimize --object-streams - - | cat > " + piped), 0);
    EXPECT_TRUE(read_file(piped) == read_file(direct));
    std::string out;
    EXPECT_EQ(run("cat " + piped + " | " + cli() + " check -", &out), 0);
    EXPECT_EQ(out, "-: linearized\n");
    ASSERT_EQ(run(cli() + " optimize - " + f.dir.file("from-stdin.pdf") + " < " + f.plain), 0);
    // lin.pdf was made from plain.pdf by a file-to-file run in cli_files, so equality shows that
    // the output does not depend on where the input came from.
    EXPECT_TRUE(read_file(f.dir.file("from-stdin.pdf")) == read_file(f.lin));
    // Redirections apply left to right: standard error joins the captured standard output, then
    // standard output goes to /dev/null, so out holds only the error text.
    EXPECT_EQ(run("echo junk | " + cli() + " optimize - - 2>&1 >/dev/null", &out), 1);
    EXPECT_EQ(out, "morvel: -: no valid PDF objects found in '-'\n");
    if (testutil::have_tool("script")) {
        // A terminal as standard output.
        EXPECT_EQ(run("script -qec \"" + cli() + " optimize " + f.plain + " -\" /dev/null", &out), 2);
        EXPECT_NE(out.find("refusing to write a PDF to a terminal"), std::string::npos) << out;
    }
}

// The progress line of a batch: on a terminal it is drawn on standard
// error and taken away before results and at the end; nothing of it
// reaches a file or a pipe unless asked for, and results are unchanged.
TEST(Cli, ProgressLineOnlyOnATerminal) {
    if (!testutil::have_tool("script")) GTEST_SKIP() << "script (util-linux) is not installed";
    cli_files f;
    std::string files = f.lin + " " + f.plain + " " + f.twice;
    std::string results = f.dir.file("results.txt"), plain_results = f.dir.file("plain-results.txt");
    const std::string line = "morvel: 3/3 files, ";
    // Inside script only standard error reaches the terminal, because standard output is
    // redirected to `results`; `shown` captures what the terminal received.
    auto on_terminal = [&](const std::string& args) {  // what the terminal shows; standard output to `results`
        std::string shown;
        run("script -qec \"" + cli() + " " + args + " > " + results + "\" /dev/null", &shown);
        return shown;
    };
    std::string shown = on_terminal("check -j 2 " + files);
    // Each redraw starts with a carriage return and the count of files done.
    EXPECT_NE(shown.find("\r" + line), std::string::npos) << shown;
    EXPECT_NE(shown.find(" of "), std::string::npos) << shown;
    // The last four bytes are a carriage return and the ANSI erase-to-end-of-line sequence, which
    // clear the line after the final result.
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << "the line is taken away at the end";
    run(cli() + " check -j 2 " + files + " > " + plain_results + " 2>/dev/null");
    // The same check without a terminal must write the same standard output, so the progress line
    // never mixes into results.
    EXPECT_EQ(read_file(results), read_file(plain_results));

    std::string out_dir = f.dir.file("batch");
    mkdir(out_dir.c_str(), 0755);
    shown = on_terminal("optimize --json -o " + out_dir + " " + f.plain + " " + f.twice + " " + f.junk);
    EXPECT_NE(shown.find("\r" + line), std::string::npos) << shown;
    EXPECT_NE(shown.find("morvel: " + f.junk + ": "), std::string::npos) << "errors still shown: " << shown;
    // Standard output with --json carries no carriage return from the progress line.
    EXPECT_EQ(read_file(results).find('\r'), std::string::npos) << "--json output stays clean";

    // None of these forms may draw a progress line, and a later --no-progress overrides
    // --progress. Forms starting with "o" are optimize and get the output folder and two files;
    // the check forms get the three files.
    for (const char* silent : {"check -q ", "check --progress --no-progress ", "optimize --no-progress -o "})
        EXPECT_EQ(on_terminal(std::string(silent) + (silent[0] == 'o' ? out_dir + " " + f.plain + " " + f.twice : files))
                      .find("files, "),
                  std::string::npos)
            << silent;

    std::string err;
    run(cli() + " check " + files + " 2>&1 >/dev/null", &err);
    // Standard error redirected into the captured pipe is not a terminal, so nothing is drawn by
    // default; --progress forces the line anyway.
    EXPECT_EQ(err, "") << "standard error is not a terminal";
    run(cli() + " check --progress " + files + " 2>&1 >/dev/null", &err);
    EXPECT_NE(err.find(line), std::string::npos) << "forced: " << err;
}

TEST(Cli, JsonLinesParseInArgumentOrder) {
    if (!testutil::have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    cli_files f;
    std::string args = f.lin + " " + f.plain + " " + f.missing;
    std::string script = f.dir.file("read.py");
    // The script requires every JSON line to have exactly these keys in this order, with warnings
    // optional at the end. For each line in the order read, it prints the file name, ok, pages and
    // whether reason is null.
    write_file(script,
               "import json, sys\n"
               "rows = [json.loads(l) for l in sys.stdin]\n"
               "keys = ['path', 'ok', 'reason', 'input_bytes', 'output_bytes', 'pages', 'ms']\n"
               "assert all(list(r) in (keys, keys + ['warnings']) for r in rows), rows\n"
               "print(' '.join('%s:%s:%s:%s' % (r['path'].split('/')[-1], r['ok'], r['pages'],\n"
               "      r['reason'] is None) for r in rows))\n");
    std::string out;
    // The pipeline's status is python3's, so 0 means every line parsed and passed the key check;
    // even with -j 3, the lines must follow the argument order.
    EXPECT_EQ(run(cli() + " check --json -j 3 " + args + " 2>/dev/null | python3 " + script, &out), 0);
    // missing.pdf still gets a line, with ok false, though its error also goes to standard error.
    EXPECT_EQ(out, "lin.pdf:True:3:True plain.pdf:False:None:False missing.pdf:False:None:False\n");
    EXPECT_EQ(run(cli() + " optimize --json -o " + f.sub + " " + f.plain + " " + f.junk + " 2>/dev/null | python3 " +
                      script,
                  &out),
              0);
    EXPECT_EQ(out, "plain.pdf:True:3:True junk.pdf:False:None:False\n");
}

TEST(Cli, ParallelBatchEqualsOneByOne) {
    std::vector<std::string> files;
    // Takes the first 20 unencrypted files with at least one page; fewer than 20 means the corpus
    // is absent.
    for (const testutil::manifest_row& r : testutil::read_manifest())
        if (!r.encrypted() && r.pages() >= 1 && files.size() < 20) files.push_back(r.path());
    if (files.size() < 20) GTEST_SKIP() << "the corpus is not here";
    scratch_dir dir;
    std::string batch = dir.file("batch"), single = dir.file("single");
    mkdir(batch.c_str(), 0755);
    mkdir(single.c_str(), 0755);
    std::string all;
    for (const std::string& f : files) all += " " + f;
    int status = run(cli() + " optimize -q -j 4 -o " + batch + all + " 2>/dev/null");
    // At most 1: some files may fail to optimize, but no usage error or unreadable input is
    // allowed.
    EXPECT_LE(status, 1);
    for (const std::string& f : files) {
        std::string name = f.substr(f.rfind('/') + 1);
        int one = run(cli() + " optimize " + f + " " + single + "/" + name + " 2>/dev/null");
        // The batch writes an output exactly when the single run succeeds, and the two outputs
        // must be byte-identical despite the four jobs.
        EXPECT_EQ(testutil::file_exists(batch + "/" + name), one == 0) << name;
        EXPECT_TRUE(read_file(batch + "/" + name) == read_file(single + "/" + name)) << name;
    }
}

#ifndef MORVEL_SANITIZED
// The command without options never makes the corpus bigger: over the files
// both tools write, its outputs total at most the inputs and at most
// qpdf --linearize's outputs; --classic writes morvel_optimize's bytes.
TEST(Cli, DefaultFormNeverGrowsTheCorpus) {
    std::vector<std::string> files;
    for (const testutil::manifest_row& r : testutil::read_manifest()) files.push_back(r.path());
    if (files.empty() || !testutil::have_tool("qpdf")) GTEST_SKIP() << "the corpus or qpdf is not here";
    scratch_dir dir;
    std::string by_default = dir.file("default"), classic = dir.file("classic"), peer = dir.file("peer");
    for (const std::string& d : {by_default, classic, peer}) mkdir(d.c_str(), 0755);
    std::string all;
    // Each path is single-quoted for the shell here, unlike in the other tests.
    for (const std::string& f : files) all += " '" + f + "'";
    run(cli() + " optimize -q -j 2 -o " + by_default + all + " 2>/dev/null");
    run(cli() + " optimize -q -j 2 --classic -o " + classic + all + " 2>/dev/null");
    int64_t inputs = 0, ours = 0, theirs = 0;
    size_t both = 0;
    for (const std::string& f : files) {
        std::string name = f.substr(f.rfind('/') + 1), library = dir.file("library.pdf");
        // morvel_optimize returns 1 when it wrote the output; --classic must write an output
        // exactly when this call does, with the same bytes.
        bool wrote = morvel_optimize(f.c_str(), library.c_str()) == 1;
        EXPECT_EQ(testutil::file_exists(classic + "/" + name), wrote) << name;
        if (wrote) {
            EXPECT_TRUE(read_file(classic + "/" + name) == read_file(library)) << name;
        }
        std::string mine = by_default + "/" + name, qpdf = peer + "/" + name;
        run("qpdf --linearize '" + f + "' '" + qpdf + "' >/dev/null 2>&1");
        // Only files that both morvel and qpdf wrote enter the totals, so a failure on either side
        // leaves the comparison alone.
        if (!testutil::file_exists(mine) || !testutil::file_exists(qpdf)) continue;
        both++;
        inputs += static_cast<int64_t>(read_file(f).size());
        ours += static_cast<int64_t>(read_file(mine).size());
        theirs += static_cast<int64_t>(read_file(qpdf).size());
    }
    // More than 80% of the corpus must be comparable: with 50 files, 50 * 8 / 10 = 40, so at least
    // 41 must count.
    EXPECT_GT(both, files.size() * 8 / 10);
    // Totals are compared, not single files, so one output may be larger than its input as long as
    // the sums hold.
    EXPECT_LE(ours, inputs) << both << " files";
    EXPECT_LE(ours, theirs) << both << " files";
}
#endif

}  // namespace
