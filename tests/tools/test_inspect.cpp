// sfxkit list and verify over installers made from real -lh5- streams: sound ones, and ones
// damaged the ways a download or a disk damages files.
#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "tests/tools/installer_fixtures.h"
#include "tools/installer_file.h"

namespace {

class InspectTest : public PlatformTest {
  protected:
    TempDir dir;
};

Outcome list(const std::string& path, bool json = false) {
    return run_command(run_list, ListOptions{path, json});
}

Outcome verify(const std::string& path) {
    return run_command(run_verify, VerifyOptions{path, false});
}

TEST_F(InspectTest, ListShowsEveryEntryAndTheTotals) {
    std::vector<TestEntry> entries = three_entries();
    entries.push_back(literal_entry("EMPTY.DAT", ""));
    Outcome o = list(write_installer(dir, entries));
    EXPECT_EQ(o.status, exit_sound) << o.err;
    EXPECT_EQ(o.err, "");
    // Name, original size, stored size (the data block: stream plus its size copy), ratio,
    // date and time, CRC.
    EXPECT_TRUE(contains(o.out, "LICENSES.TXT       34195      11236   32.9%  2021-06-15 "
                                "09:30:42 BE44"))
        << o.out;
    EXPECT_TRUE(contains(o.out, "OVER8K.TXT          8193       2806")) << o.out;
    EXPECT_TRUE(contains(o.out, "EMPTY.DAT              0          4  100.0%")) << o.out;
    EXPECT_TRUE(contains(o.out, "4 entries          50580      16851")) << o.out;
    EXPECT_FALSE(contains(o.out, "trailer"));
}

TEST_F(InspectTest, ListAsJson) {
    Outcome o = list(write_installer(dir, three_entries()), true);
    EXPECT_EQ(o.status, exit_sound);
    EXPECT_TRUE(contains(
        o.out, "{\"name\": \"LICENSES.TXT\", \"folder\": false, \"dos_path\": \"LICENSES.TXT\", "
               "\"long_path\": \"LICENSES.TXT\", \"original_size\": 34195, "
               "\"stored_size\": 11236, \"ratio\": 32.9, \"date\": \"2021-06-15\", \"time\": "
               "\"09:30:42\", \"dos_date\": 21199, \"dos_time\": 19413, "
               "\"crc16\": \"BE44\", \"mode\": null, \"complete\": true}"))
        << o.out;
    EXPECT_TRUE(contains(o.out, "\"entries_found\": 3,\n  \"trailer_count\": 3,")) << o.out;
    EXPECT_TRUE(contains(o.out, "\"faults\": []")) << o.out;
}

// The mode column: the permission bits as ls shows them, "-" for an entry without a mode (and
// for bits above the permissions, which are not the entry's); JSON gives them in octal or null.
TEST_F(InspectTest, ListShowsTheModes) {
    struct Case {
        const char* name;
        std::uint16_t field;
        const char* column;
        const char* json;
    };
    const Case cases[] = {
        {"RUN.SH", 0x8000 | 0755, "rwxr-xr-x", "\"0755\""},
        {"PRIV.DAT", 0x8000 | 0600, "rw-------", "\"0600\""},
        {"ODD.BIN", 0x8000 | 0421, "r---w---x", "\"0421\""},
        {"SETID.SH", 0x8000 | 07755, "rwxr-xr-x", "\"0755\""},
        {"ZERO.DAT", 0x8000, "---------", "\"0000\""},
        {"NONE.TXT", 0, "-", "null"},
        {"NOFLAG.SH", 0755, "-", "null"},
    };
    std::vector<TestEntry> entries;
    for (const Case& c : cases) {
        entries.push_back(literal_entry(c.name, "x"));
        entries.back().mode = c.field;
    }
    const std::string installer = write_installer(dir, entries);
    Outcome table = list(installer);
    Outcome json = list(installer, true);
    EXPECT_EQ(table.status, exit_sound) << table.err;
    EXPECT_TRUE(contains(table.out, "CRC   Mode\n")) << table.out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t at = table.out.find(c.name);
        ASSERT_NE(at, std::string::npos) << table.out;
        const std::string row = table.out.substr(at, table.out.find('\n', at) - at);
        EXPECT_EQ(row.substr(row.rfind(' ') + 1), c.column) << row;
        const std::size_t object = json.out.find(std::string("{\"name\": \"") + c.name);
        ASSERT_NE(object, std::string::npos) << json.out;
        EXPECT_TRUE(contains(json.out.substr(object, json.out.find('}', object) - object),
                             std::string("\"mode\": ") + c.json + ", "))
            << json.out;
    }
}

