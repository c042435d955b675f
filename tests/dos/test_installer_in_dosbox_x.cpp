// The DOS stub in DOSBox-X, on FAT images made by mkfs.fat and read back with mtools: what only
// DOS's own file system shows (the dates as stored, the clusters, full and write-protected
// disks, code page 437 names), the processor check on an 8086 and a 286, and the command line's
// exit codes as a batch file sees them. Skipped where node, the npm package or mtools are missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "payload/settings.h"
#include "tests/dos/dosboxx_session.h"
#include "tests/dos/double_session.h"
#include "tests/support/payload_builder.h"
#include "tests/support/test_support.h"

namespace {

constexpr int disk_megabytes = 140; // FAT16 with 32 KB clusters needs 4085 of them at least

Bytes noise(std::size_t n, unsigned seed) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint8_t& v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = std::uint8_t(x);
    }
    return b;
}

Bytes text_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
    return out;
}

class DosboxXTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string missing = dosbox_x_missing();
        if (!missing.empty()) GTEST_SKIP() << missing;
        if (!host_file_exists(SFX_DOS_STUB_PATH))
            GTEST_SKIP() << SFX_DOS_STUB_PATH << " was not built";
        mkdir((dir_ / "in").c_str(), 0755);
        mkdir((dir_ / "in/y").c_str(), 0755);
    }

    Bytes installer(const std::vector<TestEntry>& entries, std::int32_t required_free = 0) {
        Bytes stub = read_file_bytes(SFX_DOS_STUB_PATH);
        long block = settings_block_at(stub);
        EXPECT_GE(block, 0);
        for (int i = 0; block >= 0 && i < 4; ++i)
            stub[block + settings_free_bytes_at + i] = std::uint8_t(required_free >> 8 * i);
        return make_installer(stub, entries);
    }

    // Runs the commands one after the other from a batch file on Y: (C:\SETUP.EXE put there
    // before), each one's standard output into Y:\OUTn.TXT and its exit code, as IF ERRORLEVEL
    // sees it, into Y:\LEVELn.TXT. mounts: the autoexec's lines that make the drives.
    void run_steps(const std::string& mounts, const std::vector<std::string>& commands,
                   const std::string& cputype = "auto") {
        std::string batch = "@ECHO OFF\r\n";
        for (std::size_t i = 0; i < commands.size(); ++i) {
            std::string n = std::to_string(i + 1);
            batch += commands[i] + " > Y:\\OUT" + n + ".TXT\r\n";
            for (int level : {0, 1, 2, 3, 4, 130})
                batch += "IF ERRORLEVEL " + std::to_string(level) + " ECHO " +
                         std::to_string(level) + ">> Y:\\LEVEL" + n + ".TXT\r\n";
        }
        write_host_file(dir_ / "in/y/RUN.BAT", batch);
        DosboxXSession s;
        s.cputype = cputype;
        s.autoexec = "mount y y\n" + mounts + "\ncall y:\\run.bat\n";
        outcome_ = run_in_dosbox_x(s, dir_.path);
        ASSERT_TRUE(outcome_.finished) << outcome_.console;
    }

    // The characters of the screen the last program left (ROBOT.COM's Y:\AFTER.BIN, with the
    // robot loaded by the autoexec's line robot_line), a line break after each row: what it
    // wrote on standard error, which a batch file cannot redirect.
    static constexpr const char* robot_line = "y:\\robot.com";
    void put_robot() {
        write_file_bytes(dir_ / "in/y/ROBOT.COM",
                         read_file_bytes(std::string(SFX_DOS_PROGRAMS) + "/ROBOT.COM"));
    }
    std::string screen_left() {
        Bytes cells = read_file_bytes(dir_ / "out/y/AFTER.BIN");
        std::string text;
        for (std::size_t at = 0; at + 1 < cells.size(); at += 2) {
            text += char(cells[at]);
            if (at / 2 % 80 == 79) text += '\n';
        }
        return text;
    }

    std::string output(int step) {
        return read_host_file(dir_ / ("out/y/OUT" + std::to_string(step) + ".TXT"));
    }

    // The highest level the ladder reached: the exit code.
    int level(int step) {
        std::istringstream in(
            read_host_file(dir_ / ("out/y/LEVEL" + std::to_string(step) + ".TXT")));
        int last = -1;
        for (int n; in >> n;) last = n;
        return last;
    }

    TempDir dir_;
    DosboxXOutcome outcome_;
};

} // namespace

