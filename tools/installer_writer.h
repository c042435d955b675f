// The installer writer: the stub, the preamble, every entry's header and stream, and the entry
// count, into a temporary file renamed to the output only once complete (and checked).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/build_inputs.h"

// The payload's size, from the marker to the end of the file.
std::uint64_t payload_bytes(const std::vector<InputFile>& files);

// Writes the installer to output. With check, the taken-over streams of the temporary file are
// decoded with the stub's decoder before it is renamed, and damage leaves nothing written.
bool write_installer(const std::string& output, const std::vector<std::uint8_t>& stub,
                     const std::vector<InputFile>& files, bool check, std::string& error);
