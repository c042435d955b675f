// The same installer file and keys on the test double, with the screen at every key read: what
// a DOS session's screens must equal cell for cell.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/double/test_double.h"
#include "tests/support/payload_builder.h"

struct DoubleOutcome {
    std::vector<Bytes> screens; // the displayed screen at every key read, in order
    std::string console;
};

// Resets the double, runs prepare (drives, free space, files already there, the video mode),
// then the installer with those keys. The settings block the run uses is the one inside the
// installer file, copied over the test program's own for the run, so that both platforms show
// the same texts and follow the same flags. The robot's hold markers among the keys are left out.
DoubleOutcome run_on_double(const Bytes& installer, const std::vector<DoubleKey>& keys,
                            const std::function<void()>& prepare = {});

// The settings block inside an installer or stub image, found by its tag; the offset of its
// first byte, or -1.
long settings_block_at(const Bytes& image);

// Compares two runs' screens, one by one; names the first that differs and its differing rows.
::testing::AssertionResult same_screens(const std::vector<Bytes>& dos,
                                        const std::vector<Bytes>& on_double);
// Compares one 4000-byte grid with the golden dump tests/fixtures/screens/<name>.txt.
::testing::AssertionResult grid_matches_golden(const Bytes& grid, const std::string& name);
