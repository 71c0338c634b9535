/*
 * The cross-reference sections of a linearized file (ISO 32000-1, F.3):
 * exactly two, the first-page section right after the linearization
 * dictionary, whose trailer's /Prev names the main section, and the last
 * "startxref" pointing at the first-page section. An update appended
 * after linearization adds a section in front of them; pdf.js then still
 * starts from the first-page section and never sees the update.
 */
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "inspect/inspection.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"
#include "pdf/security_dict.h"

namespace morvel {

namespace {

// Appended to the errors that re-linearizing the file resolves, after the effect the message
// names.
const char RELINEARIZE[] = "; re-linearize (morvel optimize)";

// A short list of numbers for a message: "3, 7, 12 and 4 more".
std::string some_numbers(const std::vector<int32_t>& nums, size_t shown = 5) {
    // Up to `shown` numbers in the order given, joined by commas; the rest are only counted. Seven
    // numbers 3, 7, 12, 20, 21, 30, 31 give "3, 7, 12, 20, 21 and 2 more"; an empty list gives an
    // empty string.
    std::string s;
    for (size_t k = 0; k < nums.size() && k < shown; k++) s += (k ? ", " : "") + std::to_string(nums[k]);
    if (nums.size() > shown) s += " and " + std::to_string(nums.size() - shown) + " more";
    return s;
}

// The numbers of the in-use entries of a section.
std::unordered_set<int32_t> defined_in(const xref_section& s) {
    // Entries at an offset and entries inside object streams both count as in use; only free
    // entries are left out.
    std::unordered_set<int32_t> out;
    for (const xref_entry& e : s.entries)
        if (e.kind != xref_kind::free) out.insert(e.num);
    return out;
}

// The offset just past the last "%%EOF" of the file, or -1.
file_pos after_last_eof(const char* b, file_pos len) {
    // Searched backwards from the last five bytes, so the last match wins; a file shorter than
    // five bytes skips the loop and gives -1. Testing the '%' first avoids a memcmp at most
    // positions.
    for (file_pos i = len - 5; i >= 0; i--)
        if (b[i] == '%' && memcmp(b + i, "%%EOF", 5) == 0) return i + 5;
    return -1;
}

// A hybrid file's cross-reference stream, read after the classic section
// whose /XRefStm names it: part of that section's update.
bool hybrid_stream(const std::vector<xref_section>& chain, size_t k) {
    // The chain puts a hybrid's stream at the index right after its classic section, so index k is
    // that stream when the section before it is classic and its /XRefStm equals the stream's
    // position. Index 0 never qualifies.
    return chain[k].stream && k > 0 && !chain[k - 1].stream && chain[k - 1].xref_stm == chain[k].pos;
}

// The sections in front of the first-page section, oldest first; a
// hybrid's stream counts with its classic section.
void describe_updates(inspection& in, size_t count) {
    // `before` holds what the linearized file itself defines, from both its sections; it is not
    // extended per update, so an object added by one update and changed by a later one counts as
    // added in both.
    std::unordered_set<int32_t> before = defined_in(in.first_section);
    for (int32_t n : defined_in(in.main_section)) before.insert(n);
    // The chain runs from the newest section back, so counting k down from count - 1 yields the
    // updates oldest first.
    for (size_t k = count; k-- > 0;) {
        if (hybrid_stream(in.chain, k)) continue;
        appended_update u;
        u.xref_pos = in.chain[k].pos;
        // Takes section k and any hybrid stream right after it. With count 3, where chain[0] is
        // classic with /XRefStm naming the stream chain[1], and chain[2] is classic: k = 2 makes
        // an update from chain[2] alone, k = 1 is skipped, and k = 0 makes one update from
        // chain[0] and chain[1], reported at chain[0]'s position.
        for (size_t j = k; j < count && (j == k || hybrid_stream(in.chain, j)); j++)
            for (const xref_entry& e : in.chain[j].entries) {
                if (e.kind == xref_kind::free) continue;
                (before.count(e.num) ? u.redefined : u.added).push_back(e.num);
            }
        std::sort(u.redefined.begin(), u.redefined.end());
        std::sort(u.added.begin(), u.added.end());
        in.report.facts.updates.push_back(std::move(u));
    }
}

// What the appended updates change, for a message.
std::string update_summary(const inspection& in) {
    std::vector<int32_t> redefined;
    for (const appended_update& u : in.report.facts.updates)
        redefined.insert(redefined.end(), u.redefined.begin(), u.redefined.end());
    size_t n = in.report.facts.updates.size();
    // Two updates redefining objects 3 and 7 give "2 updates were appended after linearization
    // (redefining objects 3, 7)"; without redefinitions the parenthesis is left out.
    std::string s = std::to_string(n) + (n == 1 ? " update was" : " updates were") + " appended after linearization";
    if (!redefined.empty()) s += " (redefining object" + std::string(redefined.size() == 1 ? " " : "s ") + some_numbers(redefined) + ")";
    return s;
}

void check_length(inspection& in, size_t updates) {
    const lin_dict& d = in.lin;
    // Nothing is checked without a usable linearization dictionary or when /L equals the file
    // length. The cases below are tried in order and the first that applies writes the only error.
    if (!d.usable || d.L == in.len) return;
    std::string head = "/L is " + std::to_string(d.L) + " but the file has " + std::to_string(in.len) + " bytes";
    const char* effect = ": pdf.js and PDFium then treat the file as not linearized and read it from its end";
    if (d.L > in.len)
        return in.error("length", head + ": it was cut short, or /L is wrong" + std::string(effect) + RELINEARIZE);
    // Appended updates account for the extra bytes, so the message names them.
    if (updates > 0) return in.error("length", head + ": " + update_summary(in) + effect + RELINEARIZE);
    file_pos eof = after_last_eof(in.buf, in.len);
    // `tail` is the first non-space byte after the last %%EOF, below the length only when
    // something other than white space follows. With /L 1000 and a 1020-byte file whose last %%EOF
    // ends at 1000, followed by 20 bytes of text, the message says "20 bytes follow the last
    // %%EOF"; trailing white space counts in that number too. An %%EOF ending past /L does not
    // qualify.
    file_pos tail = skip_space(in.buf, in.len, eof < 0 ? in.len : eof);
    if (eof >= 0 && eof <= d.L && tail < in.len)
        return in.error("length", head + ": " + std::to_string(in.len - eof) +
                                      " bytes follow the last %%EOF" + effect + "; remove them or re-linearize");
    in.error("length", head + effect + RELINEARIZE);
}

// Every in-use entry of the first-page section points at its own object.
void check_first_entries(inspection& in) {
    std::vector<int32_t> wrong;
    std::string first_problem;
    for (const xref_entry& e : in.first_section.entries) {
        // Only entries that give a byte offset can be checked this way; entries in object streams
        // are skipped.
        if (e.kind != xref_kind::at_offset) continue;
        object_at o;
        // An entry is right when an object header read at its offset carries the same number and
        // generation.
        bool ok = in.objects->read_at(e.field, o) && o.num == e.num && o.gen == e.gen;
        if (ok) continue;
        // Only the first wrong entry is described and the rest are counted; the object is read
        // again to say what, if anything, starts at that byte.
        if (wrong.empty()) {
            first_problem = "the entry of object " + std::to_string(e.num) + " points at byte " + std::to_string(e.field);
            first_problem += in.objects->read_at(e.field, o)
                                 ? ", where object " + std::to_string(o.num) + " " + std::to_string(o.gen) + " starts"
                                 : ", where no object starts";
        }
        wrong.push_back(e.num);
    }
    if (wrong.empty()) return;
    in.error("first-xref-entry", "the first-page cross-reference section has " + std::to_string(wrong.size()) +
                                     " wrong entr" + (wrong.size() == 1 ? "y" : "ies") + " (" + first_problem +
                                     "): PDFium reads page 1 through this section alone and cannot open the file "
                                     "progressively" + RELINEARIZE);
}

void check_first_trailer(inspection& in) {
    const xref_section& f = in.first_section;
    std::unordered_set<int32_t> listed = defined_in(f);
    // A missing /Root and a /Root absent from the first-page section exclude each other; the
    // comparison with the main trailer below needs both roots positive and the main section
    // readable.
    if (f.root <= 0)
        in.error("first-xref-trailer", "the first-page trailer has no /Root: PDFium cannot open the file "
                                       "progressively" + std::string(RELINEARIZE));
    else if (!listed.count(f.root))
        in.error("first-xref-catalog", "the catalog (object " + std::to_string(f.root) +
                                           ") is not in the first-page cross-reference section: PDFium cannot open "
                                           "the document before the main section has arrived" + RELINEARIZE);
    if (in.main_section.readable && in.main_section.root > 0 && f.root > 0 && in.main_section.root != f.root)
        in.error("first-xref-trailer", "the first-page trailer's /Root (" + std::to_string(f.root) +
                                           ") differs from the main trailer's (" + std::to_string(in.main_section.root) +
                                           "): viewers disagree on which document they show" + RELINEARIZE);
    if (!listed.count(in.lin.num))
        in.warning("first-xref-lin", "the first-page cross-reference section does not list the linearization "
                                     "dictionary (object " + std::to_string(in.lin.num) + ")");
    int32_t largest = 0;
    // The largest in-use number over both sections must be below /Size, as numbers run from 0 to
    // /Size - 1: /Size 40 with object 40 in use is an error, /Size 41 is not.
    for (const xref_section* s : {&in.first_section, &in.main_section})
        for (const xref_entry& e : s->entries)
            if (e.kind != xref_kind::free) largest = std::max(largest, e.num);
    if (f.size <= largest)
        in.error("first-xref-size", "the first-page trailer's /Size is " + std::to_string(f.size) +
                                        " but object " + std::to_string(largest) +
                                        " is in use: readers that size their object table from it lose the objects "
                                        "numbered from /Size on" + RELINEARIZE);
    std::unordered_set<int32_t> first = listed;
    std::vector<int32_t> twice;
    // Free entries in the main section do not count as a second definition.
    for (const xref_entry& e : in.main_section.entries)
        if (e.kind != xref_kind::free && first.count(e.num)) twice.push_back(e.num);
    if (!twice.empty())
        in.error("defined-twice", "object" + std::string(twice.size() == 1 ? " " : "s ") + some_numbers(twice) +
                                      (twice.size() == 1 ? " is" : " are") +
                                      " defined in both cross-reference sections: viewers that read the first-page "
                                      "section and those that read the main one show different objects" + RELINEARIZE);
}

// /T: the white space before the main section's first entry (Annex F), or
// for a cross-reference stream the stream object itself. Viewers find the
// main section through the first-page trailer's /Prev instead.
void check_main_entry_offset(inspection& in) {
    const xref_section& m = in.main_section;
    int64_t least = m.pos, most = m.pos;
    if (m.stream) {
        while (least > 0 && is_pdf_space(byte_at(in.buf, least - 1))) least--;
    } else {
        // For a classic section pos is the "xref" keyword; its four bytes are skipped, then the
        // first subsection's two header numbers. With "xref\n0 12\n" at byte 5000, the count ends
        // at 5009 and the entries start at 5010, so /T may be 5009 or 5010.
        file_pos i = skip_space(in.buf, in.len, m.pos + 4);
        while (i < in.len && !is_pdf_space(byte_at(in.buf, i))) i++;       // first number of the subsection
        i = skip_space(in.buf, in.len, i);
        while (i < in.len && !is_pdf_space(byte_at(in.buf, i))) i++;       // its count
        least = i;
        most = skip_space(in.buf, in.len, i);
    }
    if (in.lin.T < least || in.lin.T > most)
        in.warning("lin-T", "/T is " + std::to_string(in.lin.T) + " but the main cross-reference section's first entry "
                            "follows byte " + std::to_string(least) + "; viewers find that section through /Prev");
}

void collect_offsets(inspection& in) {
    // Each object stored at a file offset contributes its offset once, in ascending order; objects
    // in object streams add none. Cleared first, so a second call rebuilds the list.
    in.offsets_sorted.clear();
    for (const auto& [num, e] : in.objects->entries())
        if (e.kind == xref_kind::at_offset) in.offsets_sorted.push_back(e.field);
    std::sort(in.offsets_sorted.begin(), in.offsets_sorted.end());
    in.offsets_sorted.erase(std::unique(in.offsets_sorted.begin(), in.offsets_sorted.end()), in.offsets_sorted.end());
}

// The value of /key in the newest trailer that has one, as written.
std::string_view trailer_value(const std::vector<const xref_section*>& newest_first, const char* key) {
    // The first trailer in the given order that has the key wins, its value running to where
    // dict_value_end ends it; an empty view means no trailer has the key.
    for (const xref_section* s : newest_first) {
        const char* t = s->trailer.data();
        file_pos n = static_cast<file_pos>(s->trailer.size());
        file_pos v = key_value(t, n, key);
        if (v >= 0 && v < n) return std::string_view(t + v, static_cast<size_t>(dict_value_end(t, n, v) - v));
    }
    return {};
}

// An encrypted file is opened with the password the check was given (or
// the empty one), so that its hint stream and object streams can be read.
void open_encryption(inspection& in, bool linear_view) {
    std::vector<const xref_section*> trailers;
    // The linearized view looks at the first-page trailer before the main one; otherwise the chain
    // is taken in its own order, newest first.
    if (linear_view) trailers = {&in.first_section, &in.main_section};
    else
        for (const xref_section& s : in.chain) trailers.push_back(&s);
    std::string_view value = trailer_value(trailers, "Encrypt");
    if (value.empty()) return;
    std::string_view dict = value;
    int32_t num = 0, gen = 0;
    // /Encrypt may be inline or a reference. A referenced object is used only when found and not a
    // stream; otherwise an empty dictionary text is passed on.
    if (reference_at(value.data(), static_cast<int32_t>(value.size()), 0, &num, &gen) >= 0) {
        const found_object& o = in.objects->get(num);
        dict = o.found && !o.data ? o.text : std::string_view();
    }
    crypt_setup setup;
    open_outcome opened = open_security_dict(dict, trailer_value(trailers, "ID"), in.password, in.password_given, setup);
    // On success the object source decrypts from then on; any other outcome marks the file locked
    // and warns rather than stopping the check.
    if (opened.result == open_result::opened) return in.objects->set_crypt(std::move(setup));
    in.locked = true;
    in.warning("encrypted", "the file is encrypted and " +
                                std::string(in.password_given ? "the password given" : "the empty password") +
                                " does not open it: its hint stream and object streams cannot be checked");
}

}  // namespace

void inspect_sections(inspection& in) {
    startxref_at sx = last_startxref(in.buf, in.len);
    // Without a startxref the chain stays empty; the error for that is raised further down, and
    // only for linearized files.
    if (sx.value >= 0) in.chain = read_xref_chain(in.buf, in.len, sx.value, DEEP_DECODE_LIMIT);
    size_t updates = 0;
    if (in.lin.found) {
        in.first_section = read_xref_section(in.buf, in.len, in.first_section_pos, DEEP_DECODE_LIMIT);
        if (in.first_section.readable && in.first_section.prev >= 0)
            in.main_section = read_xref_section(in.buf, in.len, in.first_section.prev, DEEP_DECODE_LIMIT);
        // Ends as the index of the first-page section in the chain, the last match if it appears
        // twice; left unchanged when the section is absent.
        for (size_t k = 0; k < in.chain.size(); k++)
            if (in.chain[k].pos == in.first_section_pos) in.first_in_chain = static_cast<int32_t>(k);
        // Sections in front of the first-page section are updates.
        if (in.first_in_chain > 0) {
            describe_updates(in, static_cast<size_t>(in.first_in_chain));
            updates = in.report.facts.updates.size();
        }
    }
    // Objects as the linearized file's two sections give them; without
    // those, as a reader of the whole chain finds them.
    bool linear_view = in.first_section.readable && in.main_section.readable;
    std::unordered_map<int32_t, xref_entry> entries =
        linear_view ? live_entries({in.first_section, in.main_section}) : live_entries(in.chain);
    size_t budget = DEEP_DECODE_LIMIT + 2 * static_cast<size_t>(in.len);
    in.objects = std::make_unique<object_source>(in.buf, in.len, std::move(entries), budget);
    // Encryption is opened after the object source exists, since a referenced /Encrypt dictionary
    // is read through it, and before the checks that read objects.
    open_encryption(in, linear_view);
    collect_offsets(in);
    // Files without a linearization dictionary stop here, with the object source and offsets built
    // but no section checks.
    if (!in.lin.found) return;

    // /L is checked before the first-page section's readability, as it needs only the dictionary
    // and the file length.
    check_length(in, updates);
    if (!in.first_section.readable)
        return in.error("first-xref", "no readable cross-reference section follows the linearization dictionary at byte " +
                                          std::to_string(in.first_section_pos) + " (" + in.first_section.trouble +
                                          "): PDFium cannot open the file progressively" + RELINEARIZE);
    check_first_entries(in);
    if (in.first_section.prev < 0 || !in.main_section.readable)
        in.error("main-xref", "the first-page trailer's /Prev (" + std::to_string(in.first_section.prev) +
                                  ") does not lead to the main cross-reference section" +
                                  (in.main_section.trouble.empty() ? "" : " (" + in.main_section.trouble + ")") +
                                  ": viewers cannot reach any object outside the first page" + RELINEARIZE);
    else if (in.main_section.prev >= 0)
        in.warning("main-prev", "the main cross-reference section has a /Prev (" + std::to_string(in.main_section.prev) +
                                    "): the file holds an older revision besides the linearized one");
    check_first_trailer(in);
    if (in.main_section.readable) check_main_entry_offset(in);
    // At most one of these three errors is written. When updates exist and /L differs,
    // check_length has reported them already and first_in_chain is positive, so nothing more is
    // added; the startxref mismatch applies only when the first-page section is not in the chain
    // at all.
    if (sx.value < 0) {
        in.error("startxref", "the file has no startxref: readers that do not read it progressively cannot open it" +
                                  std::string(RELINEARIZE));
    } else if (updates > 0 && in.lin.L == in.len) {
        in.error("appended", update_summary(in) + " and /L was made to match: pdf.js starts from the first-page "
                                                  "section and never sees the update, so it shows the old version of "
                                                  "what the update changed, while other viewers show the new one" +
                                                  RELINEARIZE);
    } else if (in.first_in_chain < 0) {
        in.error("startxref", "the last startxref points at byte " + std::to_string(sx.value) +
                                  ", not at the first-page cross-reference section (byte " +
                                  std::to_string(in.first_section_pos) +
                                  "): readers that start there and readers that read the file progressively find "
                                  "different objects" + RELINEARIZE);
    }
}

}  // namespace morvel
