/*
 * The few words that loading looks for anywhere in a file, found in one
 * pass over its bytes: "/Encrypt" and "/XRef" for the encryption refusal,
 * the "trailer" keyword for it and for the trailer entries. Each is a raw
 * search (text inside strings and stream data counts too), so one pass
 * serves every later question about where these words stand.
 */
#ifndef MORVEL_LOAD_LANDMARKS_H
#define MORVEL_LOAD_LANDMARKS_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct landmarks {
    std::vector<int32_t> encrypt;  // raw "/Encrypt", ascending
    std::vector<int32_t> xref;     // raw "/XRef" ("/XRefStm" too), ascending
    std::vector<int32_t> trailer;  // "trailer" as a whole word, ascending
};

// On as many threads as the size pays for.
landmarks find_landmarks(const char* buf, int32_t len);

// A raw word, [from, to) in the file.
struct word_span {
    int32_t from, to;
};

// What a look at the whole file finds besides the landmarks: every raw
// "stream" (the keyword or not, "endstream" too) and every raw word that
// some search or reader of the loader looks for ("obj", "stream", the
// landmarks' words, "/Root"), in file order.
struct raw_words {
    std::vector<int32_t> streams;
    std::vector<word_span> all;
};

// The landmarks and raw words that start in [from, to) of a window that
// holds n bytes of the file from offset origin on (from and to count from
// the window's start); positions are the file's.
void find_words_in(const char* window, int32_t n, int32_t from, int32_t to, int32_t origin, landmarks& marks,
                   raw_words& words);

#endif
