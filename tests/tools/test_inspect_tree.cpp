// list, verify and extract over installers of trees: a folder built is extracted byte for byte
// with the dates and modes of its files and folders; hostile trees, and what stands in a tree's
// way on the disk, are damage for their subtrees, verify and extract agreeing, and nothing is
// ever written outside the directory; the same path twice is warned of.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/tools/build_fixtures.h"
#include "tests/tools/installer_fixtures.h"

namespace {

class TreeTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        out = dir / "OUT";
    }
    Outcome extract(const std::string& installer, ExistingFile existing = ExistingFile::refuse,
                    bool json = false) {
        ExtractOptions options{installer, out, existing};
        options.json = json;
        return run_command(run_extract, options);
    }
    Outcome verify(const std::string& installer, bool json = false) {
        VerifyOptions options{installer};
        options.json = json;
        return run_command(run_verify, options);
    }
    TempDir dir;
    std::string out;
};

std::time_t mtime_of(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// The status of each entry in a --json report, by its number from 1.
std::map<int, std::string> statuses(const std::string& json) {
    std::map<int, std::string> out;
    nlohmann::json j = nlohmann::json::parse(json);
    int n = 0;
    for (const auto& e : j["entries"]) out[++n] = e["status"].get<std::string>();
    return out;
}

// Three folders deep, an empty folder, long mixed-case names, files at every level, folders of
// modes that a file could not be made in (0555) and of their own dates: built from the folder,
// verified sound, listed with both paths, extracted byte for byte with every date and mode.
TEST_F(TreeTest, ABuiltTreeExtractsByteForByteWithDatesAndModes) {
    const std::string tree = dir / "My Game";
    const struct {
        const char* path; // below tree; a trailing '/' is a folder
        const char* dos_path;
        unsigned mode;
        int days_back; // its date: fixed_time() less this many days
    } cases[] = {
        {"Read Me.txt", "README~1.TXT", 0644, 0},
        {"SETUP.CFG", "SETUP.CFG", 0600, 1},
        {"Data/", "DATA", 0755, 2},
        {"Data/levels.DAT", "DATA\\LEVELS.DAT", 0644, 3},
        {"Data/Sound Effects/", "DATA\\SOUNDE~1", 0555, 4},
        {"Data/Sound Effects/Boom.wav", "DATA\\SOUNDE~1\\BOOM.WAV", 0444, 5},
        {"Data/Sound Effects/Deep/", "DATA\\SOUNDE~1\\DEEP", 0750, 6},
        {"Data/Sound Effects/Deep/run.sh", "DATA\\SOUNDE~1\\DEEP\\RUN.SH", 0755, 7},
        {"Data/Sound Effects/Deep/Empty/", "DATA\\SOUNDE~1\\DEEP\\EMPTY", 0700, 8},
        {"docs/", "DOCS", 0755, 9},
    };
    for (const auto& c : cases) {
        std::string path = tree + "/" + c.path;
        if (path.back() == '/')
            std::filesystem::create_directories(path);
        else
            write_input(path, repeating_text(3000 + 100 * std::strlen(c.path), 5));
    }
    // The deepest first, so that no date is changed by what comes after it.
    for (auto c = std::rbegin(cases); c != std::rend(cases); ++c) {
        const std::string path = tree + "/" + c->path;
        const std::time_t when = fixed_time() - 86400 * c->days_back;
        utimbuf times{when, when};
        ASSERT_EQ(::utime(path.c_str(), &times), 0);
        ASSERT_EQ(::chmod(path.c_str(), c->mode), 0);
    }
    write_file_bytes(dir / "STUB.EXE", stub_with_block());
    BuildOptions options;
    options.stub = dir / "STUB.EXE";
    options.output = dir / "SETUP";
    options.files = {tree};
    options.short_names = true;
    options.quiet = true;
    BuildOutcome built = build_with(options);
    for (const auto& c : cases) ::chmod((tree + "/" + c.path).c_str(), 0755); // for TempDir
    ASSERT_EQ(built.status, 0) << built.err;

    Outcome v = verify(options.output);
    EXPECT_EQ(v.status, exit_sound) << v.err;
    EXPECT_EQ(v.err, "");
    EXPECT_TRUE(contains(v.out, "10 entries, all sound")) << v.out;

    // The table: the DOS path, and the host path only where it is more than that.
    Outcome table = run_command(run_list, ListOptions{options.output, false});
    EXPECT_EQ(table.status, exit_sound) << table.err;
    EXPECT_TRUE(contains(table.out, "CRC   Mode       Long path\n")) << table.out;
    EXPECT_TRUE(contains(table.out, "rwxr-xr-x  Data/Sound Effects/Deep/run.sh\n")) << table.out;
    EXPECT_TRUE(contains(table.out, "DATA\\SOUNDE~1\\DEEP\\EMPTY\\ ")) << table.out;
    EXPECT_TRUE(contains(table.out, "rw-------\n")) << "SETUP.CFG has no long path to show";
    // The JSON objects, found by their long paths (the tree's order is its own: sorted bytes).
    auto by_long_path = [](const nlohmann::json& entries, const std::string& path) {
        for (const auto& e : entries)
            if (e["long_path"] == path) return e;
        ADD_FAILURE() << "no " << path;
        return nlohmann::json();
    };
    nlohmann::json listed = nlohmann::json::parse(
        run_command(run_list, ListOptions{options.output, true}).out)["entries"];
    nlohmann::json sound = by_long_path(listed, "Data/Sound Effects");
    EXPECT_EQ(sound["dos_path"], "DATA\\SOUNDE~1");
    EXPECT_EQ(sound["folder"], true);
    EXPECT_EQ(sound["name"], "SOUNDE~1");

    UmaskScope mask(022);
    Outcome x = extract(options.output, ExistingFile::refuse, true);
    EXPECT_EQ(x.status, exit_sound) << x.err;
    EXPECT_EQ(x.err, "");
    nlohmann::json report = nlohmann::json::parse(x.out);
    nlohmann::json boom = by_long_path(report["entries"], "Data/Sound Effects/Boom.wav");
    EXPECT_EQ(boom["dos_path"], "DATA\\SOUNDE~1\\BOOM.WAV");
    EXPECT_EQ(boom["status"], "written");
    EXPECT_EQ(by_long_path(report["entries"], "Data/Sound Effects")["status"], "made");
    EXPECT_EQ(report["written"].size(), 5u);
    EXPECT_EQ(std::count(report["written"].begin(), report["written"].end(),
                         out + "/Data/Sound Effects/Deep/run.sh"),
              1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string path = out + "/" + c.path;
        if (path.back() == '/') {
            path.pop_back();
            EXPECT_TRUE(host_dir_exists(path));
        } else {
            EXPECT_EQ(read_file_bytes(path), read_file_bytes(tree + "/" + c.path));
        }
        EXPECT_EQ(host_file_permissions(path), int(c.mode));
        EXPECT_EQ(mtime_of(path), fixed_time() - 86400 * c.days_back);
    }
    EXPECT_EQ(names_in(out),
              (std::vector<std::string>{"Data", "Read Me.txt", "SETUP.CFG", "docs"}));
    // Again over what is there now: each folder found and used as it is, each file skipped.
    ::chmod((out + "/Data/Sound Effects").c_str(), 0755);
    Outcome again = extract(options.output, ExistingFile::skip);
    EXPECT_EQ(again.status, exit_sound) << again.err;
    EXPECT_TRUE(contains(again.out, "0 written, 5 skipped, 0 failed\n")) << again.out;
    EXPECT_EQ(host_file_permissions(out + "/Data/Sound Effects"), 0755) << "an existing folder";
}

// Payloads that break the tree's rules: the entry, and a folder's whole subtree, are damage to
// verify and to extract alike; what has its place is still written, and nothing lands outside.
TEST_F(TreeTest, HostileTreesAreDamageForTheirSubtreesAlone) {
    auto file = [](const char* name, int depth, const char* long_name = "") {
        return tree_file(name, std::uint8_t(depth), long_name, Bytes(7, 'x'));
    };
    auto folder = [](const char* name, int depth, const char* long_name = "") {
        return folder_entry(name, std::uint8_t(depth), long_name);
    };
    auto with = [](TestEntry e, void (*change)(TestEntry&)) {
        change(e);
        return e;
    };
    const struct {
        const char* what;
        std::vector<TestEntry> entries; // GOOD.TXT follows at depth 0
        std::vector<int> damaged;       // entry numbers from 1
        const char* message;
    } cases[] = {
        {"a folder named ..",
         {folder("UP", 0, ".."), file("X.TXT", 1)},
         {1, 2},
         "not a valid long name"},
        {"a separator inside a long name",
         {file("A.TXT", 0, "../a.txt")},
         {1},
         "not a valid long name"},
        {"bad UTF-8",
         {file("A.TXT", 0, "caf\xC3"), file("B.TXT", 0, "\xC0\xAF")},
         {1, 2},
         "not a valid long name"},
        {"a depth jump", {folder("SUB", 0), file("X.TXT", 2)}, {2}, "its folder never came"},
        {"a folder with data",
         {with(folder("SUB", 0), [](TestEntry& e) { e.data = {'d'}; }), file("X.TXT", 1)},
         {1, 2},
         "a folder with data"},
        {"a reserved byte set on a folder",
         {with(folder("SUB", 0), [](TestEntry& e) { e.reserved_set = 3; }), file("X.TXT", 1)},
         {1, 2},
         "of a later format"},
        {"a file where a folder goes",
         {file("DATA", 0), folder("DATA", 0), file("X.TXT", 1), folder("IN", 1), file("Y", 2)},
         {2, 3, 4, 5},
         "its path is that of entry 1 (DATA), a file"},
        {"a folder where a file goes, to DOS only",
         {folder("DATA", 0, "Data"), file("X.TXT", 1), file("DATA", 0)},
         {3},
         "its path is that of entry 1 (Data; DOS: DATA), a folder"},
        {"a DOS name no installer writes in a folder",
         {folder("SUB", 0), file("CON", 1, "con.txt"), folder("A B", 1, "a b")},
         {2, 3},
         "not a DOS 8.3 file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove_tree(out);
        std::vector<TestEntry> entries = c.entries;
        entries.push_back(literal_entry("GOOD.TXT", "good"));
        const std::string installer = write_installer(dir, entries);
        Outcome v = verify(installer, true), x = extract(installer, ExistingFile::refuse, true);
        EXPECT_EQ(v.status, exit_damaged);
        EXPECT_EQ(x.status, exit_damaged);
        EXPECT_TRUE(contains(v.err, c.message)) << v.err;
        EXPECT_TRUE(contains(x.err, c.message)) << x.err;
        std::map<int, std::string> judged = statuses(v.out), done = statuses(x.out);
        ASSERT_EQ(judged.size(), entries.size()) << v.out;
        ASSERT_EQ(done.size(), entries.size()) << x.out;
        for (int n = 1; n <= int(entries.size()); ++n) {
            SCOPED_TRACE("entry " + std::to_string(n));
            bool damaged = std::count(c.damaged.begin(), c.damaged.end(), n) != 0;
            EXPECT_EQ(judged[n], damaged ? "damaged" : "sound");
            EXPECT_EQ(done[n] == "failed", damaged) << done[n];
        }
        EXPECT_EQ(read_host_file(out + "/GOOD.TXT"), "good");
        EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"OUT", "SETUP.EXE"}));
    }
}

