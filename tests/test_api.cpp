// The exported functions: the error text's lifecycle across calls, the
// argument checks, and what a call does to the output file when it
// succeeds, fails early, fails writing or runs out of memory.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "morvel.h"
#include "test_util.h"

namespace {

using testutil::pdf_builder;
using testutil::read_file;
using testutil::scratch_dir;
using testutil::write_file;

// Exercises the library's exported C calls the way a caller would. Failing calls are checked for
// their message, error code and errno, and for what they leave in an existing output file.
// Successful calls are checked for clearing earlier failure state and for the warnings they leave.
// The error text, warning list and codes are read straight after the call they describe, since the
// next call resets them. Cases that change signal dispositions or resource limits run in forked
// children, so the test process is never altered.
TEST(ErrorText, Lifecycle) {
    // p is kept and read again after later calls, so every later STREQ on p shows whatever the
    // library has most recently written into that same buffer.
    const char* p = morvel_last_error();
    ASSERT_NE(p, nullptr);
    // A null input fails the argument check, so the message appears in p without any file being
    // touched.
    EXPECT_EQ(morvel_optimize(nullptr, "out.pdf"), 0);
    EXPECT_STREQ(p, "input_path or output_path is NULL/empty");
    EXPECT_EQ(morvel_init(), 1);
    EXPECT_STREQ(morvel_last_error(), "");
    EXPECT_EQ(morvel_last_error(), p);  // same buffer for the library's lifetime

    // Two failures in a row: after both, p holds the optimize call's argument message, so each
    // failure replaces the text rather than adding to it.
    EXPECT_EQ(morvel_check(""), 0);
    EXPECT_EQ(morvel_optimize("in.pdf", ""), 0);  // two failures: only the second message
    EXPECT_STREQ(p, "input_path or output_path is NULL/empty");
    // Cleanup empties the text, a second cleanup is accepted, and init after cleanup succeeds with
    // the text still empty.
    morvel_cleanup();
    EXPECT_STREQ(p, "");
    morvel_cleanup();
    EXPECT_EQ(morvel_init(), 1);
    EXPECT_STREQ(p, "");
}

TEST(ErrorText, SuccessClearsEarlierFailure) {
    testutil::scratch_dir dir;
    std::string path = dir.file("lin.pdf");
    // A first object carrying /Linearized with /L 200, padded below to exactly 200 bytes so the
    // length it claims matches the file.
    std::string dict = "1 0 obj\n<< /Linearized 1 /L 200 /H [ 1 1 ] /O 1 /E 1 /N 1 /T 1 >>\nendobj\n";
    std::string body = "%PDF-1.4\n" + dict;
    body += std::string(200 - body.size(), ' ');
    testutil::write_file(path, body);
    // Fails first so that there is a message for the following success to clear.
    EXPECT_EQ(morvel_check(nullptr), 0);
    EXPECT_EQ(morvel_check(path.c_str()), 1);
    EXPECT_STREQ(morvel_last_error(), "");
}

// Every kind of failure has its code, and a success clears it.
TEST(ErrorCode, EachFailureItsKind) {
    scratch_dir dir;
    std::string plain = dir.file("plain.pdf"), junk = dir.file("junk.pdf"), out = dir.file("out.pdf");
    write_file(plain, testutil::simple_pdf(2));
    write_file(junk, "%PDF-1.4\nno objects here\n");
    // The trailer names object 4 through /Encrypt; the file has neither an xref table nor
    // startxref.
    std::string encrypted = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                            "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                            "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
                            "4 0 obj\n<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>\nendobj\n"
                            "trailer\n<< /Size 5 /Root 1 0 R /Encrypt 4 0 R >>\n%%EOF\n";
    // A catalog with no /Pages entry: the case list expects MORVEL_E_NOT_PDF for it.
    std::string no_pages = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    void* bytes = nullptr;
    size_t len = 0;
    // Frees any output at once; only the return value matters, and the code is read afterwards.
    auto mem = [&](const std::string& in, unsigned flags) {
        int ok = morvel_optimize_mem(in.data(), in.size(), &bytes, &len, flags);
        morvel_free(bytes);
        return ok;
    };
    // Each failing call is paired with the code it must leave. 0x80 is a flag bit the library does
    // not accept. The last case passes three bytes of the path string, too few to be a linearized
    // file.
    const std::pair<std::function<int()>, int> cases[] = {
        {[&] { return morvel_optimize(nullptr, out.c_str()); }, MORVEL_E_ARGUMENT},
        {[&] { return morvel_optimize_ex(plain.c_str(), out.c_str(), 0x80u); }, MORVEL_E_ARGUMENT},
        {[&] { return morvel_optimize(dir.file("missing.pdf").c_str(), out.c_str()); }, MORVEL_E_INPUT},
        {[&] { return morvel_optimize(dir.path().c_str(), out.c_str()); }, MORVEL_E_INPUT},
        {[&] { return morvel_optimize(plain.c_str(), dir.file("none/out.pdf").c_str()); }, MORVEL_E_OUTPUT},
        {[&] { return morvel_optimize(junk.c_str(), out.c_str()); }, MORVEL_E_NOT_PDF},
        {[&] { return mem(no_pages, 0); }, MORVEL_E_NOT_PDF},
        {[&] { return mem(encrypted, 0); }, MORVEL_E_ENCRYPTED},
        {[&] { return morvel_check(plain.c_str()); }, MORVEL_E_NOT_LINEARIZED},
        {[&] { return morvel_check(dir.file("missing.pdf").c_str()); }, MORVEL_E_INPUT},
        {[&] { return morvel_check(nullptr); }, MORVEL_E_ARGUMENT},
        {[&] { return morvel_check_mem(junk.data(), 3); }, MORVEL_E_NOT_LINEARIZED},
    };
    for (const auto& [call, code] : cases) {
        EXPECT_EQ(call(), 0) << morvel_last_error();
        EXPECT_EQ(morvel_last_error_code(), code) << morvel_last_error();
    }
    // A final success must reset the code to MORVEL_OK.
    EXPECT_EQ(morvel_optimize(plain.c_str(), out.c_str()), 1);
    EXPECT_EQ(morvel_last_error_code(), MORVEL_OK);
}

// Warnings: what a successful call repaired, until the thread's next call.
TEST(Warnings, LastSuccessfulCallOnly) {
    pdf_builder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>", 1);
    // Kids lists page 3 three times; the two listings after the first are the "2 further places"
    // named in the warning text.
    b.add("<< /Type /Pages /Kids [3 0 R 3 0 R 3 0 R] /Count 3 /MediaBox [0 0 99 99] >>", 2);
    b.add("<< /Type /Page /Parent 2 0 R >>", 3);
    std::string twice = b.build(1), clean = testutil::simple_pdf(2);
    void* out = nullptr;
    size_t len = 0;
    ASSERT_EQ(morvel_optimize_mem(twice.data(), twice.size(), &out, &len, 0), 1);
    morvel_free(out);
    ASSERT_EQ(morvel_warning_count(), 1);
    EXPECT_STREQ(morvel_warning_code(0), "page-repeated");
    EXPECT_STREQ(morvel_warning_text(0),
                 "2 further places of pages listed more than once in the page tree were written as copies");
    // An index one past the end and a negative index both give null.
    EXPECT_EQ(morvel_warning_code(1), nullptr);
    EXPECT_EQ(morvel_warning_text(-1), nullptr);
    // check_mem fails here because the input is not linearized, yet it still empties the warning
    // list.
    EXPECT_EQ(morvel_check_mem(clean.data(), clean.size()), 0);  // any call empties the list
    EXPECT_EQ(morvel_warning_count(), 0);
    ASSERT_EQ(morvel_optimize_mem(twice.data(), twice.size(), &out, &len, 0), 1);
    morvel_free(out);
    // A 10-byte prefix fails, and no warnings from the previous success remain.
    EXPECT_EQ(morvel_optimize_mem(twice.data(), 10, &out, &len, 0), 0);  // a failure leaves none
    EXPECT_EQ(morvel_warning_count(), 0);
    ASSERT_EQ(morvel_optimize_mem(clean.data(), clean.size(), &out, &len, 0), 1);
    morvel_free(out);
    EXPECT_EQ(morvel_warning_count(), 0);
}

// The library leaves the process's signal dispositions alone unless the
// caller asks for mapped inputs. Each case runs in a child process, whose
// SIGBUS starts at the default action.
TEST(Optimize, SignalsChangeOnlyWhenAskedFor) {
    scratch_dir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    // Large enough to be mapped when mapping is allowed.
    pdf_builder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 99 99] >>", 2);
    b.add("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", 3);
    // A 1 MiB content stream makes the input large.
    b.add_stream("", std::string(1 << 20, ' '), 4);
    write_file(in, b.build(1));
    // Three runs: flags 0 and MORVEL_OBJECT_STREAMS must leave SIGBUS at its default, while
    // MORVEL_MAP_INPUT is expected to change it.
    for (unsigned flags : {0u, MORVEL_OBJECT_STREAMS, MORVEL_MAP_INPUT}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Setting the default explicitly makes the comparison independent of any handler the
            // test runner installed.
            struct sigaction dfl = {};
            dfl.sa_handler = SIG_DFL;
            sigaction(SIGBUS, &dfl, nullptr);
            // Exit code 3 marks a failed call; the parent expects only 0 or 1, so this case shows
            // up as a failure.
            if (morvel_optimize_ex(in.c_str(), out.c_str(), flags) != 1) _exit(3);
            struct sigaction now = {};
            sigaction(SIGBUS, nullptr, &now);
            // A handler counts as a change whether it was installed with SA_SIGINFO or through
            // sa_handler.
            bool changed = (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL;
            _exit(changed ? 1 : 0);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), flags == MORVEL_MAP_INPUT ? 1 : 0) << "flags " << flags;
    }
}