// Below a 386 the installer says so in one line and ends with 4, before any 386 instruction;
// a 386 runs it.
TEST_F(DosboxXTest, ProcessorCheck) {
    const struct {
        const char* cputype;
        std::string output;
        int exit_code;
    } cases[] = {
        {"8086", "This installer needs a 386 or later.\r\n", 4},
        {"286", "This installer needs a 386 or later.\r\n", 4},
        {"386", "1 file, all sound\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cputype);
        mkdir((dir_ / "in/c").c_str(), 0755);
        write_file_bytes(dir_ / "in/c/SETUP.EXE", installer({{"A.TXT", text_bytes("a")}}));
        run_steps("mount c c", {"C:\\SETUP.EXE /C"}, c.cputype);
        EXPECT_EQ(output(1), c.output);
        EXPECT_EQ(level(1), c.exit_code);
    }
}

// Every file's date and time as DOS stored them on a FAT16 disk of 32 KB clusters, read back by
// mtools (in UTC, so the words come back as they were); the interactive run and the command
// line write through the same drive calls.
TEST_F(DosboxXTest, DatesOnAFat16DiskWith32KClusters) {
    std::vector<TestEntry> entries = {
        {"A.TXT", text_bytes("alpha"), dos_words_time(23, 59, 58), dos_words_date(2099, 12, 31)},
        {"B.BIN", noise(70000, 1), dos_words_time(0, 0, 0), dos_words_date(1980, 1, 1)},
        {"C.DAT", {}, dos_words_time(12, 34, 56), dos_words_date(2024, 2, 29)},
        {"D.TXT", text_bytes("delta"), dos_words_time(7, 8, 10), dos_words_date(2001, 9, 11)},
    };
    ASSERT_TRUE(make_hard_disk_image(dir_ / "in/hd.img", disk_megabytes, "-F 16 -s 64"));
    write_file_bytes(dir_ / "in/y/SETUP.EXE", installer(entries));
    run_steps("imgmount c hd.img " + hard_disk_imgmount_options(disk_megabytes),
              {"Y:\\SETUP.EXE /T:C:\\APP /Q"});
    EXPECT_EQ(output(1), "4 files installed in C:\\APP\r\n");
    EXPECT_EQ(level(1), 0);
    const std::string image = mtools_image(dir_ / "out/hd.img", true);
    EXPECT_NE(
        run("MTOOLS_SKIP_CHECK=1 minfo -i " + image + " :: 2>&1").find("cluster size: 64 sectors"),
        std::string::npos);
    const std::string got = dir_ / "got";
    mkdir(got.c_str(), 0755);
    ASSERT_EQ(std::system(("TZ=UTC0 MTOOLS_SKIP_CHECK=1 mcopy -m -n -i " + image + " ::/APP/* '" +
                           got + "/'")
                              .c_str()),
              0);
    for (const TestEntry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(read_file_bytes(got + "/" + e.name) == e.data);
        struct stat st {};
        ASSERT_EQ(stat((got + "/" + e.name).c_str(), &st), 0);
        std::tm t{};
        gmtime_r(&st.st_mtime, &t);
        EXPECT_EQ(dos_words_time(t.tm_hour, t.tm_min, t.tm_sec), e.time);
        EXPECT_EQ(dos_words_date(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), e.date);
    }
}

// A 1.44 MB floppy as A:. Where it cannot take the files the install must end with 1, never
// report them installed, and name the cause with the file: the disk full before the file and
// in its middle, write-protected, a root directory whose 224 entries are taken, and no disk in
// the drive. (A device's name, AUX.BIN, is refused with the names before any create.)
TEST_F(DosboxXTest, FloppyThatCannotTakeTheFiles) {
    const struct {
        const char* what;
        std::string fill;  // mtools commands on the fresh image ("" for none)
        const char* mount; // the imgmount options, or nullptr for no disk
        const char* name;
        int exit_code;
        const char* told; // on the screen after the file's name ("" for nothing checked)
    } cases[] = {
        {"room", "", "-t floppy", "NEW.BIN", 0, ""},
        {"full in the middle of the file",
         "head -c 1400000 /dev/urandom > F && mcopy -i fl.img F ::BIG.DAT", "-t floppy", "NEW.BIN",
         1, ""},
        {"write-protected", "", "-t floppy -ro", "NEW.BIN", 1,
         "(NEW.BIN): cannot be created: the disk is write-protected"},
        {"root directory full",
         "for i in $(seq 1 224); do mcopy -i fl.img /dev/null ::F$i.TXT || exit 1; done",
         "-t floppy", "NEW.BIN", 1, "(NEW.BIN): cannot be created: the folder is full"},
        {"no disk", "", nullptr, "NEW.BIN", 1, ""},
    };
    put_robot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TestEntry file{c.name, noise(100000, 3)};
        std::string image = dir_ / "in/fl.img";
        ASSERT_EQ(
            std::system(("rm -rf '" + dir_.path + "/out' && cd '" + dir_.path +
                         "/in' && rm -f fl.img && mkfs.fat -C fl.img 1440 >/dev/null" +
                         (c.fill.empty() ? "" : " && export MTOOLS_SKIP_CHECK=1 && " + c.fill))
                            .c_str()),
            0);
        write_file_bytes(dir_ / "in/y/SETUP.EXE", installer({file}));
        std::string mount = c.mount ? std::string("imgmount a fl.img ") + c.mount : "";
        run_steps(mount + "\n" + robot_line, {"Y:\\SETUP.EXE /T:A:\\ /O"});
        EXPECT_EQ(level(1), c.exit_code) << output(1) << outcome_.console;
        bool installed = output(1).find("installed") != std::string::npos;
        EXPECT_EQ(installed, c.exit_code == 0) << output(1);
        EXPECT_NE(screen_left().find(c.told), std::string::npos) << screen_left();
        if (c.exit_code == 0) {
            std::string got = dir_ / "NEW.BIN";
            ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + dir_.path +
                                   "/out/fl.img' ::NEW.BIN '" + got + "'")
                                      .c_str()),
                      0);
            EXPECT_TRUE(read_file_bytes(got) == file.data);
        }
    }
}

