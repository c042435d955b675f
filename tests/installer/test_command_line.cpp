// The installer's command line in this process, over the double's drives: the directory of
// --target at the bound of the host paths it becomes (the sanitizer build runs this too, so a
// copy past a buffer fails here).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "installer/command_line.h"
#include "platform/drives.h"
#include "tests/support/payload_builder.h"
#include "tests/support/test_support.h"

namespace {

constexpr int drive_c = 2;

// Standard output and error into a file for the life of the object: the command line writes
// its lines to the handles 1 and 2.
struct OutputScope {
    explicit OutputScope(const std::string& path) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        saved_out = dup(1);
        saved_err = dup(2);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    ~OutputScope() {
        dup2(saved_out, 1);
        dup2(saved_err, 2);
        close(saved_out);
        close(saved_err);
    }
    int saved_out, saved_err;
};

class CommandLineTarget : public PlatformTest {};

// The directory becomes drive C:'s root, and a root holds drive_root_max bytes: the directory
// (relative to the starting directory, or absolute up to the host path's own bound) is made
// and filled up to there, and refused beyond it with nothing made.
TEST_F(CommandLineTarget, TheDirectoryAtItsBound) {
    TempDir work;
    const std::string setup = work / "SETUP.EXE";
    write_file_bytes(setup, make_installer(fake_stub(), {TestEntry("A.TXT", {'a'})}));
    struct Case {
        bool absolute;
        std::size_t length; // of the host path the directory becomes
    };
    const std::size_t n = drive_root_max;
    const Case cases[] = {
        {false, n - 1},
        {false, n},
        {false, n + 1},
        {false, n + 2},
        {true, drive_host_path_bytes - 2},
        {true, drive_host_path_bytes - 1},
        {true, drive_host_path_bytes},
        {true, drive_host_path_bytes + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.absolute ? "absolute, " : "relative, ") + std::to_string(c.length));
        SetUp();
        const std::string start = drive_table.root[drive_c];
        std::string host = start;
        while (host.size() + 201 < c.length) host += "/" + std::string(200, 'd');
        host += "/" + std::string(c.length - host.size() - 1, 'e');
        ASSERT_EQ(host.size(), c.length);
        const std::string directory = c.absolute ? host : host.substr(start.size() + 1);
        const char* arguments[] = {"--target", directory.c_str(), "--quiet"};
        int status;
        {
            OutputScope output(work / "output");
            status = run_command_line(setup.c_str(), "SETUP.EXE", 3, arguments);
        }
        const bool fits = c.length <= n;
        EXPECT_EQ(status, fits ? command_exit_sound : command_exit_damaged)
            << read_host_file(work / "output");
        EXPECT_EQ(host_file_exists(host + "/A.TXT"), fits);
        EXPECT_EQ(host_dir_exists(start + "/" + std::string(200, 'd')), fits); // nothing made
    }
}

} // namespace
