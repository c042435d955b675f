// sfxkit build --from-lzh: an independent archiver's archives made into installers that verify
// and extract to its originals, its -lh5- streams carried over byte for byte, stored members
// coded, and every member an installer cannot hold refused by name before anything is written.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "payload/little_endian.h"
#include "tests/tools/build_fixtures.h"
#include "tests/tools/installer_fixtures.h"
#include "tools/installer_file.h"
#include "tools/lzh_archive.h"
#include "tools/stub_settings.h"

namespace {

// The stamp the archiver gave every fixture member (MANIFEST.tsv): 2021-06-15 09:30:42 UTC.
constexpr std::uint16_t fixture_time = 0x4BD5;
// DOS packs the date as years since 1980 in the top 7 bits, the month in 4 and the day in 5:
// 0x52CF is 41, 6, 15, so 2021-06-15. The time above has hours in 5 bits, minutes in 6 and
// two-second units in 5: 0x4BD5 is 9, 30, 21, so 09:30:42.
constexpr std::uint16_t fixture_date = 0x52CF;
// The same stamp as seconds since 1970 in UTC. It matches an extracted file's mtime only while the
// zone is UTC, which the fixture arranges.
constexpr std::time_t fixture_moment = 1623749442;

// The -lh5- stream of an entry as it lies in the installer, after its size copy.
Bytes stream_in(const Bytes& installer, const InstallerEntry& e) {
    // The header's compressed_size counts the size copy as well, so the field is skipped at the
    // front and taken off the length. Without both, the range would run past the stream into
    // whatever follows it.
    auto begin = installer.begin() + std::ptrdiff_t(e.data_at + entry_size_field_bytes);
    return Bytes(begin, begin + std::ptrdiff_t(e.header.compressed_size - entry_size_field_bytes));
}

std::time_t mtime_of(const std::string& path) {
    struct stat st;
    // st is filled only when stat succeeds, so a missing file gives -1, which differs from the
    // moments the tests expect and fails the comparison.
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// A member whose size and CRC agree with its bytes. Cases that need damage start from this and
// spoil a single field, so the refusal they see comes from that field.
LzhMember stored_member(const std::string& name, const std::string& text) {
    LzhMember m;
    m.name = name;
    m.method = lzh_method_stored;
    m.data.assign(text.begin(), text.end());
    m.original_size = std::uint32_t(m.data.size());
    m.crc16 = reference_crc16(m.data);
    m.dos_time = fixture_time;
    m.dos_date = fixture_date;
    return m;
}

// The archiver's -lh5- member for an original, e.g. "LICENSES.TXT" with LICENSES.lh5.
LzhMember lh5_member(const std::string& original) {
    LzhMember m;
    m.name = original;
    m.method = lzh_method_lh5;
    m.data = read_file_bytes(lh5_fixtures + original.substr(0, original.find('.')) + ".lh5");
    Bytes plain = read_file_bytes(lh5_fixtures + original);
    // Size and CRC describe the decoded original, not the compressed bytes in data; a build has to
    // decode the stream to check them.
    m.original_size = std::uint32_t(plain.size());
    m.crc16 = reference_crc16(plain);
    m.dos_time = fixture_time;
    m.dos_date = fixture_date;
    return m;
}

// A level-0 archive of one empty stored member whose name is empty, which no writer makes.
Bytes nameless_archive() {
    // A level-0 size byte leaves out itself and the checksum byte: 22 here means a header of 24
    // bytes. The method's five characters fill bytes 2 to 6.
    Bytes b = {22, 0, '-', 'l', 'h', '0', '-'};
    b.resize(24 + 1, 0); // sizes, stamp, attribute, level 0, name length 0, crc; the end
    // The checksum is the low eight bits of the sum of bytes 2 to 23. It has to be right, or the
    // archive would be refused for its checksum before its missing name is noticed.
    unsigned sum = 0;
    for (std::size_t i = 2; i < 24; ++i) sum += b[i];
    b[1] = std::uint8_t(sum);
    return b;
}

// Common ground for the tests: a stub, an output folder of its own and options naming both. A test
// sets options.from_lzh, calls build_with, and then uses built() and verify_and_extract(), which
// both read options.output and so need a build that succeeded.
class FromLzhTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        write_file_bytes(dir / "STUB.EXE", stub_with_block());
        // The output gets a folder apart from the stub and the archives, so that listing it shows
        // exactly what a build left behind, temporary files included.
        mkdir(out_dir.c_str(), 0777);
        options.stub = dir / "STUB.EXE";
        options.output = out_dir + "/SETUP.EXE";
        options.quiet = true;
    }
    // Each call writes the same IN.LZH, so an archive lasts only until the next call. The expected
    // messages in the refusal test rely on this name.
    std::string archive(const std::vector<LzhMember>& members, int level = 2) {
        std::string path = dir / "IN.LZH";
        // EXPECT and not ASSERT, here and in the helpers below: ASSERT returns without a value,
        // which only a void function allows.
        EXPECT_EQ(write_lzh_archive(path, members, level), "");
        return path;
    }
    InstallerFile built() {
        InstallerFile file = open_installer(options.output);
        EXPECT_EQ(file.error, "");
        EXPECT_TRUE(file.faults.empty());
        return file;
    }
    // verify, then extract into a fresh folder; the folder.
    std::string verify_and_extract() {
        Outcome v = run_command(run_verify, VerifyOptions{options.output, false});
        EXPECT_EQ(v.status, exit_sound) << v.err;
        std::string to = dir / "X";
        // Tests extract once per case into the same folder. Clearing it first keeps a file from an
        // earlier case from standing in for one this extraction failed to write.
        remove_tree(to);
        Outcome x = run_command(run_extract, ExtractOptions{options.output, to});
        EXPECT_EQ(x.status, exit_sound) << x.err;
        return to;
    }

