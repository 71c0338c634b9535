/*
 * One pass for four words. Candidates are the byte pairs the words start
 * with ("/E", "/X", "/B", "tr"), found in vectors where the processor has
 * them (simd/byte_pairs); the rare candidate is then compared whole. Most of a file
 * is compressed stream data, in which such a pair turns up about once in
 * 20,000 bytes, so the cost is the block test itself.
 */
#include "load/landmarks.h"

#include <algorithm>
#include <cstring>

#include "base/parallel.h"
#include "pdf/lexer.h"
#include "simd/byte_pairs.h"

namespace morvel {

namespace {

// Bytes a thread searches at a time.
constexpr size_t PART = size_t{8} << 20;

constexpr char ENCRYPT[] = "/Encrypt";
constexpr char XREF[] = "/XRef";
constexpr char TRAILER[] = "trailer";
constexpr char BYTE_RANGE[] = "/ByteRange";

bool word_at(const char* buf, file_pos len, file_pos i, const char* word, file_pos n) {
    return i <= len - n && memcmp(buf + i, word, static_cast<size_t>(n)) == 0;
}

// Records whichever word starts at i.
void test_candidate(const char* buf, file_pos len, file_pos i, landmarks& out) {
    if (buf[i] == '/') {
        if (word_at(buf, len, i, ENCRYPT, 8)) out.encrypt.push_back(i);
        else if (word_at(buf, len, i, XREF, 5)) out.xref.push_back(i);
        else if (word_at(buf, len, i, BYTE_RANGE, 10)) out.byte_range.push_back(i);
    } else if (word_at(buf, len, i, TRAILER, 7) && kw_at(buf, i, len, TRAILER)) {
        out.trailer.push_back(i);
    }
}

// Positions searched per call: the candidates of a stretch are tested
// after its block loop has run.
constexpr size_t STRETCH = 64 * PAIR_BLOCK;

// The words that start in [from, to); their bytes may run past to.
void find_in(const char* buf, file_pos len, file_pos from, file_pos to, landmarks& out) {
    // A pair starts before the buffer's last byte.
    file_pos end = std::min(to, len - 1);
    uint64_t masks[STRETCH / PAIR_BLOCK];
    for (file_pos at = from; at < end; at += static_cast<file_pos>(STRETCH)) {
        size_t n = static_cast<size_t>(std::min<file_pos>(static_cast<file_pos>(STRETCH), end - at));
        landmark_pairs(buf + at, n, static_cast<size_t>(len - at), masks);
        for (size_t k = 0; k * PAIR_BLOCK < n; k++)
            for (uint64_t mask = masks[k]; mask; mask &= mask - 1)
                test_candidate(buf, len, at + static_cast<file_pos>(k * PAIR_BLOCK) + __builtin_ctzll(mask), out);
    }
}

void append_positions(std::vector<file_pos>& to, const std::vector<file_pos>& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

landmarks find_landmarks(const char* buf, file_pos len) {
    // A large file is searched in parts on a few threads, the parts' finds
    // joined in order.
    size_t parts = (static_cast<size_t>(len) + PART - 1) / PART;
    if (parts <= 1) {
        landmarks out;
        find_in(buf, len, 0, len, out);
        return out;
    }
    std::vector<landmarks> found(parts);
    for_each_item(parts, threads_for(static_cast<size_t>(len), PART), 1, [&](size_t p, size_t) {
        file_pos from = static_cast<file_pos>(p * PART);
        find_in(buf, len, from, static_cast<file_pos>(std::min<size_t>(static_cast<size_t>(len), (p + 1) * PART)), found[p]);
    });
    landmarks out;
    for (const landmarks& f : found) {
        append_positions(out.encrypt, f.encrypt), append_positions(out.xref, f.xref);
        append_positions(out.trailer, f.trailer), append_positions(out.byte_range, f.byte_range);
    }
    return out;
}

}  // namespace morvel