TEST_F(InspectTest, ListJsonEscapesNamesAndShowsFaults) {
    std::vector<TestEntry> entries = {literal_entry("A\"B\\C.TXT", "x"), three_entries()[0]};
    entries[1].compressed_size = 1 << 30;
    Outcome o = list(write_installer(dir, entries), true);
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_TRUE(contains(o.out, "\"name\": \"A\\\"B\\\\C.TXT\"")) << o.out;
    EXPECT_TRUE(contains(o.out, "\"complete\": false")) << o.out;
    EXPECT_TRUE(contains(o.out, "\"faults\": [\"entry 2 (EXACT8K.TXT): its data block")) << o.out;
}

TEST_F(InspectTest, ListShowsATrailerCountThatDisagrees) {
    Outcome o = list(write_installer(dir, three_entries(), 7));
    EXPECT_TRUE(contains(o.out, "The trailer counts 7 entries.")) << o.out;
    EXPECT_TRUE(contains(o.err, "the trailer counts 7 entries, the payload holds 3")) << o.err;
}

TEST_F(InspectTest, VerifyPassesASoundInstaller) {
    std::vector<TestEntry> entries = three_entries();
    entries.push_back(fixture_entry("RUNS.BIN"));
    entries.push_back(literal_entry("EMPTY.DAT", ""));
    Outcome o = verify(write_installer(dir, entries));
    EXPECT_EQ(o.status, exit_sound) << o.err;
    EXPECT_TRUE(contains(o.out, "5 entries, all sound")) << o.out;
    EXPECT_EQ(o.err, "");
}

TEST_F(InspectTest, VerifyPassesAnInstallerWithoutEntries) {
    Outcome o = verify(write_installer(dir, {}));
    EXPECT_EQ(o.status, exit_sound) << o.err;
    EXPECT_TRUE(contains(o.out, "0 entries, all sound")) << o.out;
}

// Damage inside one entry: verify names that entry alone and fails.
struct DamageCase {
    const char* what;
    void (*damage)(std::vector<TestEntry>& entries); // applied before the file is written
    const char* expected;
};

const DamageCase damage_cases[] = {
    {"header CRC differs", [](std::vector<TestEntry>& e) { e[1].crc = 0x1234; },
     "CRC BE44, header says 1234"},
    // Bounded by the header's size and one chunk: the size copy's 34195 bytes are not reached.
    {"header size far below the block's",
     [](std::vector<TestEntry>& e) { e[1].header_original_size = 34195 - 8193; },
     "more than the 26002 of its header; decoding stopped after 34194"},
    {"block size cut", [](std::vector<TestEntry>& e) { e[1].block_original_size = 1000; },
     "1000 bytes decoded"},
    {"bit flipped mid-stream", [](std::vector<TestEntry>& e) { e[1].stream[5000] ^= 0x10; },
     "damaged: CRC"},
    {"code-length table of the first block",
     [](std::vector<TestEntry>& e) { e[1].stream[2] ^= 0x10; }, "damaged: CRC"},
};

TEST_F(InspectTest, VerifyNamesEachDamagedEntry) {
    for (const DamageCase& c : damage_cases) {
        SCOPED_TRACE(c.what);
        std::vector<TestEntry> entries = three_entries();
        c.damage(entries);
        Outcome o = verify(write_installer(dir, entries));
        EXPECT_EQ(o.status, exit_damaged);
        EXPECT_TRUE(contains(o.err, "entry 2 (LICENSES.TXT): ")) << o.err;
        EXPECT_TRUE(contains(o.err, c.expected)) << o.err;
        EXPECT_FALSE(contains(o.err, "entry 1")) << o.err;
        EXPECT_FALSE(contains(o.err, "entry 3")) << o.err;
        EXPECT_TRUE(contains(o.out, "1 of 3 entries damaged")) << o.out;
    }
}

// Entries are checked on several threads: the reports still come in entry order, each entry's
// under its own name, whichever thread decoded it and however the large ones held a thread up.
TEST_F(InspectTest, VerifyOfManyEntriesReportsTheDamagedOnesInOrder) {
    std::vector<TestEntry> entries;
    for (int i = 0; i < 40; ++i) {
        TestEntry e = i % 5 == 0 ? fixture_entry("LICENSES.TXT")
                                 : literal_entry("", "entry " + std::to_string(i) + "\n");
        e.name = "E" + std::to_string(i) + ".TXT";
        if (i == 7 || i == 30) e.crc = reference_crc16(e.data) ^ 0x0101;
        entries.push_back(e);
    }
    Outcome o = verify(write_installer(dir, entries));
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_TRUE(contains(o.out, "2 of 40 entries damaged")) << o.out;
    std::size_t first = o.err.find("entry 8 (E7.TXT): damaged: CRC");
    std::size_t second = o.err.find("entry 31 (E30.TXT): damaged: CRC");
    EXPECT_NE(first, std::string::npos) << o.err;
    EXPECT_NE(second, std::string::npos) << o.err;
    EXPECT_LT(first, second) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;
}

