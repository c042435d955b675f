// Extraction of one entry on the test double: chunking, the CRC, the status word's cadence,
// the progress panel, targets that cannot be created, filled, closed or stamped, and the rule
// that a file not whole and sound is removed and told.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <random>

#include "installer/extract_entry.h"
#include "payload/crc16.h"
#include "payload/extract.h"
#include "platform/dos_time.h"
#include "tests/decode/decode_helpers.h"
#include "tests/support/payload_builder.h"
#include "textui/screen.h"

namespace {

using lh5test::Token;

// Random literals and matches making exactly size bytes.
std::vector<Token> random_tokens(std::size_t size, std::mt19937& rng) {
    std::vector<Token> t;
    std::size_t produced = 0;
    while (produced < size) {
        std::size_t left = size - produced;
        if (produced == 0 || left < 3 || rng() % 2 == 0) {
            t.push_back(lh5test::lit(int(rng() % 40)));
            ++produced;
            continue;
        }
        int length = 3 + int(rng() % std::min<std::size_t>(254, left - 2));
        int distance = 1 + int(rng() % std::min<std::size_t>(produced, 8192));
        t.push_back(lh5test::match(length, distance));
        produced += std::size_t(length);
    }
    return t;
}

// A data block as it stands in a payload (the u32 original size, then the stream), followed by
// a few bytes that belong to the next header, as the bit reader may take up to four of them.
struct Block {
    lh5test::Bytes data;       // the original bytes
    lh5test::Bytes file_bytes; // the block and what follows it
    std::uint32_t compressed_size;
};

Block make_block(std::size_t size, std::mt19937& rng) {
    Block b;
    auto tokens = random_tokens(size, rng);
    b.data = lh5test::expand(tokens);
    lh5test::Bytes stream = lh5test::make_stream(tokens, 5000);
    auto n = std::uint32_t(size);
    b.file_bytes = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16),
                    std::uint8_t(n >> 24)};
    b.file_bytes.insert(b.file_bytes.end(), stream.begin(), stream.end());
    b.compressed_size = std::uint32_t(b.file_bytes.size());
    for (int i = 0; i < 4; ++i) b.file_bytes.push_back(0x5A);
    return b;
}

std::string cells(int x, int y, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(*cell_address(x + i, y));
    return s;
}

// A header with the two sizes: the block's, and the original size the bar counts against. No
// name, CRC or stamp: the tests that look at those set them.
EntryHeader header_for(std::uint32_t compressed_size, std::uint32_t original_size) {
    EntryHeader h{};
    h.compressed_size = compressed_size;
    h.original_size = original_size;
    return h;
}

// The faults told by the calls, with the paths.
std::vector<std::pair<std::string, FileFault>> told;
// The files whose results came, whole or not, by their tags.
std::vector<std::uint32_t> finished_tags;
void tell(const char* path, std::uint32_t tag, FileFault fault) {
    finished_tags.push_back(tag);
    if (fault != FileFault::none) told.emplace_back(path, fault);
}

FileInFlight no_file() {
    FileInFlight file{};
    file.finished = tell;
    return file;
}

// One entry written and its file closed: the whole result, the close's included.
ExtractResult extract_closed(DosHandle payload, const char* path, const EntryHeader& header,
                             bool go_on = true) {
    told.clear();
    FileInFlight file = no_file();
    ExtractResult r = extract_entry(payload, path, header, go_on, &file);
    finish_in_flight(&file);
    if (file.failed) r.sound = false;
    return r;
}

class ExtractTest : public PlatformTest {
  protected:
    unsigned seed = lh5test::test_seed();
    std::mt19937 rng{seed};
    std::string target_host() { return double_host_path(2, "OUT.BIN"); }
    // With the block's CRC-16: sound when the total is the block's size.
    ExtractResult extract(const Block& b, std::uint32_t progress_total) {
        lh5test::StreamFile file(b.file_bytes);
        EntryHeader h = header_for(b.compressed_size, progress_total);
        h.crc = reference_crc16(b.data);
        h.time = 0x5000; // a real date, for the stamp
        h.date = 0x5121;
        return extract_closed(file.handle, "C:\\OUT.BIN", h);
    }
};

