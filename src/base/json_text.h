/*
 * JSON string literals, for the reports the library and the command write.
 */
#ifndef MORVEL_BASE_JSON_TEXT_H
#define MORVEL_BASE_JSON_TEXT_H

#include <string>

namespace morvel {

// s between double quotes, with quotes, backslashes and control bytes
// escaped; other bytes (UTF-8 included) as they are.
std::string json_quote(const std::string& s);

}  // namespace morvel

#endif
