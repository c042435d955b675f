// Reading a whole input file (an installer, an archive, an image) into memory, and how many
// cores the host gives the work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads path into bytes; returns "" on success, or one sentence that names the file, why it
// cannot be read and, for a folder, what to give instead ("an installer file" is what).
std::string read_host_file(const std::string& path, std::vector<std::uint8_t>& bytes,
                           const char* what);
// The same for the file's first head_bytes bytes at most (all of a shorter file).
std::string read_host_file_head(const std::string& path, std::vector<std::uint8_t>& bytes,
                                const char* what, std::size_t head_bytes);

// Reads path into bytes; false with a sentence in error that names the file and why (a path
// that stands for no regular file, or a file longer than most_bytes, is refused before it is
// read).
bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
                     std::uint64_t most_bytes = UINT64_MAX);

// The cores this process may run on, at least 1: its affinity mask (taskset, a container's
// cpuset), not every core of the machine, which would put several threads on each.
unsigned usable_cores();
