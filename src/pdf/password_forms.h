/*
 * The byte strings a typed password is tried as. Revisions 2 to 4 hash
 * bytes in PDFDocEncoding, revisions 5 and 6 UTF-8 prepared by SASLprep
 * (RFC 4013). Both forms of the text as given are tried: the bytes
 * themselves first, then, where it differs, the UTF-8 text converted
 * (revisions 2 to 4) or prepared (5 and 6).
 *
 * The preparation is a subset of SASLprep: spaces other than U+0020 become
 * U+0020 and the characters it maps to nothing are removed; no Unicode
 * normalisation (NFKC) is done, so a password typed in decomposed form
 * must be given in the form it was set with.
 */
#ifndef MORVEL_PDF_PASSWORD_FORMS_H
#define MORVEL_PDF_PASSWORD_FORMS_H

#include <string>
#include <vector>

namespace morvel {

std::vector<std::string> password_forms(const std::string& given, int revision);

// The UTF-8 text in PDFDocEncoding; empty when a character has no code there.
std::string pdfdoc_from_utf8(const std::string& text, bool* ok);
// The UTF-8 text with the SASLprep mappings above.
std::string saslprep_subset(const std::string& text);

}  // namespace morvel

#endif