    // DOS stamps carry no zone and the tests compare mtimes with fixed UTC moments, so the zone
    // has to be pinned for the results not to depend on the host.
    ZoneScope zone{"UTC"};
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string out_dir = dir / "out";
    BuildOptions options;
};

TEST_F(FromLzhTest, FixtureArchivesBecomeInstallersThatVerifyAndExtractToTheOriginals) {
    struct Case {
        const char* archive;
        const char* original;
        const char* method; // as the archiver chose it
    };
    // The empty file, the noise and the single byte came out as -lh0-. For those there is no
    // archiver's stream to compare, and only the header fields and the extracted bytes are
    // checked.
    const Case cases[] = {
        {"CMAKEBIN.l0.lzh", "CMAKEBIN.BIN", "-lh5-"}, {"EMPTY.l0.lzh", "EMPTY.DAT", "-lh0-"},
        {"EXACT8K.l0.lzh", "EXACT8K.TXT", "-lh5-"},   {"HEADERS.l0.lzh", "HEADERS.TXT", "-lh5-"},
        {"HEADERS.l1.lzh", "HEADERS.TXT", "-lh5-"},   {"HEADERS.l2.lzh", "HEADERS.TXT", "-lh5-"},
        {"LICENSES.l0.lzh", "LICENSES.TXT", "-lh5-"}, {"LICENSES.l1.lzh", "LICENSES.TXT", "-lh5-"},
        {"LICENSES.l2.lzh", "LICENSES.TXT", "-lh5-"}, {"NOISE.l0.lzh", "NOISE.BIN", "-lh0-"},
        {"ONEBYTE.l0.lzh", "ONEBYTE.DAT", "-lh0-"},   {"OVER8K.l0.lzh", "OVER8K.TXT", "-lh5-"},
        {"PERIOD8K.l0.lzh", "PERIOD8K.BIN", "-lh5-"}, {"RUNS.l0.lzh", "RUNS.BIN", "-lh5-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        options.from_lzh = lh5_fixtures + c.archive;
        // Ties the table to the fixture itself, so that a wrong method here cannot silently skip
        // the stream comparison below. at(0) throws if the archive gave no members.
        ASSERT_EQ(read_lzh_archive(options.from_lzh).members.at(0).method, c.method);
        BuildOutcome b = build_with(options);
        ASSERT_EQ(b.status, 0) << b.err;
        const Bytes original = read_file_bytes(lh5_fixtures + c.original);
        InstallerFile file = built();
        ASSERT_EQ(file.entries.size(), 1u);
        const EntryHeader& h = file.entries[0].header;
        EXPECT_STREQ(h.name, c.original);
        EXPECT_EQ(h.original_size, original.size());
        // The CRC is computed anew from the original, not taken from the archive's header, so a
        // wrong value copied from there would show.
        EXPECT_EQ(h.crc, reference_crc16(original));
        EXPECT_EQ(h.time, fixture_time);
        EXPECT_EQ(h.date, fixture_date);
        EXPECT_EQ(h.mode, 0) << "the archiver stored no permission bits, so the entry has none";
        if (std::string(c.method) == lzh_method_lh5) {
            // The range from the start of the name to its first dot gives the stem: LICENSES.TXT
            // becomes LICENSES, and LICENSES.lh5 is read. Each name in the table needs a dot, as
            // strchr returns null without one.
            std::string stem(c.original, std::strchr(c.original, '.'));
            EXPECT_EQ(stream_in(read_file_bytes(options.output), file.entries[0]),
                      read_file_bytes(lh5_fixtures + stem + ".lh5"))
                << "the archiver's stream is taken over, not recompressed";
        }
        std::string to = verify_and_extract();
        EXPECT_EQ(read_file_bytes(to + "/" + c.original), original);
        EXPECT_EQ(mtime_of(to + "/" + c.original), fixture_moment);
    }
}

// Several members in archive order; a stored member of more than 4 MiB is coded in pieces on
// two threads from the archive's bytes, like a large file.
TEST_F(FromLzhTest, MembersKeepTheirOrderAndStoredOnesAreCoded) {
    // 4 << 20 is 4194304, so the text is 4194307 bytes: just over 4 MiB, with a last piece that is
    // not a round size.
    Bytes large = repeating_text((std::size_t(4) << 20) + 3, 7);
    std::vector<LzhMember> members = {
        lh5_member("LICENSES.TXT"), stored_member("EMPTY.DAT", ""),
        stored_member("BIG.TXT", std::string(large.begin(), large.end())), lh5_member("RUNS.BIN"),
        stored_member("one", "1")};
    // Seconds are stored halved, so the 2 stands for 4 seconds. This member's stamp differs from
    // the fixture stamp of the others, so a build that gave every entry one common stamp would be
    // caught.
    members[4].dos_time = (8 << 11) | (1 << 5) | 2; // 08:01:04
    members[4].dos_date = ((1999 - 1980) << 9) | (12 << 5) | 31;
    // The same members go through each header level, since names, sizes and stamps are laid out
    // differently in each and must still give the same entries.
    for (int level = 0; level <= 2; ++level) {
        SCOPED_TRACE("header level " + std::to_string(level));
        options.from_lzh = archive(members, level);
        options.threads = 2;
        BuildOutcome b = build_with(options);
        ASSERT_EQ(b.status, 0) << b.err;
        InstallerFile file = built();
        ASSERT_EQ(file.entries.size(), members.size());
        // Only the last name differs from its member's: the header holds the DOS name in capitals,
        // so "one" is expected as ONE.
        const char* names[] = {"LICENSES.TXT", "EMPTY.DAT", "BIG.TXT", "RUNS.BIN", "ONE"};
        for (std::size_t i = 0; i < members.size(); ++i)
            EXPECT_STREQ(file.entries[i].header.name, names[i]);
        // The text repeats, so coding must bring it well below a quarter of its size, 1048576
        // bytes; taken over as stored, it would exceed the original size by its size copy.
        EXPECT_LT(file.entries[2].header.compressed_size, large.size() / 4) << "coded, not stored";
        std::string to = verify_and_extract();
        EXPECT_EQ(read_file_bytes(to + "/BIG.TXT"), large);
        // Stored as ONE, with its own name kept as its long name, which extract gives it.
        EXPECT_EQ(read_file_bytes(to + "/one"), Bytes{'1'});
        EXPECT_EQ(read_file_bytes(to + "/LICENSES.TXT"),
                  read_file_bytes(lh5_fixtures + "LICENSES.TXT"));
        EXPECT_EQ(mtime_of(to + "/one"), 946627264); // 1999-12-31 08:01:04 UTC
    }
}

TEST_F(FromLzhTest, SettingsOptionsApplyAsInBuild) {
    // The figure the stub ships with, read before the build because the expected free space below
    // is the larger of this and what the members need.
    const std::int32_t shipped = settings_required_free(settings_block);
    options.from_lzh = lh5_fixtures + "HEADERS.l2.lzh";
    options.settings.texts[int(SettingsText::title)] = "Fixture Setup";
    // The opposite of the shipped value, so the check fails if the option is ignored and the
    // stub's own setting stays.
    options.settings.stop_on_damage = !settings_stop_on_damage(settings_block);
    ASSERT_EQ(build_with(options).status, 0);
    Bytes file = read_file_bytes(options.output);
    SettingsSpot spot = stub_settings_find(file);
    ASSERT_EQ(spot.error, "");
    unsigned char* block = file.data() + spot.offset;
    EXPECT_STREQ(settings_text(block, SettingsText::title), "Fixture Setup");
    EXPECT_EQ(settings_stop_on_damage(block), !settings_stop_on_damage(settings_block));
    // 900096 is 1758 sectors of 512 bytes. The shipped figure acts as a floor, hence the max.
    EXPECT_EQ(settings_required_free(block), std::max<std::int32_t>(900096, shipped))
        << "the members' original sizes in 512-byte sectors, not the archive's";

    // A value given outright replaces the computed one and is kept exactly: 12345 is no multiple
    // of 512, so rounding it to sectors would show.
    options.settings.required_free = 12345;
    ASSERT_EQ(build_with(options).status, 0);
    file = read_file_bytes(options.output);
    // The block is looked up again because assigning to file may move its storage, which leaves
    // the earlier block pointer unusable.
    EXPECT_EQ(settings_required_free(file.data() + stub_settings_find(file).offset), 12345);
}

// Each archive holds something an installer cannot hold, or damage: refused with the member's
// name, and the installer already at the output stays as it was, with nothing beside it.
TEST_F(FromLzhTest, RefusalsNameTheMemberAndWriteNothing) {
    // Takes the member by value, so changing it leaves the caller's untouched; the shared member a
    // can be damaged in one case and used whole in the next.
    auto with = [](LzhMember m, const std::function<void(LzhMember&)>& change) {
        change(m);
        return m;
    };
    const LzhMember a = stored_member("A.TXT", "first");
    struct Case {
        const char* what;
        std::vector<LzhMember> members;
        const char* says;
        int level = 2;
        // Runs on the finished archive, for damage that has to be put into its bytes after the
        // writer has laid out the headers and checksums.
        std::function<void(Bytes&)> spoil = nullptr; // on the archive's bytes
    };
    // Each expected text carries the member's number, counted from 1, and its name as the archive
    // spells it. In the broken header case, b[0] + 2 passes the first header, 5 more pass the
    // bytes of "first", and 1 more lands on the second header's checksum byte. In the CRC case,
    // flipping the lowest bit turns the true BE44 into BE45.
    const Case cases[] = {
        {"another method",
         {a, with(stored_member("B.TXT", "b"), [](LzhMember& m) { m.method = "-lh6-"; })},
         "IN.LZH: member 2 (B.TXT) is packed with method -lh6-; only -lh5- members"},
        {"an absolute path", // level 0: "\\ETC\\X.TXT"
         {a, stored_member("/ETC/X.TXT", "x")},
         "member 2 (/ETC/X.TXT) has an absolute path",
         0},
        {"a climb out of the destination",
         {stored_member("DOCS/../../X.TXT", "x")},
         "member 1 (DOCS/../../X.TXT) has '..' in its path"},
        {"a file where a folder goes",
         {stored_member("DOCS", "d"), stored_member("DOCS/A.TXT", "a")},
         "member 2 (DOCS/A.TXT) lies in DOCS, which the archive has as a file"},
        {"a folder where a file is",
         {stored_member("DOCS/A.TXT", "a"), stored_member("DOCS", "d")},
         "member 2 (DOCS) is a file where the archive has a folder of that path"},
        {"sixteen folders deep",
         {stored_member("A/B/C/D/E/F/G/H/I/J/K/L/M/N/O/P/X.TXT", "x")},
         "lies 16 folders deep; an installer holds at most 15"},
        {"a name no platform can hold",
         {stored_member("DOCS/A:B.TXT", "x")},
         "member 1 (DOCS/A:B.TXT): the name A:B.TXT cannot be stored"},
        {"a name longer than 8.3",
         {stored_member("LONGNAME.TEXT", "x")},
         "member 1 (LONGNAME.TEXT): 'LONGNAME.TEXT' is not a DOS 8.3 name"},
        // A code page 437 letter (0x81, u with diaeresis) is a name character to DOS; '+' is not.
        {"a byte DOS names refuse",
         {stored_member("A+B.TXT", "x")},
         "member 1 (A+B.TXT): 'A+B.TXT' has a character DOS names cannot hold: '+'"},
        {"two members for one name",
         {stored_member("readme.txt", "1"), a, stored_member("README.TXT", "2")},
         "member 3 (README.TXT) and member 1 (readme.txt) would both be stored as README.TXT"},
        {"a damaged -lh5- stream",
         {a, with(lh5_member("LICENSES.TXT"), [](LzhMember& m) { m.data[5000] ^= 0x20; })},
         "member 2 (LICENSES.TXT) is damaged: its -lh5- stream decodes to CRC-16 "},
        {"a -lh5- member whose CRC is not its stream's",
         {with(lh5_member("LICENSES.TXT"), [](LzhMember& m) { m.crc16 ^= 1; })},
         "member 1 (LICENSES.TXT) is damaged: its -lh5- stream decodes to CRC-16 BE44, but its "
         "header says BE45"},
        {"a -lh5- size its stream cannot give",
         {with(lh5_member("EXACT8K.TXT"), [](LzhMember& m) { m.original_size = 1u << 30; })},
         "member 1 (EXACT8K.TXT) is damaged: its -lh5- stream of 2801 bytes ends long before the "
         "1073741824 bytes its header says"},
        {"a stored member whose CRC is not its bytes'",
         {with(a, [](LzhMember& m) { m.data[0] ^= 0x01; })},
         "member 1 (A.TXT) is damaged: its stored bytes have CRC-16 "},
        {"a stored member shorter than its size",
         {with(a, [](LzhMember& m) { ++m.original_size; })},
         "member 1 (A.TXT) is damaged: it stores 5 bytes, but its header says 6"},
        {"a broken header",
         {a, stored_member("B.TXT", "b")},
         "IN.LZH: member 2: its header checksum is wrong",
         0,
         [](Bytes& b) { b[std::size_t(b[0]) + 2 + 5 + 1] ^= 0x01; }},
        {"no members", {}, "IN.LZH: the archive holds no members"},
        {"no name",
         {},
         "IN.LZH: member 1 has no name",
         0,
         [](Bytes& b) { b = nameless_archive(); }},
    };
    // Stands for an installer from an earlier build. The three bytes are written once for all
    // cases, so a case that touched them would also fail those after it.
    write_file_bytes(options.output, {'o', 'l', 'd'});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.from_lzh = archive(c.members, c.level);
        // Most cases leave spoil null, and calling an empty std::function throws, so it is tested
        // first.
        if (c.spoil) {
            Bytes bytes = read_file_bytes(options.from_lzh);
            c.spoil(bytes);
            write_file_bytes(options.from_lzh, bytes);
        }
        BuildOutcome b = build_with(options);
        EXPECT_EQ(b.status, 1);
        EXPECT_TRUE(contains(b.err, c.says)) << b.err;
        // The exact listing also catches a half-written temporary file left next to the output,
        // which a look at SETUP.EXE alone would miss.
        EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"SETUP.EXE"});
        EXPECT_EQ(read_file_bytes(options.output), (Bytes{'o', 'l', 'd'}));
    }
}

