// sfxkit build: installers that the stub installs byte for byte, settings the stub reads back,
// and every refusal with its message, leaving nothing behind.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "encode/lh5_encoder.h"
#include "installer/run.h"
#include "payload/format.h"
#include "tests/support/settings_screens.h"
#include "tests/tools/build_fixtures.h"
#include "textui/images.h"
#include "tools/cp437_text.h"
#include "tools/host_file.h"
#include "tools/image_command.h"
#include "tools/installer_file.h"
#include "tools/preview.h"
#include "tools/stub_settings.h"

namespace {

// Drives count from A as 0, so C is 2. installed() looks up every path on this drive, so a test
// that calls it must install to C.
constexpr int drive_c = 2;
// The third key install() pushes, after two Enters.
const DoubleKey any_key{'x', 0x2D};

// Each test starts with a stub file on disk, an empty list of inputs and options naming the output
// beside them. input() adds files, build_with(options) writes the installer, and install() runs
// the stub's code on it. That code reads its settings from the global settings_block, which
// install() overwrites, so the fixture keeps a copy for putting it back and for comparing with the
// block as shipped.
class BuildTest : public PlatformTest {
  public:
    void SetUp() override {
        PlatformTest::SetUp();
        // Taken before any test can call install(), which writes over settings_block. saved_ is
        // therefore the shipped block, and several tests use it for their expected values.
        std::memcpy(saved_, settings_block, sizeof saved_);
        write_file_bytes(stub_path(), stub_with_block());
        options.stub = stub_path();
        options.output = dir / "SETUP.EXE";
        // Quiet builds hold back the warnings and the summary, so a test that looks for either in
        // the output has to set this to false first.
        options.quiet = true;
    }
    // settings_block outlives the test. Left as install() set it, it would hand the next test this
    // test's texts as the shipped ones.
    void TearDown() override { std::memcpy(settings_block, saved_, sizeof saved_); }

    std::string stub_path() const { return dir / "STUB.EXE"; }
    // Writes the file below in/, away from the stub and the output, and appends it to
    // options.files. The order of calls is therefore the order of the entries, and a second call
    // with the same name lists that path twice unless options.files was cleared between.
    std::string input(const std::string& name, const Bytes& bytes) {
        std::string path = dir / ("in/" + name);
        write_input(path, bytes);
        options.files.push_back(path);
        return path;
    }
    // The settings block of the built installer, as the stub's own accessors see it.
    std::vector<unsigned char> built_block() {
        Bytes file = read_file_bytes(options.output);
        SettingsSpot spot = stub_settings_find(file);
        // An EXPECT because gtest's ASSERT macros return without a value, which a function that
        // returns a vector cannot do.
        EXPECT_EQ(spot.error, "");
        return std::vector<unsigned char>(file.begin() + std::ptrdiff_t(spot.offset),
                                          file.begin() + std::ptrdiff_t(spot.offset) +
                                              settings_block_bytes);
    }
    // Runs the built installer on the test double with the stub's code, its settings block
    // taken from the file as the real stub would have it: title, destination as offered, done.
    void install() {
        // The block is read back from the output file, so the run uses what the build wrote there
        // and not what the options asked for. The tests may look at settings_block afterwards to
        // see the settings the run had.
        std::vector<unsigned char> block = built_block();
        std::memcpy(settings_block, block.data(), settings_block_bytes);
        // All three keys are queued before the run, since run_installer returns only once the
        // installation has ended: Enter leaves the title, Enter accepts the destination offered,
        // and the last key closes the end.
        for (DoubleKey k : {double_key_enter, double_key_enter, any_key}) double_push_key(k);
        double_set_program_path(options.output.c_str());
        EXPECT_EQ(run_installer(options.output.c_str()), 0);
    }
    // Call this after install(), because it takes the destination from settings_block. The run
    // leaves the destination there with a closing backslash, although the built file may hold it
    // without one, so the name can be appended directly. The first three characters, drive, colon
    // and backslash, are dropped because the drive is passed separately.
    std::string installed(const std::string& name) {
        std::string destination = settings_text(settings_block, SettingsText::destination);
        // "C:\SFXDEMO\" -> "SFXDEMO\NAME"
        return double_host_path(drive_c, destination.substr(3) + name);
    }

    TempDir dir;
    BuildOptions options;
    // The block as shipped, kept for TearDown and for tests that compare a built block with it.
    unsigned char saved_[settings_block_bytes];
};

struct RoundTripFile {
    const char* name;
    Bytes bytes;
};

// Inputs at the edges of the coding: no bytes, one byte, exactly the 8192-byte window of -lh5- and
// one byte more, a run of 300000 equal bytes that needs over a thousand matches of at most 256,
// bytes with little to match, and long text full of matches. The last file changes character
// twice, from text to noise and back, 500000 bytes in all, so code tables that suit one part do
// not suit the next.
std::vector<RoundTripFile> files_that_matter() {
    Bytes multi = repeating_text(200000, 3);
    Bytes noise = noise_bytes(150000, 4);
    multi.insert(multi.end(), noise.begin(), noise.end());
    Bytes tail = repeating_text(150000, 5);
    multi.insert(multi.end(), tail.begin(), tail.end());
    return {
        {"EMPTY.DAT", {}},
        {"ONE.DAT", {0x7F}},
        {"W8192.TXT", repeating_text(8192, 1)},
        {"W8193.TXT", repeating_text(8193, 2)},
        {"RUN.BIN", Bytes(300000, 0xF6)},
        {"NOISE.BIN", noise_bytes(70000, 6)},
        {"REPEATS.TXT", repeating_text(400000, 7)},
        {"BLOCKS.BIN", multi},
    };
}

// Builds the same inputs at three levels and compares what the stub's code installs with the bytes
// given, so encoder and decoder are checked against each other through a whole installer.
TEST_F(BuildTest, StubInstallsEveryFileWithItsTime) {
    const std::vector<RoundTripFile> files = files_that_matter();
    for (const RoundTripFile& f : files) input(f.name, f.bytes);
    // The lowest level, the default and the highest.
    for (int level : {1, encode_level_default, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        // Clears the test double between levels. The console is compared as a whole below, so text
        // left from the previous level's run would make the second comparison fail.
        platform_reset();
        options.level = level;
        // A failed build stops the test here, before install() would read an output that is not
        // there or is left from the level before.
        BuildOutcome r = build_with(options);
        ASSERT_EQ(r.status, 0) << r.err;
        install();
        EXPECT_EQ(double_console(),
                  std::string(settings_text(settings_block, SettingsText::exit)) + "\r\n");
        for (const RoundTripFile& f : files) {
            SCOPED_TRACE(f.name);
            // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of thousands
            // of bytes.
            EXPECT_TRUE(read_file_bytes(installed(f.name)) == f.bytes);
            struct stat st {};
            ASSERT_EQ(stat(installed(f.name).c_str(), &st), 0);
            // The entry's DOS stamp counts in steps of two seconds, so this equality needs a
            // moment with an even second. With an odd one the installed file would be a second
            // early.
            EXPECT_EQ(st.st_mtime, fixed_time());
        }
    }
}

// Checks the bytes by hand, without the parser that other tests use, so an error shared by the
// writer and the parser would still show here.
TEST_F(BuildTest, PayloadLayoutFollowsTheStub) {
    input("A.TXT", repeating_text(5000, 8));
    input("B.BIN", {});
    ASSERT_EQ(build_with(options).status, 0);
    Bytes file = read_file_bytes(options.output);
    Bytes stub = read_file_bytes(stub_path());
    // The raw reads of the preamble below need these 12 bytes to exist: six of marker, four of
    // length and two of the closing number.
    ASSERT_GT(file.size(), stub.size() + 12);
    // The stub, then the preamble: marker, u32 payload length (to the end of the file), u16 1.
    const std::uint8_t marker[6] = {0x01, 'V', 'T', 'Q', 0x01, 0x00};
    EXPECT_EQ(std::memcmp(file.data() + stub.size(), marker, 6), 0);
    const std::uint8_t* p = file.data() + stub.size() + 6;
    // Puts the little-endian length together: 2C 01 00 00 would give 0x2C + 0x100 = 300. The top
    // byte is made unsigned before the shift, since a byte of 0x80 or more shifted by 24 does not
    // fit an int. The length counts from the marker itself, preamble included.
    EXPECT_EQ(p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24),
              file.size() - stub.size());
    EXPECT_EQ(p[4] | (p[5] << 8), 1);
    // The stub's own locator finds it, and the trailer counts two entries.
    PayloadLocation where = locate_payload(options.output.c_str());
    EXPECT_EQ(where.offset, stub.size());
    // locate_payload hands back the file still open when it finds one, and closing it is the
    // caller's task.
    if (where.file != dos_no_handle) dos_close(where.file);
    EXPECT_EQ(read_entry_count(options.output.c_str()), 2);
    // The empty entry: header, then only its 4-byte size.
    EntryHeader first{}, second{};
    decode_entry_header(file.data() + stub.size() + 12, &first);
    // Headers are 39 bytes and compressed_size covers the 4-byte size field as well as the stream,
    // so the next header follows directly. With a first compressed_size of 1500 the second header
    // would lie 12 + 39 + 1500 = 1551 bytes into the payload.
    decode_entry_header(file.data() + stub.size() + 12 + 39 + first.compressed_size, &second);
    EXPECT_STREQ(first.name, "A.TXT");
    EXPECT_STREQ(second.name, "B.BIN");
    // No stream follows the size field of an empty file, not even an empty block, so the field's
    // own 4 bytes are all that is counted.
    EXPECT_EQ(second.compressed_size, 4u);
    EXPECT_EQ(second.original_size, 0u);
    EXPECT_EQ(first.time, fixed_dos_time);
    EXPECT_EQ(first.date, fixed_dos_date);
    // The run bit is set.
    struct stat st {};
    ASSERT_EQ(stat(options.output.c_str(), &st), 0);
    // Looks at the owner's execute bit alone, as the others depend on the umask the tests run
    // under.
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);
}

