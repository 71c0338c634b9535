/*
 * The batch progress line: one line on standard error, rewritten in place,
 * with the files and bytes done, the rate and the time left. Everything
 * else the command prints to the terminal goes through progress_print, which
 * takes the line away first and puts it back after, so that result and
 * error lines never mix with it.
 */
#ifndef MORVEL_TOOLS_CLI_PROGRESS_H
#define MORVEL_TOOLS_CLI_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct progress_line {
    bool shown = false;
    size_t files = 0;
    int64_t bytes = 0;  // of the inputs whose size was known at the start
    size_t files_done = 0;
    int64_t bytes_done = 0;
    std::chrono::steady_clock::time_point start, drawn;
    bool on_screen = false;
    std::mutex lock;  // the workers and the printing thread both draw
};

// Starts the line for the inputs when shown (their sizes read now; a
// size that cannot be read counts as 0).
void progress_start(progress_line& p, bool shown, const std::vector<std::string>& inputs);

// One file finished (from any thread): counts it, redraws at most ten
// times a second, and always at the last file.
void progress_file_done(progress_line& p, int64_t input_bytes);

// Runs print (which writes result or error lines) with the line taken
// away, then draws it again.
void progress_print(progress_line& p, const std::function<void()>& print);

// Takes the line away for good.
void progress_finish(progress_line& p);

// The line's text, for the given state and elapsed seconds.
std::string progress_text(size_t files_done, size_t files, int64_t bytes_done, int64_t bytes, double seconds);

#endif
