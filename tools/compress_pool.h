// The compression pool: every file coded to -lh5- on a set of threads, large files piece by
// piece, with a progress count that another thread may draw.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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

// Codes every file that is not taken over, setting its stream and CRC-16, or its error when it
// cannot be read. The streams do not depend on the order or the number of threads.
void compress_all(std::vector<InputFile>& files, int level, int threads,
                  CompressProgress& progress);

// Redraws the bar when what it shows has changed since `shown`.
void draw_progress(std::ostream& err, const CompressProgress& p, std::string& shown);
