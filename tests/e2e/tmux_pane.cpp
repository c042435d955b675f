/*
 * Drives a tmux server from a test by running the tmux client as a child process for each action.
 * The constructor writes the script to a file and starts a detached session that runs it. After
 * that, input goes through keys and type, and screen and format read the pane back. The waiting
 * methods poll those two readers until a deadline. The socket path set in the constructor ties
 * these calls to one server, which the destructor ends.
 */
#include "tests/e2e/tmux_pane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The argument array points into the strings of argv, so argv must outlive the call, and the null
// at its end is required by exec. The program is looked up on PATH. Returns -1 when no child could
// be started.
pid_t spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

// Gives the child's exit code, or -1 for a pid of -1, a failed wait, or a child ended by a signal.
// Callers can therefore pass the result of spawn on unchecked.
int wait_exit(pid_t pid) {
    int wstatus = -1;
    if (pid < 0 || waitpid(pid, &wstatus, 0) < 0) return -1;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

} // namespace

void run_program_quietly(const std::vector<std::string>& argv, int* status) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // With no pipe to drain, this waits only for the direct child; a daemon it leaves running does
    // not delay the return.
    int result = wait_exit(spawn(argv, &actions));
    posix_spawn_file_actions_destroy(&actions);
    if (status) *status = result;
}

std::string run_program(const std::vector<std::string>& argv, int* status) {
    int out[2];
    if (pipe(out) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or the read loop below would never see end of file.
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Drain before waiting: a child that fills the pipe blocks until someone reads, so waiting
    // first could hang both sides.
    while (pid >= 0 && (n = read(out[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, std::size_t(n));
    }
    close(out[0]);
    int result = wait_exit(pid);
    if (status) *status = result;
    return text;
}

bool tmux_available() {
    int status;
    run_program({"tmux", "-V"}, &status);
    return status == 0;
}

std::vector<std::string> TmuxPane::tmux(std::initializer_list<std::string> args) const {
    std::vector<std::string> argv = {"tmux", "-u", "-S", socket, "-f", "/dev/null"};
    argv.insert(argv.end(), args);
    return argv;
}

TmuxPane::TmuxPane(const std::string& directory, const std::string& script, int columns, int rows) {
    socket = directory + "/.tmux-socket";
    std::string script_path = directory + "/.pane.sh";
    {
        // The inner block closes the stream, so the script is fully written before the pane's
        // shell opens it.
        std::ofstream f(script_path);
        f << script;
    }
    // The session is made at its final size with no status line, so the program in the pane
    // never sees a resize before its first drawing.
    // The server it starts lives on in the background; it must not hold a pipe of ours.
    // A pane made in a directory right after another pane there was ended can meet the old
    // server still going away at the socket, and its start fails: once more then, a little later.
    int status = 1;
    for (int attempt = 0; attempt < 3 && status != 0; ++attempt) {
        if (attempt > 0) usleep(200 * 1000);
        // Each ";" is an argument of its own that tmux takes as a command separator; no shell sees
        // it. The options come before new-session so that they already hold when the pane is
        // created.
        run_program_quietly(tmux({"start-server",
                                  ";",
                                  "set",
                                  "-g",
                                  "status",
                                  "off",
                                  ";",
                                  "set",
                                  "-g",
                                  "exit-empty",
                                  "off",
                                  ";",
                                  "new-session",
                                  "-d",
                                  "-s",
                                  "sfx",
                                  "-x",
                                  std::to_string(columns),
                                  "-y",
                                  std::to_string(rows),
                                  "-c",
                                  directory,
                                  "sh " + script_path}),
                            &status);
    }
    // A failed start is recorded without ending the constructor, so the test goes on with a pane
    // that may not exist.
    EXPECT_EQ(status, 0) << "tmux new-session failed";
}

TmuxPane::~TmuxPane() {
    run_program(tmux({"kill-server"}));
}

void TmuxPane::keys(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        run_program(tmux({"send-keys", "-t", target, name}));
        // One key at a time, with room to tell a lone Esc from a sequence.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

void TmuxPane::type(const std::string& text) {
    // With -l tmux takes the text literally, so "Enter" arrives as five letters, not as the key.
    run_program(tmux({"send-keys", "-t", target, "-l", text}));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

std::string TmuxPane::screen() {
    return run_program(tmux({"capture-pane", "-p", "-t", target}));
}

std::string TmuxPane::row(int index) {
    std::string text = screen();
    std::size_t start = 0;
    // Steps past one newline per row. For "ab\ncd\n", index 1 starts at 3 and yields "cd"; index 2
    // starts at 6, the end of the text, and yields an empty string.
    for (int i = 0; i < index && start != std::string::npos; ++i) {
        start = text.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos || start >= text.size()) return "";
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::string TmuxPane::screen_with_colours() {
    return run_program(tmux({"capture-pane", "-p", "-e", "-t", target}));
}

std::string TmuxPane::format(const std::string& f) {
    // The newline printed after the value is stripped below, so that wait_for_format can compare
    // for exact equality.
    std::string value = run_program(tmux({"display-message", "-p", "-t", target, f}));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

bool TmuxPane::wait_for_text(const std::string& text, int timeout_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The deadline is checked only between polls, so a slow capture can overrun it, and a timeout
    // of 0 returns false without looking.
    while (std::chrono::steady_clock::now() < until) {
        if (screen().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
}

bool TmuxPane::wait_for_format(const std::string& f, const std::string& value, int timeout_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        if (format(f) == value) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
}
