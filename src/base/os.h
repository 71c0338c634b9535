/*
 * The operating-system layer: the calls whose form differs between
 * systems, one backend of them chosen when the library is built.
 *
 *   os_linux.cpp     Linux: huge pages, unnamed output files (O_TMPFILE),
 *                    copies inside the kernel, block reservation.
 *   os_portable.cpp  Any POSIX system: each of those done without (the
 *                    callers' fallbacks, which write the same bytes).
 *
 * The rest of the file layer (input_file, input_mapping, output_file,
 * output_target, piece_writer) is plain POSIX. A build without files
 * (WebAssembly, where the host hands the library bytes) compiles none of
 * it: no_files.cpp stands in, and only the in-memory calls work.
 */
#ifndef MORVEL_BASE_OS_H
#define MORVEL_BASE_OS_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace morvel {

// Asks for (or against) huge pages under [p, p + len); only a hint.
void os_advise_huge_pages(void* p, size_t len, bool wanted);

// Gives the pages wholly inside [p, p + len) of a private anonymous
// mapping back; they read as zeros afterwards. Only a hint.
void os_release_pages(void* p, size_t len);

// An unnamed file in directory dir, open for writing: its descriptor, or
// -1 with errno (EOPNOTSUPP where the system or file system has none).
int os_open_unnamed(const char* dir);

// Gives the unnamed file open at fd the name path: 0, or an errno
// (EEXIST when the name is taken).
int os_name_unnamed(int fd, const char* path);

// Reserves the blocks of a file about to receive bytes bytes, its size
// left to what is written. Only a hint.
void os_reserve_blocks(int fd, uint64_t bytes);

// Random bits for a temporary file's name, distinct between calls and
// threads even where the system has no random source.
uint64_t os_random_tag();

// Copies inside the kernel, in the forms of Linux's copy_file_range and
// sendfile; -1 with errno ENOSYS where there is no such call.
ssize_t os_copy_file_range(int in_fd, off_t* in_at, int out_fd, off_t* out_at, size_t len, unsigned flags);
ssize_t os_send_file(int out_fd, int in_fd, off_t* in_at, size_t len);

}  // namespace morvel

#endif