// Names with code page 437 letters go into the directory as DOS stores them: the bytes as they
// are in the 8.3 entry, which DOSBox 0.74's mounted directories refuse.
TEST_F(DosboxXTest, CodePage437Names) {
    const std::string e_acute = "\x90", c_cedilla = "\x80";
    std::vector<TestEntry> entries = {{e_acute + ".TXT", text_bytes("e")},
                                      {c_cedilla + "A" + e_acute + ".DAT", text_bytes("ca")}};
    ASSERT_EQ(
        std::system(("cd '" + dir_.path + "/in' && mkfs.fat -C fl.img 1440 >/dev/null").c_str()),
        0);
    write_file_bytes(dir_ / "in/y/SETUP.EXE", installer(entries));
    run_steps("imgmount a fl.img -t floppy", {"Y:\\SETUP.EXE /T:A:\\ /O"});
    EXPECT_EQ(level(1), 0) << output(1);
    // The root directory of a 1.44 MB floppy: sectors 19 to 32, 32-byte entries.
    Bytes image = read_file_bytes(dir_ / "out/fl.img");
    ASSERT_GE(image.size(), 33u * 512);
    std::vector<std::string> names;
    for (std::size_t at = 19 * 512; at < 33 * 512 && image[at] != 0; at += 32)
        names.emplace_back(reinterpret_cast<const char*>(&image[at]), 11);
    EXPECT_EQ(names, (std::vector<std::string>{e_acute + "       TXT",
                                               c_cedilla + "A" + e_acute + "     DAT"}));
}

