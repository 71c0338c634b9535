/*
 * The order of the loading steps. Each step only shrinks or refines what
 * the one before it found; only an encrypted input that cannot be opened,
 * an object stream too large to decode and an input without any object
 * stop the call.
 */
#include "load/loader.h"

#include <algorithm>

#include "base/parallel.h"
#include "base/piece_writer.h"
#include "load/duplicates.h"
#include "load/encryption.h"
#include "load/file_header.h"
#include "load/landmarks.h"
#include "load/object_scan.h"
#include "load/object_streams.h"
#include "load/open_ends.h"
#include "load/security.h"
#include "load/stream_bounds.h"
#include "load/stream_lengths.h"
#include "load/trailer_facts.h"

namespace morvel {

// The trailer entries are read with the cross-reference streams still in
// the table, where the scan left them.
static status open_encrypted(document& doc, const landmarks& marks) {
    std::vector<pdf_obj> xrefs;
    for (const pdf_obj& o : doc.objects.items)
        if (o.typed_xref && o.has_stream) xrefs.push_back(o);
    trailer_facts facts = find_trailer_facts(doc.input, xrefs, marks);
    if (facts.encrypt.empty()) return failure(problem::damaged_encryption);
    if (status s = open_security(doc, facts); !s.ok()) return s;
    decrypt_objects(doc);
    return {};
}

// Inputs from this size on are searched and scanned side by side.
constexpr file_pos SIDE_BY_SIDE_MIN = 1 << 20;

status load_document(document& doc) {
    const char* buf = doc.input.data.get();
    file_pos len = doc.input.len;
    doc.objects.items.clear();
    doc.xref_streams.clear();
    doc.unpacked.clear();
    // The search of every byte and the scan need nothing of each other
    // until both are done: once the input is large enough to pay for a
    // thread, they run side by side.
    landmarks marks;
    auto search = [&] { marks = find_landmarks(buf, len); };
    auto scan = [&] { scan_objects(doc.input, doc.objects.items); };
    if (len >= SIDE_BY_SIDE_MIN) {
        side_by_side(search, scan);
    } else {
        search();
        scan();
    }
    std::vector<known_length> lengths = referenced_stream_lengths(doc.input, doc.objects.items);
    if (!lengths.empty()) {
        doc.objects.items.clear();
        scan_objects(doc.input, doc.objects.items, lengths);
    }
    // An encrypted file is opened (or refused) before anything reads what
    // the scan found: from here on, strings and object streams are clear.
    if (mentions_encryption(buf, len, marks)) {
        if (status s = open_encrypted(doc, marks); !s.ok()) return s;
    }
    if (status s = expand_object_streams(doc.objects.items, doc.xref_streams, doc.unpacked, &doc.reparsed_objstms,
                                         doc.security);
        !s.ok())
        return s;
    resolve_duplicates(doc);
    doc.objects.build_index();
    doc.closed_ends = close_open_ends(doc);
    fix_referenced_lengths(doc.input, doc.objects);
    if (doc.objects.items.empty()) return failure(problem::no_objects);
    doc.trailer = find_trailer_facts(doc.input, doc.xref_streams, marks);
    doc.version = header_version(doc.input);
    doc.byte_range_in_input = !marks.byte_range.empty();
    return {};
}

// Each release is a system call that unmaps page by page. Streams of a
// 1024th of the input and more hold most of a large input's data, and
// letting them go brings its memory back below what loading needed.
constexpr int64_t RELEASE_SHARE = 1024;

void release_copied_stream_data(document& doc) {
    const auto least = std::max<uint64_t>(FROM_FILE_MIN, static_cast<uint64_t>(doc.input.len / RELEASE_SHARE));
    for (const pdf_obj& o : doc.objects.items)
        if (o.has_stream && o.stream && o.stream_len >= least)
            release_input_range(doc.input, o.stream, static_cast<size_t>(o.stream_len));
}

}  // namespace morvel