// What stands where a folder of the tree goes: a file or a link there (to a folder outside, or
// to nothing) is damage for that folder and all below it, nothing is written through it; a
// folder there is used as it is.
TEST_F(TreeTest, WhatStandsInATreesWayIsDamageForItsSubtree) {
    const std::string outside = dir / "OUTSIDE";
    const std::vector<TestEntry> entries = {
        folder_entry("SUB", 0, "Sub"), folder_entry("INNER", 1, "Inner"),
        tree_file("F.TXT", 2, "f.txt", Bytes{'f'}), tree_file("G.TXT", 1, "g.txt", Bytes{'g'}),
        literal_entry("TOP.TXT", "top")};
    const std::string installer = write_installer(dir, entries);
    const struct {
        const char* what;
        void (*plant)(const std::string& out, const std::string& outside);
        int first_damaged; // entry number; 0: none
        const char* message;
    } cases[] = {
        {"a file at Sub",
         [](const std::string& o, const std::string&) { write_host_file(o + "/Sub", "mine"); }, 1,
         "entry 1 (Sub; DOS: SUB): refused, a file stands at Sub"},
        {"a link at Sub to a folder outside",
         [](const std::string& o, const std::string& x) {
             ASSERT_EQ(::symlink(x.c_str(), (o + "/Sub").c_str()), 0);
         },
         1, "refused, a symbolic link stands at Sub"},
        {"a link at Sub to nothing",
         [](const std::string& o, const std::string& x) {
             ASSERT_EQ(::symlink((x + "/none").c_str(), (o + "/Sub").c_str()), 0);
         },
         1, "refused, a symbolic link stands at Sub"},
        {"a link at Sub/Inner to a folder outside",
         [](const std::string& o, const std::string& x) {
             ASSERT_EQ(::mkdir((o + "/Sub").c_str(), 0700), 0);
             ASSERT_EQ(::symlink(x.c_str(), (o + "/Sub/Inner").c_str()), 0);
         },
         2, "refused, a symbolic link stands at Sub/Inner"},
        {"a folder at Sub",
         [](const std::string& o, const std::string&) {
             ASSERT_EQ(::mkdir((o + "/Sub").c_str(), 0700), 0);
         },
         0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove_tree(out);
        remove_tree(outside);
        ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
        c.plant(out, outside);
        Outcome x = extract(installer, ExistingFile::overwrite, true);
        EXPECT_TRUE(contains(x.err, c.message)) << x.err;
        EXPECT_EQ(x.status, c.first_damaged ? exit_damaged : exit_sound) << x.err;
        std::map<int, std::string> done = statuses(x.out);
        for (int n = 1; n <= 4; ++n) {
            // Below Sub/Inner (entries 2, 3), or all of Sub (1-4).
            bool damaged = c.first_damaged && (c.first_damaged == 1 || n == 2 || n == 3);
            EXPECT_EQ(done[n] == "failed", damaged) << "entry " << n << ": " << done[n];
        }
        EXPECT_EQ(done[5], "written");
        EXPECT_EQ(names_in(outside), std::vector<std::string>{}) << "written through a link";
        EXPECT_EQ(read_host_file(out + "/TOP.TXT"), "top");
        if (c.first_damaged == 0) {
            EXPECT_EQ(read_host_file(out + "/Sub/Inner/f.txt"), "f");
            EXPECT_EQ(host_file_permissions(out + "/Sub"), 0700) << "an existing folder's mode";
        }
    }
}

// The same path twice is one file written twice, compared whole: DOS paths as DOS compares them,
// host paths exactly. verify warns and calls nothing damaged; the same folder twice is no
// warning; extract writes the later over the earlier one's file.
TEST_F(TreeTest, TheSamePathTwiceIsWarnedOf) {
    const struct {
        const char* what;
        std::vector<TestEntry> entries;
        const char* warning; // "" none
        const char* written; // the path the last one's bytes are at after --overwrite
        std::size_t files;   // in Docs then
    } cases[] = {
        {"one DOS path, two long names",
         {folder_entry("DOCS", 0, "Docs"), tree_file("README", 1, "Readme", Bytes{'1'}),
          tree_file("README", 1, "README", Bytes{'2'})},
         "entry 3 (Docs/README; DOS: DOCS\\README): warning: the path is that of entry 2 "
         "(Docs/Readme; DOS: DOCS\\README) again, the same file to DOS",
         "Docs/README",
         2}, // two files on Linux: each long name is matched exactly
        {"one host path, two DOS names",
         {folder_entry("DOCS", 0, "Docs"), tree_file("A~1", 1, "Same", Bytes{'1'}),
          tree_file("A~2", 1, "Same", Bytes{'2'})},
         "again, the same file on Linux",
         "Docs/Same",
         1},
        {"a case apart on the host, the same file to DOS",
         {folder_entry("DOCS", 0, "Docs"), tree_file("readme", 1, "", Bytes{'1'}),
          tree_file("README", 1, "", Bytes{'2'})},
         "again, the same file to DOS",
         "Docs/readme",
         1},
        {"the same folder twice",
         {folder_entry("DOCS", 0, "Docs"), tree_file("A", 1, "", Bytes{'1'}),
          folder_entry("DOCS", 0, "Docs"), tree_file("B", 1, "", Bytes{'2'})},
         "",
         "Docs/B",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove_tree(out);
        const std::string installer = write_installer(dir, c.entries);
        Outcome v = verify(installer);
        EXPECT_EQ(v.status, exit_sound) << v.err;
        if (*c.warning)
            EXPECT_TRUE(contains(v.err, c.warning)) << v.err;
        else
            EXPECT_EQ(v.err, "");
        Outcome x = extract(installer, ExistingFile::overwrite);
        EXPECT_EQ(x.status, exit_sound) << x.err;
        EXPECT_EQ(read_host_file(out + "/" + c.written), "2");
        EXPECT_EQ(names_in(out + "/Docs").size(), c.files);
    }
}

} // namespace
