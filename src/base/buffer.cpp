/*
 * out_buf and bit_buf: the two containers every producer of output bytes
 * appends to.
 */
#include "base/buffer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace morvel {

void buf_bytes(out_buf& b, const void* src, size_t count) {
    b.data.append(static_cast<const char*>(src), count);
}

namespace {

// "00" to "99": two digits a division, half the divisions of one digit at
// a time.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

char* put_decimal(char* p, uint64_t value) {
    char tmp[20];
    int n = 20;
    while (value >= 100) {
        uint64_t pair = value % 100;
        value /= 100;
        tmp[--n] = DIGIT_PAIRS[2 * pair + 1];
        tmp[--n] = DIGIT_PAIRS[2 * pair];
    }
    if (value >= 10) {
        tmp[--n] = DIGIT_PAIRS[2 * value + 1];
        tmp[--n] = DIGIT_PAIRS[2 * value];
    } else {
        tmp[--n] = static_cast<char>('0' + value);
    }
    memcpy(p, tmp + n, static_cast<size_t>(20 - n));
    return p + (20 - n);
}

int decimal_digits(uint64_t value) {
    int n = 1;
    for (; value >= 10000; value /= 10000) n += 4;
    return n + (value >= 10) + (value >= 100) + (value >= 1000);
}

void put_ten_digits(char* p, uint64_t value) {
    for (int i = 8; i >= 0; i -= 2) {
        uint64_t pair = value % 100;
        value /= 100;
        p[i] = DIGIT_PAIRS[2 * pair];
        p[i + 1] = DIGIT_PAIRS[2 * pair + 1];
    }
}

void buf_int(out_buf& b, int64_t value) {
    char tmp[21];
    char* p = tmp;
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
        *p++ = '-';
        magnitude = 0 - magnitude;
    }
    p = put_decimal(p, magnitude);
    b.data.append(tmp, static_cast<size_t>(p - tmp));
}

void buf_printf(out_buf& b, const char* fmt, ...) {
    char tmp[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(tmp, sizeof tmp, fmt, ap);
    va_end(ap);
    if (n <= 0) return;
    if (n > static_cast<int>(sizeof tmp) - 1) n = sizeof tmp - 1;
    b.data.append(tmp, static_cast<size_t>(n));
}

static void bit_push_byte(bit_buf& b) {
    b.data.push_back(static_cast<uint8_t>(b.acc & 0xFF));
    b.acc = 0;
    b.nbits = 0;
}

// Hint tables are many fields of a few bits: each goes in as many bits at a
// time as the pending byte has room for.
void bit_write(bit_buf& b, uint32_t value, int32_t count) {
    if (count <= 0) return;
    // The pending bits and the new ones fit in 64 together (at most 7 + 32).
    uint64_t bits = count >= 32 ? value : value & ((uint32_t{1} << count) - 1);
    uint64_t acc = (static_cast<uint64_t>(b.acc) << count) | bits;
    int32_t pending = b.nbits + count;
    for (; pending >= 8; pending -= 8) b.data.push_back(static_cast<uint8_t>(acc >> (pending - 8)));
    b.acc = static_cast<int32_t>(acc & ((uint64_t{1} << pending) - 1));
    b.nbits = pending;
}

void bit_flush(bit_buf& b) {
    if (b.nbits == 0) return;
    b.acc <<= 8 - b.nbits;
    bit_push_byte(b);
}

}  // namespace morvel