// Every null or empty pairing gives the argument message, even though the input file does not
// exist: the check runs before any file is opened.
TEST(Optimize, ArgumentCheckComesFirst) {
    for (auto [in, out] : {std::pair<const char*, const char*>{nullptr, "o.pdf"}, {"", "o.pdf"},
                           {"missing-input.pdf", nullptr}, {"missing-input.pdf", ""}}) {
        EXPECT_EQ(morvel_optimize(in, out), 0);
        EXPECT_STREQ(morvel_last_error(), "input_path or output_path is NULL/empty");
    }
}

TEST(Optimize, SamePathIsReplacedAndFailuresLeaveTheOutputAlone) {
    scratch_dir dir;
    std::string path = dir.file("doc.pdf");
    write_file(path, testutil::simple_pdf(2));
    // Input and output are the same path; the file that replaces it must pass the linearization
    // check.
    ASSERT_EQ(morvel_optimize(path.c_str(), path.c_str()), 1) << morvel_last_error();
    EXPECT_EQ(morvel_check(path.c_str()), 1) << morvel_last_error();

    std::string bad = dir.file("nopages.pdf");
    // One font object and no catalog: the call fails, and the existing output must still read
    // "keep me".
    write_file(bad, "1 0 obj\n<< /Type /Font >>\nendobj\n");
    std::string out = dir.file("existing.pdf");
    write_file(out, "keep me");
    EXPECT_EQ(morvel_optimize(bad.c_str(), out.c_str()), 0);
    EXPECT_EQ(read_file(out), "keep me");

    // An output in a missing directory fails with a message naming the path, and no file is
    // created.
    std::string missing = dir.file("missing/out.pdf");
    EXPECT_EQ(morvel_optimize(path.c_str(), missing.c_str()), 0);
    EXPECT_EQ(std::string(morvel_last_error()), "cannot open '" + missing + "' for writing");
    EXPECT_FALSE(testutil::file_exists(missing));
}

