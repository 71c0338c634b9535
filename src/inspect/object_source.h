/*
 * Objects by number, found the way a viewer finds them: through the entries
 * of the file's cross-reference sections, at an offset or inside an object
 * stream. Each object is read once; object streams are decoded once, within
 * a budget that keeps a hostile file from making memory grow past a
 * multiple of its own size.
 */
#ifndef MORVEL_INSPECT_OBJECT_SOURCE_H
#define MORVEL_INSPECT_OBJECT_SOURCE_H

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/file_pos.h"

#include "inspect/object_at.h"
#include "inspect/xref_read.h"
#include "pdf/dict.h"
#include "pdf/security_dict.h"

namespace morvel {

// An object as the check sees it.
struct found_object {
    bool found = false;
    std::string_view text;   // the value; a stream's dictionary
    const char* data = nullptr;  // a stream's raw data
    size_t data_len = 0;
    file_pos pos = -1, end = -1;  // where the bytes a viewer reads stand: the object's, or its object stream's
    int32_t container = 0;       // the object stream holding it, 0 for a top-level object
    obj_type type = TYPE_NONE;
};

class object_source {
   public:
    object_source(const char* buf, file_pos len, std::unordered_map<int32_t, xref_entry> entries, size_t decode_budget);

    // The object num; found is false when no entry names it or the entry
    // leads nowhere readable.
    const found_object& get(int32_t num);
    // The top-level object at an offset, read as it stands there.
    bool read_at(file_pos pos, object_at& out);
    const std::unordered_map<int32_t, xref_entry>& entries() const { return entries_; }
    const char* bytes() const { return buf_; }
    // An encrypted file's keys: object streams are decrypted before they
    // are decoded.
    void set_crypt(crypt_setup setup) { crypt_ = std::move(setup); }
    const crypt_setup& crypt() const { return crypt_; }
    file_pos size() const { return len_; }

   private:
    struct unpacked {
        decoded_data data;
        std::vector<std::pair<int32_t, int32_t>> at;  // per index: number, offset of its text in data
        int32_t first = 0;
        file_pos container_pos = -1, container_end = -1;
        bool ok = false;
    };
    const unpacked& unpack(int32_t container);
    file_pos length_value(int32_t num);

    const char* buf_;
    file_pos len_;
    std::unordered_map<int32_t, xref_entry> entries_;
    std::unordered_map<int32_t, found_object> cache_;
    std::unordered_map<int32_t, std::unique_ptr<unpacked>> streams_;
    size_t budget_;
    endobj_finder finder_;
    crypt_setup crypt_;
    int depth_ = 0;
};

}  // namespace morvel

#endif
