/*
 * morvel: rewrite PDF files as linearized ("fast web view") PDF files and
 * check whether a PDF file is already linearized.
 *
 * The interface is these functions. Paths are NUL-terminated byte strings
 * passed unchanged to the system's file calls. The working functions return
 * 1 on success and 0 on failure; after a failure morvel_last_error() holds
 * one human-readable message, after a success it holds "". There are no
 * handles.
 *
 * Calls may overlap when they come from different threads: nothing is
 * shared between calls. The error text is kept per thread: each thread sees
 * the message of its own most recent call.
 */
#ifndef MORVEL_H
#define MORVEL_H

#include <stddef.h>

/* The version of this header. morvel_version() gives the loaded library's,
 * which may be newer. */
#define MORVEL_VERSION_MAJOR 0
#define MORVEL_VERSION_MINOR 3
#define MORVEL_VERSION_PATCH 0
#define MORVEL_VERSION_STRING "0.3.0"

/* Windows: the library's own build defines MORVEL_BUILDING; a program that
 * links the static library defines MORVEL_STATIC. */
#if defined(_WIN32)
#if defined(MORVEL_STATIC)
#define MORVEL_API
#elif defined(MORVEL_BUILDING)
#define MORVEL_API __declspec(dllexport)
#else
#define MORVEL_API __declspec(dllimport)
#endif
#else
#define MORVEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Empties the calling thread's error text. Always returns 1; calling it is
 * optional. */
MORVEL_API int morvel_init(void);

/* Empties the calling thread's error text. Nothing needs tearing down; later
 * calls still work. */
MORVEL_API void morvel_cleanup(void);

/* The calling thread's error text: never NULL, "" when there is no message.
 * The pointer stays the same for the thread's lifetime; the text changes
 * with the thread's later calls. At most 1023 bytes, UTF-8. */
MORVEL_API const char* morvel_last_error(void);

/* The kind of the calling thread's last failure, a code that stays as it
 * is from version to version (the message beside it may name paths and
 * numbers); MORVEL_OK after a success. */
#define MORVEL_OK 0
#define MORVEL_E_ARGUMENT 1       /* a NULL or empty argument, unknown flags */
#define MORVEL_E_INPUT 2          /* the input cannot be opened or read, or is no regular file (see morvel_last_errno) */
#define MORVEL_E_TOO_LARGE 3      /* beyond the library's limits: an output past 4 GiB, an object stream too large to decode, object numbers past 8388607 */
#define MORVEL_E_NO_MEMORY 4      /* out of memory */
#define MORVEL_E_ENCRYPTED 5      /* an encrypted document that cannot be opened: another security handler or version, a damaged /Encrypt */
#define MORVEL_E_SIGNED 6         /* a signed document, without MORVEL_ALLOW_SIGNED */
#define MORVEL_E_NOT_PDF 7        /* no PDF objects, or no pages, found */
#define MORVEL_E_OUTPUT 8         /* the output cannot be opened or written (see morvel_last_errno) */
#define MORVEL_E_INPUT_CHANGED 9  /* the input changed while it was being optimized */
#define MORVEL_E_NOT_LINEARIZED 10 /* morvel_check: the file is no linearized file (the message says why) */
#define MORVEL_E_INTERNAL 11      /* a fault of the library */
#define MORVEL_E_PASSWORD 12      /* an encrypted document that the password given (or the empty one) does not open */
MORVEL_API int morvel_last_error_code(void);

/* Returns 1 when the file at input_path starts with an acceptable
 * linearization dictionary whose /L equals the file size, 0 otherwise with
 * the reason in the error text (for example "/L mismatch: declared 1200 vs
 * actual 1187"). Reads at most the first 1023 bytes. */
MORVEL_API int morvel_check(const char* input_path);

/* Writes a linearized copy of input_path to output_path and returns 1, or
 * returns 0 with the reason in the error text. A failed call never creates
 * or changes the output file. Both paths may name the same file. The input
 * must be a regular file; signed documents are refused. An encrypted
 * document that opens with the empty password is written encrypted as it
 * was (same security handler, /Encrypt dictionary, file key, /ID and
 * permissions); morvel_optimize_opts takes a password for the others.
 * Where the process leaves SIGBUS at its default action, the first call
 * installs a handler for it, so that an input mapped into memory and
 * truncated by another process fails the call instead of the process;
 * every other SIGBUS still gets the default action. */
MORVEL_API int morvel_optimize(const char* input_path, const char* output_path);

/* Flags of morvel_optimize_ex. */
/* The compact form: objects after the first page packed into object streams,
 * cross-reference streams, unreferenced objects left out; PDF 1.5 or later.
 * A document declaring PDF/A-1, PDF/X-1a or PDF/X-3 conformance keeps the
 * default form. (The morvel command and the Python package write this form
 * unless asked for the default one.) */
#define MORVEL_OBJECT_STREAMS 1u
/* Go ahead with a signed document (its signatures will no longer verify). */
#define MORVEL_ALLOW_SIGNED 2u
/* Map a large input into memory instead of reading it (a few per cent
 * faster on inputs of hundreds of megabytes). The library then installs a
 * process-wide SIGBUS handler, once, if the process leaves SIGBUS at its
 * default action, so that an input truncated by another process while it is
 * mapped fails the call instead of ending the process (every other SIGBUS
 * still meets the default action). Without this flag the library never
 * changes a signal disposition; ask for it only where the process is yours
 * (the morvel command does). Outputs are the same bytes either way;
 * morvel_optimize_mem ignores it. */
#define MORVEL_MAP_INPUT 4u

