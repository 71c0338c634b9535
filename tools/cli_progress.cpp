/*
 * The batch progress line. The rate and the time left come from the bytes
 * of the finished inputs: file counts alone mislead when a batch mixes
 * one-page letters with thousand-page reports.
 */
#include "cli_progress.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

// progress_file_done redraws no more often than this, except at the last file.
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(100);

std::string amount(double bytes) {
    const char* units[] = {"B", "kB", "MB", "GB", "TB"};
    int u = 0;
    while (bytes >= 1000 && u < 4) bytes /= 1000, u++;
    char buf[32];
    snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
    return buf;
}

std::string duration(double seconds) {
    // Rounded to whole seconds: 75.4 gives '1:15', and 3725 gives '1:02:05'.
    long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// "\r" and erase to the end of the line: the terminal's cursor stays at
// the line's start, where the next output or the next drawing begins.
void erase(progress_line& p) {
    if (!p.on_screen) return;
    fputs("\r\x1b[K", stderr);
    fflush(stderr);
    p.on_screen = false;
}

void draw(progress_line& p) {
    std::string text = progress_text(p.files_done, p.files, p.bytes_done, p.bytes, seconds_since(p.start));
    // Erase-to-end follows the text, so a shorter line leaves no characters of the previous one
    // behind.
    fprintf(stderr, "\r%s\x1b[K", text.c_str());
    fflush(stderr);
    p.on_screen = true;
    p.drawn = std::chrono::steady_clock::now();
}

}  // namespace

std::string progress_text(size_t files_done, size_t files, int64_t bytes_done, int64_t bytes, double seconds) {
    std::string text = "morvel: " + std::to_string(files_done) + "/" + std::to_string(files) + " files, " +
                       amount(static_cast<double>(bytes_done)) + " of " + amount(static_cast<double>(bytes));
    // There is no rate without elapsed time and finished bytes, so the first drawing shows only
    // counts.
    if (seconds <= 0 || bytes_done <= 0) return text;
    double rate = static_cast<double>(bytes_done) / seconds;
    text += ", " + amount(rate) + "/s";
    // Time left is the remaining bytes over the rate: 10 MB of 40 MB done in 5 s gives '2.0 MB/s'
    // and '0:15 left'. The remaining bytes stop at 0, because bytes counts only sizes known at the
    // start.
    if (files_done < files) text += ", " + duration(static_cast<double>(bytes > bytes_done ? bytes - bytes_done : 0) / rate) + " left";
    return text;
}

void progress_start(progress_line& p, bool shown, const std::vector<std::string>& inputs) {
    p.shown = shown;
    if (!shown) return;
    p.files = inputs.size();
    for (const std::string& in : inputs) {
        struct stat st;
        // Standard input, and paths that cannot be stat'ed or are not regular files, add nothing
        // to the total.
        if (in != "-" && stat(in.c_str(), &st) == 0 && S_ISREG(st.st_mode)) p.bytes += st.st_size;
    }
    p.start = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> hold(p.lock);
    draw(p);
}

void progress_file_done(progress_line& p, int64_t input_bytes) {
    if (!p.shown) return;
    std::lock_guard<std::mutex> hold(p.lock);
    p.files_done++;
    // An unknown size (-1) adds nothing.
    if (input_bytes > 0) p.bytes_done += input_bytes;
    if (p.files_done == p.files || std::chrono::steady_clock::now() - p.drawn >= REDRAW_EVERY) draw(p);
}

void progress_print(progress_line& p, const std::function<void()>& print) {
    if (!p.shown) return print();
    std::lock_guard<std::mutex> hold(p.lock);
    erase(p);
    print();
    // stdout is flushed before the line is drawn again on stderr, so on a terminal the printed
    // lines land above it.
    fflush(stdout);
    draw(p);
}

void progress_finish(progress_line& p) {
    if (!p.shown) return;
    std::lock_guard<std::mutex> hold(p.lock);
    erase(p);
}
