// DOS path resolution and the file operations over the drive table, on the double's temporary
// drives (the same code the host layer runs).
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/drive_listing.h"
#include "platform/drives.h"
#include "tests/support/test_support.h"

namespace {

constexpr int drive_a = 0;
constexpr int drive_c = 2;
constexpr int drive_d = 3;

struct ResolveCase {
    const char* path;
    const char* host_below_root; // "" for the root itself
    const char* dos;
};

class DrivesTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        root = double_drive_root(drive_c);
        mkdir((root + "/Games").c_str(), 0777);
        write_host_file(root + "/readme.txt", "hello");
    }
    // Resolves the case's path: its host path below C:'s root and its DOS spelling.
    void expect_resolves(const ResolveCase& c) {
        SCOPED_TRACE(c.path);
        DrivePath resolved;
        ASSERT_EQ(drive_resolve(c.path, &resolved), 0);
        EXPECT_EQ(std::string(resolved.host), root + c.host_below_root);
        EXPECT_STREQ(resolved.dos, c.dos);
    }
    std::string root;
};

TEST_F(DrivesTest, ResolvesDrivesComponentsAndCase) {
    const ResolveCase cases[] = {
        {"C:\\GAMES", "/Games", "Games"},
        {"\\games\\new", "/Games/new", "Games\\new"}, // the missing part as given
        {"c:\\GaMeS", "/Games", "Games"},             // a lower-case drive letter names it too
        {"C:\\\\GAMES\\\\", "/Games", "Games"},
        {"C:\\.\\GAMES\\..\\GAMES\\.", "/Games", "Games"},
        {"C:\\..\\..\\X", "/X", "X"}, // never above the root
        {"\\GAMES\\..\\..\\README.TXT", "/readme.txt", "readme.txt"},
        {"GAMES", "/Games", "Games"},
        {"C:", "", ""},
        {"\\", "", ""},
        {"C:\\", "", ""},
        {"\\NEW\\DEEP\\..\\X", "/NEW/X", "NEW\\X"},
        {"\\\x9A"
         "BER",
         "/\u00DC"
         "BER",
         "\x9A"
         "BER"}, // code page 437 to UTF-8
        {"\\A.B.C", "/A.B.C", "A.B.C"},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.path);
        DrivePath resolved;
        ASSERT_EQ(drive_resolve(c.path, &resolved), 0);
        EXPECT_EQ(resolved.drive, drive_c);
        EXPECT_EQ(std::string(resolved.host), root + c.host_below_root);
        EXPECT_STREQ(resolved.dos, c.dos);
    }
}

TEST_F(DrivesTest, RefusesWhatDosRefuses) {
    const char* const cases[] = {
        "",
        "D:\\X",
        "1:\\X",
        // Either side of the letters in both cases: the drive letter is folded by a bit.
        "@:\\X",
        "[:\\X",
        "`:\\X",
        "{:\\X",
        "C:\\A*B",
        "C:\\A?B",
        "C:\\A+B",
        "C:\\A,B",
        "C:\\A;B",
        "C:\\A=B",
        "C:\\A<B",
        "C:\\A>B",
        "C:\\A[B",
        "C:\\A]B",
        "C:\\A|B",
        "C:\\A\"B",
        "C:\\A/B",
        "C:\\X:Y",
        "\\GAMES\\C:",
        "C:\\A\x01"
        "B",
        "C:\\A\tB",
        "C:\\A\x1F"
        "B",
    };
    for (const char* path : cases) {
        SCOPED_TRACE(path);
        DrivePath resolved;
        EXPECT_EQ(drive_resolve(path, &resolved), -1);
        EXPECT_EQ(dos_get_attributes(path), -1);
        EXPECT_EQ(dos_make_dir(path), -1);
        EXPECT_EQ(dos_create(path, 0), -1);
    }
}

TEST_F(DrivesTest, ExactSpellingWinsElseTheFirstInByteOrder) {
    for (const char* name : {"data", "Data", "DATA"}) mkdir((root + "/" + name).c_str(), 0777);
    const ResolveCase cases[] = {
        {"\\data", "/data", "data"},
        {"\\Data", "/Data", "Data"},
        {"\\DATA", "/DATA", "DATA"},
        {"\\dAtA", "/DATA", "DATA"}, // "DATA" < "Data" < "data" byte by byte
    };
    for (const ResolveCase& c : cases) expect_resolves(c);
}

TEST_F(DrivesTest, AccentedLettersMatchTheirOtherCase) {
    mkdir((root + "/\u00E9t\u00E9").c_str(), 0777); // été on the host
    DrivePath resolved;
    ASSERT_EQ(drive_resolve("\\\x90T\x90", &resolved), 0); // ÉTÉ typed
    EXPECT_EQ(std::string(resolved.host), root + "/\u00E9t\u00E9");
    EXPECT_STREQ(resolved.dos, "\x82t\x82");
}

TEST_F(DrivesTest, HostNamesOutsideTheCodePageAreNeverMatched) {
    mkdir((root + "/\u4E2D").c_str(), 0777);
    write_host_file(root + "/\u4E2D/x", "");
    // Nothing typed can name it; a DOS name next to it still resolves.
    DrivePath resolved;
    ASSERT_EQ(drive_resolve("\\GAMES", &resolved), 0);
    EXPECT_EQ(dos_get_attributes("\\GAMES"), dos_attr_directory);
}

