// Writing files so that a failure or a planted link never damages anything: a temporary file
// made exclusively beside the target, renamed over it once complete.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Creates the temporary file beside output, under a name that nothing else may hold; temp gets
// its name. Returns the descriptor, or -1 with errno set.
int create_temporary_beside(const std::string& output, std::string& temp);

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
// (a link planted by someone else) is ever opened.
int create_temporary_in(int dir, std::string* name);

// Moves the finished temporary file to its name. renameat replaces the directory entry itself
// and never follows a link standing there; without overwrite the move must not replace at all.
int place_file(int dir, const std::string& temporary, const char* name, bool replace);

// Writes beside the target and renames, so that a failure leaves no half-written file and an
// older file of that name survives it.
bool write_bytes_replacing(const std::string& path, const std::vector<std::uint8_t>& bytes,
                           mode_t mode, std::string* error);
// The same for a copy of the file source whose first head.size() bytes are replaced by head:
// the rest of source is streamed across a megabyte at a time, never held whole.
bool write_head_and_rest_replacing(const std::string& path, const std::vector<std::uint8_t>& head,
                                   const std::string& source, mode_t mode, std::string* error);
