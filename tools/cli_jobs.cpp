/*
 * The command line's per-file work over the library's public calls.
 * Files go through the file calls (the library reads the input and
 * replaces the output safely); standard input and output go through the
 * in-memory calls, whose "<memory>" in messages becomes the name the user
 * gave.
 */
#include "cli_jobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "json_value.h"
#include "morvel.h"

namespace {

// The plain check looks only this far into a file for the linearization dictionary.
constexpr size_t HEAD_BYTES = 1023;

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// /N of a linearization dictionary in the first bytes of a file, or -1.
int64_t pages_in_head(const char* p, size_t n) {
    // At most HEAD_BYTES are copied, so the searches stay within the bytes read.
    std::string head(p, n < HEAD_BYTES ? n : HEAD_BYTES);
    size_t lin = head.find("/Linearized");
    if (lin == std::string::npos) return -1;
    // Only an /N after /Linearized counts. A match followed by a letter, digit or '#' is a longer
    // name such as /NumX and is skipped; the first /N left decides.
    for (size_t at = head.find("/N", lin); at != std::string::npos; at = head.find("/N", at + 2)) {
        size_t v = at + 2;
        if (v < head.size() && (isalnum(static_cast<unsigned char>(head[v])) || head[v] == '#')) continue;
        while (v < head.size() && isspace(static_cast<unsigned char>(head[v]))) v++;
        char* end = nullptr;
        long long pages = strtoll(head.c_str() + v, &end, 10);
        // Whitespace is skipped and the number read: '/N 12' gives 12, while /N followed by no
        // digits gives -1.
        return end != head.c_str() + v ? pages : -1;
    }
    return -1;
}

// Reads only the head of a file to get its page count; returns -1 when the file cannot be opened.
int64_t pages_in_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return -1;
    char buf[HEAD_BYTES];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    return pages_in_head(buf, n);
}

int64_t size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The library's last failure, "<memory>" replaced by the user's name.
void take_failure(file_result& r, const std::string& name) {
    // Copies the library's last error text, errno and code into r, then replaces every quoted
    // '<memory>' with the quoted name the user gave, such as '-'.
    r.reason = morvel_last_error();
    r.sys_errno = morvel_last_errno();
    r.code = morvel_last_error_code();
    const std::string memory = "'<memory>'";
    for (size_t at; (at = r.reason.find(memory)) != std::string::npos;) r.reason.replace(at, memory.size(), "'" + name + "'");
}

void fail_with(file_result& r, outcome how, const std::string& reason, int err) {
    r.how = how;
    r.reason = reason;
    r.sys_errno = err;
}

// The whole input, from standard input or a regular file, into data.
bool read_all(const std::string& path, std::string& data, file_result& r) {
    // fd 0 is standard input for '-'; the later 'if (fd)' tests keep standard input from being
    // closed.
    int fd = 0;
    if (path != "-") {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return fail_with(r, outcome::unreadable, "cannot open file '" + path + "'", errno), false;
        struct stat st;
        // Directories and other non-regular files are refused before any read. A directory reports
        // EISDIR, so the message gets the system's text for it.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            int err = S_ISDIR(st.st_mode) ? EISDIR : 0;
            close(fd);
            return fail_with(r, outcome::unreadable, "'" + path + "' is not a regular file", err), false;
        }
    }
    char buf[1 << 16];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // Interrupted reads are retried, and a read of 0 bytes is the end of input.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            if (fd) close(fd);
            return fail_with(r, outcome::unreadable, "read error on '" + path + "'", err), false;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    if (fd) close(fd);
    // The size comes from the bytes read, since standard input has no size to stat.
    r.input_bytes = static_cast<int64_t>(data.size());
    return true;
}

