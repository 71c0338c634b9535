/*
 * The linearization dictionary: the first object of the file, inside its
 * first 1024 bytes, where both pdf.js and PDFium look for it, with /L, /H,
 * /O, /E, /N and /T as integers in range (ISO 32000-1, F.2).
 */
#include <cstring>
#include <string_view>

#include "inspect/inspection.h"
#include "pdf/dict.h"
#include "pdf/lexer.h"

namespace morvel {

namespace {

// Viewers read this much of the file's head for the dictionary.
constexpr int32_t HEAD = 1024;

// Every error about a fixable linearization fault ends with this advice.
const char RELINEARIZE[] = "; re-linearize (morvel optimize)";

// The value text is one integer; its value, or nothing.
bool int_value(std::string_view v, int64_t& out) {
    // Accepts an optional sign and then 1 to 18 digits. Eighteen digits keep x * 10 within int64.
    // "+42" gives 42, while "1.5", "" and "-" are refused.
    size_t i = 0;
    bool neg = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
    if (i == v.size() || v.size() - i > 18) return false;
    int64_t x = 0;
    for (; i < v.size(); i++) {
        if (v[i] < '0' || v[i] > '9') return false;
        x = x * 10 + (v[i] - '0');
    }
    out = neg ? -x : x;
    return true;
}

// The integers of an array value "[ a b ... ]"; false for anything else.
bool int_array(std::string_view v, std::vector<int64_t>& out) {
    // n stops before the closing bracket, so the scan never reads it. Tokens split only at PDF
    // white space, so a token glued to another delimiter fails int_value. "[ ]" yields no integers
    // and returns true; the caller's size test refuses it.
    if (v.size() < 2 || v.front() != '[' || v.back() != ']') return false;
    const char* d = v.data();
    file_pos n = static_cast<file_pos>(v.size()) - 1;
    for (file_pos i = skip_space(d, n, 1); i < n; i = skip_space(d, n, i)) {
        file_pos s = i;
        while (i < n && !is_pdf_space(byte_at(d, i))) i++;
        int64_t x = 0;
        if (!int_value(std::string_view(d + s, static_cast<size_t>(i - s)), x)) return false;
        out.push_back(x);
    }
    return true;
}

// The first "N G obj" with N > 0 that starts in the file's head: its "obj".
file_pos first_object(const char* b, file_pos len) {
    // Scans 32 bytes past the head, capped at len, so an "obj" keyword belonging to a header that
    // starts just before byte 1024 is still seen.
    file_pos limit = len < HEAD + 32 ? len : HEAD + 32;
    for (file_pos o = 0; o + 3 <= limit; o++) {
        int32_t num = 0, gen = 0;
        // Object number 0 is passed over.
        if (b[o] == 'o' && kw_at(b, o, len, "obj") && parse_obj_head(b, o, &num, &gen) >= 0 && num > 0) return o;
    }
    return -1;
}

// Records the integer entries and the first well-formed /H. Any entry of the wrong type clears
// usable, which keeps check_ranges from running.
void read_entries(inspection& in, std::string_view text) {
    lin_dict& d = in.lin;
    bool typed = true;
    for (const dict_entry& e : dict_entries(text)) {
        std::string_view v = text.substr(static_cast<size_t>(e.value_start),
                                         static_cast<size_t>(e.value_end - e.value_start));
        int64_t x = 0;
        auto take = [&](int64_t& slot) {
            // /P starts at 0 rather than -1, so it is exempt from this test, and a later /P
            // replaces an earlier one.
            if (slot != -1 && &slot != &d.P) return;  // the first occurrence counts
            if (int_value(v, x)) {
                slot = x;
            } else {
                typed = false;
                in.error("lin-entry-type", "/" + e.key + " of the linearization dictionary is " + std::string(v.substr(0, 40)) +
                                               ", not an integer: pdf.js and PDFium then treat the file as not linearized" +
                                               RELINEARIZE);
            }
        };
        if (e.key == "L") take(d.L);
        else if (e.key == "E") take(d.E);
        else if (e.key == "T") take(d.T);
        else if (e.key == "O") take(d.O);
        else if (e.key == "N") take(d.N);
        else if (e.key == "P") take(d.P);
        else if (e.key == "H" && d.H.empty()) {
            std::vector<int64_t> h;
            if (!int_array(v, h) || (h.size() != 2 && h.size() != 4)) {
                typed = false;
                in.error("lin-entry-type", "/H of the linearization dictionary is " + std::string(v.substr(0, 60)) +
                                               ", not two or four integers: no viewer finds the hint stream, so PDFium "
                                               "downloads the whole file for any page after the first" +
                                               RELINEARIZE);
            } else {
                d.H = h;
            }
        }
    }
    d.usable = typed;
}

// Presence is tested first, in the order L, H, O, E, N, T, and only the first missing entry is
// reported. Range faults are then tested one by one, and only the first is reported.
void check_ranges(inspection& in) {
    lin_dict& d = in.lin;
    const char* missing = nullptr;
    if (d.L < 0) missing = "L";
    else if (d.H.empty()) missing = "H";
    else if (d.O < 0) missing = "O";
    else if (d.E < 0) missing = "E";
    else if (d.N < 0) missing = "N";
    else if (d.T < 0) missing = "T";
    if (missing) {
        d.usable = false;
        return in.error("lin-entry-missing", std::string("/") + missing +
                                                 " is missing from the linearization dictionary: pdf.js and PDFium then "
                                                 "treat the file as not linearized" + RELINEARIZE);
    }
    auto bad = [&](const std::string& what) {
        d.usable = false;
        in.error("lin-entry-range", what + ": viewers then treat the file as not linearized or read it wrongly" +
                                        RELINEARIZE);
    };
    if (d.L <= 0) return bad("/L is " + std::to_string(d.L));
    if (d.H[0] <= 0 || d.H[1] <= 0 || (d.H.size() == 4 && (d.H[2] <= 0 || d.H[3] <= 0)))
        return bad("/H gives the hint stream offset " + std::to_string(d.H[0]) + " and length " + std::to_string(d.H[1]));
    // With /L 5000, /H [4000 1200] ends at 5200 and is refused. Values of at most 18 digits cannot
    // overflow the sum.
    if (d.H[0] + d.H[1] > d.L) return bad("/H puts the hint stream past /L (" + std::to_string(d.L) + ")");
    if (d.O <= 0) return bad("/O is " + std::to_string(d.O));
    if (d.N <= 0) return bad("/N is " + std::to_string(d.N));
    // With /N 3, /P may be 0, 1 or 2.
    if (d.P < 0 || d.P >= d.N) return bad("/P (" + std::to_string(d.P) + ") is not below /N (" + std::to_string(d.N) + ")");
    if (d.E <= 0 || d.E >= d.L) return bad("/E (" + std::to_string(d.E) + ") is not below /L (" + std::to_string(d.L) + ")");
    if (d.T <= 0 || d.T >= d.L) return bad("/T (" + std::to_string(d.T) + ") is not below /L (" + std::to_string(d.L) + ")");
}

}  // namespace

// Each early return leaves lin.found false, and deep_check then skips the hint stream and page
// steps. Once the dictionary is found, its location is recorded before the entries are checked.
void inspect_lin_dict(inspection& in) {
    const char* b = in.buf;
    // A file shorter than 1024 bytes is searched only up to its end.
    file_pos head = in.len < HEAD ? in.len : HEAD;
    if (!memmem(b, static_cast<size_t>(head), "%PDF-", 5))
        return in.error("no-header", "the first 1024 bytes hold no %PDF- header: viewers may not take the file for a PDF "
                                     "at all" + std::string(RELINEARIZE));
    file_pos o = first_object(b, in.len);
    object_at obj;
    int32_t num = 0, gen = 0;
    file_pos pos = o < 0 ? -1 : parse_obj_head(b, o, &num, &gen);
    endobj_finder finder;
    // The header must start below byte 1024, though first_object looked a little further for the
    // "obj" keyword.
    if (pos < 0 || pos >= HEAD || !read_object_at(b, in.len, pos, nullptr, finder, obj))
        return in.error("not-linearized", "no object starts in the first 1024 bytes, so there is no linearization "
                                          "dictionary: viewers download the whole file before they show page 1; "
                                          "linearize it (morvel optimize)");
    std::string_view text(b + obj.value_pos, static_cast<size_t>(obj.value_end - obj.value_pos));
    int32_t t = static_cast<int32_t>(text.size());
    if (text.substr(0, 2) != "<<" || find_name(text.data(), t, 0, t, "Linearized") < 0)
        return in.error("not-linearized", "the first object (" + std::to_string(obj.num) + " " + std::to_string(obj.gen) +
                                              " obj at byte " + std::to_string(pos) +
                                              ") is no linearization dictionary: viewers download the whole file "
                                              "before they show page 1; linearize it (morvel optimize)");
    in.lin.found = true;
    in.lin.num = obj.num;
    in.lin.pos = pos;
    in.lin.end = obj.end;
    // The first-page cross-reference section is expected right after the dictionary and any white
    // space.
    in.first_section_pos = skip_space(b, in.len, obj.end);
    std::string_view version;
    for (const dict_entry& e : dict_entries(text))
        if (e.key == "Linearized" && version.empty())
            version = text.substr(static_cast<size_t>(e.value_start), static_cast<size_t>(e.value_end - e.value_start));
    // Only the first character is tested: "1.0" passes, while "true" or a missing value fails.
    // This error does not clear usable.
    if (version.empty() || version[0] < '1' || version[0] > '9')
        in.error("lin-entry-type", "/Linearized is " + std::string(version.substr(0, 20)) +
                                       ", not a version number: viewers treat the file as not linearized" + RELINEARIZE);
    read_entries(in, text);
    // After a type error, no missing or range errors are added on top of it.
    if (in.lin.usable) check_ranges(in);
}

}  // namespace morvel
