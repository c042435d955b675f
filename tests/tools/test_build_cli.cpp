// The sfxkit executable's build command line: exit statuses 0, 1 and 2, help and version.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/tools/build_fixtures.h"

namespace {

const std::string sfxkit = std::string(SFX_BUILD_DIR) + "/sfxkit";

struct CommandRun {
    int status;
    std::string output; // stdout and stderr together
};

CommandRun run_sfxkit(const std::string& args) {
    CommandRun r{-1, ""};
    FILE* p = popen((sfxkit + " " + args + " 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

TEST(BuildCommandLine, ExitStatuses) {
    if (!host_file_exists(sfxkit)) GTEST_SKIP() << sfxkit << " is not built";
    TempDir dir;
    write_file_bytes(dir / "STUB.EXE", stub_with_block());
    write_input(dir / "A.TXT", Bytes(100, 'a'));
    const std::string common = "--stub '" + dir / "STUB.EXE" + "' ";
    struct Case {
        const char* what;
        std::string args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"version", "--version", 0, "sfxkit " SFX_VERSION},
        {"help", "build --help", 0, "--title-image"},
        {"no arguments", "build", 2, "required"},
        {"unknown option", "build -o x --bogus A.TXT", 2, "--bogus"},
        {"bad thread count", "build -o x -j -3 A.TXT", 2, "threads"},
        {"missing input",
         "build " + common + "-o '" + dir / "OUT.EXE" + "' '" + dir / "NO.TXT" + "'", 1,
         "NO.TXT: No such file or directory"},
        {"a build", "build -9 " + common + "-o '" + dir / "OUT.EXE" + "' '" + dir / "A.TXT" + "'",
         0, "1 files, 100 bytes"},
        {"quiet build",
         "build -q " + common + "-o '" + dir / "OUT.EXE" + "' '" + dir / "A.TXT" + "'", 0, ""},
    };
    for (const Case& c : cases) {
        CommandRun r = run_sfxkit(c.args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << "\n" << r.output;
        if (std::string(c.what) == "quiet build") {
            EXPECT_EQ(r.output, "");
        }
    }
}

} // namespace
