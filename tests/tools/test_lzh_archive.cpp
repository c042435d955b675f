// The LZH reader against archives made by an independent archiver, and the writer read back
// by the reader. (The other archivers reading our output are in test_inspect_lzh.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "tests/support/payload_builder.h"
#include "tests/support/test_support.h"
#include "tools/lzh_archive.h"

namespace {

const std::string fixtures = std::string(SFX_FIXTURES) + "/lh5/";

// Level 2 keeps Unix time, turned into local DOS words: the fixtures were made in UTC.
struct UtcZone {
    UtcZone() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

constexpr std::uint16_t fixture_time = 0x4BD5; // 09:30:42
constexpr std::uint16_t fixture_date = 0x52CF; // 2021-06-15

struct FixtureCase {
    const char* archive;
    int level;
    const char* name;
    const char* method;
    std::uint32_t original_size;
    std::uint16_t crc;
    const char* data_file; // what the member's data must equal: the raw stream or the file
};

const FixtureCase fixture_cases[] = {
    {"LICENSES.l0.lzh", 0, "LICENSES.TXT", "-lh5-", 34195, 0xBE44, "LICENSES.lh5"},
    {"LICENSES.l1.lzh", 1, "LICENSES.TXT", "-lh5-", 34195, 0xBE44, "LICENSES.lh5"},
    {"LICENSES.l2.lzh", 2, "LICENSES.TXT", "-lh5-", 34195, 0xBE44, "LICENSES.lh5"},
    {"HEADERS.l1.lzh", 1, "HEADERS.TXT", "-lh5-", 900000, 0x7A99, "HEADERS.lh5"},
    {"HEADERS.l2.lzh", 2, "HEADERS.TXT", "-lh5-", 900000, 0x7A99, "HEADERS.lh5"},
    {"EXACT8K.l0.lzh", 0, "EXACT8K.TXT", "-lh5-", 8192, 0x8CBE, "EXACT8K.lh5"},
    {"EMPTY.l0.lzh", 0, "EMPTY.DAT", "-lh0-", 0, 0x0000, "EMPTY.DAT"},
    {"ONEBYTE.l0.lzh", 0, "ONEBYTE.DAT", "-lh0-", 1, 0xFFFF, "ONEBYTE.DAT"},
    {"NOISE.l0.lzh", 0, "NOISE.BIN", "-lh0-", 20000, 0xFFFF, "NOISE.BIN"},
};

TEST(LzhRead, FixturesOfEveryLevelGiveTheirMember) {
    UtcZone utc;
    for (const FixtureCase& c : fixture_cases) {
        SCOPED_TRACE(c.archive);
        LzhArchive archive = read_lzh_archive(fixtures + c.archive);
        ASSERT_EQ(archive.error, "");
        ASSERT_EQ(archive.members.size(), 1u);
        const LzhMember& m = archive.members[0];
        EXPECT_EQ(m.header_level, c.level);
        EXPECT_EQ(m.name, c.name);
        EXPECT_EQ(m.method, c.method);
        EXPECT_EQ(m.original_size, c.original_size);
        Bytes expected = read_file_bytes(fixtures + c.data_file);
        EXPECT_EQ(m.data, expected);
        if (c.crc != 0xFFFF) {
            EXPECT_EQ(m.crc16, c.crc);
        }
        if (std::string(c.method) == "-lh0-") {
            EXPECT_EQ(m.crc16, reference_crc16(expected));
        }
        EXPECT_EQ(m.dos_time, fixture_time);
        EXPECT_EQ(m.dos_date, fixture_date);
        EXPECT_FALSE(m.is_directory);
    }
}

LzhMember sample_member(const std::string& name, const Bytes& data) {
    LzhMember m;
    m.name = name;
    m.method = lzh_method_lh5;
    m.dos_time = fixture_time;
    m.dos_date = fixture_date;
    m.original_size = std::uint32_t(data.size() * 3);
    m.crc16 = 0x1234;
    m.data = data;
    return m;
}

TEST(LzhWrite, EveryLevelReadsBackMemberForMember) {
    std::vector<LzhMember> members = {
        sample_member("README.TXT", {1, 2, 3, 4, 5}),
        sample_member("EMPTY.DAT", {}),
        sample_member("DOCS/PART/X.TXT", Bytes(3000, 0x55)),
        sample_member("RUN.SH", {'#', '!'}),
    };
    members[2].permissions = 0600;
    members[3].permissions = 0755;
    for (int level = 0; level <= 2; ++level) {
        SCOPED_TRACE(level);
        std::string error;
        Bytes bytes = format_lzh_archive(members, level, &error);
        ASSERT_EQ(error, "");
        ASSERT_EQ(bytes.back(), 0) << "an archive ends with a zero byte";
        LzhArchive back = parse_lzh_archive(bytes, "written");
        ASSERT_EQ(back.error, "");
        ASSERT_EQ(back.members.size(), members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            EXPECT_EQ(back.members[i].name, members[i].name);
            EXPECT_EQ(back.members[i].method, members[i].method);
            EXPECT_EQ(back.members[i].dos_time, members[i].dos_time);
            EXPECT_EQ(back.members[i].dos_date, members[i].dos_date);
            EXPECT_EQ(back.members[i].original_size, members[i].original_size);
            EXPECT_EQ(back.members[i].crc16, members[i].crc16);
            EXPECT_EQ(back.members[i].data, members[i].data);
            EXPECT_EQ(back.members[i].header_level, level);
            // Level 0 has no extended headers to carry them in.
            EXPECT_EQ(back.members[i].permissions,
                      level == 0 ? std::nullopt : members[i].permissions);
        }
    }
}

// The Unix permission header holds a whole st_mode: the reader keeps the permission bits and
// drops the file type and the set-id and sticky bits.
TEST(LzhRead, TheUnixPermissionHeaderGivesOnlyThePermissionBits) {
    LzhMember m = sample_member("RUN.SH", {1, 2, 3});
    m.permissions = 0755;
    std::string error;
    for (int level = 1; level <= 2; ++level) {
        SCOPED_TRACE(level);
        Bytes bytes = format_lzh_archive({m}, level, &error);
        const std::uint8_t written[] = {0x50, 0xED, 0x81}; // type, 0100755 little-endian
        auto at = std::search(bytes.begin(), bytes.end(), written, written + 3);
        ASSERT_NE(at, bytes.end()) << "a regular file's st_mode in a 0x50 header";
        at[2] = 0x8F; // 0107755: set-uid, set-gid and sticky too
        if (level == 2) {
            // The header CRC (the first extended header, at 27) covers the change.
            const std::size_t header_bytes = std::size_t(bytes[0] | bytes[1] << 8);
            bytes[27] = bytes[28] = 0;
            const std::uint16_t crc =
                reference_crc16(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(header_bytes)));
            bytes[27] = std::uint8_t(crc);
            bytes[28] = std::uint8_t(crc >> 8);
        }
        LzhArchive back = parse_lzh_archive(bytes, "x");
        ASSERT_EQ(back.error, "");
        EXPECT_EQ(back.members.at(0).permissions, 0755);
    }
}

TEST(LzhWrite, RefusesWhatCannotBeStored) {
    std::string error;
    format_lzh_archive({sample_member("A.TXT", {1})}, 3, &error);
    EXPECT_NE(error.find("level 3"), std::string::npos) << error;
    format_lzh_archive({sample_member("", {1})}, 2, &error);
    EXPECT_NE(error, "");
    // Level 0 holds the whole path in its name field; the others a name of up to 255 bytes.
    format_lzh_archive({sample_member("D/" + std::string(232, 'A'), {1})}, 0, &error);
    EXPECT_NE(error.find("over the 233 bytes a level-0 header holds"), std::string::npos) << error;
    for (int level = 1; level <= 2; ++level) {
        format_lzh_archive({sample_member("D/" + std::string(256, 'A'), {1})}, level, &error);
        EXPECT_NE(error, "") << level;
        format_lzh_archive({sample_member("D/" + std::string(255, 'A'), {1})}, level, &error);
        EXPECT_EQ(error, "") << level;
    }
    LzhMember odd = sample_member("A.TXT", {1});
    odd.method = "-lh5";
    format_lzh_archive({odd}, 0, &error);
    EXPECT_NE(error, "");
}

TEST(LzhWrite, AFileIsReplacedOnlyByAWholeArchive) {
    TempDir dir;
    std::vector<LzhMember> members = {sample_member("A.TXT", {1, 2, 3})};
    EXPECT_NE(write_lzh_archive(dir / "NO/SUCH/DIR.LZH", members, 2), "");
    write_host_file(dir / "OLD.LZH", "old archive");
    EXPECT_NE(write_lzh_archive(dir / "OLD.LZH", {sample_member("", {})}, 2), "");
    EXPECT_EQ(read_host_file(dir / "OLD.LZH"), "old archive");
    ASSERT_EQ(write_lzh_archive(dir / "OLD.LZH", members, 2), "");
    EXPECT_EQ(read_lzh_archive(dir / "OLD.LZH").members.size(), 1u);
    EXPECT_EQ(host_file_exists(dir / "OLD.LZH.sfxkit-" + std::to_string(getpid()) + ".tmp"), false);
}

// Data read through a reader while the archive is written (sfxkit lzh, which never holds an
// installer's streams) gives the very bytes of the held form, at every level, also for data of
// more than one piece; a reader that fails leaves the older file as it was.
TEST(LzhWrite, DataFromAReaderGivesTheSameArchive) {
    TempDir dir;
    Bytes large(3 * 1024 * 1024 + 17);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = std::uint8_t(i * 7 + (i >> 9));
    const std::vector<LzhMember> held = {sample_member("A.TXT", {1, 2, 3}),
                                         sample_member("EMPTY.DAT", {}),
                                         sample_member("LARGE.BIN", large)};
    std::vector<LzhMember> bare = held;
    for (LzhMember& m : bare) {
        m.read_size = std::uint32_t(m.data.size());
        m.data.clear();
    }
    auto reader = [&held](std::size_t index, std::uint64_t at, std::uint32_t n, std::uint8_t* out) {
        std::copy_n(held[index].data.begin() + std::ptrdiff_t(at), n, out);
        return true;
    };
    for (int level = 0; level <= 2; ++level) {
        SCOPED_TRACE(level);
        std::string error;
        ASSERT_EQ(write_lzh_archive(dir / "READ.LZH", bare, level, reader), "");
        Bytes expected = format_lzh_archive(held, level, &error);
        EXPECT_TRUE(read_file_bytes(dir / "READ.LZH") == expected);
    }
    write_host_file(dir / "OLD.LZH", "old archive");
    auto failing = [](std::size_t index, std::uint64_t, std::uint32_t, std::uint8_t*) {
        return index != 2;
    };
    std::string error = write_lzh_archive(dir / "OLD.LZH", bare, 2, failing);
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    EXPECT_EQ(read_host_file(dir / "OLD.LZH"), "old archive");
}

TEST(LzhRead, DirectoriesAndPathSeparatorsAreRecognised) {
    LzhMember dir = sample_member("SUB/", {});
    dir.method = lzh_method_directory;
    std::string error;
    for (int level = 0; level <= 2; ++level) {
        Bytes bytes = format_lzh_archive({dir}, level, &error);
        LzhArchive back = parse_lzh_archive(bytes, "written");
        ASSERT_EQ(back.error, "");
        ASSERT_EQ(back.members.size(), 1u);
        EXPECT_TRUE(back.members[0].is_directory) << level;
    }
    // A level-0 name with DOS separators reads with '/'.
    Bytes bytes = format_lzh_archive({sample_member("A/B.TXT", {7})}, 0, &error);
    EXPECT_EQ(bytes[22 + 1], '\\') << "level 0 stores DOS separators";
    EXPECT_EQ(parse_lzh_archive(bytes, "x").members[0].name, "A/B.TXT");
}

// Level 0 and 1: the checksum byte is the sum of the header bytes after the first two.
void fix_checksum(Bytes& b) {
    unsigned sum = 0;
    for (std::size_t i = 2; i < std::size_t(b[0]) + 2; ++i) sum += b[i];
    b[1] = std::uint8_t(sum);
}

// One fault per case, made by changing a sound archive of one member.
struct CorruptCase {
    const char* what;
    int level;
    void (*damage)(Bytes& b);
    const char* expected; // in the message
};

const CorruptCase corrupt_cases[] = {
    {"header cut short", 0, [](Bytes& b) { b.resize(10); }, "past the end"},
    {"data cut short", 1, [](Bytes& b) { b.resize(b.size() - 3); }, "data runs past"},
    {"level-0 checksum", 0, [](Bytes& b) { b[1] ^= 1; }, "checksum"},
    {"level-1 checksum", 1, [](Bytes& b) { b[12] ^= 1; }, "checksum"},
    {"level-2 header CRC", 2, [](Bytes& b) { b[12] ^= 1; }, "header CRC"},
    {"header level 3", 0, [](Bytes& b) { b[20] = 3; }, "level 3"},
    {"level-2 size below its fixed part", 2, [](Bytes& b) { b[0] = 10, b[1] = 0; }, "too short"},
    {"level-2 extended size below 3", 2, [](Bytes& b) { b[24] = 2; }, "shorter than 3"},
    {"level-0 name past its header", 0, [](Bytes& b) { b[21] = 200, fix_checksum(b); },
     "name runs past"},
};

TEST(LzhRead, DamagedArchivesAreRefusedWithTheReason) {
    for (const CorruptCase& c : corrupt_cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        Bytes bytes =
            format_lzh_archive({sample_member("SOUND.TXT", Bytes(40, 9))}, c.level, &error);
        ASSERT_EQ(parse_lzh_archive(bytes, "x").error, "");
        c.damage(bytes);
        LzhArchive back = parse_lzh_archive(bytes, "damaged.lzh");
        EXPECT_NE(back.error.find(c.expected), std::string::npos) << back.error;
        EXPECT_NE(back.error.find("damaged.lzh: member 1"), std::string::npos) << back.error;
    }
}

// Files of other kinds are named as such, not read as headers of some level.
TEST(LzhRead, OtherFilesAreNoLzhArchive) {
    const std::string files[] = {
        std::string("7z\xBC\xAF\x27\x1C\0\x04", 8) + std::string(40, 'x'),
        std::string("PK\x03\x04\x14\0\0\0", 8) + std::string(40, 'x'),
        "Frobnicator README: nothing here is an archive header at all.\n",
    };
    for (const std::string& f : files) {
        LzhArchive back = parse_lzh_archive(Bytes(f.begin(), f.end()), "x.7z");
        EXPECT_EQ(back.error.find("x.7z: is not an LZH archive"), 0u) << back.error;
    }
}

TEST(LzhRead, HeaderCrcsOfTheIndependentArchiverAreChecked) {
    // Its level-1 and level-2 headers carry a header CRC in their first extended header.
    struct {
        const char* archive;
        std::size_t crc_at;
    } cases[] = {{"LICENSES.l1.lzh", 39 + 1}, {"HEADERS.l1.lzh", 38 + 1}, {"LICENSES.l2.lzh", 27}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        Bytes bytes = read_file_bytes(fixtures + c.archive);
        ASSERT_EQ(parse_lzh_archive(bytes, "x").error, "");
        bytes[c.crc_at] ^= 0x01;
        EXPECT_NE(parse_lzh_archive(bytes, "x").error.find("header CRC is wrong"),
                  std::string::npos);
    }
}

TEST(LzhRead, AnArchiveWithoutItsEndByteStillReads) {
    std::string error;
    Bytes bytes = format_lzh_archive({sample_member("A.TXT", {1, 2})}, 2, &error);
    bytes.pop_back();
    LzhArchive back = parse_lzh_archive(bytes, "x");
    EXPECT_EQ(back.error, "");
    EXPECT_EQ(back.members.size(), 1u);
}

TEST(LzhRead, AMissingFileIsReported) {
    LzhArchive back = read_lzh_archive("/nonexistent/dir/none.lzh");
    EXPECT_NE(back.error.find("cannot be opened"), std::string::npos);
}

} // namespace

