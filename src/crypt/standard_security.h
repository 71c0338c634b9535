/*
 * The file key of PDF's standard security handler: what a password opens
 * (ISO 32000-1, 7.6.3.3, algorithms 2, 4, 5 and 7 for revisions 2 to 4;
 * ISO 32000-2, 7.6.4.3.3 and 7.6.4.3.4, algorithms 2.A and 2.B for
 * revisions 5 and 6). The values come from the /Encrypt dictionary and
 * the first element of the trailer's /ID, as bytes.
 */
#ifndef MORVEL_CRYPT_STANDARD_SECURITY_H
#define MORVEL_CRYPT_STANDARD_SECURITY_H

#include <cstdint>
#include <string>
#include <string_view>

namespace morvel {

struct standard_security {
    int v = 0;
    int r = 0;
    int length_bits = 40;  // /Length; revisions 2 to 4 only
    std::string o, u, oe, ue;
    uint32_t p = 0;        // /P as the 32 bits it stands for
    std::string id0;       // the first element of /ID, empty without one
    bool encrypt_metadata = true;
};

enum class password_role { none, user, owner };

// Tries the password as the user password, then as the owner password;
// on success key holds the file key (5 to 16 bytes up to revision 4, 32
// from revision 5). Revisions other than 2 to 6, or values too short for
// their revision, open nothing.
password_role standard_file_key(const standard_security& sec, std::string_view password, std::string& key);

}  // namespace morvel

#endif