TEST_F(FromLzhTest, UsageAndPathRefusals) {
    const std::string fixture = lh5_fixtures + "LICENSES.l1.lzh";
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string from_lzh, output;
        int status;
        const char* says;
    };
    // Status 2 is for a command that makes no sense as given, 1 for one that fails on its paths.
    // An empty output in a case means the fixture's own.
    const Case cases[] = {
        {"files too", {fixture}, fixture, "", 2, "give no FILE with it"},
        {"neither files nor an archive", {}, "", "", 2, "no files given"},
        {"no such archive", {}, dir / "NONE.LZH", "", 1, "NONE.LZH: cannot be opened"},
        {"the archive as the output", {}, dir / "IN.LZH", dir / "IN.LZH", 1, "is also the archive"},
    };
    // The last case names this file as archive and output at once. It must be a readable archive,
    // so that the refusal is about the clash and not about a missing or broken file.
    write_file_bytes(dir / "IN.LZH", read_file_bytes(fixture));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that the files or output of one do not carry over into
        // the next.
        BuildOptions o = options;
        o.files = c.files;
        o.from_lzh = c.from_lzh;
        if (!c.output.empty()) o.output = c.output;
        BuildOutcome b = build_with(o);
        EXPECT_EQ(b.status, c.status);
        EXPECT_TRUE(contains(b.err, c.says)) << b.err;
    }
    // No case put anything here, not even the ones refused after their options were accepted. The
    // archive named as the output must likewise still have its own bytes.
    EXPECT_TRUE(names_in(out_dir).empty());
    EXPECT_EQ(read_file_bytes(dir / "IN.LZH"), read_file_bytes(fixture));
}