TEST_F(ExtractTest, ChunkedSizesWriteTheWholeEntry) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Chunks: 0, 1, 2 and 3 of 8192, one of 8192 and one of 1; the counter is what the 4th,
    // 8th, ... chunk resets to 0.
    const struct {
        std::size_t size;
        std::uint16_t counter_after;
    } cases[] = {{0, 0},        {1, 1},        {8192, 1},     {8193, 2},
                 {3 * 8192, 3}, {4 * 8192, 0}, {9 * 8192, 1}, {100000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        rng.seed(seed + unsigned(c.size));
        Block b = make_block(c.size, rng);
        ExtractResult r = extract(b, std::uint32_t(c.size));
        EXPECT_FALSE(r.write_failed);
        EXPECT_EQ(r.crc, reference_crc16(b.data));
        std::string written = read_host_file(target_host());
        EXPECT_TRUE(lh5test::Bytes(written.begin(), written.end()) == b.data);
        EXPECT_EQ(extraction_status_counter(), c.counter_after);
        EXPECT_EQ(cells(45, 12, 15), "Extracting     ");
    }
}

TEST_F(ExtractTest, StatusCounterStartsAgainForEveryEntry) {
    Block three = make_block(3 * 8192, rng);
    Block one = make_block(100, rng);
    extract(three, three.compressed_size);
    EXPECT_EQ(extraction_status_counter(), 3);
    extract(one, one.compressed_size);
    EXPECT_EQ(extraction_status_counter(), 1) << "carried over from the last entry";
}

// A terminal shows the grid only on a hint, so each status word must be in the grid at one:
// "Reading/Writing" at every fourth chunk, and "Extracting" again after every chunk's write.
TEST_F(ExtractTest, EveryStatusWordIsInTheGridAtAPresentHint) {
    std::vector<std::string> hinted;
    double_watch_present_hints(
        [](void* words) {
            static_cast<std::vector<std::string>*>(words)->push_back(cells(45, 12, 15));
        },
        &hinted);
    Block b = make_block(9 * 8192, rng); // nine chunks: the 4th and the 8th read and write
    extract(b, b.compressed_size);
    double_watch_present_hints(nullptr, nullptr);
    auto count = [&](const char* word) { return std::count(hinted.begin(), hinted.end(), word); };
    EXPECT_EQ(count("Reading/Writing"), 2);
    EXPECT_GE(count("Extracting     "), 9);
    ASSERT_FALSE(hinted.empty());
    EXPECT_EQ(hinted.back(), "Extracting     ");
}

TEST_F(ExtractTest, EmptyEntryCreatesTheFileAndLeavesTheProgressAlone) {
    write_host_file(target_host(), "old contents");
    put_text(30, 10, "77", 0x1F);
    Block b = make_block(0, rng);
    ExtractResult r = extract(b, 0);
    EXPECT_EQ(r.crc, 0);
    EXPECT_FALSE(r.write_failed);
    EXPECT_EQ(read_host_file(target_host()), "");
    EXPECT_EQ(cells(30, 10, 2), "77") << "show_progress was called";
    EXPECT_EQ(cells(45, 12, 15), "Extracting     ");
}

TEST_F(ExtractTest, ProgressGetsTheBlockSizeAgainstTheGivenTotal) {
    // The header's size (the total) says twice the block's: the entry ends at half, which is
    // 49 of the 99 that the percentage can show.
    Block b = make_block(20000, rng);
    extract(b, 40000);
    EXPECT_EQ(cells(30, 10, 2), "49");
    EXPECT_EQ(cells(36, 10, 30), std::string(15, char(0xDB)) + std::string(15, char(0xB0)));
    extract(b, 20000);
    EXPECT_EQ(cells(30, 10, 2), "99");
}

