// sfxkit lzh: the payload as an LZH archive that independent archivers (lhasa, 7-Zip, bsdtar)
// list and extract byte for byte; and the independent archiver's own archives taken into an
// installer that verifies and extracts to the same files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <ctime>

#include "encode/lh5_encoder.h"
#include "platform/dos_time.h"
#include "tests/tools/installer_fixtures.h"
#include "tools/lzh_archive.h"

namespace {

class LzhCommandTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        setenv("TZ", "UTC", 1); // for the archivers we start, too
        tzset();
    }
    TempDir dir;
};

bool have_program(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// An archiver's command line that extracts ARCHIVE into DIR.
struct Oracle {
    const char* program;
    const char* extract; // with {A} for the archive and {D} for the directory
    bool applies_modes;  // gives files the Unix permission header's bits
};

const Oracle oracles[] = {
    {"lhasa", "lhasa -xqw={D} {A}", true},
    {"7zz", "7zz x -y -o{D} {A}", false},
    {"bsdtar", "bsdtar -xf {A} -C {D}", true},
};

std::string fill(std::string command, const std::string& archive, const std::string& out) {
    command.replace(command.find("{D}"), 3, out);
    command.replace(command.find("{A}"), 3, archive);
    return command + " >/dev/null 2>&1";
}

// The file in dir whose name matches ignoring case: lhasa shows all-capital DOS names in small
// letters, as archivers on Unix commonly do.
std::string find_ignoring_case(const std::string& dir, const std::string& name) {
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string candidate = e->d_name;
            if (candidate.size() != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < name.size(); ++i)
                same = same && std::toupper(static_cast<unsigned char>(candidate[i])) ==
                                   std::toupper(static_cast<unsigned char>(name[i]));
            if (same) found = dir + "/" + candidate;
        }
        closedir(d);
    }
    return found;
}

// A small entry as build makes it. (Not the literal-only test stream: bsdtar refuses -lh5-
// streams shorter than 8 bytes, which the literal form of one byte is and the encoder's is not.)
TestEntry encoded_entry(const std::string& name, const std::string& text) {
    TestEntry e = literal_entry(name, text);
    e.stream = lh5_encode(e.data.data(), e.data.size(), 5);
    return e;
}

std::vector<TestEntry> archive_entries() {
    std::vector<TestEntry> entries = three_entries();
    entries.push_back(fixture_entry("RUNS.BIN"));
    entries.push_back(fixture_entry("PERIOD8K.BIN"));
    entries.push_back(encoded_entry("EMPTY.DAT", ""));
    entries.push_back(encoded_entry("ONE.DAT", "1"));
    entries[6].time = (8 << 11) | (1 << 5) | 2; // 08:01:04
    entries[6].date = ((1999 - 1980) << 9) | (12 << 5) | 31;
    // Modes that the umask of the tests (022) leaves alone; the other entries have none.
    entries[0].mode = 0x8000 | 0755;
    entries[3].mode = 0x8000 | 0640;
    entries[6].mode = 0x8000 | 0600;
    return entries;
}

TEST_F(LzhCommandTest, IndependentArchiversExtractTheArchiveByteForByte) {
    UmaskScope umask(022);
    std::vector<TestEntry> entries = archive_entries();
    std::string installer = write_installer(dir, entries);
    for (int level = 0; level <= 2; ++level) {
        std::string archive = dir / ("OUT" + std::to_string(level) + ".LZH");
        Outcome o = run_command(run_lzh, LzhOptions{installer, archive, level});
        ASSERT_EQ(o.status, exit_sound) << o.err;
        EXPECT_TRUE(contains(o.out, "7 members, header level " + std::to_string(level)));
        for (const Oracle& oracle : oracles) {
            SCOPED_TRACE(std::string(oracle.program) + " level " + std::to_string(level));
            if (!have_program(oracle.program)) {
                ADD_FAILURE() << oracle.program << " is not installed";
                continue;
            }
            std::string out = dir / (std::string("X-") + oracle.program + std::to_string(level));
            mkdir(out.c_str(), 0777);
            EXPECT_EQ(std::system(fill(oracle.extract, archive, out).c_str()), 0);
            for (const TestEntry& e : entries) {
                SCOPED_TRACE(e.name);
                std::string path = find_ignoring_case(out, e.name);
                ASSERT_NE(path, "") << "not extracted";
                EXPECT_EQ(read_file_bytes(path), e.data);
                struct stat st;
                ASSERT_EQ(stat(path.c_str(), &st), 0);
                timespec expected{};
                std::tm t{};
                dos_stamp_to_tm(e.time, e.date, &t);
                expected.tv_sec = timegm(&t);
                EXPECT_EQ(st.st_mtime, expected.tv_sec);
                // Levels 1 and 2 carry the modes in the Unix permission header.
                if (oracle.applies_modes && level > 0 && e.mode != 0) {
                    EXPECT_EQ(int(st.st_mode & 0777), e.mode & 0777);
                }
            }
        }
    }
}