// build -> lzh -> build --from-lzh at each header level gives the first installer again, byte
// for byte: streams, names, stamps, CRCs and the free space all survive the archive.
// The installer's bytes with every entry's mode field cleared, as an archive without modes
// gives them back.
Bytes without_modes(Bytes installer) {
    InstallerFile file = parse_installer(installer, "installer");
    // The entries give offsets into the installer, and clearing bytes in place moves nothing, so
    // one parse serves the whole loop. The mode is the two bytes at 27 and 28 of each entry's
    // header.
    for (const InstallerEntry& e : file.entries) {
        installer[e.header_at + 27] = 0;
        installer[e.header_at + 28] = 0;
    }
    return installer;
}

TEST_F(FromLzhTest, RoundTripThroughAnArchiveGivesTheSameInstaller) {
    // A compressible text, noise, an empty file and a single byte, so the round trip covers
    // streams of very different shapes.
    options.files = {dir / "in/TEXT.TXT", dir / "in/NOISE.BIN", dir / "in/EMPTY.DAT",
                     dir / "in/ONE.DAT"};
    write_input(options.files[0], repeating_text(30000, 1));
    write_input(options.files[1], noise_bytes(5000, 2));
    write_input(options.files[2], {});
    write_input(options.files[3], {0x7F});
    // Two different modes, set outright because chmod is not subject to the umask, so that losing
    // or mixing them up changes the installer's bytes.
    chmod(options.files[0].c_str(), 0755);
    chmod(options.files[1].c_str(), 0600);
    // Kept outside out_dir and under another name than the rebuilt one, because each level makes
    // its archive from this first installer again.
    options.output = dir / "FIRST.EXE";
    // Without them the title and destination are made from the output's name, which differs
    // here.
    options.settings.texts[int(SettingsText::title)] = " Round trip ";
    options.settings.texts[int(SettingsText::destination)] = "C:\\ROUND";
    ASSERT_EQ(build_with(options).status, 0);
    const Bytes first = read_file_bytes(options.output);
    // Level 0 headers have no extended headers, so the modes stay behind; levels 1 and 2 carry
    // them in the Unix permission header.
    const Bytes first_without_modes = without_modes(first);
    // Guards the test itself: if the first installer held no modes, the level 0 comparison would
    // be the same as the others and would prove nothing about them.
    ASSERT_NE(first_without_modes, first);
    for (int level = 0; level <= 2; ++level) {
        SCOPED_TRACE("header level " + std::to_string(level));
        std::string lzh = dir / "MID.LZH";
        Outcome l = run_command(run_lzh, LzhOptions{dir / "FIRST.EXE", lzh, level});
        ASSERT_EQ(l.status, exit_sound) << l.err;
        // The copy keeps the stub, title and destination, without which the bytes could not match.
        // The files must go, since an archive together with files is a usage error.
        BuildOptions again = options;
        again.files.clear();
        again.from_lzh = lzh;
        again.output = out_dir + "/AGAIN.EXE";
        BuildOutcome b = build_with(again);
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(read_file_bytes(again.output), level == 0 ? first_without_modes : first);
    }
}