// Each header's first two reserved bytes hold its file's permission bits with the present flag,
// little-endian; the set-id and sticky bits stay behind, and the other ten bytes are zero. The
// stub gives the installed files those bits less the umask.
TEST_F(BuildTest, HeadersCarryThePermissionBitsTheStubApplies) {
    struct Case {
        const char* name;
        unsigned mode;
        std::uint8_t low, high; // the stored field
        int installed;          // under umask 022
    };
    // For 0755, which is 0x1ED, the present flag 0x8000 gives 0x81ED, stored as ED 81. 04755 is
    // 0x9ED; without the set-id bit 0x800 it comes to the same two bytes. 0400 is 0x100, so its
    // low byte is zero and the permission lies wholly in the high byte beside the flag.
    const Case cases[] = {
        {"RUN.SH", 0755, 0xED, 0x81, 0755},    {"PRIV.DAT", 0640, 0xA0, 0x81, 0640},
        {"SETID.SH", 04755, 0xED, 0x81, 0755}, {"RONLY.TXT", 0444, 0x24, 0x81, 0444},
        {"OWNER.DAT", 0400, 0x00, 0x81, 0400}, // (mode 0 only root could build from)
    };
    // The mode is set after input() has written the file, since a file already at 0444 or 0400
    // could not be opened for writing by an ordinary user.
    for (const Case& c : cases) chmod(input(c.name, Bytes(50, 'x')).c_str(), c.mode);
    ASSERT_EQ(build_with(options).status, 0);
    Bytes file = read_file_bytes(options.output);
    InstallerFile parsed = parse_installer(file, options.output);
    // The loop below indexes the entries by case number, so a wrong count has to stop the test.
    ASSERT_EQ(parsed.entries.size(), std::size(cases));
    // In force before install(), because the umask counts at the moment the files are made.
    // Setting it here makes the expected modes independent of the umask of whoever runs the tests.
    UmaskScope scope(022);
    install();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // The reserved field is the last 12 of the header's 39 bytes, so it starts at 27.
        const std::uint8_t* reserved = file.data() + parsed.entries[i].header_at + 27;
        EXPECT_EQ(reserved[0], c.low);
        EXPECT_EQ(reserved[1], c.high);
        EXPECT_EQ(Bytes(reserved + 2, reserved + 12), Bytes(10, 0));
        EXPECT_EQ(host_file_permissions(installed(c.name)), c.installed);
    }
}

// A folder given is stored as its tree: its contents in pre-order, each folder's sorted, empty
// folders kept, every name kept beside the 8.3 name made for it in its own folder, modes of
// files and folders alike.
TEST_F(BuildTest, AFolderGivenIsStoredAsItsTree) {
    const std::string tree = dir / "tree";
    // The table serves both to create the tree and as the expected order of its entries. Sorting
    // goes by the bytes of the given names, where capitals come before small letters: Readme.md
    // precedes bin although README.MD would follow BIN, and Guide.TXT precedes deep. A folder
    // comes directly before its contents. "Doc Files" loses its space and is cut to six characters
    // before ~1.
    const struct {
        const char* path; // below tree; a trailing '/' is a folder
        const char* dos_path;
        unsigned mode;
    } cases[] = {
        {"Readme.md", "README.MD", 0644},
        {"bin/", "BIN", 0755},
        {"bin/hello", "BIN\\HELLO", 0755},
        {"bin/run.sh", "BIN\\RUN.SH", 0700},
        {"share/", "SHARE", 0755},
        {"share/Doc Files/", "SHARE\\DOCFIL~1", 0750},
        {"share/Doc Files/Guide.TXT", "SHARE\\DOCFIL~1\\GUIDE.TXT", 0644},
        {"share/Doc Files/deep/", "SHARE\\DOCFIL~1\\DEEP", 0755},
        {"share/Doc Files/deep/x.dat", "SHARE\\DOCFIL~1\\DEEP\\X.DAT", 0600},
        {"share/empty/", "SHARE\\EMPTY", 0755},
    };
    // A file's size depends on the length of its path, so bin/run.sh with 10 characters gets 110
    // bytes. The decoded size is checked by the same formula at the end.
    for (const auto& c : cases) {
        std::string path = tree + "/" + c.path;
        if (path.back() == '/')
            std::filesystem::create_directories(path);
        else
            write_input(path, repeating_text(100 + std::strlen(c.path), 3));
    }
    // Set outright for files and folders alike, because the modes they were created with had the
    // umask taken off and would vary with the user.
    for (const auto& c : cases) ::chmod((tree + "/" + c.path).c_str(), c.mode);
    // The 8.3 names of a folder given are made without --short-names; a file given by name
    // beside it still needs it, and is the only one named.
    write_input(dir / "Long Given.txt", Bytes(3, 'g'));
    // short_names is left off for both builds. The first must fail for the file given by name
    // alone, which the absence of the tree's path from the messages shows.
    options.files = {tree, dir / "Long Given.txt"};
    BuildOutcome refused = build_with(options);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Long Given.txt: 'Long Given.txt' is not a DOS 8.3 name"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find(tree), std::string::npos) << refused.err;
    options.files = {tree};
    BuildOutcome built = build_with(options);
    ASSERT_EQ(built.status, 0) << built.err;
    InstallerFile parsed = open_installer(options.output);
    ASSERT_TRUE(parsed.error.empty() && parsed.faults.empty());
    ASSERT_EQ(parsed.entries.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const InstallerEntry& e = parsed.entries[i];
        SCOPED_TRACE(c.path);
        // The table marks a folder with a closing slash that the stored long path does not have,
        // so it is taken off before comparing.
        std::string long_path = c.path;
        bool folder = long_path.back() == '/';
        if (folder) long_path.pop_back();
        EXPECT_EQ(e.place, PlaceFault::none);
        EXPECT_EQ(bool(e.header.flags & entry_flag_folder), folder);
        EXPECT_EQ(e.dos_path, c.dos_path);
        EXPECT_EQ(e.long_path, long_path);
        EXPECT_EQ(e.header.mode, entry_mode_present | c.mode);
        if (folder) {
            EXPECT_EQ(e.header.original_size, 0u);
            // A folder has no stream, so there is nothing to decode.
            continue;
        }
        // Each entry gets a decoder of its own, released before the results are checked, so no
        // state passes from one stream to the next.
        Decoder decoder{};
        EntryDecode d = decode_installer_entry(parsed, e, &decoder, nullptr, nullptr);
        release_decoder(&decoder);
        EXPECT_TRUE(d.sound) << d.error;
        EXPECT_EQ(d.decoded, 100 + std::strlen(c.path));
    }
}