// Every way a file fails to come out whole ends in the same rule: no file is left under the
// name (a refused stamp alone leaves the whole file), and the fault is told with its path.
TEST_F(ExtractTest, AFileNotWholeIsRemovedAndItsFaultTold) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Block b = make_block(3 * 8192 + 500, rng);
    const struct {
        const char* name;
        void (*inject)();
        std::size_t decoded; // decoding ends with the chunk whose write failed
        FileFault fault;
    } cases[] = {
        {"create fails", [] { double_fail_create(1); }, 0, FileFault::not_created},
        {"create fails: read-only file system", [] { double_fail_create(1, EROFS); }, 0,
         FileFault::write_protected},
        {"create fails: no room", [] { double_fail_create(1, ENOSPC); }, 0,
         FileFault::full_at_create},
        {"create fails: over quota", [] { double_fail_create(1, EDQUOT); }, 0,
         FileFault::full_at_create},
        {"short write in the second chunk (disk full)", [] { double_limit_file_writes(10000); },
         2 * 8192, FileFault::disk_full},
        {"full after two chunks: the third write fails", [] { double_limit_file_writes(2 * 8192); },
         3 * 8192, FileFault::disk_full},
        {"an I/O error in the second write", [] { double_fail_write(2); }, 2 * 8192,
         FileFault::write_failed},
        {"the close fails", [] { double_fail_close(1); }, 3 * 8192 + 500, FileFault::close_failed},
        {"the stamp is refused", [] { double_fail_stamps(true); }, 3 * 8192 + 500,
         FileFault::stamp_failed},
        {"room for exactly the entry", [] { double_limit_file_writes(3 * 8192 + 500); },
         3 * 8192 + 500, FileFault::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform_reset();
        write_host_file(target_host(), "an older file");
        c.inject();
        ExtractResult r = extract(b, std::uint32_t(b.data.size()));
        EXPECT_EQ(r.sound, c.fault == FileFault::none);
        EXPECT_EQ(r.crc, reference_crc16(Bytes(b.data.begin(), b.data.begin() + long(c.decoded))))
            << "decoded on after the failed write";
        if (c.fault == FileFault::none) {
            EXPECT_TRUE(told.empty());
        } else {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].first, "C:\\OUT.BIN");
            EXPECT_EQ(told[0].second, c.fault);
        }
        if (!file_made(c.fault)) {
            EXPECT_EQ(read_host_file(target_host()), "an older file");
        } else if (c.fault == FileFault::none || c.fault == FileFault::stamp_failed) {
            std::string written = read_host_file(target_host());
            EXPECT_TRUE(Bytes(written.begin(), written.end()) == b.data);
        } else {
            EXPECT_FALSE(host_file_exists(target_host())) << "a cut file keeps its name";
        }
    }
}

// A file's close is handed over and its result taken later (here, where the double makes a
// deferred close: at finish_in_flight, or when a create would replace a file): a close that fails
// then still removes that file and tells it by its own path. A name that stands already is
// replaced only once every file before is known whole, so where damage stops the loop the user's
// file stays; a new name made before the fault came in goes again, untold.
TEST_F(ExtractTest, AFileWhoseLateCloseFailsIsRemovedAndNothingElseLost) {
    Block b = make_block(20000, rng);
    EntryHeader h = header_for(b.compressed_size, 20000);
    h.crc = reference_crc16(b.data);
    for (bool go_on : {false, true}) {
        for (bool second_exists : {false, true}) {
            SCOPED_TRACE(std::string(go_on ? "going on" : "stopping") +
                         (second_exists ? ", over a file" : ", a new name"));
            platform_reset();
            double_defer_closes(true);
            told.clear();
            const std::string second = double_host_path(2, "TWO.BIN");
            if (second_exists) write_host_file(second, "the user's own");
            FileInFlight file = no_file();
            lh5test::StreamFile one(b.file_bytes);
            EXPECT_TRUE(extract_entry(one.handle, "C:\\OUT.BIN", h, go_on, &file).sound);
            EXPECT_EQ(file.count, 1);
            double_fail_close(1);
            lh5test::StreamFile two(b.file_bytes);
            ExtractResult r = extract_entry(two.handle, "C:\\TWO.BIN", h, go_on, &file);
            finish_in_flight(&file);
            EXPECT_TRUE(file.failed);
            EXPECT_FALSE(host_file_exists(target_host()));
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].first, "C:\\OUT.BIN");
            EXPECT_EQ(told[0].second, FileFault::close_failed);
            EXPECT_EQ(r.sound, go_on || !second_exists);
            std::string left = host_file_exists(second) ? read_host_file(second) : "(none)";
            if (go_on)
                EXPECT_TRUE(Bytes(left.begin(), left.end()) == b.data);
            else
                EXPECT_EQ(left, second_exists ? "the user's own" : "(none)");
        }
    }
}

// Where the close's result is known at once (DOS closes at once, and cuts a file it creates over
// another), a fault stops the loop before the next file is made at all: a file that stood at its
// name keeps its bytes.
TEST_F(ExtractTest, AFaultKnownBeforeTheNextCreateStopsTheLoopThere) {
    Block b = make_block(3000, rng);
    EntryHeader h = header_for(b.compressed_size, 3000);
    h.crc = reference_crc16(b.data);
    told.clear();
    const std::string second = double_host_path(2, "TWO.BIN");
    write_host_file(second, "the user's own");
    FileInFlight file = no_file();
    double_fail_close(1);
    lh5test::StreamFile one(b.file_bytes);
    EXPECT_TRUE(extract_entry(one.handle, "C:\\OUT.BIN", h, false, &file).sound);
    lh5test::StreamFile two(b.file_bytes);
    ExtractResult r = extract_entry(two.handle, "C:\\TWO.BIN", h, false, &file);
    EXPECT_FALSE(r.sound);
    EXPECT_TRUE(r.write_failed);
    EXPECT_EQ(read_host_file(second), "the user's own");
    EXPECT_FALSE(host_file_exists(target_host()));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].second, FileFault::close_failed);
}

