// Writing files so that a failure or a planted link never damages anything: a temporary file
// made exclusively beside the target, renamed over it once complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Creates the temporary file beside output, under a name that nothing else may hold; temp gets
// its name. Returns the descriptor, or -1 with errno set.
int create_temporary(const std::string& output, std::string& temp);

// Writes all of bytes; false with errno set on a failure.
bool write_all(int fd, const std::uint8_t* bytes, std::size_t n);