TEST(Optimize, WriteErrorOnAFullFileSystem) {
    scratch_dir dir;
    std::string mnt = dir.file("small");
    mkdir(mnt.c_str(), 0700);
    // Mounting needs privileges, so the test skips where it cannot mount.
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    // The guard's destructor unmounts at scope end, even when a later expectation fails.
    struct unmount {
        std::string path;
        ~unmount() { umount(path.c_str()); }
    } unmount_later{mnt};
    std::string in = dir.file("in.pdf");
    pdf_builder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
    b.add("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", 3);
    // A 100000-byte stream cannot fit in a 16 KiB tmpfs, so writing the output fails.
    b.add_stream("", std::string(100000, 'x'), 4);
    write_file(in, b.build(1));
    std::string out = mnt + "/out.pdf";
    write_file(out, "old");
    EXPECT_EQ(morvel_optimize(in.c_str(), out.c_str()), 0);
    EXPECT_EQ(std::string(morvel_last_error()), "cannot write '" + out + "'");
    EXPECT_EQ(read_file(out), "old");
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(mnt)) entries++, (void)e;
    // Only out.pdf may remain in the mount.
    EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

#ifndef MORVEL_SANITIZED
// The process's address-space size in bytes.
size_t vm_size() {
    // VmSize is reported in kB; it is multiplied by 1024, and 0 is returned when no such line is
    // found.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    return 0;
}