// [names] finds an entry of a tree by its path below the folder given, and takes a path whose
// folders are the entry's own stored ones.
TEST_F(BuildTest, NamesTakeTreePathsOnBothSides) {
    write_input(dir / "tree/Docs/Read me.txt", Bytes(5, 'r'));
    write_input(dir / "tree/Docs/Other one.txt", Bytes(5, 'o'));
    // In the first case Docs itself is renamed, so the path for 'Read me.txt' has to begin with
    // DOCUMENT, while a bare OTHER.TXT stays in the entry's own folder. In the second case Docs
    // keeps the made name DOCS, so ELSE is a different folder and is refused. Its other key leaves
    // out the folder, and so matches no entry. Keys and values are written with '/', the stored
    // paths with backslashes.
    const struct {
        const char* names;
        std::vector<std::string> dos_paths; // empty: refused with error
        const char* error;
    } cases[] = {
        {"Docs = 'DOCUMENT'\n'Docs/Read me.txt' = 'DOCUMENT/README.TXT'\n"
         "'Docs/Other one.txt' = 'OTHER.TXT'\n",
         {"DOCUMENT", "DOCUMENT\\OTHER.TXT", "DOCUMENT\\README.TXT"},
         ""},
        {"'Docs/Read me.txt' = 'ELSE/README.TXT'\n'Other one.txt' = 'OTHER.TXT'\n",
         {},
         "[names] stores 'Docs/Read me.txt' as 'ELSE/README.TXT', a path outside its folder DOCS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names);
        write_host_file(dir / "c.toml", std::string("[names]\n") + c.names);
        options.config = dir / "c.toml";
        options.files = {dir / "tree"};
        options.short_names = true;
        BuildOutcome built = build_with(options);
        if (c.dos_paths.empty()) {
            EXPECT_EQ(built.status, 1);
            EXPECT_NE(built.err.find(c.error), std::string::npos) << built.err;
            // Every refusal at once: the key that names no entry too.
            EXPECT_NE(built.err.find("names 'Other one.txt', which is not one of the files"),
                      std::string::npos)
                << built.err;
            continue;
        }
        ASSERT_EQ(built.status, 0) << built.err;
        InstallerFile parsed = open_installer(options.output);
        std::vector<std::string> paths;
        for (const InstallerEntry& e : parsed.entries) paths.push_back(e.dos_path);
        // Entries keep the order of their source names, so 'Other one.txt' comes before 'Read
        // me.txt' whatever the order of the keys in [names].
        EXPECT_EQ(paths, c.dos_paths);
    }
}

// The small file stands between two large ones, so pieces finished out of turn by several threads
// would show as a different file if they were not put back in order.
TEST_F(BuildTest, SameBytesWhateverTheThreads) {
    input("BIG.TXT", repeating_text(9 << 20, 9)); // large enough to be coded in pieces
    input("SMALL.TXT", repeating_text(30000, 10));
    input("NOISE.BIN", noise_bytes(5 << 20, 11));
    options.threads = 1;
    ASSERT_EQ(build_with(options).status, 0);
    // Read before the second build, which writes to the same output path.
    Bytes one = read_file_bytes(options.output);
    options.threads = 7;
    ASSERT_EQ(build_with(options).status, 0);
    EXPECT_TRUE(read_file_bytes(options.output) == one);
}

// A thread starts no piece further ahead of what has been emitted than its look-ahead (18 MiB on
// one thread): a file larger than that, coded on one thread, must still be emitted piece by
// piece rather than wait for its own later pieces (it waited for ever).
TEST_F(BuildTest, OneThreadCodesAFileLargerThanItsLookAhead) {
    // 21 MiB is more than the 18 MiB look-ahead. If the emitting thread waited for its own later
    // pieces again, this test would hang and not report a failure.
    const Bytes big = repeating_text(21 << 20, 17);
    input("BIG.TXT", big);
    input("AFTER.TXT", repeating_text(1000, 18));
    options.threads = 1;
    options.level = 1;
    ASSERT_EQ(build_with(options).status, 0);
    InstallerFile parsed = open_installer(options.output);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    ASSERT_EQ(parsed.entries.size(), 2u);
    // Comparing lengths is enough to show that the whole file was coded. The next test compares
    // the streams byte by byte.
    const Bytes expected = lh5_encode(big.data(), big.size(), options.level);
    EXPECT_EQ(parsed.entries[0].header.compressed_size, entry_size_field_bytes + expected.size());
}

// Streams go into the installer as they are coded, a large file's piece by piece with its
// header's sizes filled in afterwards: each stream must still be the one the encoder gives for
// the whole file, under a header that gives its size, and the payload's size must be right.
TEST_F(BuildTest, StreamsWrittenAsCodedAreTheWholeFilesStreams) {
    // Text of 3 MiB, then 300000 equal bytes, then another 3 MiB of text, 6591456 bytes in all, so
    // the run lies well inside a file that is coded in pieces and has pieces on both sides.
    Bytes with_run = repeating_text(3 << 20, 12);
    with_run.insert(with_run.end(), 300000, 'z'); // a run coded as repeats, a piece of its own
    const Bytes tail = repeating_text(3 << 20, 13);
    with_run.insert(with_run.end(), tail.begin(), tail.end());
    // Large files alternate with small and empty ones. An error in a size filled in later would
    // move the headers that follow it, and so show in the entries after it too.
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"A.TXT", repeating_text(20000, 14)},
        {"RUN.TXT", with_run},
        {"B.TXT", Bytes()},
        {"NOISE.BIN", noise_bytes(9 << 20, 15)},
        {"C.TXT", repeating_text(70000, 16)},
    };
    for (const auto& [name, bytes] : inputs) input(name, bytes);
    options.threads = 3;
    ASSERT_EQ(build_with(options).status, 0);
    const Bytes installer = read_file_bytes(options.output);
    InstallerFile parsed = open_installer(options.output);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    EXPECT_TRUE(parsed.faults.empty());
    ASSERT_EQ(parsed.entries.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i].first);
        const InstallerEntry& e = parsed.entries[i];
        // The reference is the encoder given all the bytes in one call, at the level the build
        // used.
        const Bytes expected =
            lh5_encode(inputs[i].second.data(), inputs[i].second.size(), options.level);
        EXPECT_EQ(e.header.compressed_size, entry_size_field_bytes + expected.size());
        // data_at is where the size field starts and compressed_size includes that field, so their
        // sum is the end of the stream. Counting back from there skips the field: with data_at
        // 2000 and compressed_size 504, the 500-byte stream runs from 2004 to 2504.
        const std::size_t end = std::size_t(e.data_at) + e.header.compressed_size;
        // Keeps the comparison below inside the installer's bytes when a header's size is wrong.
        ASSERT_LE(end, installer.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                               installer.begin() + std::ptrdiff_t(end - expected.size())));
        Decoder decoder{};
        EntryDecode d = decode_installer_entry(parsed, e, &decoder, nullptr, nullptr);
        release_decoder(&decoder);
        EXPECT_TRUE(d.sound) << d.error;
    }
}

// Settings come from the TOML file and from the options at once. Contact and overwrite are given
// in both, with different values, to show which one wins; the rest come from the file alone.
TEST_F(BuildTest, SettingsAreRewrittenAndReadBackByTheStub) {
    input("A.TXT", Bytes(1000, 'a'));
    write_host_file(dir / "cfg/setup.toml", "exit_text = \"Bye from TOML\"\n"
                                            "completion_text = \" Fertig! \"\n"
                                            "destination = \"d:\\\\spiele\\\\neu\"\n"
                                            "title_text = \" Café 2.0 \"\n"
                                            "contact_text = \"TOML contact\"\n"
                                            "required_free = 123456\n"
                                            "stop_on_damage = false\n"
                                            "overwrite = false\n"
                                            "title_image = \"title.bin\"\n");
    Bytes title(4000); // a row of one letter in one colour each
    for (std::size_t i = 0; i < title.size(); i += 2) {
        // A row is 80 cells of two bytes, so i / 160 is the row and the letters run from A to Y.
        // The attribute has the row modulo 8 as its background: row 9 holds 'J' with 0x1F. Values
        // stop at 0x7F, so the top bit stays clear.
        title[i] = std::uint8_t('A' + i / 160);
        title[i + 1] = std::uint8_t(0x10 * (i / 160 % 8) + 0x0F);
    }
    write_file_bytes(dir / "cfg/title.bin", title); // relative to the TOML file
    options.config = dir / "cfg/setup.toml";
    // The command line wins over the file.
    options.settings.texts[int(SettingsText::contact)] = "Ring ☺ 555";
    options.settings.overwrite_silently = true;
    ASSERT_EQ(build_with(options).status, 0);

    std::vector<unsigned char> b = built_block();
    EXPECT_STREQ(settings_text(b.data(), SettingsText::exit), "Bye from TOML");
    EXPECT_STREQ(settings_text(b.data(), SettingsText::completion), " Fertig! ");
    // The build turns the path into capitals but adds no closing backslash. The file had each
    // backslash doubled because it used double quotes.
    EXPECT_STREQ(settings_text(b.data(), SettingsText::destination), "D:\\SPIELE\\NEU");
    // The texts are stored in code page 437, where é is the byte 0x82 and ☺ is 0x01. The spaces at
    // both ends are part of the text and are kept.
    EXPECT_STREQ(settings_text(b.data(), SettingsText::title), " Caf\x82 2.0 ");
    EXPECT_STREQ(settings_text(b.data(), SettingsText::contact), "Ring \x01 555");
    EXPECT_EQ(settings_required_free(b.data()), 123456);
    EXPECT_FALSE(settings_stop_on_damage(b.data()));
    EXPECT_TRUE(settings_overwrite_silently(b.data()));
    // The whole 4000 bytes must come back, characters and colours, after the title has been
    // through the stub's compact screen code.
    EXPECT_EQ(std::memcmp(settings_title_cells(b.data()).data(), title.data(), 4000), 0);
    // The one field left to build is drawn, not the stub's demo screen.
    EXPECT_NE(std::memcmp(settings_main_image(b.data()).code, settings_main_image(saved_).code,
                          settings_main_image(saved_).length),
              0);
}

