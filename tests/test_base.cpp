// The base layer: the error text, the output buffers, reading the input
// (and how its failures read through the API) and writing the output file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/buffer.h"
#include "base/error.h"
#include "base/input_file.h"
#include "base/output_file.h"
#include "fixtures.h"
#include "morvel.h"
#include "test_util.h"

using namespace morvel;

namespace {

using testutil::scratch_dir;
using testutil::write_file;

std::string hex(const std::vector<uint8_t>& b, size_t from, size_t to) {
    // Two upper-case hex digits per byte, over [from, to) clipped to the vector's end; the buffer
    // of 3 holds two digits and the NUL.
    std::string s;
    char t[3];
    for (size_t i = from; i < to && i < b.size(); i++) {
        snprintf(t, sizeof t, "%02X", b[i]);
        s += t;
    }
    return s;
}

std::string input_bytes(size_t n) {
    // Letters from a pattern that does not repeat over short spans: byte 0 is 'a', byte 1 is 'h',
    // byte 13 is 'o'. A run copied from the wrong offset would therefore not match.
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return s;
}

struct optimize_result {
    int rc;
    std::string message;
    // True when the output file still reads "sentinel", so a failed call left it alone.
    bool output_untouched;
};

// Runs morvel_optimize with an existing output file that must survive.
optimize_result optimize_with_sentinel(const scratch_dir& dir, const std::string& in) {
    // The output is written beforehand so that a failure can be seen to leave it untouched.
    std::string out = dir.file("out.pdf");
    write_file(out, "sentinel");
    int rc = morvel_optimize(in.c_str(), out.c_str());
    return {rc, morvel_last_error(), testutil::read_file(out) == "sentinel"};
}

// The output file: replaced only after every byte is written.
std::vector<byte_piece> pieces_of(const std::vector<std::string>& parts) {
    std::vector<byte_piece> v;
    // byte_piece takes a non-const pointer. The pieces point into the strings of parts, so parts
    // must outlive them. For a braced temporary such as pieces_of({"x"}), that holds until the end
    // of the full expression that makes the write call.
    for (const std::string& p : parts) v.push_back({const_cast<char*>(p.data()), p.size()});
    return v;
}

TEST(ErrorText, LongMessageIsCutAt1023Bytes) {
    // A 2000-byte path makes the formatted message far longer than the cut-off length.
    std::string path(2000, 'p');
    set_error("cannot open file '%s'", path.c_str());
    EXPECT_EQ(strlen(morvel_last_error()), 1023u);
    EXPECT_EQ(std::string(morvel_last_error(), 18), "cannot open file '");
    morvel_cleanup();
}

TEST(ErrorText, PercentAndNegativeNumbers) {
    // %% in the format gives one %, and a negative long prints with its sign.
    set_error("file does not start with %%PDF-");
    EXPECT_STREQ(morvel_last_error(), "file does not start with %PDF-");
    set_error("/E value invalid (%ld)", -1L);
    EXPECT_STREQ(morvel_last_error(), "/E value invalid (-1)");
}

TEST(Buffer, OutBufAppends) {
    out_buf b;
    // A zero-length append must leave the buffer empty.
    buf_bytes(b, "", 0);
    EXPECT_EQ(b.len(), 0u);
    // %010ld pads 271 to ten digits, 0000000271, as used for a cross-reference entry.
    buf_printf(b, "%010ld 00000 n \n", 271L);
    EXPECT_EQ(b.data, "0000000271 00000 n \n");
    // The NUL in "a\0b" is counted: 20 bytes plus 3 give 23, and the data stays NUL-terminated
    // past len().
    buf_bytes(b, "a\0b", 3);
    EXPECT_EQ(b.len(), 23u);
    EXPECT_EQ(b.data.c_str()[b.len()], '\0');
}

TEST(Buffer, BitWriterPacksMostSignificantFirst) {
    struct step {
        uint32_t value;
        int32_t bits;
    };
    struct {
        std::vector<step> steps;
        bool flush;
        std::string want;
    } cases[] = {
        {{{5, 3}, {1, 13}}, false, "A001"},
        {{{6, 3}}, true, "C0"},
        {{{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}, true, "FF"},
        {{{7, 0}}, true, ""},
        {{{0x1ABCD, 16}}, false, "ABCD"},
        {{{0xDEADBEEF, 32}}, false, "DEADBEEF"},
        {{{1, 1}, {0xDEADBEEF, 32}}, true, "EF56DF7780"},
        {{{0xFD, 3}, {0x12345678, 32}}, true, "A2468ACF00"},
    };
    for (auto& c : cases) {
        bit_buf b;
        for (const step& s : c.steps) bit_write(b, s.value, s.bits);
        if (c.flush) bit_flush(b);
        EXPECT_EQ(hex(b.data, 0, b.data.size()), c.want);
        // Unflushed cases write whole bytes only, so no bit may be left pending after any case.
        EXPECT_EQ(b.nbits, 0);
    }
}

TEST(Buffer, DecimalDigits) {
    for (uint64_t v : {uint64_t{0}, uint64_t{7}, uint64_t{10}, uint64_t{99}, uint64_t{100}, uint64_t{909},
                       uint64_t{9999}, uint64_t{10000}, uint64_t{99999}, uint64_t{1000000}, uint64_t{2147483647},
                       uint64_t{9999999999}, uint64_t{10000000000000000000u}, UINT64_MAX}) {
        char text[24];
        // put_decimal returns the count of characters written, so the string built from it must
        // equal std::to_string. decimal_digits must give that same count.
        EXPECT_EQ(std::string(text, put_decimal(text, v)), std::to_string(v));
        EXPECT_EQ(decimal_digits(v), static_cast<int>(std::to_string(v).size())) << v;
        // put_ten_digits is checked only up to 9999999999, the largest value that fits ten digits.
        if (v > 9999999999) continue;
        // Zero-filled so that the eleventh byte ends the string for EXPECT_STREQ.
        char ten[11] = {};
        put_ten_digits(ten, v);
        char want[16];
        snprintf(want, sizeof want, "%010llu", static_cast<unsigned long long>(v));
        EXPECT_STREQ(ten, want);
    }
}

TEST(InputFile, MissingFile) {
    scratch_dir dir;
    std::string in = dir.file("missing.pdf");
    auto r = optimize_with_sentinel(dir, in);
    // A return code of 0 is the failure result here, with the message naming the path in quotes.
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.message, "cannot open file '" + in + "'");
    EXPECT_TRUE(r.output_untouched);
}

TEST(InputFile, PastTwoGibibytesIsRead) {
    // Positions are 64-bit: a sparse file just past 2^31 bytes is had
    // whole (mapped, so that the test costs no memory), its length exact.
    scratch_dir dir;
    std::string in = dir.file("huge.pdf");
    write_file(in, "%PDF-1.4\n");
    const int64_t size = (int64_t{1} << 31) + 16;
    // A filesystem that cannot make the file sparse skips the test rather than writing 2 GiB.
    if (truncate(in.c_str(), size) != 0) GTEST_SKIP() << "no sparse file here";
    input_file input;
    ASSERT_TRUE(read_input_file(in.c_str(), input, input_access::map_if_possible).ok());
    if (!input_is_mapped(input)) GTEST_SKIP() << "inputs are not mapped here";
    EXPECT_EQ(input.len, size);
    EXPECT_EQ(input.data.get()[0], '%');
    // The last byte lies in the hole left by truncate and reads as zero.
    EXPECT_EQ(input.data.get()[size - 1], 0);
}

TEST(InputFile, OnlyRegularFilesAreRead) {
    // Refused at once, without blocking: a FIFO without a writer would
    // block an open for reading forever.
    scratch_dir dir;
    int fds[2];
    // A pipe opened again through /proc/self/fd, a FIFO, a directory and /dev/null must each be
    // refused with the same message. The bytes written give the pipe data, so refusal cannot come
    // from an empty read.
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "1 0 obj", 7), 7);
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& in : {"/proc/self/fd/" + std::to_string(fds[0]), fifo, dir.path().string(),
                                  std::string("/dev/null")}) {
        auto r = optimize_with_sentinel(dir, in);
        EXPECT_EQ(r.rc, 0) << in;
        EXPECT_EQ(r.message, "'" + in + "' is not a regular file");
        EXPECT_TRUE(r.output_untouched) << in;
    }
    close(fds[0]);
    close(fds[1]);
}