// More files than the window holds, their closes all still under way: the oldest result is
// taken when the window is full, every file's comes once and in order, and a failure among them
// removes that file alone.
TEST_F(ExtractTest, AWindowOfFilesInFlightFinishesEachOnceInOrder) {
    Block b = make_block(1000, rng);
    EntryHeader h = header_for(b.compressed_size, 1000);
    h.crc = reference_crc16(b.data);
    double_defer_closes(true);
    told.clear();
    finished_tags.clear();
    FileInFlight file = no_file();
    double_fail_close(1); // the first close made: file 1's, once the window is full
    constexpr std::uint32_t files = files_in_flight * 2 + 1;
    for (std::uint32_t n = 1; n <= files; ++n) {
        std::string name = "C:\\F" + std::to_string(n) + ".BIN";
        lh5test::StreamFile in(b.file_bytes);
        file.tag = n;
        EXPECT_TRUE(extract_entry(in.handle, name.c_str(), h, true, &file).sound);
        EXPECT_LE(file.count, files_in_flight);
    }
    EXPECT_EQ(finished_tags.size(), files - files_in_flight);
    finish_in_flight(&file);
    std::vector<std::uint32_t> in_order(files);
    for (std::uint32_t n = 0; n < files; ++n) in_order[n] = n + 1;
    EXPECT_EQ(finished_tags, in_order);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, "C:\\F1.BIN");
    for (std::uint32_t n = 1; n <= files; ++n)
        EXPECT_EQ(host_file_exists(double_host_path(2, "F" + std::to_string(n) + ".BIN")), n != 1)
            << n;
}