// Each file counts in whole 512-byte sectors, so a thousand one-byte files need 512000 bytes,
// not 1000.
TEST_F(BuildTest, RequiredFreeDefaultsToThePayloadButNotBelowTheStub) {
    const std::int32_t shipped = settings_required_free(saved_);
    struct Case {
        std::size_t files, bytes;
        std::int32_t expected;
    };
    // Rounds up to whole sectors. If the shipped value were 400000, the file would have 404321
    // bytes, which takes 790 sectors or 404480. The first case, with 1000 bytes, stays below the
    // shipped value and so gets that value unchanged.
    const std::int32_t rounded = (shipped + 4321 + 511) / 512 * 512;
    const Case cases[] = {
        {1, 1000, shipped}, {1, std::size_t(shipped) + 4321, rounded}, {1000, 1, 512000}};
    // Without this the thousand files would not exceed the shipped value, and the last case would
    // expect the wrong number.
    ASSERT_LT(shipped, 512000);
    for (const Case& c : cases) {
        // input() appends, so the files of the case before would otherwise be counted again.
        options.files.clear();
        for (std::size_t i = 0; i < c.files; ++i)
            input("D" + std::to_string(i) + ".BIN", Bytes(c.bytes, 'z'));
        ASSERT_EQ(build_with(options).status, 0);
        EXPECT_EQ(settings_required_free(built_block().data()), c.expected) << c.bytes;
    }
}

TEST_F(BuildTest, MainImageFromRawScreenIsCrunchedIntoThePoolAfterTheTitle) {
    input("A.TXT", Bytes(10, 'a'));
    Bytes raw(4000);
    // The top row is 80 times 'H' and the rest blank. The colour changes after 1600 bytes, which
    // is ten rows, so the change of character and the change of colour fall on different rows.
    for (std::size_t i = 0; i < 4000; i += 2) {
        raw[i] = i < 160 ? 'H' : ' ';
        raw[i + 1] = i < 1600 ? 0x1F : 0x70;
    }
    write_file_bytes(dir / "MAIN.BIN", raw);
    options.settings.main_image = dir / "MAIN.BIN";
    ASSERT_EQ(build_with(options).status, 0);
    std::vector<unsigned char> b = built_block();
    // The stub's decoder paints it back onto the screen cell for cell.
    const SettingsScreen main = settings_main_image(b.data());
    uncrunch_screen(main.code, main.length, 0);
    EXPECT_EQ(std::memcmp(double_colour_memory(), raw.data(), 4000), 0);
    // The length given covers the whole room for the main screen, not just the code. A last byte
    // of padding shows that the code did end before it.
    EXPECT_EQ(main.code[main.length - 1], 0x1C); // padding
}

TEST_F(BuildTest, CrunchedMainImageIsPaddedWithNoOps) {
    input("A.TXT", Bytes(10, 'a'));
    const Bytes crunched = {0x0F, 'O', 'K'};
    write_file_bytes(dir / "MAIN.CRN", crunched);
    options.settings.main_image = dir / "MAIN.CRN";
    ASSERT_EQ(build_with(options).status, 0);
    const std::vector<unsigned char> block = built_block();
    const SettingsScreen main = settings_main_image(block.data());
    EXPECT_EQ(std::memcmp(main.code, crunched.data(), crunched.size()), 0);
    // main.length counts the padding too, so the loop checks each byte from the end of the three
    // given ones to the end of the room. ASSERT stops at the first wrong byte to keep the output
    // short.
    for (int i = int(crunched.size()); i < main.length; ++i) ASSERT_EQ(main.code[i], 0x1C) << i;
}