bool write_fd(int fd, const char* p, size_t n) {
    // Loops over partial writes until all n bytes are out; on the first error it returns false and
    // leaves errno for the caller.
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The mode bits a new file loses (reading the mask means setting it; only
// a single file's run writes this way, never a batch on threads).
mode_t process_umask() {
    mode_t m = umask(0);
    umask(m);
    return m;
}

// Replaces path with bytes through a temporary file beside it.
bool write_replacing(const std::string& path, const char* p, size_t n, file_result& r) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string tmp = dir + "/.morvel-cli-XXXXXX";
    // mkstemp fills in the XXXXXX in place and creates the file in the target's directory, so
    // rename below replaces the target in one step.
    int fd = mkstemp(tmp.data());
    if (fd < 0) return fail_with(r, outcome::failed, "cannot open '" + path + "' for writing", errno), false;
    // The mkstemp file is owner-only. fchmod gives it the mode a newly created file would get,
    // 0666 less the umask, e.g. 0644 under umask 022.
    bool ok = write_fd(fd, p, n) && fchmod(fd, 0666 & ~process_umask()) == 0;
    // errno is saved before close can change it.
    int err = ok ? 0 : errno;
    if (close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false, err = errno;
    // On any failure the temporary file is removed and the target is left as it was.
    if (!ok) {
        unlink(tmp.c_str());
        return fail_with(r, outcome::failed, "cannot write '" + path + "'", err), false;
    }
    return true;
}

// Whether path names a regular file, its size noted; otherwise the file
// fails as unreadable, with the reason.
bool regular_input(const std::string& path, file_result& r) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return fail_with(r, outcome::unreadable, "cannot stat '" + path + "'", errno), false;
    if (!S_ISREG(st.st_mode))
        return fail_with(r, outcome::unreadable, "'" + path + "' is not a regular file", S_ISDIR(st.st_mode) ? EISDIR : 0),
               false;
    // This stat size is the input_bytes reported, whether the library call then succeeds or fails.
    r.input_bytes = static_cast<int64_t>(st.st_size);
    return true;
}


}  // namespace

file_result check_file(const std::string& path) {
    auto start = std::chrono::steady_clock::now();
    file_result r;
    r.path = path;
    // Standard input has no path for the library to open, so it is read here and passed to the
    // in-memory call.
    if (path == "-") {
        std::string data;
        if (read_all(path, data, r)) {
            if (morvel_check_mem(data.data(), data.size()))
                r.pages = pages_in_head(data.data(), data.size());
            else
                r.how = outcome::failed, take_failure(r, path);
        }
    } else if (regular_input(path, r)) {
        if (morvel_check(path.c_str())) {
            r.pages = pages_in_file(path);
        } else {
            take_failure(r, path);
            // Only the library's input error counts as unreadable (exit status 3); any other
            // failure is failed (1). In the standard input branch the bytes were already read, so
            // a failure there is always failed.
            r.how = r.code == MORVEL_E_INPUT ? outcome::unreadable : outcome::failed;
        }
    }
    r.ms = ms_since(start);
    return r;
}

file_result check_file_deep(const std::string& path, const std::string* password) {
    auto start = std::chrono::steady_clock::now();
    file_result r;
    r.path = path;
    // The options struct carries its own size as its first field; flags are 0, and the password
    // goes in as pointer and length.
    morvel_options options{sizeof options, 0, password ? password->data() : nullptr, password ? password->size() : 0};
    char* json = nullptr;
    if (path == "-") {
        std::string data;
        if (!read_all(path, data, r)) return r.ms = ms_since(start), r;
        json = morvel_check_deep_mem_opts(data.data(), data.size(), &options);
    } else if (regular_input(path, r)) {
        json = morvel_check_deep_opts(path.c_str(), &options);
    }
    // The report is copied before the library's buffer is freed. A non-empty errors list fails the
    // file with the first error's message. A report that does not parse leaves r ok, with pages
    // left at -1.
    if (json) {
        r.deep_report = json;
        morvel_free(json);
        json_value report;
        const json_value* errors = nullptr;
        if (parse_json(r.deep_report, report) && (errors = report.get("errors")) && !errors->items.empty()) {
            r.how = outcome::failed;
            const json_value* m = errors->items[0].get("message");
            r.reason = m ? m->text : "";
        }
        const json_value* facts = report.get("facts");
        const json_value* pages = facts ? facts->get("pages") : nullptr;
        // Pages come from facts.pages only when it is a JSON number, whose text is read as an
        // integer.
        if (pages && pages->kind == json_value::number) r.pages = strtoll(pages->text.c_str(), nullptr, 10);
    } else if (r.reason.empty()) {
        take_failure(r, path);
        r.how = outcome::unreadable;
    }
    r.ms = ms_since(start);
    return r;
}