// A file is made with its final permission bits: one meant for its owner alone is never open to
// others while it is written. The umask takes its bits off, as for any file the user makes.
TEST_F(ExtractTest, AFileHasItsModeFromItsCreate) {
    Block b = make_block(5 * 8192, rng);
    const mode_t mask = umask(022);
    const struct {
        std::uint16_t mode;
        mode_t bits;
    } cases[] = {{0x8000 | 0600, 0600}, {0x8000 | 0777, 0755}, {0, 0644}, {0x8000 | 0640, 0640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        platform_reset();
        std::vector<mode_t> seen; // at every hint while it is written
        double_watch_present_hints(
            [](void* out) {
                struct stat info {};
                if (stat(double_host_path(2, "OUT.BIN").c_str(), &info) == 0)
                    static_cast<std::vector<mode_t>*>(out)->push_back(info.st_mode & 0777);
            },
            &seen);
        lh5test::StreamFile file(b.file_bytes);
        EntryHeader h = header_for(b.compressed_size, 5 * 8192);
        h.crc = reference_crc16(b.data);
        h.mode = c.mode;
        EXPECT_TRUE(extract_closed(file.handle, "C:\\OUT.BIN", h).sound);
        double_watch_present_hints(nullptr, nullptr);
        ASSERT_FALSE(seen.empty());
        for (mode_t bits : seen) EXPECT_EQ(bits, c.bits) << "while written";
        struct stat info {};
        ASSERT_EQ(stat(target_host().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.bits);
    }
    umask(mask);
}

// The file written takes the header's date through the handle that wrote it. A create that
// fails stamps nothing, so a file that stood at the target and was never replaced keeps its own
// date; a damaged one is no longer there to look installed.
TEST_F(ExtractTest, OnlyAFileThisEntryWroteTakesItsStamp) {
    Block b = make_block(20000, rng);
    EntryHeader header = header_for(b.compressed_size, 20000);
    header.crc = reference_crc16(b.data);
    header.time = 0x5000;
    header.date = 0x5121;
    const auto stamp = std::time_t(dos_stamp_to_time(header.time, header.date));
    const struct {
        const char* name;
        bool damaged; // the header's CRC is not the data's
        bool fail_create;
    } cases[] = {
        {"sound", false, false},
        {"damaged", true, false},
        {"create fails over a file already there", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform_reset();
        write_host_file(target_host(), "the user's own");
        struct stat before {};
        ASSERT_EQ(stat(target_host().c_str(), &before), 0);
        ASSERT_NE(before.st_mtime, stamp);
        double_fail_create(c.fail_create ? 1 : 0);
        EntryHeader h = header;
        if (c.damaged) h.crc = std::uint16_t(h.crc ^ 1);
        lh5test::StreamFile file(b.file_bytes);
        ExtractResult r = extract_closed(file.handle, "C:\\OUT.BIN", h);
        EXPECT_EQ(r.sound, !c.damaged && !c.fail_create);
        struct stat after {};
        if (c.damaged) {
            EXPECT_NE(stat(target_host().c_str(), &after), 0) << "a damaged file stayed";
            continue;
        }
        ASSERT_EQ(stat(target_host().c_str(), &after), 0);
        EXPECT_EQ(after.st_mtime == stamp, !c.fail_create);
        if (c.fail_create) {
            EXPECT_EQ(read_host_file(target_host()), "the user's own");
        }
    }
}

TEST_F(ExtractTest, TruncatedOrDamagedBlocksAreRemovedAsDamaged) {
    Block b = make_block(30000, rng);
    const struct {
        const char* name;
        std::size_t keep;         // bytes of the file kept
        std::uint32_t compressed; // as the header claims
        std::size_t flip;         // a byte inverted, 0 for none
    } cases[] = {
        {"file ends inside the stream", b.file_bytes.size() / 2, b.compressed_size, 0},
        {"a byte of the stream damaged", b.file_bytes.size(), b.compressed_size, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lh5test::Bytes bytes(b.file_bytes.begin(), b.file_bytes.begin() + long(c.keep));
        if (c.flip) bytes[c.flip] ^= 0xFF;
        lh5test::StreamFile file(bytes);
        EntryHeader h = header_for(c.compressed, 30000);
        h.crc = reference_crc16(b.data);
        ExtractResult r = extract_closed(file.handle, "C:\\OUT.BIN", h);
        EXPECT_NE(r.crc, reference_crc16(b.data)) << bytes.size() << " " << c.flip;
        EXPECT_FALSE(r.write_failed);
        EXPECT_FALSE(r.sound);
        EXPECT_FALSE(host_file_exists(target_host())) << "a damaged file keeps its name";
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].second, FileFault::damaged);
    }
}

TEST_F(ExtractTest, ShortSizeFieldCountsMissingBytesAsZero) {
    // Two bytes in the file: the size field reads as 0x0105, and that many bytes come out.
    lh5test::StreamFile file(lh5test::Bytes{0x05, 0x01});
    ExtractResult r = extract_closed(file.handle, "C:\\OUT.BIN", header_for(100, 0x105));
    EXPECT_EQ(r.decoded, 0x105u);
}

struct Collected {
    lh5test::Bytes bytes;
    int calls = 0;
    int stop_after = -1;
};

bool collect(void* context, const std::uint8_t* bytes, std::uint32_t n) {
    auto* c = static_cast<Collected*>(context);
    c->bytes.insert(c->bytes.end(), bytes, bytes + n);
    return ++c->calls != c->stop_after;
}

TEST_F(ExtractTest, DecodeEntryFeedsTheSinkWithoutTouchingTheScreen) {
    Block b = make_block(5 * 8192 + 3, rng);
    std::string screen = screen_text();
    for (int stop_after : {-1, 2}) {
        SCOPED_TRACE(stop_after);
        lh5test::StreamFile file(b.file_bytes);
        Collected c;
        c.stop_after = stop_after;
        EntryDecoded d = decode_entry(&run_decoder, ByteSource{read_file, &file.handle},
                                      b.compressed_size, collect, &c);
        // A sink that says no ends the decoding: the CRC and the count cover what it was given.
        EXPECT_EQ(d.crc, reference_crc16(c.bytes));
        EXPECT_EQ(d.decoded, stop_after < 0 ? b.data.size() : 2 * 8192u);
        EXPECT_EQ(c.calls, stop_after < 0 ? 6 : 2) << "a sink that said no got more chunks";
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), b.data.begin()));
        EXPECT_EQ(screen_text(), screen);
    }
}