TEST_F(InspectTest, VerifyFlagsBitFlipsAcrossTheWholeFile) {
    // Flip one bit at a spread of places in each entry. (Not in the first two bytes: the code
    // count of the last block may grow without changing the output; not in the last byte,
    // whose low bits are padding.)
    std::vector<TestEntry> entries = three_entries();
    std::string path = write_installer(dir, entries);
    Bytes sound = read_file_bytes(path);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        std::size_t n = entries[index].stream.size();
        for (std::size_t at : {std::size_t(4), n / 3, n / 2, n - 8}) {
            SCOPED_TRACE("entry " + std::to_string(index + 1) + " byte " + std::to_string(at));
            Bytes bytes = sound;
            bytes[stream_offset(entries, index, at)] ^= 0x04;
            write_file_bytes(path, bytes);
            Outcome o = verify(path);
            EXPECT_EQ(o.status, exit_damaged);
            EXPECT_TRUE(contains(o.err, "entry " + std::to_string(index + 1) + " (")) << o.err;
        }
    }
}

// A payload whose layout is wrong: verify and list both fail and say what is wrong.
struct MalformedCase {
    const char* what;
    Bytes (*make)();
    const char* expected;
};

Bytes installer_of(const std::vector<TestEntry>& entries) {
    return make_installer(fake_stub(1000), entries);
}

const MalformedCase malformed_cases[] = {
    {"no marker at all", [] { return fake_stub(5000); }, "no payload marker"},
    {"marker past byte 40000", [] { return make_installer(fake_stub(40000), three_entries()); },
     "no payload marker"},
    {"cut inside the last data block",
     [] {
         Bytes b = installer_of(three_entries());
         b.resize(b.size() - 500);
         return b;
     },
     "entry 3 (OVER8K.TXT): its data block of 2806 bytes runs"},
    {"cut inside a header",
     [] {
         Bytes b = installer_of(three_entries());
         b.resize(1000 + 12 + 39 + 2805 + 20);
         return b;
     },
     "too few for an entry header"},
    {"impossible compressed size",
     [] {
         std::vector<TestEntry> e = three_entries();
         e[0].compressed_size = 0xFFFFFFF0;
         return installer_of(e);
     },
     "entry 1 (EXACT8K.TXT): its data block of 4294967280 bytes"},
    {"compressed size below 4",
     [] {
         std::vector<TestEntry> e = three_entries();
         e[1].compressed_size = 3;
         return installer_of(e);
     },
     "entry 2 (LICENSES.TXT): compressed size 3 is below 4"},
    {"only a preamble, no trailer",
     [] {
         Bytes b = installer_of({});
         b.resize(b.size() - 3);
         return b;
     },
     "preamble is cut short"},
};

TEST_F(InspectTest, MalformedPayloadsFailVerifyAndList) {
    for (const MalformedCase& c : malformed_cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir / "BAD.EXE";
        write_file_bytes(path, c.make());
        Outcome v = verify(path);
        EXPECT_EQ(v.status, exit_damaged);
        EXPECT_TRUE(contains(v.err, c.expected)) << v.err;
        Outcome l = list(path);
        EXPECT_EQ(l.status, exit_damaged);
        EXPECT_TRUE(contains(l.err, c.expected)) << l.err;
    }
}

// A file cut two bytes into a header walks cleanly (those two bytes read as the trailer):
// only the count shows the loss, which is why verify holds it against the entries.
TEST_F(InspectTest, VerifyCatchesACutOnAnEntryBoundary) {
    std::vector<TestEntry> entries = three_entries();
    Bytes bytes = make_installer(fake_stub(1000), entries);
    bytes.resize(stream_offset(entries, 2, 0) - 4 - 39 + 2);
    write_file_bytes(dir / "CUT.EXE", bytes);
    Outcome o = verify(dir / "CUT.EXE");
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_TRUE(contains(o.err, "the payload holds 2")) << o.err;
}

