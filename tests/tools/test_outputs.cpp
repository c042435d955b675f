// The files the sfxkit commands write, run as the executable: what stands at an output's name
// (links, FIFOs, devices, folders) and the temporaries a signal must not leave behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/build_fixtures.h"

extern char** environ;

namespace {

const std::string sfxkit = std::string(SFX_BUILD_DIR) + "/sfxkit";

// The command under timeout, so that one waiting without end fails instead of hanging.
CommandRun run_sfxkit(const std::string& args) {
    return run_shell("timeout 20 " + sfxkit + " " + args + " 2>&1");
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

class OutputsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!host_file_exists(sfxkit)) GTEST_SKIP() << sfxkit << " is not built";
        write_file_bytes(dir / "STUB.EXE", stub_with_block());
        write_input(dir / "A.TXT", Bytes(100, 'a'));
        ASSERT_EQ(run_sfxkit("build -q --stub " + quoted(dir / "STUB.EXE") + " -o " +
                             quoted(dir / "SETUP.EXE") + " " + quoted(dir / "A.TXT"))
                      .status,
                  0);
    }
    TempDir dir;
};

// Every command that writes a file, with OUT for its output.
std::vector<std::string> writing_commands(const TempDir& dir) {
    const std::string setup = quoted(dir / "SETUP.EXE");
    return {
        "build -q --title-text ' Frob ' --destination 'C:\\FROB' --stub " +
            quoted(dir / "STUB.EXE") + " -o OUT " + quoted(dir / "A.TXT"),
        "settings -q " + setup + " -o OUT --title-text ' Frob '",
        "settings -q " + setup + " --title-image OUT",
        "lzh -q " + setup + " OUT",
        "image -q --shipped -o OUT",
        "preview " + setup + " --png OUT",
        "completion bash -o OUT",
    };
}

std::string with_output(std::string command, const std::string& out) {
    return command.replace(command.find("OUT"), 3, quoted(out));
}