TEST(InputFile, ShortRead) {
    // Attribute files claim a whole page but hold a few bytes.
    std::string in;
    // The last readable file in the list is used; the test is skipped when none exists.
    for (const char* p : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/uevent_seqnum",
                          "/sys/kernel/profiling"})
        if (testutil::file_exists(p) && !testutil::read_file(p).empty()) in = p;
    if (in.empty()) GTEST_SKIP() << "no attribute file to read";
    scratch_dir dir;
    auto r = optimize_with_sentinel(dir, in);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.message, "read error on '" + in + "'");
    EXPECT_TRUE(r.output_untouched);
}

#ifndef MORVEL_SANITIZED
TEST(InputFileDeathTest, NoMemoryForTheInput) {
    scratch_dir dir;
    std::string in = dir.file("big.pdf");
    write_file(in, "");
    // A 512 MiB sparse input against a 256 MiB address-space limit set only in the child: the
    // input cannot be held. The child exits 0 only when the call fails with exactly the expected
    // message.
    ASSERT_EQ(truncate(in.c_str(), 512LL << 20), 0);
    std::string out = dir.file("out.pdf");
    write_file(out, "sentinel");
    std::string want = "out of memory reading '" + in + "'";
    auto run = [&] {
        struct rlimit lim = {256u << 20, 256u << 20};
        setrlimit(RLIMIT_AS, &lim);
        int rc = morvel_optimize(in.c_str(), out.c_str());
        _exit(rc == 0 && want == morvel_last_error() ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
    // Checked in the parent, after the child has gone: the failed call must not have touched the
    // output.
    EXPECT_EQ(testutil::read_file(out), "sentinel");
}
#endif

// Whether this process leaves SIGBUS to the library (a sanitizer may
// handle it), so that inputs may be mapped.
bool sigbus_left_to_us() {
    struct sigaction now = {};
    // A null new action only reads the current disposition.
    sigaction(SIGBUS, nullptr, &now);
    if (now.sa_flags & SA_SIGINFO) return true;  // ours, or the tests would not map at all
    return now.sa_handler == SIG_DFL;
}

TEST(InputFile, ReadsWholeFileWithNul) {
    scratch_dir dir;
    std::string in = dir.file("in.pdf");
    // Three sizes: five bytes holding a NUL, exactly one memory page, and exactly two pages.
    const std::string bytes("ab\0cd", 5), page(static_cast<size_t>(sysconf(_SC_PAGESIZE)), 'p');
    for (bool mapped : {true, false}) {
        // A threshold of 0 when mapping is wanted and SIZE_MAX when it is not, matching the
        // instances named every and none elsewhere.
        testutil::inputs_mapped_from policy(mapped ? 0 : SIZE_MAX);
        // A file that fills its last page wholly has its NUL on a page of its own.
        for (const std::string& b : {bytes, page, page + page}) {
            write_file(in, b);
            input_file input;
            ASSERT_TRUE(read_input_file(in.c_str(), input, input_access::map_if_possible).ok());
            // Mapping happens only when it was asked for and SIGBUS is left to the library.
            EXPECT_EQ(input_is_mapped(input), mapped && sigbus_left_to_us());
            ASSERT_EQ(input.len, static_cast<int32_t>(b.size()));
            // One byte past the data is compared too, so the input must always end with a NUL
            // after its last byte.
            EXPECT_TRUE(std::string(input.data.get(), b.size() + 1) == b + '\0') << mapped << " " << b.size();
            EXPECT_TRUE(input_trouble(input).ok());
        }
        write_file(in, "");
        input_file empty;
        ASSERT_TRUE(read_input_file(in.c_str(), empty, input_access::map_if_possible).ok());
        EXPECT_EQ(empty.len, 0);
        // Even an empty input has a readable data pointer whose first byte is the terminating NUL.
        EXPECT_EQ(empty.data[0], '\0');
    }
}

// Another process truncates a mapped input: the pages past the new end
// read as zeros instead of raising SIGBUS, and the call must fail.
TEST(InputMapping, PagesGoneFromUnderTheInputReadAsZeros) {
    if (!sigbus_left_to_us()) GTEST_SKIP() << "the process handles SIGBUS itself";
    testutil::inputs_mapped_from every(0);
    scratch_dir dir;
    std::string in = dir.file("in.pdf");
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const std::string bytes = input_bytes(5 * page + 100);
    write_file(in, bytes);
    input_file input;
    ASSERT_TRUE(read_input_file(in.c_str(), input, input_access::map_if_possible).ok());
    ASSERT_TRUE(input_is_mapped(input));
    // A byte on page 4 is read while the file is whole, before the truncation.
    EXPECT_EQ(input.data[4 * page], bytes[4 * page]);
    ASSERT_EQ(truncate(in.c_str(), static_cast<off_t>(2 * page)), 0);
    size_t nonzero = 0;
    // Runs up to and including bytes.size(), the position of the terminating NUL: nothing from
    // page 2 on may read as anything but zero.
    for (size_t i = 2 * page; i <= bytes.size(); i++) nonzero += input.data[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    EXPECT_TRUE(std::string_view(input.data.get(), page) == std::string_view(bytes).substr(0, page));
    // Reads that survive the truncation are not enough: input_trouble must still report the
    // change.
    EXPECT_EQ(testutil::message_of(input_trouble(input), in.c_str()), "'" + in + "' changed while it was being optimized");
}

// Where the process handles SIGBUS itself, or the calling thread blocks
// it, a fault could not be answered: the input is read instead.
TEST(InputMapping, ReadWhereTheSignalIsNotOurs) {
    testutil::inputs_mapped_from every(0);
    scratch_dir dir;
    std::string in = dir.file("in.pdf");
    write_file(in, input_bytes(10000));
    struct sigaction theirs = {}, before = {};
    // A do-nothing handler of the test's own, so SIGBUS is no longer the default.
    theirs.sa_handler = [](int) {};
    sigemptyset(&theirs.sa_mask);
    ASSERT_EQ(sigaction(SIGBUS, &theirs, &before), 0);
    {
        input_file input;
        ASSERT_TRUE(read_input_file(in.c_str(), input, input_access::map_if_possible).ok());
        EXPECT_FALSE(input_is_mapped(input));
        EXPECT_TRUE(std::string_view(input.data.get(), 10000) == input_bytes(10000));
    }
    // The previous action is restored before the second case, which needs SIGBUS left to the
    // library.
    ASSERT_EQ(sigaction(SIGBUS, &before, nullptr), 0);
    if (!sigbus_left_to_us()) return;
    // Blocking SIGBUS changes only this thread's mask, so this thread must read while the main
    // thread, afterwards, still maps.
    std::thread blocking([&] {
        sigset_t bus;
        sigemptyset(&bus);
        sigaddset(&bus, SIGBUS);
        pthread_sigmask(SIG_BLOCK, &bus, nullptr);
        input_file input;
        ASSERT_TRUE(read_input_file(in.c_str(), input, input_access::map_if_possible).ok());
        EXPECT_FALSE(input_is_mapped(input));
    });
    blocking.join();
    input_file input;
    ASSERT_TRUE(read_input_file(in.c_str(), input, input_access::map_if_possible).ok());
    EXPECT_TRUE(input_is_mapped(input));
}

// The handler answers faults in its own mappings only: any other SIGBUS
// ends the process as it would without the library.
TEST(InputMappingDeathTest, OtherSigbusMeetsTheDefaultAction) {
    if (!sigbus_left_to_us()) GTEST_SKIP() << "the process handles SIGBUS itself";
    testutil::inputs_mapped_from every(0);
    scratch_dir dir;
    std::string in = dir.file("in.pdf"), other = dir.file("other");
    write_file(in, input_bytes(10000));
    write_file(other, input_bytes(3 * static_cast<size_t>(sysconf(_SC_PAGESIZE))));
    auto with_input_mapped = [&](auto&& then) {
        input_file input;
        // Exit code 3 marks an input that could not be mapped, so that case fails as a wrong exit
        // rather than passing.
        if (!read_input_file(in.c_str(), input, input_access::map_if_possible).ok() || !input_is_mapped(input)) _exit(3);
        then();
        _exit(0);
    };
    // A SIGBUS raised directly, with no fault in any mapping, must still kill the process.
    EXPECT_EXIT(with_input_mapped([] { raise(SIGBUS); }), testing::KilledBySignal(SIGBUS), "");
    EXPECT_EXIT(with_input_mapped([&] {
                    int fd = open(other.c_str(), O_RDONLY);
                    // A real fault outside the library's mappings: a private map of three pages,
                    // the file truncated to zero through a second descriptor, then a read of page
                    // 2.
                    auto* m = static_cast<volatile char*>(
                        mmap(nullptr, 3 * static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_READ, MAP_PRIVATE, fd, 0));
                    if (ftruncate(open(other.c_str(), O_WRONLY), 0) != 0) _exit(4);
                    (void)m[2 * sysconf(_SC_PAGESIZE)];
                }),
                testing::KilledBySignal(SIGBUS), "");
}

TEST(OutputFile, WritesReplacesAndFollowsLinks) {
    scratch_dir dir;
    // The empty piece must add nothing, and the 100000-byte piece is larger than small buffers.
    std::vector<std::string> parts = {"abc", std::string(100000, 'x'), "", "end"};
    std::string want = "abc" + std::string(100000, 'x') + "end";
    std::string out = dir.file("out.pdf");
    testutil::write_file(out, "old contents");
    chmod(out.c_str(), 0640);
    ASSERT_TRUE(write_output_file(out.c_str(), pieces_of(parts)).ok());
    EXPECT_EQ(testutil::read_file(out), want);
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // The replaced file's mode is checked after chmod to 0640, before the link cases below.
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's mode is kept

    std::string link = dir.file("link.pdf");
    ASSERT_EQ(symlink("target.pdf", link.c_str()), 0);  // dangling: the target is created
    ASSERT_TRUE(write_output_file(link.c_str(), pieces_of({"one"})).ok());
    EXPECT_EQ(testutil::read_file(dir.file("target.pdf")), "one");
    // A second write through the now-resolving link must replace the target and leave the link a
    // link.
    ASSERT_TRUE(write_output_file(link.c_str(), pieces_of({"two"})).ok());
    struct stat lst;
    ASSERT_EQ(lstat(link.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(testutil::read_file(dir.file("target.pdf")), "two");

    // Nothing but the outputs is left in the directory.
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries++, (void)e;
    // The three entries are out.pdf, link.pdf and target.pdf.
    EXPECT_EQ(entries, 3u);
}

// A large output has its blocks reserved before it is written: the file
// holds exactly its bytes, and no reserved block is left past its end.
TEST(OutputFile, LargeOutputHasNoRoomLeftOver) {
    scratch_dir dir;
    // Three MiB plus "tail".
    std::vector<std::string> parts = {std::string(3u << 20, 'a'), "tail"};
    std::string out = dir.file("out.pdf");
    ASSERT_TRUE(write_output_file(out.c_str(), pieces_of(parts)).ok());
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>((3u << 20) + 4));
    // Blocks allocated may exceed the size by less than 1 MiB, so a reservation left past the end
    // would show.
    EXPECT_LT(static_cast<int64_t>(st.st_blocks) * 512, st.st_size + (int64_t{1} << 20));
    EXPECT_TRUE(testutil::read_file(out) == parts[0] + parts[1]);
}

TEST(OutputFile, MissingDirectoryAndNonRegularOutputs) {
    scratch_dir dir;
    std::string missing = dir.file("no/such/dir/out.pdf");
    // Each failure reads "cannot open '<path>' for writing", whether a directory on the path is
    // missing or the path is itself a directory.
    status s = write_output_file(missing.c_str(), pieces_of({"x"}));
    EXPECT_EQ(testutil::message_of(s, "in.pdf", missing.c_str()), "cannot open '" + missing + "' for writing");

    s = write_output_file(dir.path().c_str(), pieces_of({"x"}));
    EXPECT_EQ(testutil::message_of(s, "in.pdf", dir.path().c_str()),
              "cannot open '" + dir.path().string() + "' for writing");

    // A FIFO with a reader is written directly; without one the call fails
    // at once instead of waiting for a reader.
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    s = write_output_file(fifo.c_str(), pieces_of({"x"}));
    EXPECT_EQ(testutil::message_of(s, "in.pdf", fifo.c_str()), "cannot open '" + fifo + "' for writing");
    // A non-blocking open for reading does not wait for a writer, and gives the FIFO a reader for
    // the next write.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(write_output_file(fifo.c_str(), pieces_of({"through ", "the pipe"})).ok());
    char got[32] = {};
    // The two pieces arrive as one 16-byte stream, 8 bytes each.
    EXPECT_EQ(read(reader, got, sizeof got), 16);
    EXPECT_STREQ(got, "through the pipe");
    close(reader);

    // A character device is written directly, never replaced.
    EXPECT_TRUE(write_output_file("/dev/null", pieces_of({"discarded"})).ok());
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Runs f in a child process that, when started as root, first becomes the
// unprivileged user 65534; the child's exit status is f's result.
template <class F>
int as_unprivileged(F f) {
    pid_t child = fork();
    if (child == 0) {
        // Groups are dropped before the group and user, since dropping the user first would leave
        // no right to change the others.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        _exit(f());
    }
    int st = 0;
    waitpid(child, &st, 0);
    // 99 means the privileges could not be dropped and 98 that the child did not exit normally, so
    // neither can pass for f's own result.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 98;
}

TEST(OutputFile, ReplacementKeepsOwnerAndModeButNoSetIdBits) {
    scratch_dir dir;
    std::string out = dir.file("out.pdf");
    write_file(out, "old");
    // 06750 sets set-user-ID and set-group-ID on top of 0750.
    ASSERT_EQ(chmod(out.c_str(), 06750), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    }
    ASSERT_TRUE(write_output_file(out.c_str(), pieces_of({"new"})).ok());
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // The set-ID bits are gone while the rest of the mode stays.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(testutil::read_file(out), "new");
}

TEST(OutputFile, OutputThatCouldNotBeOpenedForWritingStays) {
    // As an fopen(..., "wb") would refuse it: a read-only file in a
    // writable directory is not replaced by renaming either.
    scratch_dir dir;
    // A world-writable directory, so that the unprivileged child could still rename over the file.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    std::string out = dir.file("out.pdf");
    int rc = as_unprivileged([&] {
        write_file(out, "read-only");
        // Codes 2, 3 and 4 tell which step in the child failed.
        if (chmod(out.c_str(), 0444) != 0) return 2;
        status s = write_output_file(out.c_str(), pieces_of({"new"}));
        if (testutil::message_of(s, "in.pdf", out.c_str()) != "cannot open '" + out + "' for writing") return 3;
        return testutil::read_file(out) == "read-only" ? 0 : 4;
    });
    EXPECT_EQ(rc, 0);
}

TEST(OutputFile, LinksInStickySharedDirectories) {
    // In a sticky world-writable directory a link owned by someone else
    // than us and the directory's owner is not followed; our own is.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create another user's link";
    scratch_dir dir;
    std::string shared = dir.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);  // the directory's owner: not us
    std::string target = dir.file("target.pdf");
    write_file(target, "target");
    std::string theirs = shared + "/theirs.pdf", ours = shared + "/ours.pdf", owners = shared + "/owners.pdf";
    ASSERT_EQ(symlink(target.c_str(), theirs.c_str()), 0);
    // Owned by a third user, neither the test's user nor the directory's owner.
    ASSERT_EQ(lchown(theirs.c_str(), 12345, 12345), 0);
    ASSERT_EQ(symlink(target.c_str(), ours.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), owners.c_str()), 0);
    ASSERT_EQ(lchown(owners.c_str(), 65534, 65534), 0);

    status s = write_output_file(theirs.c_str(), pieces_of({"x"}));
    EXPECT_EQ(testutil::message_of(s, "in.pdf", theirs.c_str()), "cannot open '" + theirs + "' for writing");
    EXPECT_EQ(testutil::read_file(target), "target");
    // The link the test itself owns is followed to the target.
    EXPECT_TRUE(write_output_file(ours.c_str(), pieces_of({"mine"})).ok());
    EXPECT_EQ(testutil::read_file(target), "mine");
    // A link owned by the directory's owner is followed too.
    EXPECT_TRUE(write_output_file(owners.c_str(), pieces_of({"owner's"})).ok());
    EXPECT_EQ(testutil::read_file(target), "owner's");
    struct stat lst;
    ASSERT_EQ(lstat(ours.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
}

}  // namespace

namespace {

// Pieces mixing generated text with long and short runs of the input.
std::vector<byte_piece> mixed_pieces(const input_file& in, std::vector<std::string>& texts) {
    // texts is filled here so that the strings outlive the pieces that point into them.
    texts = {"head\n", "middle\n", "tail\n"};
    char* d = in.data.get();
    // Input runs at offset 10 (40000 bytes), 5 (100 bytes, overlapping the first) and 50000 (70000
    // bytes), so the input must hold at least 120000 bytes.
    return {{texts[0].data(), texts[0].size()}, {d + 10, 40000},  {texts[1].data(), texts[1].size()},
            {d + 5, 100},                       {d + 50000, 70000}, {texts[2].data(), texts[2].size()}};
}


TEST(OutputFile, InputRunsCopiedFromTheFileGiveTheSameBytes) {
    scratch_dir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    std::string bytes = input_bytes(200000);
    write_file(in, bytes);
    input_file input;
    ASSERT_TRUE(read_input_file(in.c_str(), input).ok());
    std::vector<std::string> texts;
    std::vector<byte_piece> pieces = mixed_pieces(input, texts);
    std::string want = "head\n" + bytes.substr(10, 40000) + "middle\n" + bytes.substr(5, 100) +
                       bytes.substr(50000, 70000) + "tail\n";
    // With the input given, runs from it may be copied from the file itself instead of from
    // memory; the bytes must come out the same.
    ASSERT_TRUE(write_output_file(out.c_str(), pieces, &input).ok());
    EXPECT_TRUE(testutil::read_file(out) == want);

    // A pipe takes no in-kernel file copy: the bytes come from memory.
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // A 1 MiB pipe buffer holds all 110117 bytes, so the write completes with no one draining the
    // pipe.
    ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 1 << 20), static_cast<int>(want.size()));
    ASSERT_TRUE(write_output_file(fifo.c_str(), pieces, &input).ok());
    // One byte more is asked for than expected, so any extra byte would show in the count.
    std::string got(want.size() + 1, '\0');
    EXPECT_EQ(read(reader, got.data(), got.size()), static_cast<ssize_t>(want.size()));
    got.resize(want.size());
    EXPECT_TRUE(got == want);
    close(reader);
}

TEST(OutputFile, AnInputChangedSinceItWasReadFailsTheCall) {
    scratch_dir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    struct change {
        const char* what;
        void (*apply)(const std::string& path);
    };
    // The input changes after it is read: the same size with other bytes, cut to 1000 bytes, or
    // grown by four bytes.
    for (change c : {change{"rewritten, same size",
                            [](const std::string& p) { write_file(p, std::string(200000, 'z')); }},
                     change{"truncated", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 1000), 0); }},
                     change{"grown", [](const std::string& p) {
                                std::ofstream(p, std::ios::app) << "more";
                            }}}) {
        write_file(in, input_bytes(200000));
        write_file(out, "keep me");
        input_file input;
        ASSERT_TRUE(read_input_file(in.c_str(), input).ok());
        std::vector<std::string> texts;
        std::vector<byte_piece> pieces = mixed_pieces(input, texts);
        c.apply(in);
        status s = write_output_file(out.c_str(), pieces, &input);
        // Every change must be caught while the pieces are written, and the output must keep its
        // old contents.
        EXPECT_EQ(testutil::message_of(s, in.c_str(), out.c_str()), "'" + in + "' changed while it was being optimized")
            << c.what;
        EXPECT_EQ(testutil::read_file(out), "keep me") << c.what;
    }
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries++, (void)e;
    // The two entries are in.pdf and out.pdf.
    EXPECT_EQ(entries, 2u);  // no temporary file left
}