// Date and time words that name no real moment are stored as they are, as DOS takes them: each
// file's raw directory entry (mtools would not show such a date) carries the entry's words.
TEST_F(DosboxXTest, DateWordsThatNameNoRealDateStoredAsTheyAre) {
    const std::vector<TestEntry> entries = {
        {"REAL.TXT", text_bytes("r"), dos_words_time(10, 20, 30), dos_words_date(2020, 6, 15)},
        {"MONTH0.TXT", text_bytes("m"), dos_words_time(10, 20, 30), dos_words_date(2020, 0, 15)},
        {"MONTH13.TXT", text_bytes("m"), dos_words_time(10, 20, 30), dos_words_date(2020, 13, 1)},
        {"DAY0.TXT", text_bytes("d"), dos_words_time(10, 20, 30), dos_words_date(2020, 6, 0)},
        {"FEB30.TXT", text_bytes("f"), dos_words_time(10, 20, 30), dos_words_date(2021, 2, 30)},
        {"HOUR25.TXT", text_bytes("h"), dos_words_time(25, 0, 0), dos_words_date(2020, 6, 15)},
        {"MIN60.TXT", text_bytes("m"), dos_words_time(1, 60, 62), dos_words_date(2020, 6, 15)},
        {"ALL.TXT", text_bytes("a"), 0xFFFF, 0xFFFF},
    };
    ASSERT_EQ(
        std::system(("cd '" + dir_.path + "/in' && mkfs.fat -C fl.img 1440 >/dev/null").c_str()),
        0);
    write_file_bytes(dir_ / "in/y/SETUP.EXE", installer(entries));
    run_steps("imgmount a fl.img -t floppy", {"Y:\\SETUP.EXE /T:A:\\ /Q"});
    EXPECT_EQ(level(1), 0) << output(1);
    // The root directory of a 1.44 MB floppy: sectors 19 to 32, 32-byte entries, the time word
    // at byte 22 and the date word at 24, little-endian.
    Bytes image = read_file_bytes(dir_ / "out/fl.img");
    ASSERT_GE(image.size(), 33u * 512);
    std::size_t found = 0;
    for (std::size_t at = 19 * 512; at < 33 * 512 && image[at] != 0; at += 32) {
        std::string stored(reinterpret_cast<const char*>(&image[at]), 11);
        for (const TestEntry& e : entries) {
            std::string base = e.name.substr(0, e.name.find('.'));
            if (stored != base + std::string(8 - base.size(), ' ') + "TXT") continue;
            SCOPED_TRACE(e.name);
            ++found;
            EXPECT_EQ(image[at + 22] | image[at + 23] << 8, e.time);
            EXPECT_EQ(image[at + 24] | image[at + 25] << 8, e.date);
        }
    }
    EXPECT_EQ(found, entries.size());
}

// A batch file sees the exit codes as ERRORLEVEL: 0 for a sound check, 1 for a damaged payload,
// 2 for bad usage; an existing file refuses an install that cannot ask (1), and /S keeps it (0).
TEST_F(DosboxXTest, CommandLineErrorLevelInABatchFile) {
    TestEntry bad{"BAD.BIN", noise(5000, 4)};
    bad.stream = literal_lh5_stream(bad.data);
    bad.stream[300] ^= 0x10;
    Bytes good_file = installer({{"A.TXT", text_bytes("new")}});
    long block = settings_block_at(good_file);
    ASSERT_GE(block, 0);
    good_file[block + settings_overwrite_at] = 0; // ask before replacing
    mkdir((dir_ / "in/c").c_str(), 0755);
    mkdir((dir_ / "in/c/OUT").c_str(), 0755);
    write_file_bytes(dir_ / "in/c/GOOD.EXE", good_file);
    write_file_bytes(dir_ / "in/c/BAD.EXE", installer({bad}));
    write_host_file(dir_ / "in/c/OUT/A.TXT", "old");
    run_steps("mount c c\nc:",
              {"GOOD /C", "BAD /C", "GOOD /BOGUS", "GOOD /T:C:\\OUT", "GOOD /T:C:\\OUT /S /Q"});
    const int expected[] = {0, 1, 2, 1, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(level(i + 1), expected[i]) << "step " << i + 1;
    EXPECT_EQ(output(5), "1 file: 0 installed, 1 kept in C:\\OUT\r\n");
    EXPECT_EQ(read_host_file(dir_ / "out/c/OUT/A.TXT"), "old");
}