// The entries' host paths in payload order, folders ended by '/', each after its depth.
std::vector<std::string> tree_of(const InstallerFile& file) {
    std::vector<std::string> out;
    // The depth is the number of folders above the entry, so a file at the top reads "0 TOP.TXT"
    // and one in three folders "3 Deep/er/still/x.bin".
    for (const InstallerEntry& e : file.entries)
        out.push_back(std::to_string(e.header.depth) + " " + e.host_path + (e.folder() ? "/" : ""));
    return out;
}

// Every file and folder below root as "path" or "path/", with each file's bytes.
void read_tree(const std::string& root, const std::string& below,
               std::map<std::string, Bytes>& out) {
    for (const std::string& name : names_in(below.empty() ? root : root + "/" + below)) {
        const std::string path = below.empty() ? name : below + "/" + name;
        struct stat st;
        // lstat looks at a link itself, so a link to a folder is not walked into. ASSERT needs a
        // void function, which is why the result goes out through a parameter; it ends only the
        // current call, not the callers above it.
        ASSERT_EQ(lstat((root + "/" + path).c_str(), &st), 0);
        if (S_ISDIR(st.st_mode)) {
            // Folders get an entry of their own with no bytes; otherwise a lost empty folder would
            // leave two trees equal.
            out[path + "/"] = {};
            read_tree(root, path, out);
        } else {
            out[path] = read_file_bytes(root + "/" + path);
        }
    }
}