// The VmFlags of the mapping that holds p, from /proc/self/smaps.
std::string mapping_flags(const void* p) {
    std::ifstream smaps("/proc/self/smaps");
    auto at = reinterpret_cast<uintptr_t>(p);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long lo = 0, hi = 0;
        // Header lines have a colon only after their first space (in the device field), while
        // "Key: value" lines have one before it. Each header sets whether p lies in that mapping,
        // and the next VmFlags line of the one holding p is returned.
        if (sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) inside = lo <= at && at < hi;
        else if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return "";
}

// Huge pages slower than small ones: the rest of each part is read into
// small pages, and every byte still arrives where it belongs.
TEST(InputFile, SlowHugePagesGiveWayToSmallOnes) {
    scratch_dir dir;
    std::string in = dir.file("in.pdf");
    std::string bytes = input_bytes((size_t{20} << 20) + 12345);
    write_file(in, bytes);
    auto budget = small_pages_per_huge_page;
    // A negative budget counts as already spent, so the change to small pages happens at once. The
    // old budget is restored before any assertion can end the test.
    small_pages_per_huge_page = std::chrono::seconds(-10);
    // Mapping is off, so the input is read into memory of the library's own.
    testutil::inputs_mapped_from none(SIZE_MAX);
    input_file input;
    status read = read_input_file(in.c_str(), input);
    small_pages_per_huge_page = budget;
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(input.len, static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(std::string_view(input.data.get(), bytes.size()) == bytes);
    EXPECT_EQ(input.data[bytes.size()], '\0');
    // Checked only where the buffer starts in a mapping marked hg. There, the last byte must lie
    // in one marked nh, the small pages the rest was read into.
    if (mapping_flags(input.data.get()).find(" hg") != std::string::npos) {
        EXPECT_NE(mapping_flags(input.data.get() + bytes.size() - 1).find(" nh"), std::string::npos);
    }
}

}  // namespace
