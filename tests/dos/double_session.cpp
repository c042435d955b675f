/*
 * Runs the installer inside the test program on the platform double, keeps the text screen at
 * every wait for a key, and compares such screens with a DOS run's or with a golden dump.
 * run_on_double changes global state, namely the double, the key reader and settings_block, so
 * runs must follow one another and not overlap. same_screens compares raw bytes and uses the text
 * dumps only to describe a difference, while grid_matches_golden compares the dumps themselves.
 */
#include "tests/dos/double_session.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "installer/run.h"
#include "payload/settings.h"
#include "platform/pc.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_support.h"
#include "textui/screen.h"

namespace {

// Called by the double at each key wait, with the vector of screens as context. It copies the grid
// because the installer goes on drawing in the same memory.
void keep_screen(std::size_t, void* context) {
    const std::uint8_t* grid = pc_text_memory();
    static_cast<std::vector<Bytes>*>(context)->emplace_back(grid, grid + pc_screen_bytes);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Rows missing on one side show as "(none)". Splitting into lines loses a final line break, so
// texts that differ only there give an empty list.
std::string row_differences(const std::string& want, const std::string& got) {
    std::vector<std::string> w = lines_of(want), g = lines_of(got);
    std::string out;
    for (std::size_t i = 0; i < w.size() || i < g.size(); ++i) {
        std::string a = i < w.size() ? w[i] : "(none)", b = i < g.size() ? g[i] : "(none)";
        if (a != b) out += "  want " + a + "\n   got " + b + "\n";
    }
    return out;
}

} // namespace

long settings_block_at(const Bytes& image) {
    auto at =
        std::search(image.begin(), image.end(), settings_tag, settings_tag + settings_tag_bytes);
    return at == image.end() ? -1 : long(at - image.begin());
}

DoubleOutcome run_on_double(const Bytes& installer, const std::vector<DoubleKey>& keys,
                            const std::function<void()>& prepare) {
    DoubleOutcome out;
    long block = settings_block_at(installer);
    EXPECT_GE(block, 0) << "no settings block in the installer";
    // Returns before any global state is touched; the size check keeps the copy below inside the
    // installer's bytes.
    if (block < 0 || std::size_t(block) + settings_block_bytes > installer.size()) return out;

    unsigned char saved[settings_block_bytes];
    // The test program has one settings block for all its tests, so its own contents are put back
    // after the run.
    std::memcpy(saved, settings_block, sizeof saved);
    std::memcpy(settings_block, installer.data() + block, settings_block_bytes);

    platform_reset();
    reset_key_reader(); // a run that ended on a key without a character code left its scan
    // prepare has to follow the reset, which would otherwise undo the drives and files it sets up.
    if (prepare) prepare();
    // The robot's hold markers (robot_hold) time a key against the looks at the keyboard during
    // work, which the double never makes: it gets the keys alone.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].character == 0xFF && keys[i].scan == 0xFF) {
            // A marker is two entries, and this skips the second, the count: {FF,FF}, {3,0}, Enter
            // pushes Enter alone.
            ++i;
            continue;
        }
        double_push_key(keys[i]);
    }
    double_watch_key_waits(keep_screen, &out.screens);
    TempDir dir;
    std::string path = dir / "SETUP.EXE";
    write_file_bytes(path, installer);
    double_set_program_path(path.c_str());
    run_installer(path.c_str());
    // The watch points at out.screens, a local, so it is removed before the function returns.
    double_watch_key_waits(nullptr, nullptr);
    out.console = double_console();
    // Keys left over mean that the installer ended earlier than the script expected.
    EXPECT_EQ(double_keys_left(), 0u) << "the run on the double left keys unread";

    std::memcpy(settings_block, saved, sizeof saved);
    return out;
}

::testing::AssertionResult same_screens(const std::vector<Bytes>& dos,
                                        const std::vector<Bytes>& on_double) {
    // Content is compared before the counts, so the report names the point where the runs parted.
    // With 5 and 7 screens, the counts are reported only if the first 5 are equal.
    for (std::size_t i = 0; i < dos.size() && i < on_double.size(); ++i) {
        if (dos[i] == on_double[i]) continue;
        return ::testing::AssertionFailure()
               << "screen at key read " << i << " differs (want: the double, got: DOS):\n"
               << row_differences(screen_dump(on_double[i].data()), screen_dump(dos[i].data()));
    }
    if (dos.size() != on_double.size())
        return ::testing::AssertionFailure()
               << "DOS read " << dos.size() << " keys, the double " << on_double.size();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult grid_matches_golden(const Bytes& grid, const std::string& name) {
    // screen_dump gets only a pointer, so the size has to be checked here.
    if (grid.size() != std::size_t(pc_screen_bytes))
        return ::testing::AssertionFailure() << "a screen of " << grid.size() << " bytes";
    std::string path = std::string(SFX_FIXTURES) + "/screens/" + name + ".txt";
    std::ifstream in(path, std::ios::binary);
    std::stringstream want;
    // A golden file that cannot be opened reads as empty text, so the failure then lists the whole
    // screen against "(none)".
    want << in.rdbuf();
    std::string got = screen_dump(grid.data());
    if (want.str() == got) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "screen differs from " << path << ":\n"
                                         << row_differences(want.str(), got);
}