TEST_F(LzhCommandTest, TheArchiveCarriesTheSameStreamsNamesAndChecksums) {
    std::vector<TestEntry> entries = archive_entries();
    std::string archive = dir / "OUT.LZH";
    Outcome o = run_command(run_lzh, LzhOptions{write_installer(dir, entries), archive, 2});
    ASSERT_EQ(o.status, exit_sound) << o.err;
    LzhArchive back = read_lzh_archive(archive);
    ASSERT_EQ(back.error, "");
    ASSERT_EQ(back.members.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        const LzhMember& m = back.members[i];
        Bytes stream = entries[i].stream.empty() && !entries[i].data.empty()
                           ? literal_lh5_stream(entries[i].data)
                           : entries[i].stream;
        EXPECT_EQ(m.name, entries[i].name);
        EXPECT_EQ(m.method, "-lh5-");
        EXPECT_EQ(m.data, stream) << "the stream is taken over, not recompressed";
        EXPECT_EQ(m.crc16, reference_crc16(entries[i].data));
        EXPECT_EQ(m.original_size, entries[i].data.size());
        EXPECT_EQ(m.dos_time, entries[i].time);
        EXPECT_EQ(m.dos_date, entries[i].date);
        const std::optional<std::uint16_t> mode =
            entries[i].mode ? std::optional<std::uint16_t>(entries[i].mode & 0777) : std::nullopt;
        EXPECT_EQ(m.permissions, mode);
    }
}

// lhasa's verbose list shows the permission bits of levels 1 and 2 as ls does, and the names
// as the installer writes them on Linux.
TEST_F(LzhCommandTest, LhasaListsThePermissions) {
    if (!have_program("lhasa")) GTEST_FAIL() << "lhasa is not installed";
    std::vector<TestEntry> entries = {literal_entry("RUN.SH", "#!/bin/sh\n"),
                                      literal_entry("PRIV.DAT", "secret"),
                                      literal_entry("PLAIN.TXT", "plain")};
    entries[0].mode = 0x8000 | 0755;
    entries[1].mode = 0x8000 | 0600;
    const std::string installer = write_installer(dir, entries);
    for (int level = 1; level <= 2; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::string archive = dir / ("OUT" + std::to_string(level) + ".LZH");
        ASSERT_EQ(run_command(run_lzh, LzhOptions{installer, archive, level}).status, exit_sound);
        std::string listing;
        if (FILE* p = popen(("lhasa v " + archive).c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, p)) listing += line;
            pclose(p);
        }
        // One line per member: the bits first, the name last.
        auto line_of = [&](const std::string& name) {
            std::size_t at = listing.find(" " + name + "\n");
            if (at == std::string::npos) return std::string();
            std::size_t start = listing.rfind('\n', at) + 1;
            return listing.substr(start, at - start);
        };
        EXPECT_EQ(line_of("RUN.SH").rfind("-rwxr-xr-x", 0), 0u) << listing;
        EXPECT_EQ(line_of("PRIV.DAT").rfind("-rw-------", 0), 0u) << listing;
        EXPECT_EQ(line_of("PLAIN.TXT").find("rw"), std::string::npos) << listing;
    }
}

