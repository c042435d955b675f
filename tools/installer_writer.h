// The installer writer: the stub, the preamble, every entry's header and stream, and the entry
// count, into a temporary file renamed to the output only once complete (and checked); each
// stream is written as it is coded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/build_inputs.h"
#include "tools/compress_pool.h"

// The payload's size, from the marker to the end of the file.
std::uint64_t payload_bytes(const std::vector<InputFile>& files);

// Writes the installer to output, each entry as code hands its stream on (compress_all with
// this emit), so that no more of the payload is held than is being coded. The size fields
// ahead of a stream are filled in once it is out. With check, the taken-over streams of the
// temporary file are decoded with the stub's decoder before it is renamed, and damage, like a
// file that cannot be read, leaves nothing written.
using CodeStreams = std::function<void(const EmitStream& emit)>;
bool write_installer(const std::string& output, const std::vector<std::uint8_t>& stub,
                     std::vector<InputFile>& files, bool check, const CodeStreams& code,
                     std::string& error);