// The map sorts by path, so trees compare equal whatever order the directory listings came in.
std::map<std::string, Bytes> tree_at(const std::string& root) {
    std::map<std::string, Bytes> out;
    read_tree(root, "", out);
    return out;
}

// Level 0 names: each header's directory separators ('\\' as written) made into sep, with
// the checksum made anew.
void level0_separators(Bytes& b, std::uint8_t sep) {
    // Walks from header to header until the zero byte that ends the archive. In a level 0 header
    // the packed size is at 7, the name's length at 21 and the name itself from 22.
    for (std::size_t at = 0; at < b.size() && b[at] != 0;) {
        const std::size_t header = std::size_t(b[at]) + 2;
        for (std::size_t i = 0; i < b[at + 21]; ++i)
            if (b[at + 22 + i] == '\\') b[at + 22 + i] = sep;
        // Summed only after the name has been changed, since the sum covers it; a stale checksum
        // would have the archive refused before its path is read.
        unsigned sum = 0;
        for (std::size_t i = 2; i < header; ++i) sum += b[at + i];
        b[at + 1] = std::uint8_t(sum);
        // Passes the header and the packed data behind it. Separators are swapped one byte for
        // one, so no length changes and the walk stays in step.
        at += header + get_u32(&b[at + 7]);
    }
}

