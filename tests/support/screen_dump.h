// Golden dumps of the 80x25 screen: characters and attributes as text that reads in a diff.
//
// Dump format, one line each:
//   "# sfxkit screen dump" header
//   25 lines "NN |<80 glyphs>|"   row number, the characters as code page 437 glyphs in UTF-8
//                                 (0x00 as U+2400, so that it differs from a space)
//   25 lines "NN <160 hex digits>" row number, the attributes, two digits per cell
// Golden files live in tests/fixtures/screens/<name>.txt. With SFX_UPDATE_GOLDEN=1 in the
// environment a comparison writes the current screen as the new golden file instead; check the
// diff before committing it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// The dump of a 4000-byte grid.
std::string screen_dump(const std::uint8_t* grid);
// The dump of the displayed screen of the double.
std::string screen_dump_displayed();
// Compares the displayed screen with tests/fixtures/screens/<name>.txt and names the rows that
// differ.
::testing::AssertionResult screen_matches_golden(const std::string& name);
