/*
 * A small JSON reader for the library's own reports: objects keep their
 * keys in order, numbers stay as their text.
 */
#ifndef MORVEL_TOOLS_JSON_VALUE_H
#define MORVEL_TOOLS_JSON_VALUE_H

#include <string>
#include <vector>

struct json_value {
    enum kind_t { null, boolean, number, string, array, object } kind = null;
    std::string text;  // a string's value, a number's or a boolean's text
    std::vector<json_value> items;  // an array's
    std::vector<std::string> keys;  // an object's, in order, with values[k] for keys[k]
    std::vector<json_value> values;

    const json_value* get(const std::string& key) const;
};

// Parses the whole text; false when it is not one JSON value.
bool parse_json(const std::string& text, json_value& out);

#endif