// Every refusal: status, a message naming the problem, and no output file (an older one is
// left as it was).
TEST_F(BuildTest, RefusalsSayWhyAndWriteNothing) {
    // arrange changes the fixture or the options after the defaults are in place, and message is a
    // part of the expected error text. The status is 1 for input or settings that are refused and
    // 2 for a level outside the range.
    struct Refusal {
        const char* what;
        std::function<void(BuildTest&, BuildOptions&)> arrange;
        int status;
        std::string message;
    };
    // The shipped title's code and a main screen one byte too long to share the pool with it.
    const int title_bytes = settings_title_image(settings_block).length;
    // One more than what is left beside the title. With a title of 600 bytes and the pool's 2046,
    // the main screen would get 1447, and together they would be 2047.
    const int main_over = settings_pool_code_bytes - title_bytes + 1;
    // This and the helpers after it return the arrange function for a table row. Their arguments
    // are captured by value because the returned function runs in the loop below, after the
    // helper's own parameters are gone.
    auto text = [](SettingsText t, std::string v) {
        return [t, v](BuildTest&, BuildOptions& o) { o.settings.texts[int(t)] = v; };
    };
    auto file_named = [](const char* name) {
        return [name](BuildTest& t, BuildOptions&) { t.input(name, Bytes(3, 'x')); };
    };
    auto stub_bytes = [](Bytes stub) {
        return [stub](BuildTest& t, BuildOptions&) { write_file_bytes(t.stub_path(), stub); };
    };
    auto config = [](std::string toml) {
        return [toml](BuildTest& t, BuildOptions& o) {
            write_host_file(t.dir / "c.toml", toml);
            o.config = t.dir / "c.toml";
        };
    };
    // The slot is a pointer to a member, so one helper serves both the title image and the main
    // image.
    auto image = [](std::optional<std::string> SettingsChoices::*slot, const char* name,
                    Bytes bytes) {
        return [slot, name, bytes](BuildTest& t, BuildOptions& o) {
            write_file_bytes(t.dir / name, bytes);
            o.settings.*slot = t.dir / name;
        };
    };
    const auto title_slot = &SettingsChoices::title_image;
    const auto main_slot = &SettingsChoices::main_image;
    Bytes two_blocks = stub_with_block();
    // Joined to the first stub, this makes a single file with a complete settings block in two
    // places.
    Bytes again = stub_with_block(10, 10);
    two_blocks.insert(two_blocks.end(), again.begin(), again.end());
    Bytes installer_as_stub = stub_with_block();
    // A preamble with a payload length of zero and nothing behind it. The marker alone has to be
    // enough for the refusal.
    const std::uint8_t preamble[12] = {0x01, 'V', 'T', 'Q', 0x01, 0x00, 0, 0, 0, 0, 1, 0};
    installer_as_stub.insert(installer_as_stub.end(), preamble, preamble + 12);
    // Several rows sit one past a limit: a title of 65 characters where 64 fit, a destination of 3
    // + 54 + 5 = 62 where 61 fit, and a stub of 39996 bytes where 39995 are allowed. When a limit
    // changes, both the input and the number in the message have to follow.
    const Refusal refusals[] = {
        {"text too long", text(SettingsText::title, std::string(65, 'T')), 1,
         "the title text is 65 characters long; it holds at most 64"},
        {"destination one longer than the installer's field offers",
         text(SettingsText::destination, "C:\\" + std::string(6 * 9, 'D') + "EEEEE"), 1,
         "the destination text is 62 characters long; the installer's destination field offers "
         "at most 61"},
        {"destination that is a host path", text(SettingsText::destination, "/X"), 1,
         "the destination text '/X' is not a DOS path the installer can use: it holds a '/'"},
        {"destination with a long name", text(SettingsText::destination, "c:\\program files"), 1,
         "'C:\\PROGRAM FILES' is not a DOS path the installer can use: 'PROGRAM FILES' is not an "
         "8.3 name"},
        {"control character", text(SettingsText::exit, "Done.\n"), 1,
         "the exit text has a control character (U+000A at character 6); texts hold none"},
        {"the marker's bytes as control characters", text(SettingsText::title, "\x01VTQ\x01"), 1,
         "the title text has a control character (U+0001 at character 1)"},
        {"the marker's bytes as code page 437 glyphs", text(SettingsText::title, " ☺VTQ☺ "), 1,
         "the title text would put the payload marker (01 56 54 51 01) into the stub's settings, "
         "where the installer finds it before its payload and installs nothing; change the title "
         "text"},
        {"the marker in the contact text", text(SettingsText::contact, "Call ☺VTQ☺ now"), 1,
         "change the contact text"},
        {"the marker in a raw title image (a stub of the first layout)",
         [](BuildTest& t, BuildOptions& o) {
             write_file_bytes(t.stub_path(), stub_with_layout1_block());
             Bytes title(4000, ' ');
             const std::uint8_t marker[] = {0x01, 'V', 'T', 'Q', 0x01};
             // An even offset, so the five marker bytes fall on character, colour, character,
             // colour, character. The search has to go over the plain bytes of the block, not over
             // the text of the screen.
             std::copy(marker, marker + 5, title.begin() + 1234);
             write_file_bytes(t.dir / "T.BIN", title);
             o.settings.title_image = t.dir / "T.BIN";
         },
         1, "the title image would put the payload marker"},
        {"the marker in crunched main-screen code",
         image(main_slot, "M.CRN", Bytes{0x01, 'V', 'T', 'Q', 0x01}), 1,
         "the main-screen image would put the payload marker"},
        {"the marker across the free space and a flag",
         [](BuildTest&, BuildOptions& o) {
             o.settings.required_free = 0x51545601; // stored 01 56 54 51, then the flag's 01
             o.settings.stop_on_damage = true;
         },
         1, "change the required free space and stop-on-damage flag"},
        {"text with no code page 437 form", text(SettingsText::contact, "call 電話"), 1,
         "the contact text has a character with no code page 437 form: '電' (U+96FB)"},
        {"text not UTF-8", text(SettingsText::exit, "bad \xff"), 1,
         "the exit text is not valid UTF-8"},
        {"long name", file_named("TOOLONGNAME.TXT"), 1, "is not a DOS 8.3 name"},
        {"long extension", file_named("A.TEXT"), 1, "is not a DOS 8.3 name"},
        {"two dots", file_named("A.B.C"), 1, "is not a DOS 8.3 name"},
        {"space", file_named("A B.TXT"), 1, "has a character DOS names cannot hold: ' '"},
        {"plus", file_named("A+B.TXT"), 1, "has a character DOS names cannot hold: '+'"},
        {"no stem", file_named(".PROFILE"), 1, "has no name before its extension"},
        {"same stored name",
         [](BuildTest& t, BuildOptions& o) {
             // The two paths differ in folder and in capitals, but only the name counts for a file
             // given by itself, and it is stored in capitals. Assigning the list also leaves out
             // OK.TXT.
             write_input(t.dir / "one/readme.txt", Bytes(2, 'a'));
             write_input(t.dir / "two/ReadMe.Txt", Bytes(2, 'b'));
             o.files = {t.dir / "one/readme.txt", t.dir / "two/ReadMe.Txt"};
         },
         1, "would both be stored as README.TXT"},
        // What a folder given holds that no installer can: each is told.
        {"a link in a folder given",
         [](BuildTest& t, BuildOptions& o) {
             std::filesystem::create_directories(t.dir / "SUB/INNER");
             std::filesystem::create_symlink("/etc/passwd", t.dir / "SUB/INNER/LINK");
             o.files.push_back(t.dir / "SUB");
         },
         1, "SUB/INNER/LINK: a symbolic link; an installer holds files and folders only"},
        {"a FIFO in a folder given",
         [](BuildTest& t, BuildOptions& o) {
             std::filesystem::create_directories(t.dir / "SUB");
             // In a lambda, ASSERT leaves just the lambda. The test itself goes on with the build,
             // and the failure stays recorded.
             ASSERT_EQ(::mkfifo((t.dir / "SUB/PIPE").c_str(), 0600), 0);
             o.files.push_back(t.dir / "SUB");
         },
         1, "SUB/PIPE: not a regular file"},
        {"a name no long name can be",
         [](BuildTest& t, BuildOptions& o) {
             write_input(t.dir / "SUB/a:b.txt", Bytes(2, 'a'));
             o.files.push_back(t.dir / "SUB");
         },
         1, "SUB/a:b.txt: the name cannot be stored"},
        {"a folder 16 deep",
         [](BuildTest& t, BuildOptions& o) {
             std::string deep = t.dir / "SUB";
             // Sixteen folders below SUB, one more than allowed. SUB itself does not count,
             // because paths are taken below the folder given.
             for (int d = 0; d < 16; ++d) deep += "/D";
             write_input(deep + "/F", Bytes(2, 'a'));
             o.files.push_back(t.dir / "SUB");
         },
         1, "/D/F: lies more than 15 folders deep"},
        {"a DOS path over 64",
         [](BuildTest& t, BuildOptions& o) {
             std::string deep = t.dir / "SUB";
             // Six names of 12 characters with five backslashes between them make 77. Five names
             // would come to exactly 64.
             for (int d = 0; d < 6; ++d) deep += "/ABCDEFGH.IJK";
             write_input(deep + "/F", Bytes(2, 'a'));
             o.files.push_back(t.dir / "SUB");
         },
         1, "is over the 64 characters DOS allows a folder"},
        {"missing file",
         [](BuildTest& t, BuildOptions& o) { o.files.push_back(t.dir / "NOPE.TXT"); }, 1,
         "NOPE.TXT: No such file or directory"},
        {"too many files",
         [](BuildTest& t, BuildOptions& o) {
             t.input("A.TXT", Bytes(1, 'a'));
             o.files.assign(65536, o.files.back());
         },
         1, "65536 files given; an installer holds at most 65535"},
        {"entry over 4 GiB",
         [](BuildTest& t, BuildOptions& o) {
             const std::string path = t.dir / "HUGE.BIN";
             std::ofstream(path).close();
             // 4294967296 bytes, one more than a 32-bit size can hold. The file has to exist
             // before it can be resized, hence the stream opened and closed first.
             std::filesystem::resize_file(path, 0x100000000ull); // sparse
             o.files.push_back(path);
         },
         1, "an entry holds at most 4294967295 bytes"},
        {"stub without block", stub_bytes(fake_stub(5000)), 1, "holds no settings block"},
        {"stub with two blocks", stub_bytes(two_blocks), 1, "holds 2 settings blocks"},
        {"stub too large",
         stub_bytes(stub_with_block(3000, 40000 - 3000 - settings_block_bytes - 4)), 1,
         "so a stub may have at most 39995"},
        {"installer as stub", stub_bytes(installer_as_stub), 1, "already holds a payload marker"},
        {"missing stub", [](BuildTest& t, BuildOptions& o) { o.stub = t.dir / "NOSTUB"; }, 1,
         "cannot be opened"},
        {"negative free space", [](BuildTest&, BuildOptions& o) { o.settings.required_free = -1; },
         1, "the required free space must be 0 to 2147483647 bytes"},
        {"title image of the wrong size", image(title_slot, "T.BIN", Bytes(3999, 0)), 1,
         "is 3999 bytes; a raw screen (.BIN) has exactly 4000"},
        {"main image that does not crunch into the pool beside the title",
         image(main_slot, "M.BIN", noise_bytes(4000, 12)), 1, " bytes and the main screen to "},
        {"main image that is a directory",
         [](BuildTest& t, BuildOptions& o) {
             std::filesystem::create_directories(t.dir / "IMAGES");
             o.settings.main_image = t.dir / "IMAGES";
         },
         1, "IMAGES: is not a regular file"},
        {"image file far larger than a screen",
         [](BuildTest& t, BuildOptions& o) {
             const std::string path = t.dir / "HUGE.ANS";
             std::ofstream(path).close();
             std::filesystem::resize_file(path, 0x80000000ull); // sparse: never read
             o.settings.title_image = path;
         },
         1, "HUGE.ANS: is 2147483648 bytes; at most 1048576 are read"},
        {"crunched main image too long for the pool beside the title",
         image(main_slot, "M.CRN", Bytes(std::size_t(main_over), 'x')), 1,
         "M.CRN: the title screen crunches to " + std::to_string(title_bytes) +
             " bytes and the main screen to " + std::to_string(main_over) +
             ", together 1 more than the 2046 the stub's screen pool holds"},
        {"crunched main image too long for a stub of the first layout",
         [&](BuildTest& t, BuildOptions& o) {
             // The first layout has a room of its own for the main screen, so the limit is 469
             // bytes whatever the title takes. The image helper is called here and the function it
             // returns is run at once.
             write_file_bytes(t.stub_path(), stub_with_layout1_block());
             image(main_slot, "M.CRN", Bytes(470, 'x'))(t, o);
         },
         1, "M.CRN: the main screen crunches to 470 bytes, 1 more than the 469 the stub holds"},
        {"title image too noisy for the pool", image(title_slot, "T.BIN", noise_bytes(4000, 5)), 1,
         "T.BIN: the title screen crunches to "},
        {"TOML unknown key", config("titel_text = \"x\"\n"), 1,
         "unknown key 'titel_text' (did you mean title_text?); the keys are"},
        {"TOML unknown key like none", config("colour = \"x\"\n"), 1,
         "unknown key 'colour'; the keys are"},
        {"TOML backslash in double quotes", config("destination = \"C:\\FROB\"\n"), 1,
         "c.toml:1: Error while parsing string: unknown escape sequence '\\F' (the settings file "
         "is TOML); in double quotes a backslash starts an escape: write a DOS path in single "
         "quotes, such as destination = 'C:\\FROB', or double each backslash"},
        {"TOML wrong type", config("required_free = \"lots\"\n"), 1,
         "required_free must be an integer"},
        {"TOML syntax", config("=\n"), 1, "c.toml:1: "},
        {"output is an input", [](BuildTest&, BuildOptions& o) { o.output = o.files.front(); }, 1,
         "is also one of the input files"},
        {"level out of range", [](BuildTest&, BuildOptions& o) { o.level = 10; }, 2,
         "the level must be 1 to 9"},
    };
    // The directory is not emptied between rows, so the link and the FIFO put into SUB are still
    // there for the later rows that give SUB. Those rows get several refusals in one output, which
    // is why the message is searched for and not compared whole.
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        // The options start afresh in each turn, since a row may have changed any of them. The
        // stub and the old output are written again for the same reason.
        options = BuildOptions{};
        options.stub = stub_path();
        options.output = dir / "SETUP.EXE";
        options.quiet = true;
        write_file_bytes(stub_path(), stub_with_block());
        write_file_bytes(options.output, Bytes{'o', 'l', 'd'});
        // Added before arrange runs, because the row where the output is an input takes the first
        // file of the list, and so that other rows have one file nothing is wrong with.
        input("OK.TXT", Bytes(5, 'k'));
        r.arrange(*this, options);
        BuildOutcome out = build_with(options);
        EXPECT_EQ(out.status, r.status);
        EXPECT_NE(out.err.find(r.message), std::string::npos) << out.err;
        // Named directly and not through options.output, which a row may have pointed at an input
        // file.
        EXPECT_TRUE(read_file_bytes(dir / "SETUP.EXE") == (Bytes{'o', 'l', 'd'}));
        // No temporary file is left beside it.
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            EXPECT_EQ(e.path().filename().string().find(".sfxkit-"), std::string::npos);
    }
}

