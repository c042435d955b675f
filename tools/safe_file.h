// Writing files so that a failure, a signal or a planted link never damages anything: a
// temporary file made exclusively beside the target, renamed over it once complete.
//
// Data model:
//   ReplacingFile  a file being written in the place of `path`: into `temporary` (beside path,
//                  renamed over it by finish_replacing), or, where path itself is a device, a
//                  FIFO or a socket (/dev/null, a named pipe), into path itself: a rename would
//                  put a plain file in the place of the device (as root, even of /dev/null), so
//                  such a target is written in place and never replaced. Only the name itself
//                  counts: a link at path is never written through. A link to a plain file, or
//                  to nothing, is replaced like a file (its target stays as it was); a link to a
//                  device, a FIFO, a socket or a folder is refused, since replacing it would
//                  turn a link the system keeps (such as /dev/cdrom) into a plain file. The
//                  process's own descriptors by name (/dev/stdout, /dev/stderr, /dev/fd/N) are
//                  written in place through the descriptor.
//   live temporaries
//                  every temporary that exists now (begin_replacing's, create_temporary_in's),
//                  in a fixed table that a handler of SIGINT, SIGTERM and SIGHUP reads: it
//                  unlinks them with async-signal-safe calls and raises the signal again, so an
//                  interrupted command ends as the signal ends it and leaves no temporary.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ReplacingFile {
    std::string path;
    std::string temporary; // empty: path itself is being written
    int fd = -1;
};

// Opens the file to write in path's place (see ReplacingFile), with mode for a new file; a
// folder at path is refused, and so is a FIFO that nobody reads (instead of waiting for a
// reader without end). False with *error set ("PATH: cannot be created: why").
bool begin_replacing(const std::string& path, mode_t mode, ReplacingFile* file, std::string* error);

// Closes the file and, when failure (an errno, 0 for none) and the close leave it sound, puts
// the temporary in path's place; otherwise removes the temporary, so that an older file of that
// name stays as it was. False with *error set ("PATH: cannot be written: why").
bool finish_replacing(ReplacingFile* file, int failure, std::string* error);

// Writes all of bytes; false with errno set on a failure.
bool write_all(int fd, const std::uint8_t* bytes, std::size_t n);

// A decoder sink that writes to fd; the first failed write ends the decoding with its errno
// kept (ENOSPC for a write that wrote nothing).
struct FileSink {
    int fd;
    int error; // errno of the first failed write
};
bool file_chunk(void* context, const std::uint8_t* bytes, std::uint32_t n);

// What stands at the target's place in the directory.
enum class Occupant { none, file, symlink, other, unknown };
Occupant occupant_of(int dir, const char* name);

// A temporary name in the directory, created exclusively so that nothing that stands there
// (a link planted by someone else) is ever opened, with the file's final mode (less the umask)
// from the start, so that it is never open to more users than it ends up with. It counts as live
// (removed on a signal) until place_file has moved it or discard_temporary has removed it.
int create_temporary_in(int dir, std::string* name, mode_t mode);

// Removes a temporary of create_temporary_in.
void discard_temporary(int dir, const std::string& temporary);

// Moves the finished temporary file to its name. renameat replaces the directory entry itself
// and never follows a link standing there; without overwrite the move must not replace at all.
// On a failure the temporary stays, for discard_temporary.
int place_file(int dir, const std::string& temporary, const char* name, bool replace);

// Writes beside the target and renames, so that a failure leaves no half-written file and an
// older file of that name survives it.
bool write_bytes_replacing(const std::string& path, const std::vector<std::uint8_t>& bytes,
                           mode_t mode, std::string* error);
// The same for a copy of the file source whose first head.size() bytes are replaced by head:
// the rest of source is streamed across a megabyte at a time, never held whole.
bool write_head_and_rest_replacing(const std::string& path, const std::vector<std::uint8_t>& head,
                                   const std::string& source, mode_t mode, std::string* error);
