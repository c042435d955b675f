// The installer's command line in this process, over the double's drives: the directory of
// --target at the bound of the host paths it becomes (the sanitizer build runs this too, so a
// copy past a buffer fails here).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "installer/command_line.h"
#include "payload/settings.h"
#include "platform/dos_time.h"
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

// --target counts what the entries take on the target's file system: a folder one cluster, a
// file its clusters, an empty file none; the settings' figure is a floor only.
TEST_F(CommandLineTarget, TheSpaceCheckCountsClusters) {
    TempDir work;
    const std::string setup = work / "SETUP.EXE";
    write_file_bytes(
        setup, make_installer(fake_stub(),
                              {folder_entry("DATA", 0, "Data"),
                               tree_file("A.BIN", 1, "a.bin", std::vector<std::uint8_t>(3000, 'a')),
                               tree_file("E.TXT", 0, "e.txt", {})}));
    const struct {
        std::int32_t cluster;
        std::int64_t free;
        bool accepted;
    } cases[] = {
        {32768, 65536, true}, {32768, 65535, false}, {1024, 4096, true}, {1024, 4095, false}};
    unsigned char saved[4];
    std::memcpy(saved, settings_block + settings_free_bytes_at, 4);
    std::memset(settings_block + settings_free_bytes_at, 0, 4); // no floor
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cluster) + " bytes a cluster, " + std::to_string(c.free));
        SetUp();
        double_set_free_bytes(drive_c, c.free);
        double_set_cluster_bytes(drive_c, c.cluster);
        const char* arguments[] = {"--target", "out", "--quiet"};
        int status;
        {
            OutputScope output(work / "output");
            status = run_command_line(setup.c_str(), "SETUP.EXE", 3, arguments);
        }
        const std::string said = read_host_file(work / "output");
        EXPECT_EQ(status, c.accepted ? command_exit_sound : command_exit_damaged) << said;
        const std::string refusal = "SETUP.EXE: not enough space: " + std::to_string(c.free) +
                                    " bytes free, " + std::to_string(c.free + 1) + " needed\n";
        EXPECT_EQ(said, c.accepted ? "3 files installed in out\n" : refusal);
    }
    std::memcpy(settings_block + settings_free_bytes_at, saved, 4);
}

// --list and --check judge the tree as the run does, and --target installs it under its long
// names, each line naming an entry by its path; a refused folder takes its subtree, named.
TEST_F(CommandLineTarget, ListCheckAndTargetWalkTheTree) {
    TempDir work;
    std::vector<SampleTreeFile> files;
    std::vector<SampleTreeFolder> folders;
    std::vector<TestEntry> entries = sample_tree(&files, &folders);
    const std::string setup = work / "SETUP.EXE";
    write_file_bytes(setup, make_installer(fake_stub(), entries));
    std::vector<TestEntry> hostile = {folder_entry("DATA", 0, "Data"),
                                      tree_file("A.TXT", 1, "a.txt", {'a'}),
                                      tree_file("B.TXT", 2, "b.txt", {'b'})};
    const std::string bad = work / "BAD.EXE";
    write_file_bytes(bad, make_installer(fake_stub(), hostile));
    struct Case {
        const char* what;
        std::string installer;
        std::vector<const char*> arguments;
        int status;
        std::vector<std::string> lines; // that the output holds
    };
    const Case cases[] = {
        {"list",
         setup,
         {"--list"},
         command_exit_sound,
         {"Data/", "Data/Sound FX/Empty/", "Data/Sound FX/deep/Bottom.TXT", "Data/PLAIN.TXT",
          "13 files, "}},
        {"check", setup, {"--check"}, command_exit_sound, {"13 files, all sound"}},
        {"target",
         setup,
         {"--target", "out"},
         command_exit_sound,
         {"bin/run.sh\n", "Data/Sound FX/\n", "13 files installed in out"}},
        {"a depth jump",
         bad,
         {"--check"},
         command_exit_damaged,
         {"entry 3 (B.TXT): refused: its folder never came", "3 files, 1 damaged"}},
        {"a file where a folder goes",
         bad,
         {"--target", "in_the_way"},
         command_exit_damaged,
         {"entry 1 (DATA): cannot be created", "entry 2 (A.TXT): refused: in a refused folder",
          "3 files, 3 damaged"}},
    };
    const unsigned char stop = settings_block[settings_stop_at];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const std::string start = drive_table.root[drive_c];
        settings_block[settings_stop_at] = 0; // every entry judged
        if (std::string(c.what) == "a file where a folder goes") {
            ASSERT_EQ(mkdir((start + "/in_the_way").c_str(), 0755), 0);
            write_host_file(start + "/in_the_way/Data", "mine");
        }
        int status;
        {
            OutputScope output(work / "output");
            status = run_command_line(c.installer.c_str(), "SETUP.EXE", int(c.arguments.size()),
                                      c.arguments.data());
        }
        settings_block[settings_stop_at] = stop;
        std::string output = read_host_file(work / "output");
        EXPECT_EQ(status, c.status) << output;
        for (const std::string& line : c.lines)
            EXPECT_NE(output.find(line), std::string::npos) << line << " in\n" << output;
        if (std::string(c.what) == "target") {
            for (const SampleTreeFile& f : files)
                EXPECT_EQ(read_host_file(start + "/out/" + f.long_path),
                          std::string(f.data.begin(), f.data.end()));
            // Folders with their modes (less the umask) and, once their files are in, dates.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            for (const SampleTreeFolder& f : folders) {
                SCOPED_TRACE(f.long_path);
                const std::string path = start + "/out/" + f.long_path;
                ASSERT_TRUE(host_dir_exists(path));
                struct stat st {};
                ASSERT_EQ(::stat(path.c_str(), &st), 0);
                EXPECT_EQ(st.st_mtime, std::time_t(dos_stamp_to_time(f.time, f.date)));
                EXPECT_EQ(st.st_mode & 0777, (f.mode ? f.mode & 0777u : 0777u) & ~mask);
            }
        }
        if (std::string(c.what) == "a file where a folder goes") {
            EXPECT_EQ(read_host_file(start + "/in_the_way/Data"), "mine");
        }
    }
}