// The longest default the field offers uncut is installed where it says.
TEST_F(BuildTest, LongestDestinationIsInstalledAsGiven) {
    std::string nested = "C:\\" + std::string(6 * 9, 'D') + "EEEE"; // C:\DDDDDDDD\...\EEEE
    // The first name starts at 3, so backslashes go to 11, 20, 29, 38, 47 and 56. That gives six
    // names of eight letters, each followed by a backslash, and then EEEE: 3 + 54 + 4 = 61
    // characters.
    for (std::size_t at = 3 + 8; at < nested.size(); at += 9) nested[at] = '\\';
    ASSERT_EQ(nested.size(), std::size_t(destination_field_max));
    options.settings.texts[int(SettingsText::destination)] = nested;
    input("A.TXT", Bytes(7, 'a'));
    BuildOutcome r = build_with(options);
    ASSERT_EQ(r.status, 0) << r.err;
    install();
    // The run adds the closing backslash, so 62 characters must fit in the block although the
    // field offers 61.
    EXPECT_EQ(std::string(settings_text(settings_block, SettingsText::destination)), nested + "\\");
    EXPECT_TRUE(read_file_bytes(installed("A.TXT")) == Bytes(7, 'a'));
}

// The default thread count follows the cores the process may run on, not the machine's: four
// cores given by taskset mean four threads, not one per core of the machine on each of them.
TEST(BuildThreads, TheDefaultCountIsTheCoresTheProcessMayUse) {
    // The affinity belongs to the test process and would outlast this test, so it is kept for
    // putting back.
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(usable_cores(), unsigned(CPU_COUNT(&saved)));
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first core this process is allowed, which need not be core 0. Asking for a core
    // outside the allowed set can fail.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &saved)) continue;
        CPU_SET(cpu, &one);
        break;
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned narrowed = usable_cores();
    // Put back before the result is checked. The count was kept in a variable so that a failure
    // cannot leave the later tests on one core.
    sched_setaffinity(0, sizeof saved, &saved);
    EXPECT_EQ(narrowed, 1u);
}