// Names are looked up in a directory the layer has just written to, so that the listing it
// keeps answers them rather than a fresh read.
TEST_F(DrivesTest, TheKeptListingAnswersAsAScanWould) {
    for (const char* name : {"data", "Data", "DATA", "x.txt", "\x7F", "Zz", "zZ"})
        write_host_file(root + "/Games/" + name, "");
    ASSERT_EQ(dos_make_dir("\\GAMES\\SUB"), 0);
    const ResolveCase cases[] = {
        {"\\GAMES\\data", "/Games/data", "Games\\data"},
        {"\\GAMES\\dAtA", "/Games/DATA", "Games\\DATA"},
        {"\\GAMES\\X.TXT", "/Games/x.txt", "Games\\x.txt"},
        {"\\GAMES\\sub", "/Games/SUB", "Games\\SUB"}, // made by the layer itself
        {"\\GAMES\\ZZ", "/Games/Zz", "Games\\Zz"},
        {"\\GAMES\\zZ", "/Games/zZ", "Games\\zZ"},
        {"\\GAMES\\\x7F", "/Games/\x7F", "Games\\\x7F"}, // the spelling of U+007F, not of U+2302
        {"\\GAMES\\NONE", "/Games/NONE", "Games\\NONE"},
        {"\\GAMES\\SUB\\NONE", "/Games/SUB/NONE", "Games\\SUB\\NONE"},
    };
    for (const ResolveCase& c : cases) {
        for (int round = 0; round < 2; ++round) expect_resolves(c);
    }
}

// A folder of many names: every one is found, in any case, as a scan would find it, whether
// the layer made it or it was there when the folder was read.
TEST_F(DrivesTest, AFolderOfManyNamesAnswersEveryName) {
    constexpr int count = 3000;
    for (int i = 0; i < count; i += 2) write_host_file(root + "/Games/f" + std::to_string(i), "");
    for (int i = 1; i < count; i += 2) {
        DosHandle h = dos_create(("\\GAMES\\F" + std::to_string(i)).c_str(), 0);
        ASSERT_GE(h, 0);
        dos_close(h);
    }
    for (int i = 0; i < count; ++i) {
        const std::string host = (i % 2 ? "/Games/F" : "/Games/f") + std::to_string(i);
        for (const char* spelling : {"\\GAMES\\f", "\\GAMES\\F"}) {
            DrivePath resolved;
            ASSERT_EQ(drive_resolve((spelling + std::to_string(i)).c_str(), &resolved), 0);
            ASSERT_EQ(std::string(resolved.host), root + host) << i;
            ASSERT_TRUE(resolved.exists);
        }
    }
    EXPECT_EQ(names_in(root + "/Games").size(), static_cast<std::size_t>(count));
}

// The way to the kept folder is remembered as it was given: another drive, another spelling of
// it or a relative path from inside it must each reach their own place.
TEST_F(DrivesTest, TheWayToTheKeptFolderLeadsOnlyThere) {
    write_host_file(root + "/Games/A.TXT", "c");
    double_set_drive_present(drive_d, true);
    const std::string d = double_drive_root(drive_d);
    mkdir((d + "/GAMES").c_str(), 0777);
    write_host_file(d + "/GAMES/A.TXT", "d");
    const ResolveCase cases[] = {
        {"C:\\GAMES\\A.TXT", "/Games/A.TXT", "Games\\A.TXT"},
        {"C:\\games\\a.txt", "/Games/A.TXT", "Games\\A.TXT"},
        {"C:\\GAMES\\NEW.TXT", "/Games/NEW.TXT", "Games\\NEW.TXT"},
        {"C:\\README.TXT", "/readme.txt", "readme.txt"},
        {"C:\\GAMES\\A.TXT", "/Games/A.TXT", "Games\\A.TXT"},
    };
    for (const ResolveCase& c : cases) expect_resolves(c);
    DrivePath on_d;
    ASSERT_EQ(drive_resolve("D:\\GAMES\\A.TXT", &on_d), 0);
    EXPECT_EQ(std::string(on_d.host), d + "/GAMES/A.TXT");
    ASSERT_EQ(dos_change_dir("C:\\GAMES"), 0);
    DrivePath relative;
    ASSERT_EQ(drive_resolve("A.TXT", &relative), 0);
    EXPECT_EQ(std::string(relative.host), root + "/Games/A.TXT");
}