// The file decodes whole with the header's CRC-16: a header size off the size copy by no more
// than a chunk is tolerated, either way.
TEST_F(InspectTest, VerifyToleratesAHeaderSizeNearTheSizeCopy) {
    for (std::int64_t header_size : {34194, 34196, 34195 - 8192, 0x7FFFFFFF}) {
        SCOPED_TRACE(header_size);
        std::vector<TestEntry> entries = three_entries();
        entries[1].header_original_size = header_size;
        Outcome o = verify(write_installer(dir, entries));
        EXPECT_EQ(o.status, exit_sound) << o.err;
        EXPECT_TRUE(contains(o.out, "3 entries, all sound")) << o.out;
    }
}

// A count above the entries found says some are missing; one below them misses nothing.
TEST_F(InspectTest, VerifyCountsATrailerAboveTheEntriesAsMalformed) {
    const struct {
        int count;
        int status;
        const char* says;
    } cases[] = {
        {4, exit_damaged, "0 of 3 entries damaged, payload malformed"},
        {65535, exit_damaged, "0 of 3 entries damaged, payload malformed"},
        {2, exit_sound, "3 entries, all sound"},
        {0, exit_sound, "3 entries, all sound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Outcome o = verify(write_installer(dir, three_entries(), c.count));
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_TRUE(contains(o.out, c.says)) << o.out;
    }
}

// Its second header lies past 4 GiB, where the installer's 32-bit sizes and positions cannot
// reach: list and verify refuse it as the stub does, though the 64-bit walk could follow it.
TEST_F(InspectTest, AnInstallerAbove4GiBIsRefused) {
    const std::string path = dir / "BIG.EXE";
    write_installer_past_4_gib(path, fake_stub(1000));
    for (bool verifying : {false, true}) {
        SCOPED_TRACE(verifying ? "verify" : "list");
        Outcome o = verifying ? verify(path) : list(path);
        EXPECT_EQ(o.status, exit_damaged);
        EXPECT_TRUE(contains(o.err, "larger than the 4 GiB an installer can be")) << o.err;
        EXPECT_EQ(o.out, "");
    }
}

// The names are compared through a set, not with every earlier name: 65535 entries, all of
// one name but the first's spelling, are checked well within the test's time, each warned of.
TEST_F(InspectTest, ManyEntriesOfOneNameAreEachWarnedOf) {
    std::vector<TestEntry> entries(65535, literal_entry("SAME.TXT", ""));
    entries[0].name = "same.txt";
    Outcome o = verify(write_installer(dir, entries));
    EXPECT_EQ(o.status, exit_sound) << o.err.substr(0, 500);
    EXPECT_TRUE(contains(o.out, "65535 entries, all sound")) << o.out;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 65534);
    EXPECT_TRUE(contains(o.err, "entry 65535 (SAME.TXT): warning: the name is that of entry 1 "
                                "(same.txt) again"));
}

TEST_F(InspectTest, AMissingInstallerIsReported) {
    Outcome o = verify(dir / "NONE.EXE");
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_TRUE(contains(o.err, "cannot be opened")) << o.err;
}

TEST(InstallerFile, EntriesBeforeAFaultAreKept) {
    std::vector<TestEntry> entries = three_entries();
    Bytes bytes = make_installer(fake_stub(1000), entries);
    bytes.resize(bytes.size() - 100);
    InstallerFile file = parse_installer(bytes, "cut");
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.entries.size(), 3u);
    EXPECT_TRUE(file.entries[0].complete);
    EXPECT_TRUE(file.entries[1].complete);
    EXPECT_FALSE(file.entries[2].complete);
    EXPECT_EQ(file.marker_at, 1000u);
    EXPECT_EQ(file.entries[1].header_at, 1000u + 12 + 39 + 4 + entries[0].stream.size());
    EXPECT_EQ(file.entries[1].block_original_size, 34195u);
}

// An entry decodes sound from the file whether it is read a fill at a time (small) or read
// ahead in large pieces; and the file can change under the tool: cut after it was opened, the
// entry is reported unreadable instead of decoded from bytes that are no longer there.
TEST(InstallerFile, EntriesReadFromTheFileAndAFileCutAfterOpening) {
    TempDir dir;
    for (std::size_t size : {std::size_t(3000), std::size_t(700000)}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        Bytes data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = std::uint8_t(i * 2654435761u >> 24);
        const std::string path = dir / "CUT.EXE";
        write_file_bytes(path, make_installer(fake_stub(), {TestEntry("DATA.BIN", data)}));
        InstallerFile file = open_installer(path);
        ASSERT_EQ(file.entries.size(), 1u);
        const InstallerEntry& entry = file.entries[0];
        Decoder decoder{};
        EXPECT_TRUE(decode_installer_entry(file, entry, &decoder, nullptr, nullptr).sound);
        ASSERT_EQ(::truncate(path.c_str(), off_t(entry.data_at + entry.header.compressed_size / 2)),
                  0);
        EntryDecode cut = decode_installer_entry(file, entry, &decoder, nullptr, nullptr);
        release_decoder(&decoder);
        EXPECT_FALSE(cut.sound);
        EXPECT_EQ(cut.error, "the payload cannot be read");
    }
}