TEST(Optimize, RunningOutOfMemoryIsReported) {
    // A child whose address space leaves room for the input and its object
    // table but not for the rewritten copy of one huge dictionary: the call
    // fails with the message and leaves the output as it was.
    scratch_dir dir;
    std::string in = dir.file("in.pdf");
    // 48 MiB of array text.
    const size_t big = 48u << 20;
    pdf_builder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
    b.add("<< /Type /Page /Parent 2 0 R >>", 3);
    std::string array(big, ' ');
    // Every other byte becomes '1', giving about 24 million one-digit integers separated by
    // spaces.
    for (size_t i = 0; i < big; i += 2) array[i] = '1';
    b.add("<< /A [" + array + "] >>", 4);
    // Releases this copy of the text before the fork, so that it does not count toward the child's
    // measured size.
    array.clear();
    array.shrink_to_fit();
    write_file(in, b.build(1));
    std::string out = dir.file("out.pdf");
    write_file(out, "old");
    pid_t child = fork();
    if (child == 0) {
        // The limit is the current size plus 1.5 × 48 MiB = 72 MiB.
        rlim_t now = static_cast<rlim_t>(vm_size());
        struct rlimit lim = {now + big * 3 / 2, now + big * 3 / 2};
        setrlimit(RLIMIT_AS, &lim);
        int ok = morvel_optimize(in.c_str(), out.c_str());
        std::string want = "out of memory optimizing '" + in + "'";
        // The child exits 0 only if the call failed with exactly the out-of-memory message.
        _exit(ok == 0 && want == morvel_last_error() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(out), "old");
}
#endif

}  // namespace

