// The compression pool: every file coded to -lh5- on a set of threads, large files piece by
// piece, with a progress count that another thread may draw.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/build_inputs.h"

struct CompressProgress {
    std::atomic<std::uint64_t> bytes_done{0};
    std::atomic<std::size_t> files_done{0};
    std::uint64_t bytes_total = 0;
    std::size_t files_total = 0;
};

// Hands an entry's stream on in entry order, in parts as they are ready: an entry coded piece by
// piece gives a part per piece, and last marks its final part (an entry that has no stream to
// code, a folder or a taken-over one, gives its whole stream at once). False stops the pool.
using EmitStream =
    std::function<bool(std::size_t entry, const std::uint8_t* bytes, std::size_t n, bool last)>;

// Codes every file that is not taken over, setting its CRC-16 and stream_bytes, or its error
// when it cannot be read, and hands each stream to emit, in entry order, keeping no more of the
// payload than the threads code ahead of the entry being emitted. It stops at the first entry
// whose file cannot be read (its error set) or that emit refuses. The streams do not depend on
// the order or the number of threads.
void compress_all(std::vector<InputFile>& files, int level, int threads, CompressProgress& progress,
                  const EmitStream& emit);

// Redraws the bar when what it shows has changed since `shown`.
void draw_progress(std::ostream& err, const CompressProgress& p, std::string& shown);
