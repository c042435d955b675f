// Reading, writing and seeking open files, and the reading ahead of the program's own file.
//
// Data model:
//   ReadAhead  the program's own file is read in small pieces (39-byte headers, size fields,
//              data blocks) and sought between them: it is read ahead a block of 64 KB at a
//              time and they are answered from memory. One handle at a time is read this way
//              (the payload file, the first host path opened). Its position as the caller sees
//              it is start + at; the file's own is start + length.
//   transfers  a read or write moves all it is asked for, across interruptions and short
//              counts: a read stops at the end of the file; a full disk shows as a short count
//              first, as on DOS; -1 only when nothing went at all (an end of file is 0 bytes
//              read, not a failure).
#pragma once

#include <cstdint>

// Reads the handle (an open host file of this process) ahead from now on.
void drive_read_ahead(int fd);
// The handle is being closed: it is read ahead no more.
void drive_io_forget(int fd);

std::int32_t drive_read(int fd, void* buffer, std::uint32_t count);
std::int32_t drive_write(int fd, const void* buffer, std::uint32_t count);
std::int64_t drive_seek(int fd, std::int64_t offset, int from_current);
std::int64_t drive_file_length(int fd);
