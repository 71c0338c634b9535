/*
 * Each kind of repair is one warning, however often it happened, with the
 * count and what a reader of the output gets instead.
 */
#include "api/repairs.h"

#include "base/warnings.h"
#include "load/stream_lengths.h"

namespace morvel {

namespace {

// Only a count of exactly 1 takes the singular. Every caller here adds its warning only when the
// count is nonzero.
const char* plural(long n, const char* one, const char* many) { return n == 1 ? one : many; }

}  // namespace

// Reads the counts that loading and the page-tree walk recorded. It adds at most one warning per
// kind, always in this fixed order, each sentence agreeing in number with its count.
void report_repairs(const document& doc, const page_tree& tree) {
    if (doc.xref_unusable)
        add_warning("xref-damaged",
                    "the cross-reference data is missing or damaged: the objects were found by reading the whole file");
    // Both counts come from one pass over all loaded objects.
    long lengths = 0, unread = 0;
    for (const pdf_obj& rec : doc.objects.items) {
        // A stream still marked typed_objstm counts as an object stream whose objects could not be
        // unpacked.
        if (rec.has_stream && rec.typed_objstm) unread++;
        // A stream counts here only if it has data and stream_length_fix chooses anything other
        // than KEEP, meaning its /Length disagreed with the data found.
        if (rec.has_stream && rec.stream && stream_length_fix(doc.objects, rec).kind != length_fix::KEEP) lengths++;
    }
    if (lengths)
        add_warning("stream-length", "%ld %s a wrong or missing /Length: the length of the data found was written",
                    lengths, plural(lengths, "stream had", "streams had"));
    if (unread)
        add_warning("objstm-unreadable", "%ld object %s could not be read and %s written as %s, unpacked objects missing",
                    unread, plural(unread, "stream", "streams"), plural(unread, "was", "were"),
                    plural(unread, "it stands", "they stand"));
    if (doc.reparsed_objstms)
        add_warning("objstm-offsets", "%d object %s offsets that miss %s objects: the objects were read in order",
                    doc.reparsed_objstms, plural(doc.reparsed_objstms, "stream gives", "streams give"),
                    plural(doc.reparsed_objstms, "its", "their"));
    if (doc.closed_ends)
        add_warning("object-unclosed", "%d %s inside a string, an array or a dictionary: closed where %s",
                    doc.closed_ends, plural(doc.closed_ends, "object ended", "objects ended"),
                    plural(doc.closed_ends, "it ends", "they end"));
    // A count of 2 reads "2 pages whose /Parent is in the tree were added at its end".
    if (tree.pages_recovered)
        add_warning("page-tree-damaged",
                    "the page tree leads to fewer pages than its /Count: %d %s whose /Parent is in the tree %s added "
                    "at its end",
                    tree.pages_recovered, plural(tree.pages_recovered, "page", "pages"),
                    plural(tree.pages_recovered, "was", "were"));
    if (tree.nodes_again)
        add_warning("page-tree-loop",
                    "the page tree leads %d %s to a Pages node already read (a loop, or a node listed twice): "
                    "its pages were taken once",
                    tree.nodes_again, plural(tree.nodes_again, "time", "times"));
    if (tree.pages_in_place)
        add_warning("page-in-place", "%d %s written inside /Kids became %s of %s own", tree.pages_in_place,
                    plural(tree.pages_in_place, "page", "pages"), plural(tree.pages_in_place, "an object", "objects"),
                    plural(tree.pages_in_place, "its", "their"));
    // This is the number of extra places only, so a page listed three times adds 2.
    if (tree.pages_repeated)
        add_warning("page-repeated", "%d further %s of pages listed more than once in the page tree %s written as %s",
                    tree.pages_repeated, plural(tree.pages_repeated, "place", "places"),
                    plural(tree.pages_repeated, "was", "were"), plural(tree.pages_repeated, "a copy", "copies"));
}

}  // namespace morvel
