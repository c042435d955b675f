// A terminal closed (SIGHUP), the installer killed (SIGTERM) or interrupted from the keyboard
// (Ctrl-C) in the middle of a file, on a real terminal: the shipped stub in a tmux pane. The
// file being written is a FIFO that the test reads a little of and then leaves full, so the
// stub is held inside that file's writes when the signal comes - no timing decides where it
// stands. The terminal must come back as it was, the files before stand whole, the one being
// written is removed and named, the ones after were never made. A job stopped there instead
// must go on with nothing lost.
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

const TestEntry first("FIRST.TXT", pattern(3000));
const TestEntry held("HELD.BIN", pattern(300000)); // far more than a pipe holds
const TestEntry last("LAST.TXT", pattern(100));

std::string text_of(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// SETUP.EXE in dir with the three entries, and SFXDEMO/HELD.BIN made a FIFO, opened for reading
// without waiting so that the stub's create finds a reader. The reader, or -1.
int prepare_held_install(const TempDir& dir) {
    const std::string setup = dir / "SETUP.EXE";
    write_file_bytes(setup, make_installer(built_stub_with(true, true), {first, held, last}));
    chmod(setup.c_str(), 0755);
    if (mkdir((dir / "SFXDEMO").c_str(), 0755) != 0) return -1;
    const std::string fifo = dir / "SFXDEMO/HELD.BIN";
    if (mkfifo(fifo.c_str(), 0644) != 0) return -1;
    return open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
}

// Past the title and the destination into the held file: its first chunk arrives (into got),
// the rest fills the pipe and waits there.
void hold_in_the_middle(TmuxPane& pane, int reader, std::string* got) {
    ASSERT_TRUE(pane.wait_for_format("#{alternate_on}", "1")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("Enter the destination drive/dir")) << pane.screen();
    pane.keys({"Enter"});
    *got = read_some(reader, 8192);
    ASSERT_EQ(got->size(), 8192u) << pane.screen();
    ASSERT_TRUE(pane.wait_for_text("HELD.BIN")) << pane.screen();
}

std::string pid_in(const TempDir& dir) {
    std::string pid = read_host_file(dir / "installer.pid");
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    return pid;
}

TEST(SignalsMidFile, TheTerminalComesBackAndTheIncompleteFileIsRemoved) {
    ASSERT_TRUE(tmux_available()) << "tmux is missing: scripts/setup.sh installs it";
    const struct {
        const char* name; // a signal for kill(1), or a tmux key
        bool key;
        int status;
    } signals[] = {{"HUP", false, 129}, {"TERM", false, 143}, {"C-c", true, 130}};
    for (const auto& s : signals) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        int reader = prepare_held_install(dir);
        ASSERT_GE(reader, 0);
        const std::string fifo = dir / "SFXDEMO/HELD.BIN";
        const std::string fifo_named = real_path(fifo); // as the system names it

        TmuxPane pane(dir.path, installer_pane_script);
        std::string got;
        ASSERT_NO_FATAL_FAILURE(hold_in_the_middle(pane, reader, &got));

        if (s.key) {
            pane.keys({s.name});
        } else {
            int status = -1;
            run_program({"kill", std::string("-") + s.name, pid_in(dir)}, &status);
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
        EXPECT_EQ(read_host_file(dir / "SFXDEMO/FIRST.TXT"), text_of(first.data));
        EXPECT_EQ(got, text_of(held.data).substr(0, 8192));
        struct stat st {};
        EXPECT_NE(lstat(fifo.c_str(), &st), 0) << "the incomplete file is still there";
        EXPECT_NE(pane.screen().find("Removed the incomplete file " + fifo_named),
                  std::string::npos)
            << pane.screen();
        EXPECT_FALSE(host_file_exists(dir / "SFXDEMO/LAST.TXT"));
    }
}

// Stopped as a job in the middle of the held file and brought back with fg: the terminal is the
// shell's while the job is stopped, and afterwards the file goes on where it was, every byte of
// it, and the run ends as if it had never stopped.
TEST(SignalsMidFile, AJobStoppedInTheMiddleOfAFileGoesOnWithNothingLost) {
    ASSERT_TRUE(tmux_available()) << "tmux is missing: scripts/setup.sh installs it";
    TempDir dir;
    int reader = prepare_held_install(dir);
    ASSERT_GE(reader, 0);
    // A writer of the test's own, so that the stub's opening of the finished file for its date
    // does not wait for one (a FIFO opened for reading waits for a writer).
    int writer = open((dir / "SFXDEMO/HELD.BIN").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);

    TmuxPane pane(dir.path, job_control_pane_script);
    std::string got;
    ASSERT_NO_FATAL_FAILURE(hold_in_the_middle(pane, reader, &got));
    int status = -1;
    run_program({"kill", "-TSTP", pid_in(dir)}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(pane.wait_for_text("[stopped 148, mode same]")) << pane.screen();
    EXPECT_EQ(pane.format("#{alternate_on}"), "0");
    EXPECT_EQ(pane.row(0), "before-the-installer") << "the user's screen did not come back";

    pane.type("go");
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_format("#{alternate_on}", "1")) << pane.screen();
    got += read_some(reader, held.data.size() - got.size());
    EXPECT_EQ(got, text_of(held.data)) << "the held file lost or changed bytes";
    ASSERT_TRUE(pane.wait_for_text("Installation complete!")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("[exit 0, mode same]")) << pane.screen();
    close(reader);
    close(writer);
    EXPECT_EQ(pane.screen().find("Removed"), std::string::npos) << pane.screen();
    EXPECT_EQ(read_host_file(dir / "SFXDEMO/FIRST.TXT"), text_of(first.data));
    EXPECT_EQ(read_host_file(dir / "SFXDEMO/LAST.TXT"), text_of(last.data));
}

} // namespace