// Paths as archivers store them, in each way a path can be spelt: the tree comes out in
// pre-order (folders where their first member needs them, whether a directory member comes
// first or not at all), long mixed-case names kept, and extracts to the members' bytes.
TEST_F(FromLzhTest, PathsOfEverySpellingBecomeTheTree) {
    // A directory member has no data and its name ends in '/'. It starts as an empty stored
    // member, so its size and CRC are those of no bytes.
    auto directory = [](const std::string& name) {
        LzhMember m = stored_member(name, "");
        m.method = lzh_method_directory;
        m.is_directory = true;
        return m;
    };
    // Docs and Docs/Empty come with directory members, while Deep and the folders in it exist only
    // through the path of x.bin. Docs/late.txt comes last, long after the other members of Docs.
    const std::vector<LzhMember> members = {
        directory("Docs/"),
        stored_member("Docs/Read Me.txt", "read me\n"),
        directory("Docs/Empty/"),
        stored_member("TOP.TXT", "top\n"),
        lh5_member("LICENSES.TXT"),
        stored_member("Deep/er/still/x.bin", "three folders deep"),
        stored_member("Docs/late.txt", "a folder met again"),
    };
    // Docs/late.txt moves up among the children of Docs, before TOP.TXT, because a folder's
    // contents stay together. Otherwise entries follow the order in which the archive first needs
    // them.
    const std::vector<std::string> expected_tree = {
        "0 Docs/",          "1 Docs/Read Me.txt",   "1 Docs/Empty/", "1 Docs/late.txt",
        "0 TOP.TXT",        "0 LICENSES.TXT",       "0 Deep/",       "1 Deep/er/",
        "2 Deep/er/still/", "3 Deep/er/still/x.bin"};
    const std::map<std::string, Bytes> expected_files = {
        {"Docs/", {}},
        {"Docs/Read Me.txt", Bytes{'r', 'e', 'a', 'd', ' ', 'm', 'e', '\n'}},
        {"Docs/Empty/", {}},
        {"Docs/late.txt", Bytes(members[6].data)},
        {"TOP.TXT", Bytes{'t', 'o', 'p', '\n'}},
        {"LICENSES.TXT", read_file_bytes(lh5_fixtures + "LICENSES.TXT")},
        {"Deep/", {}},
        {"Deep/er/", {}},
        {"Deep/er/still/", {}},
        {"Deep/er/still/x.bin", Bytes(members[5].data)},
    };
    const struct {
        const char* what;
        int level;
        // An int and not a byte, because 0xFF is itself one of the separators tried and must stay
        // distinct from -1.
        int separator; // level 0: the byte between folders; -1: as written ('\\')
    } cases[] = {
        {"level 0, '\\\\'", 0, -1},           {"level 0, '/'", 0, '/'},
        {"level 0, 0xFF", 0, 0xFF},           {"level 1, directory header", 1, -1},
        {"level 2, directory header", 2, -1},
    };
    // Names such as "Read Me.txt" do not fit 8.3. Without this option a longer name is refused, as
    // the refusal test shows.
    options.short_names = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        options.from_lzh = archive(members, c.level);
        if (c.separator >= 0) {
            Bytes bytes = read_file_bytes(options.from_lzh);
            level0_separators(bytes, std::uint8_t(c.separator));
            write_file_bytes(options.from_lzh, bytes);
        }
        BuildOutcome b = build_with(options);
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(tree_of(built()), expected_tree);
        EXPECT_EQ(tree_at(verify_and_extract()), expected_files);
    }
}