TEST_F(LzhCommandTest, ADamagedInstallerGivesNoArchive) {
    std::vector<TestEntry> entries = three_entries();
    entries[2].stream[1000] ^= 0x01;
    std::string archive = dir / "OUT.LZH";
    Outcome o = run_command(run_lzh, LzhOptions{write_installer(dir, entries), archive, 2});
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_TRUE(contains(o.err, "entry 3 (OVER8K.TXT): damaged")) << o.err;
    EXPECT_TRUE(contains(o.err, "no archive written")) << o.err;
    EXPECT_FALSE(host_file_exists(archive));

    Bytes cut = make_installer(fake_stub(1000), three_entries());
    cut.resize(cut.size() - 10);
    write_file_bytes(dir / "CUT.EXE", cut);
    o = run_command(run_lzh, LzhOptions{dir / "CUT.EXE", archive, 2});
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_FALSE(host_file_exists(archive));
}

// The sample tree (three deep, an empty folder, long mixed-case names beyond ASCII, files at
// every level) at each header level: every archiver extracts it where the installer puts it
// on Linux, byte for byte, with its dates, its modes at levels 1 and 2, and the empty folder.
// (Level 0 has no OS id, so lhasa takes its paths as DOS ones and gives a path all in capitals
// in small letters; every path of the tree has a small letter.)
TEST_F(LzhCommandTest, TheTreeExtractsWithEveryArchiver) {
    UmaskScope umask(022);
    setenv("LANG", "C.UTF-8", 1); // bsdtar turns names through the locale's characters
    std::vector<SampleTreeFile> files;
    std::vector<SampleTreeFolder> folders;
    std::vector<TestEntry> entries = sample_tree(&files, &folders);
    for (TestEntry& e : entries)
        if (e.flags == 0) e.stream = lh5_encode(e.data.data(), e.data.size(), 5);
    const std::string installer = write_installer(dir, entries);
    for (int level = 0; level <= 2; ++level) {
        const std::string archive = dir / ("TREE" + std::to_string(level) + ".LZH");
        Outcome o = run_command(run_lzh, LzhOptions{installer, archive, level});
        ASSERT_EQ(o.status, exit_sound) << o.err;
        for (const Oracle& oracle : oracles) {
            SCOPED_TRACE(std::string(oracle.program) + " level " + std::to_string(level));
            if (!have_program(oracle.program)) {
                ADD_FAILURE() << oracle.program << " is not installed";
                continue;
            }
            const std::string out =
                dir / (std::string("T-") + oracle.program + std::to_string(level));
            mkdir(out.c_str(), 0777);
            EXPECT_EQ(std::system(fill(oracle.extract, archive, out).c_str()), 0);
            for (const SampleTreeFile& f : files) {
                SCOPED_TRACE(f.long_path);
                const std::string path = out + "/" + f.long_path;
                EXPECT_EQ(read_file_bytes(path), f.data);
                struct stat st;
                ASSERT_EQ(stat(path.c_str(), &st), 0);
                std::tm t{};
                dos_stamp_to_tm(f.time, f.date, &t);
                EXPECT_EQ(st.st_mtime, timegm(&t));
                if (oracle.applies_modes && level > 0 && f.mode != 0) {
                    EXPECT_EQ(int(st.st_mode & 0777), f.mode & 0777);
                }
            }
            for (const SampleTreeFolder& f : folders) {
                struct stat st;
                EXPECT_EQ(stat((out + "/" + f.long_path).c_str(), &st), 0) << f.long_path;
                EXPECT_TRUE(S_ISDIR(st.st_mode)) << f.long_path;
            }
        }
    }
}

// An entry the installer would refuse (here one whose folder never came) has nowhere to go in
// the archive either, so none is written.
TEST_F(LzhCommandTest, AnEntryWithoutAPlaceGivesNoArchive) {
    const std::string archive = dir / "OUT.LZH";
    const std::vector<TestEntry> entries = {literal_entry("A.TXT", "a"),
                                            tree_file("B.TXT", 1, "b.txt", Bytes{'b'})};
    Outcome o = run_command(run_lzh, LzhOptions{write_installer(dir, entries), archive, 2});
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_TRUE(contains(o.err, "entry 2 (B.TXT): ")) << o.err;
    EXPECT_TRUE(contains(o.err, "; no archive written")) << o.err;
    EXPECT_FALSE(host_file_exists(archive));
}