// Installing over an installation replaces every file: the layer knows the name it replaced is
// in the folder's listing, so the listing stays in use instead of being read again for the next
// file (which made a second installation cost the square of the folder's size).
TEST_F(DrivesTest, ReplacingAFileKeepsTheFoldersListing) {
    auto create = [](const char* path) {
        DosHandle h = dos_create(path, 0);
        if (h >= 0) dos_close(h);
        return h >= 0;
    };
    for (const char* name : {"\\GAMES\\ONE.TXT", "\\GAMES\\Two.txt"}) ASSERT_TRUE(create(name));
    for (const char* name : {"\\GAMES\\one.txt", "\\GAMES\\TWO.TXT", "\\GAMES\\ONE.TXT"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(create(name));
        EXPECT_TRUE(listing.valid);
        EXPECT_FALSE(listing.racy);
    }
    const ResolveCase cases[] = {
        {"\\GAMES\\ONE.TXT", "/Games/ONE.TXT", "Games\\ONE.TXT"},
        {"\\GAMES\\TWO.TXT", "/Games/Two.txt", "Games\\Two.txt"},
    };
    for (const ResolveCase& c : cases) expect_resolves(c);
    EXPECT_EQ(names_in(root + "/Games"), (std::vector<std::string>{"ONE.TXT", "Two.txt"}));

    // Made behind the layer's back since its last lookup: the create's own lookup sees it.
    write_host_file(root + "/Games/late.txt", "");
    ASSERT_TRUE(create("\\GAMES\\LATE.TXT"));
    expect_resolves({"\\GAMES\\LATE.TXT", "/Games/late.txt", "Games\\late.txt"});
    EXPECT_EQ(names_in(root + "/Games").size(), 3u);
}

TEST_F(DrivesTest, TheLayersOwnNamesAreFoundAtOnce) {
    const char* const names[] = {"ONE.TXT", "two.txt", "Three.Txt"};
    for (const char* name : names) {
        std::string path = std::string("\\GAMES\\") + name;
        DosHandle h = dos_create(path.c_str(), 0);
        ASSERT_GE(h, 0) << name;
        dos_close(h);
    }
    ASSERT_EQ(dos_make_dir("\\GAMES\\Dir"), 0);
    const ResolveCase cases[] = {
        {"\\GAMES\\one.txt", "/Games/ONE.TXT", "Games\\ONE.TXT"},
        {"\\GAMES\\TWO.TXT", "/Games/two.txt", "Games\\two.txt"},
        {"\\GAMES\\THREE.TXT", "/Games/Three.Txt", "Games\\Three.Txt"},
        {"\\GAMES\\DIR", "/Games/Dir", "Games\\Dir"},
    };
    for (const ResolveCase& c : cases) expect_resolves(c);
    // Creating again under another spelling is the same file, not a second one.
    DosHandle again = dos_create("\\GAMES\\one.txt", 0);
    ASSERT_GE(again, 0);
    dos_close(again);
    EXPECT_FALSE(host_file_exists(root + "/Games/one.txt"));
    EXPECT_EQ(dos_make_dir("\\GAMES\\dir"), -1);
}

// What another process does to the directory between two lookups: made with plain system
// calls, behind the layer's back.
TEST_F(DrivesTest, ChangesByAnotherProcessAreSeen) {
    std::string games = root + "/Games";
    write_host_file(games + "/gone.txt", "");
    write_host_file(games + "/Gone.txt", "");
    for (bool after_own_write : {false, true}) {
        SCOPED_TRACE(after_own_write ? "after the layer's own write" : "after a listing");
        ASSERT_EQ(dos_get_attributes("\\GAMES\\LATE.TXT"), -1); // reads the listing
        if (after_own_write) {
            DosHandle h = dos_create("\\GAMES\\OWN.TXT", 0);
            ASSERT_GE(h, 0);
            dos_close(h);
        }
        int fd = open((games + "/late.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(fd, 0);
        close(fd);
        if (after_own_write) {
            // Within one tick of the layer's write a new name can leave the stamps as they
            // were; a later change shows, as this moved modification time does.
            struct timespec stamps[2] = {{0, UTIME_OMIT}, {946684800, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, games.c_str(), stamps, 0), 0);
        }
        DrivePath resolved;
        ASSERT_EQ(drive_resolve("\\GAMES\\LATE.TXT", &resolved), 0);
        EXPECT_EQ(std::string(resolved.host), games + "/late.txt");

        // The first of two case variants goes; the other one is found, then none.
        ASSERT_EQ(drive_resolve("\\GAMES\\GONE.TXT", &resolved), 0);
        EXPECT_EQ(std::string(resolved.host), games + "/Gone.txt");
        ASSERT_EQ(unlink((games + "/Gone.txt").c_str()), 0);
        ASSERT_EQ(drive_resolve("\\GAMES\\GONE.TXT", &resolved), 0);
        EXPECT_EQ(std::string(resolved.host), games + "/gone.txt");
        ASSERT_EQ(unlink((games + "/gone.txt").c_str()), 0);
        EXPECT_EQ(dos_get_attributes("\\GAMES\\GONE.TXT"), -1);

        ASSERT_EQ(unlink((games + "/late.txt").c_str()), 0);
        write_host_file(games + "/gone.txt", "");
        write_host_file(games + "/Gone.txt", "");
    }
}

TEST(DosNames, CompareAsDosDoes) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"ABC", "abc", true},   {"A[", "A{", false},      {"\x84", "\x8E", true},
        {"\x81", "\x9A", true}, {"\x85", "A", false},     {"AB", "ABC", false},
        {"", "", true},         {"1.TXT", "1.txt", true},
    };
    for (const Case& c : cases) EXPECT_EQ(dos_names_equal(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST_F(DrivesTest, CurrentDirectoryPerDrive) {
    ASSERT_EQ(dos_change_dir("C:\\GAMES"), 0);
    EXPECT_EQ(double_current_dir(drive_c), "\\Games");
    EXPECT_EQ(dos_make_dir("NEW"), 0);
    EXPECT_TRUE(host_dir_exists(root + "/Games/NEW"));
    EXPECT_EQ(dos_get_attributes("..\\README.TXT") & dos_attr_directory, 0);
    EXPECT_EQ(dos_get_attributes("C:NEW"), dos_attr_directory);
    EXPECT_EQ(dos_get_attributes("\\GAMES\\NEW"), dos_attr_directory);

    // Another drive's directory moves without touching C:'s or the current drive.
    ASSERT_EQ(dos_make_dir("A:\\DISK"), 0);
    ASSERT_EQ(dos_change_dir("A:\\DISK"), 0);
    EXPECT_EQ(double_current_dir(drive_a), "\\DISK");
    EXPECT_EQ(double_current_dir(drive_c), "\\Games");
    EXPECT_EQ(dos_current_drive(), drive_c);
    EXPECT_TRUE(host_dir_exists(std::string(double_drive_root(drive_a)) + "/DISK"));

    // A failed change keeps the directory it had.
    EXPECT_EQ(dos_change_dir("\\MISSING"), -1);
    EXPECT_EQ(dos_change_dir("\\README.TXT"), -1);
    EXPECT_EQ(double_current_dir(drive_c), "\\Games");
    EXPECT_EQ(dos_change_dir("..\\.."), 0);
    EXPECT_EQ(double_current_dir(drive_c), "\\");
}

TEST_F(DrivesTest, TheCurrentDirectoryIsReadInItsStoredSpelling) {
    char out[16];
    ASSERT_EQ(dos_current_dir(out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    ASSERT_EQ(dos_make_dir("\\GAMES\\NEW"), 0);
    ASSERT_EQ(dos_change_dir("\\games\\new"), 0);
    ASSERT_EQ(dos_current_dir(out, sizeof out), 0);
    EXPECT_STREQ(out, "Games\\NEW");
    EXPECT_EQ(dos_current_dir(out, 9), -1); // no room for its zero
    EXPECT_EQ(dos_current_dir(out, 10), 0);
    // Only the current drive's.
    dos_select_drive(drive_a);
    ASSERT_EQ(dos_current_dir(out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

TEST_F(DrivesTest, SelectingDrives) {
    dos_select_drive(drive_d); // absent
    EXPECT_EQ(dos_current_drive(), drive_c);
    dos_select_drive(26);
    dos_select_drive(-1);
    EXPECT_EQ(dos_current_drive(), drive_c);
    dos_select_drive(drive_a);
    EXPECT_EQ(dos_current_drive(), drive_a);
    double_set_drive_present(drive_d, true);
    dos_select_drive(drive_d);
    EXPECT_EQ(dos_current_drive(), drive_d);
    EXPECT_EQ(dos_make_dir("\\ON_D"), 0);
    EXPECT_TRUE(host_dir_exists(std::string(double_drive_root(drive_d)) + "/ON_D"));
}

TEST_F(DrivesTest, FilesAreCreatedWrittenReadAndSought) {
    DosHandle out = dos_create("C:\\GAMES\\NEW.TXT", 0);
    ASSERT_GE(out, 0);
    EXPECT_EQ(dos_write(out, "abcdefgh", 8), 8);
    dos_close(out);
    EXPECT_EQ(read_host_file(root + "/Games/NEW.TXT"), "abcdefgh");

    DosHandle in = dos_open_read("\\games\\new.txt");
    ASSERT_GE(in, 0);
    EXPECT_EQ(dos_file_length(in), 8);
    char buffer[16] = {};
    EXPECT_EQ(dos_read(in, buffer, 3), 3);
    EXPECT_EQ(dos_seek(in, 2, DosSeek::from_current), 5);
    EXPECT_EQ(dos_read(in, buffer, sizeof buffer), 3); // fewer than asked at the end
    EXPECT_EQ(std::string(buffer, 3), "fgh");
    EXPECT_EQ(dos_read(in, buffer, sizeof buffer), 0);
    EXPECT_EQ(dos_seek(in, 1, DosSeek::from_start), 1);
    EXPECT_EQ(dos_write(in, "x", 1), -1); // opened for reading
    dos_close(in);

    // Creating an existing file, under another spelling, empties that same file.
    DosHandle again = dos_create("C:\\GAMES\\new.txt", 0);
    ASSERT_GE(again, 0);
    dos_close(again);
    EXPECT_EQ(read_host_file(root + "/Games/NEW.TXT"), "");
    EXPECT_FALSE(host_file_exists(root + "/Games/new.txt"));
}

TEST_F(DrivesTest, DirectoriesAreNeitherCreatedNorOpenedAsFiles) {
    EXPECT_EQ(dos_create("\\GAMES", 0), -1);
    EXPECT_EQ(dos_open_read("\\GAMES"), -1);
    EXPECT_EQ(dos_open_read("\\"), -1);
    EXPECT_EQ(dos_create("C:", 0), -1);
    EXPECT_EQ(dos_open_read("\\MISSING.TXT"), -1);
    EXPECT_EQ(dos_create("\\MISSING\\X.TXT", 0), -1); // no parent
}

TEST_F(DrivesTest, AttributesAndDirectories) {
    EXPECT_EQ(dos_get_attributes("\\"), dos_attr_directory);
    EXPECT_EQ(dos_get_attributes("C:"), dos_attr_directory);
    EXPECT_EQ(dos_get_attributes("\\GAMES"), dos_attr_directory);
    int file = dos_get_attributes("\\README.TXT");
    ASSERT_NE(file, -1);
    EXPECT_EQ(file & dos_attr_directory, 0);
    EXPECT_EQ(dos_get_attributes("\\NOPE"), -1);

    EXPECT_EQ(dos_make_dir("\\games"), -1); // exists under another spelling
    EXPECT_FALSE(host_dir_exists(root + "/games"));
    EXPECT_EQ(dos_make_dir("\\"), -1);
    EXPECT_EQ(dos_make_dir("\\A\\B"), -1); // no parent
    EXPECT_EQ(dos_make_dir("\\README.TXT\\SUB"), -1);
    EXPECT_EQ(dos_make_dir("\\A"), 0);
    EXPECT_EQ(dos_make_dir("\\a\\b"), 0);
    EXPECT_TRUE(host_dir_exists(root + "/A/b"));
}

TEST_F(DrivesTest, HostPathsAreOnlyOpenedForReading) {
    std::string host = root + "/Games/HOST.BIN";
    write_host_file(host, "xyz");
    DosHandle in = dos_open_read(host.c_str());
    ASSERT_GE(in, 0);
    EXPECT_EQ(dos_file_length(in), 3);
    dos_close(in);
    // No other call takes one: a destination or target that begins with a slash would
    // otherwise name any place on the machine.
    const std::string made = root + "/Games/MADE";
    DrivePath resolved;
    EXPECT_EQ(drive_resolve(host.c_str(), &resolved), -1);
    EXPECT_EQ(dos_get_attributes(host.c_str()), -1);
    EXPECT_EQ(dos_change_dir(root.c_str()), -1);
    EXPECT_EQ(dos_make_dir(made.c_str()), -1);
    EXPECT_EQ(dos_create(made.c_str(), 0), -1);
    EXPECT_EQ(dos_create((made + "\\A.TXT").c_str(), 0), -1);
    EXPECT_FALSE(host_file_exists(made));
    EXPECT_EQ(names_in(root + "/Games"), std::vector<std::string>{"HOST.BIN"});
    EXPECT_EQ(dos_open_read((root + "/Games").c_str()), -1); // a directory is no file
}

// A host path's handle is read ahead in blocks: every read and seek must see the file exactly
// as plain reads would, across block edges, after seeks out of the block and at the end.
TEST_F(DrivesTest, AHostFileReadsAndSeeksAsPlainReadsWould) {
    std::string bytes(200000, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    const std::string host = root + "/Games/BIG.BIN";
    write_host_file(host, bytes);
    struct Step {
        std::int64_t seek; // -1: no seek
        bool from_current;
        std::uint32_t read;
    };
    const Step steps[] = {
        {-1, false, 39},     {-1, false, 4},        {0, true, 16000}, // small pieces, then a fill
        {65530, false, 12},  {-1, false, 70000},    // across the first block's edge and the next
        {10, false, 5},      {-6, true, 6},         // back into a block read before
        {199990, false, 50}, {-1, false, 10},       // the end: short, then nothing
        {300000, false, 4},  {150000, false, 1000}, // past the end, then back
    };
    DosHandle in = dos_open_read(host.c_str());
    ASSERT_GE(in, 0);
    DosHandle second = dos_open_read(host.c_str()); // read plainly beside it
    ASSERT_GE(second, 0);
    std::int64_t position = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.seek) + (step.from_current ? " on, " : ", ") +
                     std::to_string(step.read));
        if (step.seek != -1) {
            position = step.from_current ? position + step.seek : step.seek;
            EXPECT_EQ(dos_seek(in, step.seek,
                               step.from_current ? DosSeek::from_current : DosSeek::from_start),
                      position);
        }
        EXPECT_EQ(dos_seek(in, 0, DosSeek::from_current), position);
        std::string got(step.read, 0);
        std::int32_t n = dos_read(in, got.data(), step.read);
        std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(position), bytes.size());
        std::string expected = bytes.substr(from, step.read);
        ASSERT_EQ(n, static_cast<std::int32_t>(expected.size()));
        EXPECT_EQ(got.substr(0, expected.size()), expected);
        position += n;
        std::string plain(step.read, 0);
        dos_seek(second, static_cast<std::int64_t>(from), DosSeek::from_start);
        EXPECT_EQ(dos_read(second, plain.data(), step.read), n);
    }
    EXPECT_EQ(dos_file_length(in), 200000);
    EXPECT_EQ(dos_seek(in, -1, DosSeek::from_start), -1);
    dos_close(in);
    dos_close(second);
    // The next host file opened is read ahead from its own start.
    in = dos_open_read(host.c_str());
    std::string first(10, 0);
    EXPECT_EQ(dos_read(in, first.data(), 10), 10);
    EXPECT_EQ(first, bytes.substr(0, 10));
    dos_close(in);
}

// What may stand at a file's name besides a plain file, and what the layer makes of each: it
// exists (so the installer asks before it writes), it is never opened, and a create replaces
// the name itself. A target outside the drive must keep its bytes, and the name ends up a
// plain file of its own.
struct AtTheName {
    const char* what;
    const char* host_name; // its spelling in C:\ (the DOS name is always A.TXT)
    void (*make)(const std::string& host, const std::string& outside);
    int attributes;
    bool readable; // dos_open_read takes it
};

TEST_F(DrivesTest, WhatStandsAtANameIsReplacedNeverFollowed) {
    const AtTheName cases[] = {
        {"a plain file", "A.TXT",
         [](const std::string& host, const std::string&) { write_host_file(host, "old"); }, 0x20,
         true},
        {"a link to a file outside", "A.TXT",
         [](const std::string& host, const std::string& out) {
             ASSERT_EQ(symlink((out + "/victim").c_str(), host.c_str()), 0);
         },
         0x20, false},
        {"the same link spelled in small letters", "a.txt",
         [](const std::string& host, const std::string& out) {
             ASSERT_EQ(symlink((out + "/victim").c_str(), host.c_str()), 0);
         },
         0x20, false},
        {"a dangling link", "A.TXT",
         [](const std::string& host, const std::string& out) {
             ASSERT_EQ(symlink((out + "/new").c_str(), host.c_str()), 0);
         },
         0x20, false},
        {"a link to a directory outside", "A.TXT",
         [](const std::string& host, const std::string& out) {
             ASSERT_EQ(symlink(out.c_str(), host.c_str()), 0);
         },
         dos_attr_directory, false},
        {"a second name of a file", "A.TXT",
         [](const std::string& host, const std::string& out) {
             ASSERT_EQ(link((out + "/victim").c_str(), host.c_str()), 0);
         },
         0x20, true},
        {"a FIFO", "A.TXT",
         [](const std::string& host, const std::string&) {
             ASSERT_EQ(mkfifo(host.c_str(), 0644), 0);
         },
         0x20, false},
    };
    for (const AtTheName& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const std::string outside = root + "/../outside";
        mkdir(outside.c_str(), 0777);
        write_host_file(outside + "/victim", "victim");
        const std::string host = root + "/" + c.host_name;
        c.make(host, outside);

        alarm(30); // a FIFO opened as a file would block for good: the alarm ends the program
        int attributes = dos_get_attributes("C:\\A.TXT");
        DosHandle in = dos_open_read("C:\\A.TXT");
        dos_close(in);
        DosHandle out = dos_create("C:\\A.TXT", 0);
        std::int32_t wrote = out >= 0 ? dos_write(out, "new", 3) : -1;
        dos_close(out);
        alarm(0);
        EXPECT_EQ(attributes, c.attributes);
        EXPECT_EQ(in >= 0, c.readable);
        EXPECT_EQ(wrote, 3);
        struct stat info;
        ASSERT_EQ(lstat(host.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_nlink, 1u);
        EXPECT_EQ(read_host_file(host), "new");
        std::vector<std::string> names{"Games", c.host_name, "readme.txt"};
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names_in(root), names);
        EXPECT_EQ(read_host_file(outside + "/victim"), "victim");
        EXPECT_EQ(names_in(outside), std::vector<std::string>{"victim"});
    }
}

TEST_F(DrivesTest, ADirectoryAtAFilesNameStays) {
    write_host_file(root + "/Games/KEEP.TXT", "kept");
    EXPECT_EQ(dos_create("\\GAMES", 0), -1);
    EXPECT_EQ(read_host_file(root + "/Games/KEEP.TXT"), "kept");
}

// A link on the way below the current directory: the directory calls, which make and enter a
// destination, follow it (the user's own way there); the file calls never pass it.
TEST_F(DrivesTest, LinksOnTheWayLeadOnlyTheDirectoryCalls) {
    const std::string elsewhere = root + "/../elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
    write_host_file(elsewhere + "/OLD.TXT", "old");
    ASSERT_EQ(symlink(elsewhere.c_str(), (root + "/linked").c_str()), 0);
    EXPECT_EQ(dos_get_attributes("\\LINKED"), dos_attr_directory);
    EXPECT_EQ(dos_get_attributes("\\LINKED\\OLD.TXT"), 0x20);
    EXPECT_EQ(dos_make_dir("\\LINKED\\SUB"), 0);
    EXPECT_TRUE(host_dir_exists(elsewhere + "/SUB"));

    EXPECT_EQ(dos_create("\\LINKED\\X.TXT", 0), -1);
    EXPECT_EQ(dos_open_read("\\LINKED\\OLD.TXT"), -1);
    EXPECT_EQ(dos_delete("\\LINKED\\OLD.TXT"), -1);
    EXPECT_EQ(dos_create("\\LINKED\\SUB\\X.TXT", 0), -1);
    EXPECT_EQ(names_in(elsewhere), (std::vector<std::string>{"OLD.TXT", "SUB"}));

    // Entered, it is the current directory, and its files are made there.
    ASSERT_EQ(dos_change_dir("\\LINKED"), 0);
    DosHandle out = dos_create("X.TXT", 0);
    ASSERT_GE(out, 0);
    dos_close(out);
    EXPECT_TRUE(host_file_exists(elsewhere + "/X.TXT"));
}

// The destination entered, then the destination or a folder on the way to it replaced by a link
// to another folder between two files (what another user who owns the way can do while the
// installer runs): every later file still goes to the directory that was entered, by the
// installer's absolute and relative paths alike, or, once that directory is gone, fails.
TEST_F(DrivesTest, TheEnteredDestinationHoldsWhateverBecomesOfItsPath) {
    struct Case {
        const char* what;
        const char* destination; // entered; "" is the drive's root (the command line's)
        const char* swapped;     // below the root: moved away or removed, then a link
        const char* link_to;     // the link's target below the other folder
        bool removed;
        const char* moved_to; // where the swapped one goes, beside the drive
        const char* entered;  // where the entered directory is then
    };
    const Case cases[] = {
        {"the destination moved", "\\WAY\\DEST", "WAY/DEST", "/DEST", false, "D/WAY/DEST.OLD",
         "D/WAY/DEST.OLD"},
        {"a folder on the way moved", "\\WAY\\DEST", "WAY", "", false, "D/WAY.OLD",
         "D/WAY.OLD/DEST"},
        {"the destination removed", "\\WAY\\DEST", "WAY/DEST", "/DEST", true, nullptr, nullptr},
        {"the drive's root moved", "", "", "/DEST", false, "root.old", "root.old"},
        {"the drive's root removed", "", "", "/DEST", true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double_set_drive_present(drive_d, true);
        const std::string d = double_drive_root(drive_d);
        const std::string base = d.substr(0, d.rfind('/'));
        const std::string other = base + "/other";
        mkdir(other.c_str(), 0777);
        mkdir((other + "/DEST").c_str(), 0777);
        if (c.destination[0]) {
            mkdir((d + "/WAY").c_str(), 0777);
            mkdir((d + "/WAY/DEST").c_str(), 0777);
        }
        const std::string prefix = std::string("D:") + c.destination + "\\";
        if (c.destination[0]) {
            ASSERT_EQ(dos_change_dir(("D:" + std::string(c.destination)).c_str()), 0);
        }

        auto create = [](const std::string& path) {
            DosHandle h = dos_create(path.c_str(), 0);
            if (h >= 0) dos_close(h);
            return h >= 0;
        };
        ASSERT_TRUE(create(prefix + "ONE.TXT"));
        const std::string swapped = c.swapped[0] ? d + "/" + c.swapped : d;
        const std::string target = other + c.link_to;
        if (c.removed) {
            ASSERT_EQ(unlink((swapped + "/ONE.TXT").c_str()), 0);
            ASSERT_EQ(rmdir(swapped.c_str()), 0);
        } else {
            ASSERT_EQ(rename(swapped.c_str(), (base + "/" + c.moved_to).c_str()), 0);
        }
        ASSERT_EQ(symlink(target.c_str(), swapped.c_str()), 0);

        // The run's absolute path, then a relative one on the drive.
        const bool two = create(prefix + "TWO.TXT");
        const bool three = create(c.destination[0] ? "D:THREE.TXT" : "D:\\THREE.TXT");
        EXPECT_EQ(two, !c.removed);
        EXPECT_EQ(three, !c.removed);
        EXPECT_EQ(names_in(other), std::vector<std::string>{"DEST"});
        EXPECT_TRUE(names_in(other + "/DEST").empty());
        if (!c.removed) {
            EXPECT_EQ(names_in(base + "/" + c.entered),
                      (std::vector<std::string>{"ONE.TXT", "THREE.TXT", "TWO.TXT"}));
        }
        unlink(swapped.c_str());
        SetUp();
    }
}

TEST_F(DrivesTest, FreeSpacePerDriveIn64Bits) {
    EXPECT_EQ(dos_free_bytes(0), double_default_free_bytes);
    double_set_free_bytes(drive_c, std::int64_t{5} << 32);
    double_set_free_bytes(drive_a, 1440 * 1024);
    EXPECT_EQ(dos_free_bytes(0), std::int64_t{5} << 32);
    EXPECT_EQ(dos_free_bytes(drive_c + 1), std::int64_t{5} << 32);
    EXPECT_EQ(dos_free_bytes(drive_a + 1), 1440 * 1024);
    EXPECT_EQ(dos_free_bytes(drive_d + 1), -1);
    dos_select_drive(drive_a);
    EXPECT_EQ(dos_free_bytes(0), 1440 * 1024);
    double_set_free_bytes(drive_a, -1);
    EXPECT_EQ(dos_free_bytes(0), double_default_free_bytes);
}

TEST_F(DrivesTest, FreeSpaceOfARealDirectoryComesFromStatvfs) {
    std::int64_t free = drive_free_bytes(drive_c);
    EXPECT_GT(free, 0);
    EXPECT_EQ(drive_free_bytes(drive_d), -1);
}

struct StampCase {
    int year, month, day, hour, minute, second;
    bool valid;
};

std::uint16_t date_word(const StampCase& c) {
    return static_cast<std::uint16_t>((c.year - 1980) << 9 | c.month << 5 | c.day);
}
std::uint16_t time_word(const StampCase& c) {
    return static_cast<std::uint16_t>(c.hour << 11 | c.minute << 5 | c.second / 2);
}

TEST_F(DrivesTest, FileTimesAreLocalAndInvalidWordsLeaveTheFileAlone) {
    const StampCase cases[] = {
        {1980, 1, 1, 0, 0, 0, true},     {1994, 7, 14, 13, 37, 42, true},
        {2000, 2, 29, 23, 59, 58, true}, {2107, 12, 31, 23, 59, 58, true},
        {1981, 2, 29, 12, 0, 0, false},  {2100, 2, 29, 12, 0, 0, false},
        {1990, 4, 31, 12, 0, 0, false},  {1990, 0, 10, 12, 0, 0, false},
        {1990, 13, 10, 12, 0, 0, false}, {1990, 5, 0, 12, 0, 0, false},
        {1990, 5, 10, 24, 0, 0, false},  {1990, 5, 10, 12, 60, 0, false},
        {1990, 5, 10, 12, 0, 60, false},
    };
    for (const StampCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour
                                        << ":" << c.minute << ":" << c.second);
        write_host_file(root + "/STAMP.TXT", "x");
        struct stat before;
        ASSERT_EQ(stat((root + "/STAMP.TXT").c_str(), &before), 0);
        DosHandle h = dos_open_read("\\STAMP.TXT");
        ASSERT_GE(h, 0);
        int result = dos_set_file_time(h, time_word(c), date_word(c));
        dos_close(h);
        struct stat after;
        ASSERT_EQ(stat((root + "/STAMP.TXT").c_str(), &after), 0);
        if (!c.valid) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(after.st_mtime, before.st_mtime);
            continue;
        }
        EXPECT_EQ(result, 0);
        struct tm local {};
        localtime_r(&after.st_mtime, &local);
        EXPECT_EQ(local.tm_year + 1900, c.year);
        EXPECT_EQ(local.tm_mon + 1, c.month);
        EXPECT_EQ(local.tm_mday, c.day);
        EXPECT_EQ(local.tm_hour, c.hour);
        EXPECT_EQ(local.tm_min, c.minute);
        EXPECT_EQ(local.tm_sec, c.second);
    }
    EXPECT_EQ(dos_set_file_time(dos_no_handle, 0, 0x21), -1);
}

TEST_F(DrivesTest, LongPathsFailInsteadOfOverflowing) {
    std::string deep = "C:";
    while (deep.size() < 600) deep += "\\ABCDEFGH";
    DrivePath resolved;
    EXPECT_EQ(drive_resolve(deep.c_str(), &resolved), -1);
    EXPECT_EQ(dos_make_dir(deep.c_str()), -1);
}

// ---- the fixed buffers at their bounds (N - 1, N, N + 1, N + 2) ----

// A DOS path's joined form holds drive_dos_path_bytes with its zero: 255 bytes resolve, longer
// ones fail, from the root as from a current directory.
TEST_F(DrivesTest, DosPathsAtTheirBound) {
    constexpr std::size_t longest = drive_dos_path_bytes - 1;
    for (bool relative : {false, true}) {
        SCOPED_TRACE(relative ? "below the current directory Games" : "from the root");
        ASSERT_EQ(dos_change_dir(relative ? "\\GAMES" : "\\"), 0);
        const std::string start = relative ? "Games\\" : "";
        for (std::size_t length : {longest - 1, longest, longest + 1, longest + 2}) {
            SCOPED_TRACE(length);
            std::string joined = start;
            while (joined.size() + 9 < length) joined += "ABCDEFGH\\";
            joined += std::string(length - joined.size(), 'Z');
            DrivePath resolved;
            const std::string path = relative ? joined.substr(start.size()) : "\\" + joined;
            int result = drive_resolve(path.c_str(), &resolved);
            EXPECT_EQ(result, length <= longest ? 0 : -1);
            if (result == 0) {
                EXPECT_EQ(std::string(resolved.dos), joined);
            }
            EXPECT_EQ(dos_make_dir(path.c_str()), -1); // its parents are missing
        }
    }
}

// A name's host form (UTF-8) holds host_name_bytes with its zero: Ç is two bytes of it.
TEST_F(DrivesTest, HostNamesAtTheirBound) {
    constexpr std::size_t longest = host_name_bytes - 1;
    for (std::size_t length : {longest - 1, longest, longest + 1, longest + 2}) {
        SCOPED_TRACE(length);
        std::string name(length / 2, '\x80');
        std::string host;
        for (std::size_t i = 0; i < length / 2; ++i) host += "\u00C7";
        if (length % 2) {
            name += 'A';
            host += 'A';
        }
        DrivePath resolved;
        EXPECT_EQ(drive_resolve(("\\" + name).c_str(), &resolved), length <= longest ? 0 : -1);
        DosHandle out = dos_create(("\\" + name).c_str(), 0);
        EXPECT_EQ(out >= 0, length <= longest);
        if (out < 0) continue;
        dos_close(out);
        EXPECT_TRUE(host_file_exists(root + "/" + host));
        ASSERT_EQ(drive_resolve(("\\" + name).c_str(), &resolved), 0);
        EXPECT_TRUE(resolved.exists);
    }
}

// A directory may list names longer than a name's buffer (a user-space file system allows 1024
// bytes): such a name is never a match, and nothing is copied past the buffers.
TEST(DosNames, ANameLongerThanItsBufferIsNoMatch) {
    constexpr std::size_t longest = host_name_bytes - 1;
    for (std::size_t length : {longest - 1, longest, longest + 1, longest + 2, std::size_t{1024}}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'a');
        const std::string component(length, 'A');
        std::vector<char> host(host_name_bytes, 0), dos(host_name_bytes, 0); // exactly the size
        NameMatch match{host.data(), dos.data(), false};
        name_match_consider(&match, component.c_str(), name.c_str(), name.c_str());
        EXPECT_EQ(std::string(host.data()), length <= longest ? name : "");
        EXPECT_EQ(std::string(dos.data()), length <= longest ? name : "");
    }
}

// A root holds drive_root_max bytes, so that a slash and any name still fit behind it: a longer
// one is refused, and made nowhere.
TEST_F(DrivesTest, RootsAtTheirBound) {
    for (std::size_t length :
         {drive_root_max - 1, drive_root_max, drive_root_max + 1, drive_root_max + 2}) {
        SCOPED_TRACE(length);
        SetUp();
        std::string dir = root;
        while (dir.size() + 201 < length) {
            dir += "/" + std::string(200, 'd');
            ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
        }
        dir += "/" + std::string(length - dir.size() - 1, 'e');
        ASSERT_EQ(dir.size(), length);
        const bool fits = length <= drive_root_max;
        EXPECT_EQ(drive_attach_made(drive_d, dir.c_str()), fits ? 0 : -1);
        EXPECT_EQ(host_dir_exists(dir), fits);
        EXPECT_EQ(drive_present(drive_d), fits);
        if (!fits) continue;
        const std::string longest_name(host_name_bytes - 1, 'N');
        DosHandle out = dos_create(("D:\\" + longest_name).c_str(), 0);
        ASSERT_GE(out, 0);
        dos_close(out);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{longest_name});
    }
}

} // namespace
