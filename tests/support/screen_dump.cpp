/*
 * Turns a text screen into a readable dump and compares it with a stored one.
 * screen_matches_golden dumps the displayed screen, then either writes that text as the new golden
 * file or checks it against the existing file, listing the differing lines on a mismatch.
 */
#include "tests/support/screen_dump.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/cp437.h"
#include "platform/pc.h"

namespace {

const char null_marker[] = "\xE2\x90\x80"; // U+2400 SYMBOL FOR NULL

std::string golden_path(const std::string& name) {
    return std::string(SFX_FIXTURES) + "/screens/" + name + ".txt";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace

std::string screen_dump(const std::uint8_t* grid) {
    std::string out = "# sfxkit screen dump\n";
    char number[16];
    for (int y = 0; y < pc_rows; ++y) {
        std::snprintf(number, sizeof number, "%02d |", y + 1);
        out += number;
        for (int x = 0; x < pc_columns; ++x) {
            // A cell is two bytes, character then attribute: with 80 columns, y = 1 and x = 2 put
            // the character at 164 and its attribute at 165.
            std::uint8_t c = grid[(y * pc_columns + x) * 2];
            out += c == 0 ? null_marker : cp437_utf8(c);
        }
        out += "|\n";
    }
    for (int y = 0; y < pc_rows; ++y) {
        std::snprintf(number, sizeof number, "%02d ", y + 1);
        out += number;
        for (int x = 0; x < pc_columns; ++x) {
            // Two digits and the terminator.
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", grid[(y * pc_columns + x) * 2 + 1]);
            out += hex;
        }
        out += "\n";
    }
    return out;
}

std::string screen_dump_displayed() {
    return screen_dump(pc_text_memory());
}

::testing::AssertionResult screen_matches_golden(const std::string& name) {
    std::string actual = screen_dump_displayed();
    std::string path = golden_path(name);
    const char* update = std::getenv("SFX_UPDATE_GOLDEN");
    // Only the exact value "1" switches to writing; anything else compares.
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return ::testing::AssertionSuccess() << "wrote " << path;
    }
    std::ifstream in(path, std::ios::binary);
    // A missing golden file fails the test, so a new screen has to be recorded deliberately.
    if (!in)
        return ::testing::AssertionFailure()
               << "no golden dump " << path << " (run with SFX_UPDATE_GOLDEN=1 to write it)";
    std::stringstream expected_text;
    expected_text << in.rdbuf();
    // The whole text must match byte for byte; the split into lines below serves only the message.
    if (expected_text.str() == actual) return ::testing::AssertionSuccess();

    std::vector<std::string> want = lines_of(expected_text.str()), got = lines_of(actual);
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "screen differs from " << path << ":\n";
    // Runs to the longer of the two, so a line present on one side only is shown against "(none)".
    for (std::size_t i = 0; i < want.size() || i < got.size(); ++i) {
        std::string w = i < want.size() ? want[i] : "(none)";
        std::string g = i < got.size() ? got[i] : "(none)";
        if (w != g) failure << "  want " << w << "\n   got " << g << "\n";
    }
    return failure;
}