// The warnings of the call that just succeeded on this thread.
static void take_warnings(file_result& r) {
    for (int i = 0, n = morvel_warning_count(); i < n; i++)
        r.warnings.emplace_back(morvel_warning_code(i), morvel_warning_text(i));
}

file_result optimize_file(const std::string& in, const std::string& out, unsigned flags, const std::string* password) {
    auto start = std::chrono::steady_clock::now();
    morvel_options options{sizeof options, flags, password ? password->data() : nullptr, password ? password->size() : 0};
    file_result r;
    r.path = in;
    // When both ends are real files, the library reads and writes them itself. Sizes come from
    // stat before and after the call, and pages from the written file's head.
    if (in != "-" && out != "-") {
        r.input_bytes = size_of(in);
        if (morvel_optimize_opts(in.c_str(), out.c_str(), &options)) {
            take_warnings(r);
            r.output_bytes = size_of(out);
            r.pages = pages_in_file(out);
        } else {
            take_failure(r, in);
            r.how = r.code == MORVEL_E_INPUT ? outcome::unreadable : outcome::failed;
        }
        r.ms = ms_since(start);
        return r;
    }
    // In the other cases, such as 'in.pdf' to '-' or '-' to 'out.pdf', the whole input is read
    // into memory. The result is written from the library's buffer, which is freed after the write
    // whether or not it succeeded.
    std::string data;
    if (read_all(in, data, r)) {
        void* bytes = nullptr;
        size_t len = 0;
        if (!morvel_optimize_mem_opts(data.data(), data.size(), &bytes, &len, &options)) {
            r.how = outcome::failed;
            take_failure(r, in);
        } else {
            take_warnings(r);
            const char* p = static_cast<const char*>(bytes);
            r.output_bytes = static_cast<int64_t>(len);
            r.pages = pages_in_head(p, len);
            if (out == "-") {
                // Standard output is file descriptor 1; a failed write fails the file.
                if (!write_fd(1, p, len)) fail_with(r, outcome::failed, "cannot write standard output", errno);
            } else {
                write_replacing(out, p, len, r);
            }
            morvel_free(bytes);
        }
    }
    r.ms = ms_since(start);
    return r;
}

void run_in_order(size_t count, int jobs, const std::function<void(size_t)>& work,
                  const std::function<void(size_t)>& report) {
    // There are never more threads than items: jobs 8 with 3 files starts 3 threads. Jobs 1, or a
    // single item, runs everything on the caller's thread.
    size_t threads = jobs > 1 ? std::min(static_cast<size_t>(jobs), count) : 1;
    if (threads <= 1) {
        for (size_t i = 0; i < count; i++) work(i), report(i);
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<char> done(count, 0);
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; t++) {
        pool.emplace_back([&] {
            // Each worker claims the next index with fetch_add, so every index is worked exactly
            // once, whatever order the threads finish in.
            for (size_t i; (i = next.fetch_add(1)) < count;) {
                work(i);
                // done is written under the mutex, so the waiting caller sees it when woken.
                std::lock_guard<std::mutex> lock(m);
                done[i] = 1;
                cv.notify_all();
            }
        });
    }
    // The caller waits for indices in order: if item 2 finishes first, it is reported only after
    // items 0 and 1 are done.
    for (size_t i = 0; i < count; i++) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done[i] != 0; });
        // The lock is released before report, so workers can keep marking items done while results
        // print.
        lock.unlock();
        report(i);
    }
    // Every index has been claimed and finished by now, so each worker's next fetch_add ends its
    // loop.
    for (std::thread& t : pool) t.join();
}