// Two entries are the same file where the platform would write them to one path: in folders
// too, a long name exactly, an 8.3 name as DOS matches names. --check warns of it; an install
// with nobody to ask refuses it before writing anything.
TEST_F(CommandLineTarget, TheSameFileIsTheSamePathBelowTheDestination) {
    TempDir work;
    const Bytes a{'a'}, b{'b'};
    const struct {
        const char* what;
        std::vector<TestEntry> entries;
        int twice; // the entry told as an earlier one's file, with its number; 0: none
        int earlier;
    } cases[] = {
        {"a file twice in a folder",
         {folder_entry("DATA", 0, "Data"), tree_file("A.TXT", 1, "a.txt", a),
          tree_file("A.TXT", 1, "a.txt", b)},
         3,
         2},
        {"a folder met again",
         {folder_entry("DATA", 0, "Data"), tree_file("A.TXT", 1, "a.txt", a),
          folder_entry("BIN", 0, "bin"), folder_entry("DATA", 0, "Data"),
          tree_file("A.TXT", 1, "a.txt", b)},
         5,
         2},
        {"8.3 names in folders, as DOS matches them",
         {folder_entry("DATA", 0), tree_file("A.TXT", 1, "", a), folder_entry("data", 0),
          tree_file("a.txt", 1, "", b)},
         4,
         2},
        {"one long name under two 8.3 names",
         {tree_file("SAME.TXT", 0, "Same.txt", a), tree_file("SAME~1.TXT", 0, "Same.txt", b)},
         2,
         1},
        {"the same name in two folders",
         {folder_entry("DATA", 0, "Data"), tree_file("A.TXT", 1, "a.txt", a),
          folder_entry("OTHER", 0, "Other"), tree_file("A.TXT", 1, "a.txt", b)},
         0,
         0},
        {"one 8.3 name under two long names",
         {tree_file("A.TXT", 0, "x.txt", a), tree_file("A.TXT", 0, "y.txt", b)},
         0,
         0},
        {"long names apart by case",
         {tree_file("READ.TXT", 0, "Read.txt", a), tree_file("READ~1.TXT", 0, "read.txt", b)},
         0,
         0},
    };
    const unsigned char overwrite = settings_block[settings_overwrite_at];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string setup = work / "SETUP.EXE";
        write_file_bytes(setup, make_installer(fake_stub(), c.entries));
        std::string warning;
        if (c.twice)
            warning = "SETUP.EXE: entry " + std::to_string(c.twice) + " (" +
                      c.entries[std::size_t(c.twice - 1)].name +
                      "): warning: the same file as entry " + std::to_string(c.earlier) + "\n";
        for (const char* action : {"--check", "--target"}) {
            SCOPED_TRACE(action);
            SetUp();
            settings_block[settings_overwrite_at] = 0; // ask: nobody is there to
            const char* arguments[] = {action, "out"};
            int status;
            {
                OutputScope output(work / "output");
                status = run_command_line(setup.c_str(), "SETUP.EXE",
                                          std::string(action) == "--check" ? 1 : 2, arguments);
            }
            settings_block[settings_overwrite_at] = overwrite;
            const std::string output = read_host_file(work / "output");
            if (std::string(action) == "--check") {
                EXPECT_EQ(status, command_exit_sound) << output;
                EXPECT_EQ(output.find("warning") != std::string::npos, c.twice != 0) << output;
                if (c.twice) {
                    EXPECT_NE(output.find(warning), std::string::npos) << output;
                }
            } else {
                EXPECT_EQ(status, c.twice ? command_exit_damaged : command_exit_sound) << output;
                EXPECT_EQ(output.find("comes twice") != std::string::npos, c.twice != 0) << output;
            }
        }
    }
}

} // namespace