namespace {

// Damaged archives from the field: a seeded run of bit flips, cut ends and changed size bytes
// over the independent archiver's archives of every level. The reader must only ever answer
// (members or an error), never read outside the bytes; run under the sanitizer build.
TEST(LzhRead, MutatedArchivesNeverReadOutOfBounds) {
    unsigned seed = unsigned(std::time(nullptr));
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::srand(seed);
    const char* archives[] = {"LICENSES.l0.lzh", "LICENSES.l1.lzh", "LICENSES.l2.lzh",
                              "EMPTY.l0.lzh"};
    for (const char* name : archives) {
        Bytes sound = read_file_bytes(fixtures + name);
        for (int round = 0; round < 500; ++round) {
            Bytes b = sound;
            int edits = 1 + std::rand() % 3;
            for (int e = 0; e < edits; ++e) {
                std::size_t at = std::size_t(std::rand()) % std::min<std::size_t>(b.size(), 64);
                switch (std::rand() % 3) {
                case 0:
                    b[at] ^= std::uint8_t(1 << (std::rand() % 8));
                    break;
                case 1:
                    b[at] = std::uint8_t(std::rand());
                    break;
                default:
                    b.resize(at);
                    break;
                }
                if (b.empty()) break;
            }
            LzhArchive a = parse_lzh_archive(b, "mutated");
            std::size_t total = 0;
            for (const LzhMember& m : a.members) total += m.data.size();
            EXPECT_LE(total, b.size());
        }
    }
}

} // namespace
