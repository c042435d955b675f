// A terminal closed (SIGHUP), the installer killed (SIGTERM) or interrupted from the keyboard
// (Ctrl-C) in the middle of a file, on a real terminal: the shipped stub in a tmux pane. The
// stub is stopped (SIGSTOP) as soon as the file being written has its first bytes and while it
// is far from whole; the signal comes while it stands there and takes effect when it goes on,
// so it is inside that file's writes, wherever the stop found it. The terminal must come back
// as it was, the files before stand whole, the one being written is removed and named, the
// ones after were never made. A job stopped there instead must go on with nothing lost.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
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

// Waits (up to 10 s) until a signal is pending for the whole (stopped) process: a key's signal
// comes through the terminal's line discipline, after the key has been sent.
bool wait_for_pending_signal(const std::string& pid) {
    for (int i = 0; i < 10000; ++i) {
        std::ifstream status("/proc/" + pid + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("ShdPnd:", 0) == 0 &&
                line.find_first_not_of("0", 8) != std::string::npos)
                return true;
        usleep(1000);
    }
    return false;
}

// Waits (up to 10 s) until every thread of the process has stopped. kill(1) returns once a
// SIGSTOP is queued, and a thread takes it only when it next runs: a signal sent before then
// would be taken first (the kernel hands out the lowest-numbered pending signal first, and
// SIGHUP and SIGTERM are below SIGSTOP), and the file would still grow.
bool wait_for_stopped(const std::string& pid) {
    const std::string tasks = "/proc/" + pid + "/task";
    for (int i = 0; i < 10000; ++i) {
        bool all_stopped = false;
        if (DIR* dir = opendir(tasks.c_str())) {
            all_stopped = true;
            int seen = 0;
            while (dirent* entry = readdir(dir)) {
                if (entry->d_name[0] == '.') continue;
                std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
                std::string line;
                std::getline(stat, line);
                // The state follows the command's closing parenthesis: T when stopped.
                std::size_t close = line.rfind(')');
                if (close == std::string::npos || close + 2 >= line.size() ||
                    line[close + 2] != 'T')
                    all_stopped = false;
                ++seen;
            }
            closedir(dir);
            all_stopped = all_stopped && seen > 0;
        }
        if (all_stopped) return true;
        usleep(1000);
    }
    return false;
}

void signal_process(const char* signal, const std::string& pid) {
    int status = -1;
    run_program({"kill", std::string("-") + signal, pid}, &status);
    ASSERT_EQ(status, 0) << "kill -" << signal;
}

const TestEntry first("FIRST.TXT", pattern(3000));
const TestEntry held("HELD.BIN", pattern(48 << 20)); // many writes, found in the middle
const TestEntry last("LAST.TXT", pattern(100));

std::string text_of(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

std::string pid_in(const TempDir& dir) {
    std::string pid = read_host_file(dir / "installer.pid");
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    return pid;
}

// SETUP.EXE in dir with the three entries and the destination SFXDEMO made.
void prepare_install(const TempDir& dir) {
    const std::string setup = dir / "SETUP.EXE";
    write_file_bytes(setup, make_installer(built_stub_with(true, true), {first, held, last}));
    chmod(setup.c_str(), 0755);
    ASSERT_EQ(mkdir((dir / "SFXDEMO").c_str(), 0755), 0);
}

// Past the title and the destination into the held file, and the stub stopped there.
void stop_in_the_middle(TmuxPane& pane, const TempDir& dir) {
    ASSERT_TRUE(pane.wait_for_format("#{alternate_on}", "1")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("Enter the destination drive/dir")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(wait_for_bytes(dir / "SFXDEMO/HELD.BIN")) << pane.screen();
    signal_process("STOP", pid_in(dir));
    ASSERT_TRUE(wait_for_stopped(pid_in(dir))) << "the stub never stopped";
    ASSERT_LT(size_of(dir / "SFXDEMO/HELD.BIN"), std::int64_t(held.data.size()))
        << "the file was whole before the stub stopped";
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
        ASSERT_NO_FATAL_FAILURE(prepare_install(dir));
        const std::string target = dir / "SFXDEMO/HELD.BIN";
        const std::string target_named = real_path(dir / "SFXDEMO") + "/HELD.BIN";

        TmuxPane pane(dir.path, installer_pane_script);
        ASSERT_NO_FATAL_FAILURE(stop_in_the_middle(pane, dir));
        if (s.key)
            pane.keys({s.name});
        else
            signal_process(s.name, pid_in(dir));
        ASSERT_TRUE(wait_for_pending_signal(pid_in(dir))) << s.name << " never reached the stub";
        signal_process("CONT", pid_in(dir));
        const std::string line = "[exit " + std::to_string(s.status) + ", mode same]";
        ASSERT_TRUE(pane.wait_for_text("[exit ")) << pane.screen();
        // The rest of the line may come a moment later.
        EXPECT_TRUE(pane.wait_for_text(line, 2000)) << pane.screen();
        EXPECT_EQ(pane.format("#{alternate_on}"), "0");
        EXPECT_EQ(pane.format("#{cursor_flag}"), "1") << "cursor left hidden";
        EXPECT_EQ(pane.row(0), "before-the-installer") << "the user's screen did not come back";
        EXPECT_EQ(pane.screen().find("installation complete"), std::string::npos) << pane.screen();
        EXPECT_EQ(read_host_file(dir / "SFXDEMO/FIRST.TXT"), text_of(first.data));
        EXPECT_EQ(size_of(target), -1) << "the incomplete file is still there";
        EXPECT_NE(pane.screen().find("Removed the incomplete file " + target_named),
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
    ASSERT_NO_FATAL_FAILURE(prepare_install(dir));

    TmuxPane pane(dir.path, job_control_pane_script);
    // Not stopped by the test first: the shell would see that stop as the job's.
    ASSERT_TRUE(pane.wait_for_format("#{alternate_on}", "1")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("Enter the destination drive/dir")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(wait_for_bytes(dir / "SFXDEMO/HELD.BIN")) << pane.screen();
    signal_process("TSTP", pid_in(dir));
    ASSERT_TRUE(pane.wait_for_text("[stopped 148, mode same]")) << pane.screen();
    EXPECT_LT(size_of(dir / "SFXDEMO/HELD.BIN"), std::int64_t(held.data.size()))
        << "the file was whole before the job stopped";
    EXPECT_EQ(pane.format("#{alternate_on}"), "0");
    EXPECT_EQ(pane.row(0), "before-the-installer") << "the user's screen did not come back";

    pane.type("go");
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_format("#{alternate_on}", "1")) << pane.screen();
    ASSERT_TRUE(pane.wait_for_text("Installation complete!")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("[exit 0, mode same]")) << pane.screen();
    EXPECT_EQ(read_host_file(dir / "SFXDEMO/HELD.BIN"), text_of(held.data))
        << "the held file lost or changed bytes";
    EXPECT_EQ(pane.screen().find("Removed"), std::string::npos) << pane.screen();
    EXPECT_EQ(read_host_file(dir / "SFXDEMO/FIRST.TXT"), text_of(first.data));
    EXPECT_EQ(read_host_file(dir / "SFXDEMO/LAST.TXT"), text_of(last.data));
}

} // namespace