// A data block with the given size copy in front of the stream, then `after` bytes of what
// follows it in the file (the next header's first bytes, or the count at the file's end).
lh5test::Bytes block_with_copy(const lh5test::Bytes& stream, std::uint32_t copy,
                               std::size_t after) {
    // Made at its whole size: inserting behind four bytes makes GCC 12 at -O3 see a copy past
    // them that never happens (-Warray-bounds).
    lh5test::Bytes b(4 + stream.size() + after, 0x5A);
    for (int i = 0; i < 4; ++i) b[std::size_t(i)] = std::uint8_t(copy >> (8 * i));
    std::copy(stream.begin(), stream.end(), b.begin() + 4);
    return b;
}

// A sound stream that ends in a block needing no bits at all: one literal, then a block of
// 65536 matches of 256 at distance 1 whose codes both have a single symbol. Its input is spent
// while its last block has all 16 MiB still to give.
lh5test::Bytes stream_ending_in_a_free_block() {
    TestBitWriter w;
    lh5test::put_block(w, {lh5test::lit('A')});
    lh5test::put_block(w, std::vector<Token>(65536, lh5test::match(256, 1)));
    return w.finish();
}

TEST_F(ExtractTest, ASizeCopyBeyondItsStreamEndsOneBlockAfterTheInput) {
    // Once the input is spent a sound stream can only finish its block: at most 65536 codes
    // of 256 bytes, after the chunk that spent it. A size copy that says more stops there,
    // short of the copy, instead of writing filler up to 4 GiB.
    const lh5test::Bytes small = {'t', 'w', 'e', 'n', 't', 'y', '-', 's', 'i', 'x', ' ', 'b', 'y',
                                  't', 'e', 's', ' ', 'o', 'f', ' ', 'e', 'n', 't', 'r', 'y', '.'};
    std::vector<Token> small_tokens;
    for (std::uint8_t c : small) small_tokens.push_back(lh5test::lit(c));
    const lh5test::Bytes small_stream = lh5test::make_stream(small_tokens);
    const lh5test::Bytes free_stream = stream_ending_in_a_free_block();
    const std::uint32_t free_size = 1 + 65536u * 256;
    // The CRC-16 of what a stream holds whole: the small text, or free_size bytes of 'A'.
    auto whole_crc = [&](const lh5test::Bytes& stream) {
        return &stream == &small_stream ? reference_crc16(small)
                                        : reference_crc16(lh5test::Bytes(free_size, 'A'));
    };
    const struct {
        const char* name;
        const lh5test::Bytes& stream;
        std::uint32_t copy;
        std::size_t after;   // 4: a header follows; 2: the file's last two bytes follow
        std::uint32_t whole; // the stream's true size; decoded equals the copy when it is
    } cases[] = {
        {"a lying copy, a header behind", small_stream, 0xFFFFFFFFu, 4, 26},
        {"a lying copy at the end of the file", small_stream, 0xFFFFFFFFu, 2, 26},
        {"a copy one chunk past the stream", small_stream, 26 + most_after_input + 8192, 4, 26},
        {"a sound stream ending in a block of no bits", free_stream, free_size, 2, free_size},
        {"the same stream with a lying copy", free_stream, 0xFFFFFFFFu, 4, free_size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const lh5test::Bytes bytes = block_with_copy(c.stream, c.copy, c.after);
        const auto compressed = std::uint32_t(bytes.size() - c.after);
        const bool sound = c.copy == c.whole;
        {
            lh5test::StreamFile file(bytes);
            EntryHeader h = header_for(compressed, c.copy);
            h.crc = whole_crc(c.stream);
            ExtractResult r = extract_closed(file.handle, "C:\\OUT.BIN", h);
            EXPECT_FALSE(r.write_failed);
            if (sound) {
                EXPECT_EQ(r.decoded, c.whole);
                std::string written = read_host_file(target_host());
                EXPECT_EQ(written.size(), r.decoded);
                EXPECT_EQ(r.crc, reference_crc16(lh5test::Bytes(written.begin(), written.end())));
            } else {
                EXPECT_GT(r.decoded, c.whole);
                EXPECT_LE(r.decoded, c.whole + most_after_input);
                EXPECT_FALSE(host_file_exists(target_host())) << "the filler stayed";
            }
        }
        {
            lh5test::StreamFile file(bytes);
            EntryDecoded d = decode_entry(&run_decoder, ByteSource{read_file, &file.handle},
                                          compressed, nullptr, nullptr);
            if (sound)
                EXPECT_EQ(d.decoded, c.whole);
            else
                EXPECT_LE(d.decoded, c.whole + most_after_input);
            EXPECT_LE(d.after_input, most_after_input);
        }
    }
}

} // namespace
