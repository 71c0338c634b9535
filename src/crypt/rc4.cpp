/*
 * The key schedule fills a permutation of 0..255 from the key; every byte
 * of the key stream swaps two entries and reads a third.
 *
 * While bytes go through it, the permutation is held in a local array of
 * 32-bit entries: the data (bytes too) could otherwise alias it, so every
 * write to the data would make the compiler read the permutation again,
 * and byte entries make each swap wait on the one before (a 64 MiB
 * measure here: 300 MB/s with bytes in place, 430 MB/s so; both key
 * streams of a re-encryption together, 225 and 360 MB/s).
 */
#include "crypt/rc4.h"

namespace morvel {

namespace {

struct local_state {
    uint32_t s[256];
    uint32_t i, j;

    explicit local_state(const rc4_state& st) : i(st.i), j(st.j) {
        for (int k = 0; k < 256; k++) s[k] = st.s[k];
    }
    void store(rc4_state& st) const {
        for (int k = 0; k < 256; k++) st.s[k] = static_cast<uint8_t>(s[k]);
        st.i = static_cast<uint8_t>(i);
        st.j = static_cast<uint8_t>(j);
    }
    uint32_t next() {
        i = (i + 1) & 0xFF;
        uint32_t si = s[i];
        j = (j + si) & 0xFF;
        uint32_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        return s[(si + sj) & 0xFF];
    }
};

}  // namespace

void rc4_init(rc4_state& st, const uint8_t* key, size_t key_len) {
    uint32_t s[256];
    for (uint32_t k = 0; k < 256; k++) s[k] = k;
    uint32_t j = 0;
    for (size_t k = 0, at = 0; k < 256; k++, at = at + 1 == key_len ? 0 : at + 1) {
        j = (j + s[k] + key[at]) & 0xFF;
        uint32_t t = s[k];
        s[k] = s[j];
        s[j] = t;
    }
    for (int k = 0; k < 256; k++) st.s[k] = static_cast<uint8_t>(s[k]);
    st.i = 0;
    st.j = 0;
}

void rc4_apply(rc4_state& st, uint8_t* data, size_t len) {
    local_state a(st);
    for (size_t k = 0; k < len; k++) data[k] ^= static_cast<uint8_t>(a.next());
    a.store(st);
}

void rc4_apply_both(rc4_state& first, rc4_state& second, uint8_t* data, size_t len) {
    local_state a(first), b(second);
    for (size_t k = 0; k < len; k++) data[k] ^= static_cast<uint8_t>(a.next() ^ b.next());
    a.store(first);
    b.store(second);
}

}  // namespace morvel