// A link planted at the temporary file's name is neither followed nor replaced.
TEST_F(BuildTest, PlantedLinkAtTheTemporaryNameIsPassedOver) {
    input("A.TXT", Bytes(100, 'a'));
    // The build runs inside this process, so getpid() here gives the same number as in the build,
    // and the link stands at the name it would try first.
    const std::string planted = dir / (".SETUP.EXE.sfxkit-" + std::to_string(getpid()));
    struct Case {
        const char* what;
        std::string target;
        bool target_exists;
    };
    // The two targets catch different mistakes: following the link would overwrite a file that
    // exists and would create one that does not.
    const Case cases[] = {{"to a file", dir / "VICTIM", true},
                          {"to nothing yet", dir / "CREATED", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.target_exists) write_file_bytes(c.target, Bytes{'v'});
        // Removes the link of the turn before, not what it points to. In the first turn there is
        // nothing to remove, which is no error.
        std::filesystem::remove(planted);
        std::filesystem::create_symlink(c.target, planted);
        BuildOutcome r = build_with(options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(host_file_exists(c.target), c.target_exists);
        if (c.target_exists) {
            EXPECT_TRUE(read_file_bytes(c.target) == Bytes{'v'});
        }
        EXPECT_TRUE(std::filesystem::is_symlink(planted));
        // The build must still succeed by way of another name, and leave a readable installer with
        // its one entry at the output path.
        EXPECT_EQ(read_entry_count(options.output.c_str()), 1);
    }
}

// Names from the settings file's table and made short names go into the installer, which
// writes the files under them; the summary says which files were renamed, and --json gives the
// same as an object.
TEST_F(BuildTest, StoredNamesAreInstalledAndReported) {
    // One file gets its name from the table, one gets a made short name, and one needs nothing but
    // capitals. They are listed in this order, which the JSON indexes below rely on.
    input("my long file.txt", Bytes(3, '1'));
    input("Another Long Name.txt", Bytes(4, '2'));
    input("readme.txt", Bytes(5, '3'));
    write_host_file(dir / "names.toml", "[names]\n\"my long file.txt\" = \"LONGFILE.TXT\"\n");
    options.config = dir / "names.toml";
    options.short_names = true;
    options.quiet = false;
    BuildOutcome r = build_with(options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("stored as LONGFILE.TXT: " + dir / "in/my long file.txt\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("stored as ANOTHE~1.TXT: " + dir / "in/Another Long Name.txt\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("README.TXT"), std::string::npos) << "capitals alone are no renaming";
    // The stored 8.3 names are the DOS stub's; the host installs each file under its own name.
    install();
    EXPECT_TRUE(read_file_bytes(installed("my long file.txt")) == Bytes(3, '1'));
    EXPECT_TRUE(read_file_bytes(installed("Another Long Name.txt")) == Bytes(4, '2'));
    EXPECT_TRUE(read_file_bytes(installed("readme.txt")) == Bytes(5, '3'));

    options.json = true;
    r = build_with(options);
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole of the output is parsed, so the summary in words must not appear beside the
    // object.
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["entries"].size(), 3u);
    EXPECT_EQ(j["entries"][0]["name"], "LONGFILE.TXT");
    EXPECT_EQ(j["entries"][0]["source"], dir / "in/my long file.txt");
    EXPECT_EQ(j["entries"][0]["renamed"], true);
    EXPECT_EQ(j["entries"][2]["name"], "README.TXT");
    EXPECT_EQ(j["entries"][2]["renamed"], false);
    EXPECT_EQ(j["total_original_size"], 12);
    const std::uint64_t size = read_file_bytes(options.output).size();
    EXPECT_EQ(j["installer_size"], size);
    const std::uint64_t payload = j["payload_size"];
    EXPECT_LT(payload, size);
    // The installer is the stub followed by the payload, so their difference is exactly the stub's
    // size.
    EXPECT_EQ(j["installer_size"].get<std::uint64_t>() - payload,
              read_file_bytes(stub_path()).size());
}

// The characters of a screen's cells, row by row, for looking for words in it.
std::string screen_characters(const std::uint8_t* cells) {
    std::string text;
    for (int i = 0; i < pc_screen_bytes; i += 2) text += char(cells[i]);
    return text;
}

// The shipped block is the demo's: a build that is given a field uses it, and one that is not
// makes it from the installer's own name and title, warns once for each, and the JSON names
// them. Nothing of the demo's texts or art is left in either screen.
TEST_F(BuildTest, FieldsLeftToBuildAreMadeFromTheInstallersOwnName) {
    input("A.TXT", Bytes(100, 'a'));
    options.output = dir / "frobsetup";
    struct Field {
        const char* key;
        SettingsText which;
        const char* made; // code page 437
        const char* given_toml;
        const char* given;
    };
    // The name "frobsetup" has nine letters and a DOS name holds eight, so the folder becomes
    // FROBSETU. The texts keep the name in full and in its own letters. Each row also has a value
    // to give in the settings file, which must replace the made one.
    const Field fields[] = {
        {"title_text", SettingsText::title, " frobsetup ", "title_text = ' Frob 2.0 '",
         " Frob 2.0 "},
        {"destination", SettingsText::destination, "C:\\FROBSETU", "destination = 'C:\\FROB'",
         "C:\\FROB"},
        {"exit_text", SettingsText::exit, "frobsetup: installation complete.",
         "exit_text = 'Frob is in.'", "Frob is in."},
        {"completion_text", SettingsText::completion, " frobsetup is installed! ",
         "completion_text = ' Done! '", " Done! "},
        // Nobody's address is known: left empty, so the damage warning names nobody.
        {"contact_text", SettingsText::contact, "", "contact_text = 'Frob Ltd.'", "Frob Ltd."},
    };
    // Requires a space or a colon after the key, so that a key does not match a longer one that
    // begins with it.
    auto warning_for = [](const std::string& err, const std::string& key) {
        return err.find("sfxkit: warning: made up " + key + " ") != std::string::npos ||
               err.find("sfxkit: warning: made up " + key + ":") != std::string::npos;
    };

    // Nothing given: every field made, each said once, on the screen and in the JSON alike.
    BuildOutcome r = build_with(options);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<unsigned char> b = built_block();
    for (const Field& f : fields) {
        SCOPED_TRACE(f.key);
        EXPECT_STREQ(settings_text(b.data(), f.which), f.made);
        EXPECT_EQ(r.err.find("sfxkit: warning: made up " + std::string(f.key) + " \"" +
                             cp437_to_utf8(f.made) + "\""),
                  std::string::npos)
            << "-q keeps the warnings back: " << r.err;
    }
    options.quiet = false;
    r = build_with(options);
    for (const char* key : {"title_text", "destination", "exit_text", "completion_text",
                            "title_image", "main_image"}) {
        SCOPED_TRACE(key);
        const std::string line = "sfxkit: warning: made up " + std::string(key);
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        // The first and the last place found are the same, so the line occurs exactly once.
        EXPECT_EQ(r.err.find(line), r.err.rfind(line)) << "said once: " << r.err;
    }
    EXPECT_FALSE(warning_for(r.err, "contact_text")) << "an empty contact is nothing made up";
    EXPECT_NE(r.err.find("made up destination \"C:\\FROBSETU\" from the output's name (set it with "
                         "--destination or destination)\n"),
              std::string::npos)
        << r.err;
    const std::string title = screen_characters(settings_title_cells(b.data()).data());
    PreviewImage main;
    // Decodes the main screen from its code into cells, so its words can be looked for in the same
    // way as the title's.
    uncrunch_cells(settings_main_image(b.data()).code, settings_main_image(b.data()).length, &main);
    const std::string main_screen = screen_characters(main.cells);
    for (const char* demo : {"sfxkit", "demo", "Released", "team", "contributors"}) {
        EXPECT_EQ(title.find(demo), std::string::npos) << demo << " on the title screen";
        EXPECT_EQ(main_screen.find(demo), std::string::npos) << demo << " on the main screen";
    }
    EXPECT_NE(title.find("frobsetup"), std::string::npos);
    EXPECT_NE(main_screen.find(" frobsetup "), std::string::npos) << "the banner";
    // The landmark check takes a RawScreen, so the decoded cells are copied into one. It returns
    // what is missing, and an empty text means the panel is complete.
    RawScreen main_cells;
    std::copy(std::begin(main.cells), std::end(main.cells), main_cells.begin());
    EXPECT_EQ(panel_landmarks_missing(main_cells), "") << "the panel stays whole";
    options.json = true;
    r = build_with(options);
    nlohmann::json j = nlohmann::json::parse(r.out);
    // Four texts and two images. The empty contact text is not counted, matching the warnings.
    EXPECT_EQ(j["made_up"].size(), 6u) << r.out;
    EXPECT_FALSE(j["made_up"].contains("contact_text")) << r.out;
    EXPECT_EQ(j["made_up"]["destination"], "C:\\FROBSETU");
    EXPECT_EQ(j["title_text_made"], " frobsetup ");
    options.json = false;

    // Each field given in the settings file is taken and not made.
    for (const Field& f : fields) {
        SCOPED_TRACE(f.key);
        write_host_file(dir / "one.toml", std::string(f.given_toml) + "\n");
        options.config = dir / "one.toml";
        r = build_with(options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_STREQ(settings_text(built_block().data(), f.which), f.given);
        EXPECT_FALSE(warning_for(r.err, f.key)) << r.err;
        // Shows that warnings were on in this build, so the missing warning for the given field
        // means something.
        EXPECT_TRUE(warning_for(r.err, "main_image")) << "the others are still made";
    }
    // The last turn's file gives a contact text, which would otherwise stay in force for the
    // builds below.
    options.config.clear();

    // Given images are kept as they are, and said nothing of.
    Bytes cells(4000, 0x41);
    write_file_bytes(dir / "T.BIN", cells);
    write_file_bytes(dir / "M.BIN", cells);
    options.settings.title_image = dir / "T.BIN";
    options.settings.main_image = dir / "M.BIN";
    r = build_with(options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::memcmp(settings_title_cells(built_block().data()).data(), cells.data(), 4000),
              0);
    EXPECT_FALSE(warning_for(r.err, "title_image")) << r.err;
    EXPECT_FALSE(warning_for(r.err, "main_image")) << r.err;
    // Reset so that the next build differs from the shipped state in the stub's block alone.
    options.settings.title_image.reset();
    options.settings.main_image.reset();

    // A stub whose block its owner changed keeps what they put there.
    StubSettings own = stub_settings_read(saved_);
    own.texts[int(SettingsText::contact)] = "Our own desk";
    Bytes stub = stub_with_block();
    stub_settings_write(stub.data() + stub_settings_find(stub).offset, own);
    write_file_bytes(stub_path(), stub);
    r = build_with(options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_STREQ(settings_text(built_block().data(), SettingsText::contact), "Our own desk");
    EXPECT_FALSE(warning_for(r.err, "contact_text")) << r.err;
}

// The demo's settings file gives back every field of the stub's own block, the demo's art and
// texts, so the demo looks as it always did and build makes nothing up for it.
TEST_F(BuildTest, TheDemosSettingsFileIsTheStubsOwnBlock) {
    input("A.TXT", Bytes(100, 'a'));
    options.config = std::string(SFX_FIXTURES) + "/../../assets/demo.toml";
    options.quiet = false;
    BuildOutcome r = build_with(options);
    ASSERT_EQ(r.status, 0) << r.err;
    // With quiet off, an empty error output means that not one field was made up.
    EXPECT_EQ(r.err, "");
    std::vector<unsigned char> b = built_block();
    for (int i = 0; i < settings_text_count; ++i)
        EXPECT_STREQ(settings_text(b.data(), SettingsText(i)),
                     settings_text(saved_, SettingsText(i)));
    // Compares the pool's stored bytes and not the decoded pictures, so crunching the demo's art
    // again must give exactly the code the stub holds.
    EXPECT_EQ(
        std::memcmp(b.data() + settings_pool_at, saved_ + settings_pool_at, settings_pool_bytes), 0)
        << "the title and main screens";
}

// What the made texts are for other names and titles; the summary's ratio is the payload's
// against the files, not the stub's.
TEST_F(BuildTest, MadeTextsFollowTheOutputNameAndTheTitle) {
    // Large enough, and of one repeated letter, that the payload is a small part of it. A ratio
    // worked out with the stub included would differ plainly.
    input("A.TXT", Bytes(20000, 'a'));
    options.quiet = false;
    const std::string long_title(60, 'L');
    struct Case {
        const char* what;
        std::optional<std::string> title;
        std::string output;
        std::string shown, destination, exit, completion; // code page 437
    };
    // For "Café-Setup.exe" the extension goes, é is dropped from the folder's name, and CAF-SETUP
    // is cut to CAF-SETU. A star has no code page 437 form, so it shows as '?' and gives no folder
    // name; the title's first word or INSTALL steps in. Sixty letters fit the title with its
    // spaces, but leave no room in the longer texts, which then go without a name.
    const Case cases[] = {
        {"extension dropped, letters kept in the title", std::nullopt, "Café-Setup.exe",
         " Caf\x82-Setup ", "C:\\CAF-SETU", "Caf\x82-Setup: installation complete.",
         " Caf\x82-Setup is installed! "},
        {"a given title names the texts", " Frob 2.0 ", "SETUP.EXE", " Frob 2.0 ", "C:\\SETUP",
         "Frob 2.0: installation complete.", " Frob 2.0 is installed! "},
        {"no DOS name in the output's: the title's first word", " Frob Tools ", "★.run",
         " Frob Tools ", "C:\\FROB", "Frob Tools: installation complete.",
         " Frob Tools is installed! "},
        {"neither gives a name", std::nullopt, "★.run", " ? ", "C:\\INSTALL",
         "?: installation complete.", " ? is installed! "},
        {"a title too long to name in the slot", " " + long_title + " ", "x",
         " " + long_title + " ", "C:\\X", "Installation complete.", " Installation complete! "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigned in every turn, so a case without a title also clears the one given before.
        options.settings.texts[int(SettingsText::title)] = c.title;
        options.output = dir / c.output;
        BuildOutcome r = build_with(options);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<unsigned char> b = built_block();
        EXPECT_STREQ(settings_text(b.data(), SettingsText::title), c.shown.c_str());
        EXPECT_STREQ(settings_text(b.data(), SettingsText::destination), c.destination.c_str());
        EXPECT_STREQ(settings_text(b.data(), SettingsText::exit), c.exit.c_str());
        EXPECT_STREQ(settings_text(b.data(), SettingsText::completion), c.completion.c_str());
        // Compares two conditions: the warning has to be missing exactly when a title was given.
        EXPECT_EQ(r.err.find("made up title_text") == std::string::npos, bool(c.title)) << r.err;
        const std::size_t size = read_file_bytes(options.output).size();
        const std::size_t payload = size - read_file_bytes(stub_path()).size();
        char summary[160];
        // Builds the expected line from the sizes on disk, so it needs no change when the
        // encoder's output does. A payload of 100 bytes would show as 0.5%.
        std::snprintf(summary, sizeof summary,
                      ": 1 file, 20000 bytes -> %zu bytes of payload (%.1f%%), %zu bytes with the "
                      "stub\n",
                      payload, 100.0 * double(payload) / 20000.0, size);
        EXPECT_NE(r.out.find(summary), std::string::npos) << r.out;
    }
}

TEST(DestinationRule, DosPathsOnly) {
    struct Case {
        const char* path;
        const char* problem; // empty: accepted
    };
    // A missing drive and a missing leading backslash are both accepted, and one closing backslash
    // is allowed, but not two. A: and B: pass while they name no directory: "A:" is taken and
    // "A:\INSTALL" refused.
    const Case cases[] = {
        {"C:\\GAMES\\NEW", ""},
        {"C:\\GAMES\\NEW\\", ""},
        {"C:", ""},
        {"C:\\", ""},
        {"A:", ""}, // a bare drive makes no directory
        {"\\TOOLS", ""},
        {"TOOLS\\BIN", ""},
        {"C:GAMES", ""},
        {"D:\\APP.V2\\A_B-C~1", ""},
        {"", "it is empty"},
        {"/X", "it holds a '/'"},
        {"C:/GAMES", "it holds a '/'"},
        {"1:\\X", "'1:' is not a drive"},
        {"C:\\\\X", "two backslashes in a row"},
        {"C:\\GAMES\\\\", "two backslashes in a row"},
        {"C:\\LONGNAME1", "'LONGNAME1' is not an 8.3 name"},
        {"C:\\A.B.C", "'A.B.C' is not an 8.3 name"},
        {"C:\\..\\X", "'..' is not an 8.3 name"},
        {"C:\\A+B", "'A+B' has a character DOS names cannot hold: '+'"},
        {"C:\\X:Y", "'X:Y' has a character DOS names cannot hold: ':'"},
        {"A:\\INSTALL", "no directories on the drives A: and B:"},
        {"B:DATA", "no directories on the drives A: and B:"},
    };
    for (const Case& c : cases) {
        const std::string problem = destination_problem(c.path);
        // The accepted paths need a branch of their own, because searching for an empty text
        // succeeds in any message and would prove nothing.
        if (*c.problem == 0)
            EXPECT_EQ(problem, "") << c.path;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.path << ": " << problem;
    }
}

TEST(DosNames, StoredUpperCase) {
    struct Case {
        const char* path;
        const char* name;
    };
    // Only the part after the last '/' counts. The cases include the longest name allowed, eight
    // characters and three, a name without an extension, and signs that DOS names may hold.
    const Case cases[] = {{"/x/readme.txt", "README.TXT"},
                          {"a/Setup.Exe", "SETUP.EXE"},
                          {"MAKEFILE", "MAKEFILE"},
                          {"x/12345678.123", "12345678.123"},
                          {"y/a_b-c~1.$$$", "A_B-C~1.$$$"}};
    for (const Case& c : cases) {
        std::string name, error;
        EXPECT_TRUE(dos_name_83(c.path, name, error)) << c.path << ": " << error;
        EXPECT_EQ(name, c.name);
    }
}

TEST(DosStamps, LocalTimeClampedToWhatDosHolds) {
    struct Case {
        const char* what;
        std::time_t when;
        std::uint16_t time, date;
    };
    // Seconds are stored in steps of two, so 43 becomes 21 steps, which reads back as 42. A moment
    // before 1980 becomes midnight on 1 January 1980: noon in 1975 does not keep its hour. The
    // epoch case is set to noon so that its local date is in 1970 in every time zone.
    const Case cases[] = {
        {"ordinary", local_moment(2021, 6, 15, 9, 30, 42), fixed_dos_time, fixed_dos_date},
        {"odd second rounds down", local_moment(2021, 6, 15, 9, 30, 43), fixed_dos_time,
         fixed_dos_date},
        {"first DOS day", local_moment(1980, 1, 1, 0, 0, 0), 0, dos_words_date(1980, 1, 1)},
        {"before 1980", local_moment(1975, 3, 3, 12, 0, 0), 0, dos_words_date(1980, 1, 1)},
        {"the epoch", 0 + 12 * 3600, 0, dos_words_date(1980, 1, 1)},
    };
    for (const Case& c : cases) {
        // Both start at 1, a value no case expects, so a word that dos_stamp failed to set would
        // show even where 0 is the right answer.
        std::uint16_t time = 1, date = 1;
        dos_stamp(c.when, &time, &date);
        EXPECT_EQ(time, c.time) << c.what;
        EXPECT_EQ(date, c.date) << c.what;
    }
}

} // namespace