bool is_plain_file(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_link(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// What stands at the output's name, and what each command must do with it: write a plain file
// in the name's place (a link there is replaced, never written through: its target stays as it
// was), write into a FIFO or device named directly, or refuse with a message and leave what
// stands there as it was, never waiting for a FIFO's reader.
TEST_F(OutputsTest, WhatStandsAtTheNameIsNeverWrittenThroughOrWaitedOn) {
    enum class Expect { plain_file, piped, refused };
    struct Case {
        const char* what;
        void (*plant)(const TempDir& d, const std::string& out);
        Expect expect;
        const char* message; // for a refusal
    };
    const Case cases[] = {
        {"a link to a plain file",
         [](const TempDir& d, const std::string& out) {
             std::filesystem::create_symlink(d / "VICTIM", out);
         },
         Expect::plain_file, ""},
        {"a dangling link",
         [](const TempDir& d, const std::string& out) {
             std::filesystem::create_symlink(d / "MISSING", out);
         },
         Expect::plain_file, ""},
        {"a link to a device",
         [](const TempDir&, const std::string& out) {
             std::filesystem::create_symlink("/dev/null", out);
         },
         Expect::refused, "cannot be created: it is a link to a device"},
        {"a link to a FIFO",
         [](const TempDir& d, const std::string& out) {
             mkfifo((d / "FIFO").c_str(), 0600);
             std::filesystem::create_symlink(d / "FIFO", out);
         },
         Expect::refused, "cannot be created: it is a link to a FIFO"},
        {"a link to a folder",
         [](const TempDir& d, const std::string& out) {
             std::filesystem::create_directory(d / "FOLDER");
             std::filesystem::create_symlink(d / "FOLDER", out);
         },
         Expect::refused, "cannot be created: it is a link to a folder"},
        {"a folder",
         [](const TempDir&, const std::string& out) { std::filesystem::create_directory(out); },
         Expect::refused, "cannot be created: it is a folder"},
        {"a FIFO without a reader",
         [](const TempDir&, const std::string& out) { mkfifo(out.c_str(), 0600); }, Expect::refused,
         "cannot be created: it is a FIFO that nobody reads"},
        {"a FIFO with a reader",
         [](const TempDir&, const std::string& out) { mkfifo(out.c_str(), 0600); }, Expect::piped,
         ""},
    };
    for (const std::string& command : writing_commands(dir)) {
        SCOPED_TRACE(command);
        const std::string plain = dir / "PLAIN.BIN";
        std::filesystem::remove(plain);
        ASSERT_EQ(run_sfxkit(with_output(command, plain)).status, 0);
        const Bytes expected = read_file_bytes(plain);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            for (const char* name : {"OUT.BIN", "VICTIM", "MISSING", "FIFO", "FOLDER"})
                std::filesystem::remove_all(dir / name);
            write_file_bytes(dir / "VICTIM", Bytes{'v'});
            const std::string out = dir / "OUT.BIN";
            c.plant(dir, out);
            struct stat before;
            ASSERT_EQ(lstat(out.c_str(), &before), 0);
            int reader = -1;
            if (c.expect == Expect::piped) {
                reader = open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(reader, 0);
                fcntl(reader, F_SETPIPE_SZ, 1 << 20); // all of it fits, read once it is done
            }
            const CommandRun r = run_sfxkit(with_output(command, out));
            EXPECT_EQ(read_file_bytes(dir / "VICTIM"), Bytes{'v'}) << "written through a link";
            EXPECT_FALSE(host_file_exists(dir / "MISSING")) << "a dangling link was followed";
            switch (c.expect) {
            case Expect::plain_file:
                EXPECT_EQ(r.status, 0) << r.output;
                EXPECT_TRUE(is_plain_file(out));
                EXPECT_TRUE(read_file_bytes(out) == expected);
                break;
            case Expect::piped: {
                Bytes piped(2 << 20);
                const ssize_t n = read(reader, piped.data(), piped.size());
                close(reader);
                piped.resize(n > 0 ? std::size_t(n) : 0);
                EXPECT_EQ(r.status, 0) << r.output;
                EXPECT_TRUE(std::filesystem::is_fifo(out)) << "the FIFO was replaced";
                EXPECT_TRUE(piped == expected) << piped.size() << " bytes piped";
                break;
            }
            case Expect::refused: {
                EXPECT_EQ(r.status, 1) << r.output;
                EXPECT_TRUE(contains(r.output, "OUT.BIN: " + std::string(c.message))) << r.output;
                struct stat after;
                ASSERT_EQ(lstat(out.c_str(), &after), 0);
                EXPECT_EQ(after.st_ino, before.st_ino) << "what stood there was replaced";
                break;
            }
            }
        }
    }
}

// A device named directly is written in place, and the process's own standard output by its
// name (a link the system keeps) goes to the descriptor, neither being replaced.
TEST_F(OutputsTest, ADeviceOrTheStandardOutputNamedDirectlyIsWrittenInPlace) {
    const std::string command = "build -q --title-text ' Frob ' --destination 'C:\\FROB' --stub " +
                                quoted(dir / "STUB.EXE") + " -o OUT " + quoted(dir / "A.TXT");
    ASSERT_EQ(run_sfxkit(with_output(command, dir / "PLAIN.EXE")).status, 0);
    const Bytes expected = read_file_bytes(dir / "PLAIN.EXE");
    CommandRun r = run_sfxkit(with_output(command, "/dev/null"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

    FILE* p =
        popen((sfxkit + " " + with_output(command, "/dev/stdout") + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    Bytes piped;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        piped.insert(piped.end(), buf, buf + n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_TRUE(piped == expected) << piped.size() << " bytes, " << expected.size();
    EXPECT_TRUE(is_link("/dev/stdout"));
}

} // namespace

namespace {

// Starts sfxkit with args, its output thrown away, the signals at their default actions
// whatever the test's caller set (a background job ignores SIGINT); -1 when it cannot start.
pid_t start_sfxkit(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(sfxkit.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawn(&pid, sfxkit.c_str(), &files, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// The names in folder that a command's temporary has.
std::vector<std::string> temporaries_in(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string name = e.path().filename().string();
        if (name.find(".sfxkit-") != std::string::npos) found.push_back(name);
    }
    return found;
}

} // namespace

// A command stopped by SIGINT, SIGTERM or SIGHUP while its temporary exists removes it and
// ends as the signal ends it (the shell's status 128 + signal). Each writer is given an input
// of 32 MB, so that its temporary lives long enough to be seen; a run that ends before it is
// seen, or before the signal comes, is started again.
TEST_F(OutputsTest, ASignalRemovesTheTemporary) {
    const std::string big = dir / "BIG.EXE", archive = dir / "BIG.LZH";
    std::vector<std::string> inputs;
    for (int i = 0; i < 2; ++i) {
        inputs.push_back(dir / ("N" + std::to_string(i) + ".BIN"));
        write_input(inputs.back(), noise_bytes(16 << 20, std::uint32_t(i)));
    }
    std::string names;
    for (const std::string& input : inputs) names += " " + quoted(input);
    ASSERT_EQ(
        run_sfxkit("build -q -1 --stub " + quoted(dir / "STUB.EXE") + " -o " + quoted(big) + names)
            .status,
        0);
    ASSERT_EQ(run_sfxkit("lzh -q " + quoted(big) + " " + quoted(archive)).status, 0);
    const std::string out = dir / "OUT", folder = dir / "OUT.D";
    struct Command {
        const char* what;
        std::vector<std::string> args;
        std::string folder;    // where its temporary is made
        std::string temporary; // its name there, with PID for the process's number
    };
    const Command commands[] = {
        {"build",
         {"build", "-q", "--stub", dir / "STUB.EXE", "--from-lzh", archive, "-o", out},
         dir.path,
         ".OUT.sfxkit-PID"},
        {"settings -o",
         {"settings", "-q", big, "-o", out, "--title-text", " X "},
         dir.path,
         ".OUT.sfxkit-PID"},
        {"lzh", {"lzh", "-q", big, out}, dir.path, ".OUT.sfxkit-PID"},
        {"extract", {"extract", "-q", big, "-d", folder}, folder, ".sfxkit-PID-0.tmp"},
    };
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (const Command& c : commands) {
        for (int sig : signals) {
            SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(sig));
            bool sent = false;
            for (int attempt = 0; attempt < 10 && !sent; ++attempt) {
                std::filesystem::remove_all(out);
                std::filesystem::remove_all(folder);
                const pid_t pid = start_sfxkit(c.args);
                ASSERT_GT(pid, 0);
                std::string temporary = c.temporary;
                temporary.replace(temporary.find("PID"), 3, std::to_string(pid));
                temporary = c.folder + "/" + temporary;
                int status = 0;
                while (waitpid(pid, &status, WNOHANG) == 0) {
                    if (access(temporary.c_str(), F_OK) == 0) {
                        kill(pid, sig);
                        sent = true;
                        break;
                    }
                }
                if (!sent) continue; // it ended before its temporary was seen
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
                // Its work done and ended before the signal came: too late, started again.
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                    sent = false;
                    continue;
                }
                ASSERT_TRUE(WIFSIGNALED(status)) << "ended with status " << WEXITSTATUS(status);
                EXPECT_EQ(128 + WTERMSIG(status), 128 + sig);
                EXPECT_EQ(temporaries_in(c.folder), std::vector<std::string>{});
                for (const std::string& name : temporaries_in(c.folder))
                    std::filesystem::remove(c.folder + "/" + name); // for the next case
            }
            EXPECT_TRUE(sent) << "its temporary was never seen";
        }
    }
}