// An empty file held in memory has no data pointer; reading nothing from it must not touch one
// (found by the inspect fuzz target under UBSan).
TEST(InstallerFile, AnEmptyFileIsNoInstaller) {
    InstallerFile file = parse_installer(Bytes{}, "empty");
    EXPECT_TRUE(contains(file.error, "no payload marker")) << file.error;
    EXPECT_TRUE(file.entries.empty());
}

TEST(InstallerFile, NamesThatAreNoPlainFileName) {
    struct {
        const char* name;
        bool plain;
    } cases[] = {
        {"README.TXT", true}, {"A", true},      {"\x80\x81.TXT", true}, {"", false},
        {".", false},         {"..", false},    {"..\\X", false},       {"A/B", false},
        {"C:X", false},       {"\x01X", false}, {"A*.TXT", false},      {"A?", false},
        {"X\x7F", true},      {"...", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entry_name_problem(c.name) == nullptr, c.plain) << "\"" << c.name << "\"";
}

} // namespace

namespace {

// The command line: exit statuses come out as CLI::RuntimeError, bad usage as the parser's
// own errors (which the front turns into status 2).
int parse(const std::vector<std::string>& words) {
    CLI::App app("sfxkit");
    add_inspect_commands(app);
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code();
    } catch (const CLI::ParseError&) {
        return exit_usage;
    }
    return exit_sound;
}

TEST(InspectCommandLine, StatusesAndUsageErrors) {
    platform_reset();
    TempDir dir;
    std::string sound = write_installer(dir, three_entries());
    std::vector<TestEntry> entries = three_entries();
    entries[0].crc = 0;
    std::string damaged = write_installer(dir, entries, -1, "BAD.EXE");
    struct {
        std::vector<std::string> words;
        int status;
    } cases[] = {
        {{"verify", sound}, exit_sound},
        {{"verify", damaged}, exit_damaged},
        {{"list", "--json", sound}, exit_sound},
        {{"extract", sound, "-d", dir / "OUT"}, exit_sound},
        {{"extract", sound, "-d", dir / "OUT", "--skip-existing"}, exit_sound},
        {{"extract", sound, "-d", dir / "OUT"}, exit_damaged},
        {{"extract", sound, "--overwrite", "--skip-existing"}, exit_usage},
        {{"lzh", sound, dir / "A.LZH", "--level", "1"}, exit_sound},
        {{"lzh", sound, dir / "A.LZH", "--level", "3"}, exit_usage},
        {{"preview", sound, "--title", "--main"}, exit_usage},
        {{"verify"}, exit_usage},
        {{"verify", sound, "extra"}, exit_usage},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& w : c.words) line += w + " ";
        EXPECT_EQ(parse(c.words), c.status) << line;
    }
}

} // namespace

namespace {

// The walk over installers cut and changed at random: entries are only ever reported inside
// the file, and every data block of a complete entry lies before the trailer. SEED=n repeats
// the run of seed n.
TEST(InstallerFile, MutatedInstallersStayInsideTheFile) {
    unsigned seed = std::getenv("SEED") ? unsigned(std::atoi(std::getenv("SEED")))
                                        : unsigned(std::time(nullptr));
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::srand(seed);
    Bytes sound = make_installer(fake_stub(100),
                                 {literal_entry("A.TXT", "alpha"), literal_entry("B.TXT", "beta"),
                                  literal_entry("C.TXT", std::string(300, 'c'))});
    for (int round = 0; round < 3000; ++round) {
        Bytes b = sound;
        std::size_t at = 100 + std::size_t(std::rand()) % (b.size() - 100);
        if (std::rand() % 4 == 0)
            b.resize(at);
        else
            b[at] = std::uint8_t(std::rand());
        InstallerFile f = parse_installer(b, "mutated");
        for (const InstallerEntry& e : f.entries) {
            EXPECT_LE(e.header_at + entry_header_bytes, b.size());
            // A folder's block holds no stream (its place judges its sizes).
            if (e.complete && !e.folder()) {
                EXPECT_LE(e.data_at + entry_coded_bytes(e.header), b.size() - 2);
            }
        }
    }
}

} // namespace
