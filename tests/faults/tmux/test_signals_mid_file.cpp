// A terminal closed (SIGHUP), the installer killed (SIGTERM) or interrupted from the keyboard
// (Ctrl-C) in the middle of a file, on a real terminal: the shipped stub in a tmux pane. The
// file being written is a FIFO that the test reads a little of and then leaves full, so the
// stub is held inside that file's writes when the signal comes - no timing decides where it
// stands. The terminal must come back as it was, the files before stand whole, the one being
// written is removed and named, the ones after were never made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/installer_pane.h"
#include "tests/e2e/tmux_pane.h"
#include "tests/support/payload_builder.h"
#include "tests/support/test_support.h"

namespace {

Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 13 + (i >> 9));
    return b;
}

// The path with every symbolic link resolved, as the system names an open file.
std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

// Reads what is there within a second, at most n bytes.
std::string read_some(int fd, std::size_t n) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (got.size() < n && poll(&p, 1, 1000) > 0) {
        char buffer[4096];
        ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
        if (r <= 0) break;
        got.append(buffer, std::size_t(r));
    }
    return got;
}

TEST(SignalsMidFile, TheTerminalComesBackAndTheIncompleteFileIsRemoved) {
    ASSERT_TRUE(tmux_available()) << "tmux is missing: scripts/setup.sh installs it";
    const TestEntry first("FIRST.TXT", pattern(3000));
    const TestEntry held("HELD.BIN", pattern(300000)); // far more than a pipe holds
    const TestEntry last("LAST.TXT", pattern(100));
    const struct {
        const char* name; // a signal for kill(1), or a tmux key
        bool key;
        int status;
    } signals[] = {{"HUP", false, 129}, {"TERM", false, 143}, {"C-c", true, 130}};
    for (const auto& s : signals) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        const std::string setup = dir / "SETUP.EXE";
        write_file_bytes(setup, make_installer(built_stub_with(true, true), {first, held, last}));
        chmod(setup.c_str(), 0755);
        ASSERT_EQ(mkdir((dir / "SFXDEMO").c_str(), 0755), 0);
        const std::string fifo = dir / "SFXDEMO/HELD.BIN";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        const std::string fifo_named = real_path(fifo); // as the system names it
        // Open for reading first, without waiting, so the stub's create finds a reader.
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);

        TmuxPane pane(dir.path, installer_pane_script);
        ASSERT_TRUE(pane.wait_for_format("#{alternate_on}", "1")) << pane.screen();
        pane.keys({"Enter"});
        ASSERT_TRUE(pane.wait_for_text("Enter the destination drive/dir")) << pane.screen();
        pane.keys({"Enter"});
        // The first chunk of the held file arrives; the rest fills the pipe and waits there.
        std::string got = read_some(reader, 8192);
        ASSERT_EQ(got.size(), 8192u) << pane.screen();
        ASSERT_TRUE(pane.wait_for_text("HELD.BIN")) << pane.screen();

        if (s.key) {
            pane.keys({s.name});
        } else {
            std::string pid = read_host_file(dir / "installer.pid");
            while (!pid.empty() && pid.back() == '\n') pid.pop_back();
            int status = -1;
            run_program({"kill", std::string("-") + s.name, pid}, &status);
            ASSERT_EQ(status, 0);
        }
        const std::string line = "[exit " + std::to_string(s.status) + ", mode same]";
        ASSERT_TRUE(pane.wait_for_text("[exit ")) << pane.screen();
        close(reader);

        EXPECT_NE(pane.screen().find(line), std::string::npos) << pane.screen();
        EXPECT_EQ(pane.format("#{alternate_on}"), "0");
        EXPECT_EQ(pane.format("#{cursor_flag}"), "1") << "cursor left hidden";
        EXPECT_EQ(pane.row(0), "before-the-installer") << "the user's screen did not come back";
        EXPECT_EQ(pane.screen().find("installation complete"), std::string::npos) << pane.screen();
        EXPECT_EQ(read_host_file(dir / "SFXDEMO/FIRST.TXT"),
                  std::string(first.data.begin(), first.data.end()));
        EXPECT_EQ(got, std::string(held.data.begin(), held.data.begin() + 8192));
        struct stat st {};
        EXPECT_NE(lstat(fifo.c_str(), &st), 0) << "the incomplete file is still there";
        EXPECT_NE(pane.screen().find("Removed the incomplete file " + fifo_named),
                  std::string::npos)
            << pane.screen();
        EXPECT_FALSE(host_file_exists(dir / "SFXDEMO/LAST.TXT"));
    }
}

} // namespace