// Headers at the edges of what each level holds: a level-1 name too long for the base header
// (in the file name extended header), and a level-2 header that would be 256 bytes, whose size
// has a zero low byte (grown by the MS-DOS attribute, not padded: 7-Zip reads the data from
// where the chain ends).
TEST_F(LzhCommandTest, NamesAtTheEdgesOfTheHeadersExtract) {
    setenv("LANG", "C.UTF-8", 1);
    const std::string long_name(240, 'y'), edge_name(212, 'x'); // 42 + "D/" + 212 = 256
    std::vector<TestEntry> entries = {tree_file("YYYYYY~1", 0, long_name, Bytes(100, 'y')),
                                      folder_entry("D", 0),
                                      tree_file("XXXXXX~1", 1, edge_name, Bytes(100, 'x')),
                                      encoded_entry("AFTER.TXT", "after the edge")};
    entries[0].stream = lh5_encode(entries[0].data.data(), 100, 5);
    entries[2].stream = lh5_encode(entries[2].data.data(), 100, 5);
    entries[2].mode = 0x8000 | 0644; // its permission header is part of the 256
    const std::string installer = write_installer(dir, entries);
    for (int level = 1; level <= 2; ++level) {
        const std::string archive = dir / ("EDGE" + std::to_string(level) + ".LZH");
        ASSERT_EQ(run_command(run_lzh, LzhOptions{installer, archive, level}).status, exit_sound);
        for (const Oracle& oracle : oracles) {
            SCOPED_TRACE(std::string(oracle.program) + " level " + std::to_string(level));
            if (!have_program(oracle.program)) continue; // told by the test above
            const std::string out =
                dir / (std::string("E-") + oracle.program + std::to_string(level));
            mkdir(out.c_str(), 0777);
            EXPECT_EQ(std::system(fill(oracle.extract, archive, out).c_str()), 0);
            EXPECT_EQ(read_file_bytes(out + "/" + long_name), entries[0].data);
            EXPECT_EQ(read_file_bytes(out + "/D/" + edge_name), entries[2].data);
            EXPECT_EQ(read_file_bytes(out + "/AFTER.TXT"), entries[3].data);
        }
    }
}

// The independent archiver's archives (levels 0, 1, 2; -lh5- and stored -lh0- members) made
// into an installer the way build --from-lzh does: -lh5- streams taken over, stored members
// coded anew (here with literals). Verify passes and extract gives the archiver's originals.
TEST_F(LzhCommandTest, FixtureArchivesMakeInstallersThatVerifyAndExtract) {
    const char* archives[] = {"CMAKEBIN.l0.lzh", "EMPTY.l0.lzh",   "EXACT8K.l0.lzh",
                              "HEADERS.l1.lzh",  "HEADERS.l2.lzh", "LICENSES.l1.lzh",
                              "NOISE.l0.lzh",    "ONEBYTE.l0.lzh", "OVER8K.l0.lzh",
                              "PERIOD8K.l0.lzh", "RUNS.l0.lzh",    "LICENSES.l2.lzh"};
    for (const char* name : archives) {
        SCOPED_TRACE(name);
        LzhArchive archive = read_lzh_archive(lh5_fixtures + name);
        ASSERT_EQ(archive.error, "");
        ASSERT_EQ(archive.members.size(), 1u);
        const LzhMember& m = archive.members[0];
        TestEntry e;
        e.name = m.name;
        e.data = read_file_bytes(lh5_fixtures + m.name);
        e.time = m.dos_time;
        e.date = m.dos_date;
        if (m.method == lzh_method_lh5)
            e.stream = m.data;
        else
            ASSERT_EQ(m.data, e.data) << "a stored member holds the file itself";
        e.crc = m.crc16;
        std::string installer = write_installer(dir, {e});
        Outcome v = run_command(run_verify, VerifyOptions{installer, false});
        EXPECT_EQ(v.status, exit_sound) << v.err;
        std::string out = dir / "OUT";
        remove_tree(out);
        Outcome x = run_command(run_extract, ExtractOptions{installer, out});
        EXPECT_EQ(x.status, exit_sound) << x.err;
        EXPECT_EQ(read_file_bytes(out + "/" + m.name), e.data);
    }
}

} // namespace
