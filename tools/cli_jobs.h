/*
 * One file's work for the command line, and a batch of them on several
 * threads with results handed back in argument order.
 */
#ifndef MORVEL_TOOLS_CLI_JOBS_H
#define MORVEL_TOOLS_CLI_JOBS_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// How a file ended, in the order in which exit statuses rank them.
enum class outcome { ok = 0, failed = 1, unreadable = 3 };

struct file_result {
    std::string path;
    outcome how = outcome::ok;
    std::string reason;       // the library's message; empty on success
    int sys_errno = 0;        // of the system call that failed, if one did
    int code = 0;             // the library's MORVEL_E_* of the failure, 0 for the command's own
    int64_t input_bytes = -1;  // -1: unknown
    int64_t output_bytes = -1;
    int64_t pages = -1;       // the linearized file's /N
    double ms = 0;
    std::string deep_report;  // check --deep: the library's JSON report
    // optimize: what the library repaired in the input, as code and message.
    std::vector<std::pair<std::string, std::string>> warnings;
};

// `check` of one file ("-": standard input).
file_result check_file(const std::string& path);

// `check --deep` of one file ("-": standard input), with the password when
// one is given: failed when the report has errors, the first error's
// message as the reason.
file_result check_file_deep(const std::string& path, const std::string* password);

// `optimize` of one file to out ("-" as either: standard input, output),
// with the password when one is given.
file_result optimize_file(const std::string& in, const std::string& out, unsigned flags, const std::string* password);

// Runs work(i) for i < count on up to jobs threads; report(i) is called on
// the calling thread for each i in increasing order, as soon as it and all
// before it are done.
void run_in_order(size_t count, int jobs, const std::function<void(size_t)>& work,
                  const std::function<void(size_t)>& report);

#endif
