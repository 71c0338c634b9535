/*
 * An input handed over in memory: copied once, with the NUL every input
 * ends with, so that the caller's buffer is neither kept nor changed.
 * The one way in where the library is built without files.
 */
#include "base/input_file.h"

#include <cerrno>
#include <cstring>

namespace morvel {

status copy_input(const void* data, size_t len, input_file& input) {
    if (static_cast<uint64_t>(len) >= static_cast<uint64_t>(INPUT_LIMIT)) return failure(problem::input_too_large, static_cast<int64_t>(len));
    input.data.reset(static_cast<char*>(malloc(len + 1)));
    if (!input.data) return failure(problem::input_no_memory, 0, ENOMEM);
    if (len) memcpy(input.data.get(), data, len);
    input.data[len] = '\0';
    input.len = static_cast<file_pos>(len);
    return {};
}

}  // namespace morvel
