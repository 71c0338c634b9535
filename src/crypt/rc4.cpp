/*
 * The key schedule fills a permutation of 0..255 from the key; every byte
 * of the key stream swaps two entries and reads a third.
 */
#include "crypt/rc4.h"

void rc4_init(rc4_state& st, const uint8_t* key, size_t key_len) {
    for (int k = 0; k < 256; k++) st.s[k] = static_cast<uint8_t>(k);
    uint8_t j = 0;
    for (size_t k = 0; k < 256; k++) {
        j = static_cast<uint8_t>(j + st.s[k] + key[k % key_len]);
        uint8_t t = st.s[k];
        st.s[k] = st.s[j];
        st.s[j] = t;
    }
    st.i = 0;
    st.j = 0;
}

void rc4_apply(rc4_state& st, uint8_t* data, size_t len) {
    uint8_t i = st.i, j = st.j;
    for (size_t k = 0; k < len; k++) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + st.s[i]);
        uint8_t t = st.s[i];
        st.s[i] = st.s[j];
        st.s[j] = t;
        data[k] ^= st.s[static_cast<uint8_t>(st.s[i] + st.s[j])];
    }
    st.i = i;
    st.j = j;
}
