/*
 * Resolving object numbers through the cross-reference entries.
 */
#include "inspect/object_source.h"

#include <algorithm>

#include "pdf/lexer.h"
#include "pdf/stream_extent.h"

namespace morvel {

namespace {

// Indirect /Length values lead to other objects, which may have their own:
// a chain longer than this is no length.
constexpr int MAX_LENGTH_DEPTH = 8;

// Numbers without a usable entry get this shared empty result, which is never put in the cache.
const found_object NOT_FOUND{};

}  // namespace

object_source::object_source(const char* buf, file_pos len, std::unordered_map<int32_t, xref_entry> entries,
                             size_t decode_budget)
    : buf_(buf), len_(len), entries_(std::move(entries)), budget_(decode_budget) {
    cache_.reserve(entries_.size());  // most objects are read: no rehashing as they arrive
}

bool object_source::read_at(file_pos pos, object_at& out) {
    // Indirect /Length values resolve through get, so they share the cache and the depth limit.
    return read_object_at(buf_, len_, pos, [this](int32_t n) { return length_value(n); }, finder_, out);
}

file_pos object_source::length_value(int32_t num) {
    // depth_ counts lookups in progress: a /Length naming its own object would go read_at,
    // length_value, get, read_at again, and stops here after 8 levels, so the read falls back to
    // searching for "endstream".
    if (depth_ >= MAX_LENGTH_DEPTH) return -1;
    depth_++;
    const found_object& o = get(num);
    depth_--;
    // A stream is no length; the value's text must be a plain integer.
    return o.found && !o.data ? plain_integer(o.text.data(), static_cast<int32_t>(o.text.size())) : -1;
}

const object_source::unpacked& object_source::unpack(int32_t container) {
    // The entry is made before anything is read, so a lookup that comes back to this container
    // while it is being read gets an empty result with ok false, and a failed container is never
    // read twice.
    auto [it, fresh] = streams_.try_emplace(container);
    if (!fresh) return *it->second;
    it->second = std::make_unique<unpacked>();
    unpacked& u = *it->second;
    auto e = entries_.find(container);
    object_at o;
    // The entry must point at an offset where the object of that same number stands, and that
    // object must be a stream.
    if (e == entries_.end() || e->second.kind != xref_kind::at_offset || !read_at(e->second.field, o) ||
        o.num != container || !o.is_stream())
        return u;
    u.container_pos = o.pos;
    u.container_end = o.end;
    std::string_view dict(buf_ + o.value_pos, static_cast<size_t>(o.value_end - o.value_pos));
    std::string_view raw(buf_ + o.data_pos, static_cast<size_t>(o.data_end - o.data_pos));
    std::string clear;
    if (crypt_.on) raw = clear = clear_stream_data(crypt_, dict, container, o.gen, raw);
    u.data = decode_data(dict, raw.data(), raw.size(), budget_);
    if (!u.data.ok) return u;
    // Each decoded stream uses up budget, which stops at zero: later streams get a smaller limit,
    // so all of them together stay within decode_budget.
    budget_ -= std::min(budget_, u.data.bytes.size());
    const char* d = u.data.bytes.data();
    file_pos n = static_cast<file_pos>(u.data.bytes.size());
    int32_t count = dict_int(dict.data(), static_cast<int32_t>(dict.size()), "N");
    u.first = dict_int(dict.data(), static_cast<int32_t>(dict.size()), "First");
    if (count < 0 || u.first < 0 || u.first > n) return u;
    file_pos cursor = 0;
    for (int32_t k = 0; k < count; k++) {
        // Pairs are read only from the header before /First.
        int32_t num = parse_int_at(d, u.first, &cursor);
        int32_t off = parse_int_at(d, u.first, &cursor);
        // A bad pair ends the list; the pairs before it stay, and the stream still counts as
        // unpacked.
        if (num < 0 || off < 0) break;
        u.at.emplace_back(num, off);
    }
    u.ok = true;
    return u;
}

const found_object& object_source::get(int32_t num) {
    auto cached = cache_.find(num);
    if (cached != cache_.end()) return cached->second;
    auto e = entries_.find(num);
    // Unknown and free numbers are not cached.
    if (e == entries_.end() || e->second.kind == xref_kind::free) return NOT_FOUND;
    found_object f;
    if (e->second.kind == xref_kind::at_offset) {
        object_at o;
        // An offset that holds a different object number counts as not found.
        if (read_at(e->second.field, o) && o.num == num) {
            f.found = true;
            f.text = std::string_view(buf_ + o.value_pos, static_cast<size_t>(o.value_end - o.value_pos));
            if (o.is_stream()) {
                f.data = buf_ + o.data_pos;
                f.data_len = static_cast<size_t>(o.data_end - o.data_pos);
            }
            f.pos = o.pos;
            f.end = o.end;
        }
    } else if (e->second.field != num && e->second.field > 0 && e->second.field <= INT32_MAX) {
        const unpacked& u = unpack(static_cast<int32_t>(e->second.field));
        // For a compressed entry, gen is the object's index in its stream.
        size_t index = static_cast<size_t>(e->second.gen);
        if (u.ok && index < u.at.size() && u.at[index].first == num) {
            file_pos n = static_cast<file_pos>(u.data.bytes.size());
            int64_t from = static_cast<int64_t>(u.first) + u.at[index].second;
            // The text runs to the next object's offset, or to the end of the data for the last
            // one: /First 40 with offsets 0 and 25 gives the first object bytes 40 to 65.
            int64_t to = index + 1 < u.at.size() ? static_cast<int64_t>(u.first) + u.at[index + 1].second : n;
            to = std::min<int64_t>(to, n);
            if (from <= to) {
                f.found = true;
                f.text = u.data.bytes.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
                // pos and end are the container's, since those are the bytes a viewer must have to
                // reach the object.
                f.pos = u.container_pos;
                f.end = u.container_end;
                f.container = static_cast<int32_t>(e->second.field);
            }
        }
    }
    if (f.found) f.type = check_dict_type(f.text.data(), static_cast<int32_t>(f.text.size()));
    // Failures are cached too; returned references stay valid as the map grows, because
    // unordered_map never moves its elements.
    return cache_.emplace(num, f).first->second;
}

}  // namespace morvel