namespace {

TEST(Version, HeaderAndLibraryAgreeInThisBuild) {
    EXPECT_STREQ(morvel_version(), MORVEL_VERSION_STRING);
    // Assembles the three numbers, e.g. 1, 2 and 3 into "1.2.3", and compares the result with the
    // string macro.
    EXPECT_EQ(std::to_string(MORVEL_VERSION_MAJOR) + "." + std::to_string(MORVEL_VERSION_MINOR) + "." +
                  std::to_string(MORVEL_VERSION_PATCH),
              MORVEL_VERSION_STRING);
}

TEST(LastErrno, NamesTheSystemCallThatFailed) {
    scratch_dir dir;
    std::string good = dir.file("good.pdf"), junk = dir.file("junk.pdf"), out = dir.file("out.pdf");
    write_file(good, testutil::simple_pdf(2));
    write_file(junk, "%PDF-1.4\nno objects here\n");
    struct row {
        const char* what;
        std::string in, out;
        int ok, err;
    };
    // The expected errno for each case: 0 where the failure came from the content (the junk file)
    // rather than a system call, and 0 again after a success.
    for (const row& r : std::vector<row>{
             {"missing input", dir.file("missing.pdf"), out, 0, ENOENT},
             {"directory input", dir.path().string(), out, 0, EISDIR},
             {"output in a missing directory", good, dir.file("none/out.pdf"), 0, ENOENT},
             {"output is a directory", good, dir.path().string(), 0, EISDIR},
             {"no system call failed", junk, out, 0, 0},
             {"success", good, out, 1, 0},
         }) {
        EXPECT_EQ(morvel_optimize(r.in.c_str(), r.out.c_str()), r.ok) << r.what;
        EXPECT_EQ(morvel_last_errno(), r.err) << r.what << ": " << morvel_last_error();
    }
    // morvel_check sets errno the same way.
    EXPECT_EQ(morvel_check(dir.file("missing.pdf").c_str()), 0);
    EXPECT_EQ(morvel_last_errno(), ENOENT);
    EXPECT_EQ(morvel_check(junk.c_str()), 0);
    EXPECT_EQ(morvel_last_errno(), 0);
}

TEST(Memory, SameBytesAndMessagesAsTheFileCalls) {
    scratch_dir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    std::string pdf = testutil::simple_pdf(4);
    write_file(in, pdf);
    // For both flag sets, the file call and the memory call must give identical bytes, and those
    // bytes must pass check_mem.
    for (unsigned flags : {0u, unsigned(MORVEL_OBJECT_STREAMS)}) {
        ASSERT_EQ(morvel_optimize_ex(in.c_str(), out.c_str(), flags), 1);
        void* bytes = nullptr;
        size_t len = 0;
        ASSERT_EQ(morvel_optimize_mem(pdf.data(), pdf.size(), &bytes, &len, flags), 1) << morvel_last_error();
        EXPECT_STREQ(morvel_last_error(), "");
        std::string got(static_cast<const char*>(bytes), len);
        morvel_free(bytes);
        EXPECT_TRUE(got == read_file(out));
        EXPECT_EQ(morvel_check_mem(got.data(), got.size()), 1) << morvel_last_error();
    }
    // The unoptimized input fails because its first object lacks /Linearized.
    EXPECT_EQ(morvel_check_mem(pdf.data(), pdf.size()), 0);
    EXPECT_STREQ(morvel_last_error(), "/Linearized key missing in first object dictionary");
    EXPECT_EQ(morvel_check_mem("%PDF-1.4", 8), 0);
    EXPECT_STREQ(morvel_last_error(), "file '<memory>' is too small (8 bytes)");
    // Freeing null must be harmless.
    morvel_free(nullptr);
}

TEST(Memory, Failures) {
    std::string junk = "%PDF-1.4\nno objects here\n";
    // Nonzero sentinels make it visible that a failing call resets both outputs, to null and 0.
    void* bytes = reinterpret_cast<void*>(1);
    size_t len = 7;
    struct row {
        const void* in;
        size_t in_len;
        void** out;
        size_t* out_len;
        unsigned flags;
        const char* message;
    };
    for (const row& r : {row{junk.data(), junk.size(), &bytes, &len, 0, "no valid PDF objects found in '<memory>'"},
                         row{junk.data(), junk.size(), &bytes, &len, 8, "unknown flags 0x8"},
                         row{nullptr, 0, &bytes, &len, 0, "input, output or output_len is NULL"},
                         row{junk.data(), junk.size(), nullptr, &len, 0, "input, output or output_len is NULL"},
                         row{junk.data(), junk.size(), &bytes, nullptr, 0, "input, output or output_len is NULL"}}) {
        bytes = reinterpret_cast<void*>(1);
        len = 7;
        EXPECT_EQ(morvel_optimize_mem(r.in, r.in_len, r.out, r.out_len, r.flags), 0);
        EXPECT_STREQ(morvel_last_error(), r.message);
        EXPECT_EQ(morvel_last_errno(), 0);
        // Only the outputs that were actually passed in are checked for that reset.
        if (r.out) {
            EXPECT_EQ(bytes, nullptr);
        }
        if (r.out_len) {
            EXPECT_EQ(len, 0u);
        }
    }
    // A null input with a nonzero length gets its own message.
    EXPECT_EQ(morvel_check_mem(nullptr, 10), 0);
    EXPECT_STREQ(morvel_last_error(), "input is NULL");
}

}  // namespace