/* morvel_optimize with options: flags 0 gives exactly morvel_optimize's
 * result and bytes. Unknown bits fail ("unknown flags 0x4") and touch
 * nothing. */
MORVEL_API int morvel_optimize_ex(const char* input_path, const char* output_path, unsigned flags);

/* Options of morvel_optimize_opts and morvel_optimize_mem_opts. Set size
 * to sizeof(morvel_options): later versions add fields at the end, and the
 * library reads only those the size covers. */
typedef struct morvel_options {
    size_t size;
    unsigned flags;        /* those of morvel_optimize_ex */
    const char* password;  /* an encrypted input's user or owner password, used as given (never guessed);
                              NULL for none (the empty password is tried) */
    size_t password_len;   /* its length in bytes; it may hold NUL bytes */
} morvel_options;

/* morvel_optimize_ex and morvel_optimize_mem with options; NULL options
 * are flags 0 and no password. A size below the first three fields' fails
 * ("options size %zu is too small"). The password opens the input
 * (revisions 2 to 4: its bytes, then their PDFDocEncoding form if it is
 * UTF-8; revisions 5 and 6: UTF-8, with SASLprep's space and
 * mapped-to-nothing rules but no Unicode normalisation); the permissions
 * are not enforced, since linearizing changes no content, and the output
 * keeps the input's encryption. */
MORVEL_API int morvel_optimize_opts(const char* input_path, const char* output_path, const morvel_options* options);
MORVEL_API int morvel_optimize_mem_opts(const void* input, size_t input_len, void** output, size_t* output_len,
                                        const morvel_options* options);

/* The loaded library's version, for example "0.3.0". */
MORVEL_API const char* morvel_version(void);

/* The errno of the system call that made the calling thread's last call
 * fail (ENOENT for a missing input, EACCES, EISDIR, ENOSPC, ...), 0 when the
 * last call succeeded or failed for another reason. Per thread, like the
 * error text. */
MORVEL_API int morvel_last_errno(void);

/* morvel_optimize_ex on a document held in memory: on success *output
 * points to *output_len bytes that the caller releases with morvel_free.
 * Results, messages ("<memory>" where a path would stand) and limits are
 * those of the file call; on failure *output is NULL and *output_len 0. */
MORVEL_API int morvel_optimize_mem(const void* input, size_t input_len, void** output, size_t* output_len,
                                   unsigned flags);

/* morvel_check on a document held in memory. */
MORVEL_API int morvel_check_mem(const void* input, size_t input_len);

/* The deep check: whether the file works as a linearized file in real
 * viewers (pdf.js, PDFium) and what they will download, read from the whole
 * file. Returns a JSON object as a NUL-terminated UTF-8 string that the
 * caller releases with morvel_free, or NULL when the file cannot be read
 * (the reason in the error text, as for morvel_check). A file that is not
 * linearized is no failure: its report says why. The layout:
 *
 *   {"linearized": true when "errors" is empty,
 *    "errors":   [{"code": "page-count", "message": "/N is 4 but ..."}, ...],
 *    "warnings": [{"code": ..., "message": ...}, ...],
 *    "facts": {"file_bytes", "pages" (in the page tree),
 *              "first_part_end" (/E), "pdfjs_linearized",
 *              "pdfium_linearized", "pdfium_uses_hints" (for later pages),
 *              "pdfium_bytes_to_page1", "pdfjs_bytes_to_page1" (downloaded
 *              in 64 KiB chunks before page 1 shows), "page1_object_bytes",
 *              "page1_heaviest": [{"object", "bytes"}, ...],
 *              "tree_objects_to_last_page", "tree_bytes_to_last_page",
 *              "pdfium_bytes_to_last_page",
 *              "updates": [{"xref_offset", "redefines": [numbers],
 *                           "adds": [numbers]}, ...]}}
 *
 * Numbers that could not be worked out are null. Each message names the
 * fault, what a viewer does because of it, and the fix; codes are stable. */
MORVEL_API char* morvel_check_deep(const char* input_path);

/* morvel_check_deep with options: an encrypted file is opened with their
 * password (without one, with the empty password; a file that it does not
 * open gets an "encrypted" warning, and its hint and object streams go
 * unread). Flags are ignored. */
MORVEL_API char* morvel_check_deep_opts(const char* input_path, const morvel_options* options);

/* morvel_check_deep on a document held in memory. */
MORVEL_API char* morvel_check_deep_mem(const void* input, size_t input_len);

/* morvel_check_deep_mem with options, as morvel_check_deep_opts. */
MORVEL_API char* morvel_check_deep_mem_opts(const void* input, size_t input_len, const morvel_options* options);

/* Releases what morvel_optimize_mem and morvel_check_deep returned; NULL is
 * ignored. */
MORVEL_API void morvel_free(void* p);

/* What the calling thread's last successful morvel_optimize* call repaired
 * in its input or left out of its output ("succeeded, but"): a damaged
 * cross-reference table, wrong stream lengths, pages written inside /Kids
 * or listed twice, object streams that could not be read. Each warning has
 * a short stable code ("xref-damaged", "stream-length", "objstm-unreadable",
 * "objstm-offsets", "object-unclosed", "page-tree-damaged", "page-tree-loop",
 * "page-in-place", "page-repeated") and a message; at most 32 per call, in
 * the order found. A clean input gives none. Every call of the library
 * empties the list first (a failed call leaves none), so read it before
 * the thread's next call; the strings stay valid until then. An index out
 * of range gives NULL. */
MORVEL_API int morvel_warning_count(void);
MORVEL_API const char* morvel_warning_code(int index);
MORVEL_API const char* morvel_warning_text(int index);

#ifdef __cplusplus
}
#endif

#endif