// An independent archiver's archives of a tree (three deep, an empty folder, long mixed-case
// names, files at every level) at each header level: the installer extracts the same tree.
TEST_F(FromLzhTest, AnArchiversTreeInstallsAsItWas) {
    if (std::system("command -v jlha >/dev/null 2>&1") != 0) GTEST_FAIL() << "jlha is missing";
    // The source tree lies beside the archives, not around them, so an archive is never packed
    // into itself. mkdir makes one level at a time, so the list starts with the root itself ("")
    // and names each parent before its children.
    const std::string source = dir / "src";
    for (const char* folder : {"", "/Game Data", "/Game Data/Sound FX", "/Game Data/Sound FX/Deep",
                               "/Game Data/Empty", "/bin"})
        mkdir((source + folder).c_str(), 0755);
    write_input(source + "/Read Me.txt", repeating_text(300, 1));
    write_input(source + "/Game Data/Level1.Map", noise_bytes(20000, 2));
    write_input(source + "/Game Data/Sound FX/Boom.wav", repeating_text(40000, 3));
    write_input(source + "/Game Data/Sound FX/Deep/Bottom File.TXT", repeating_text(99, 4));
    write_input(source + "/bin/run.sh", Bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
    // Read back from disk once everything is written, by the same walk that later reads the
    // extracted tree, so both sides are described alike.
    const std::map<std::string, Bytes> expected = tree_at(source);
    options.short_names = true;
    for (int level = 0; level <= 2; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        options.from_lzh = dir / ("J" + std::to_string(level) + ".LZH");
        // The cd makes the stored paths relative to the tree's root. The star stands outside the
        // quotes for the shell to expand, and the digit after c picks the header level.
        const std::string make = "cd '" + source + "' && jlha c" + std::to_string(level) + " '" +
                                 options.from_lzh + "' * >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0);
        BuildOutcome b = build_with(options);
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(tree_at(verify_and_extract()), expected);
    }
}

// The command line: --from-lzh stands in for the FILE arguments and goes with no FILE.
TEST_F(FromLzhTest, CommandLine) {
    const std::string sfxkit = std::string(SFX_BUILD_DIR) + "/sfxkit";
    if (!host_file_exists(sfxkit)) GTEST_SKIP() << sfxkit << " is not built";
    write_input(dir / "A.TXT", Bytes(10, 'a'));
    // The command goes through a shell, so paths are put in single quotes to stay one argument
    // each, whatever spaces they hold.
    const std::string common = " --stub '" + options.stub + "' -o '" + options.output + "'";
    const std::string from = " --from-lzh '" + lh5_fixtures + "LICENSES.l2.lzh'";
    struct Case {
        const char* what;
        std::string args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"help", "build --help", 0, "--from-lzh"},
        {"an archive", "build" + from + common, 0, "1 file, 34195 bytes -> "},
        {"an archive and a file", "build" + from + common + " '" + dir / "A.TXT" + "'", 2,
         "give no FILE with it"},
        {"neither", "build" + common, 2, "no files given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string output;
        // popen passes on standard output only; 2>&1 adds the error messages, which the usage
        // cases look for.
        FILE* p = popen((sfxkit + " " + c.args + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[4096];
        // Reads to the end before pclose, so the program cannot stall on a full pipe or lose its
        // last lines.
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
        int raw = pclose(p);
        // pclose returns a wait status, not the exit code. A program ended by a signal gives -1,
        // which no case expects.
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status) << output;
        EXPECT_TRUE(contains(output, c.says)) << output;
    }
}

} // namespace
