// The static stub's packing (cmake/stub_pack.h): the compressor and decompressor over a table
// of inputs, the built stub unpacking to the code it was packed from, and the loader's own
// failure line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>

#include "stub_pack.h"
#include "tests/support/random_seed.h"

namespace {

constexpr std::uint32_t address = 0x400000;

Bytes read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool stub_is_packed() {
    return SFX_STUB_PACKED != 0;
}

Bytes unpacked_code() {
    Bytes code;
    std::uint64_t at = 0;
    std::string error;
    EXPECT_TRUE(code_segment(read_all(SFX_UNPACKED_STUB), &code, &at, &error)) << error;
    return code;
}

Bytes unpack(const PackedCode& p, std::size_t size) {
    Bytes out;
    EXPECT_TRUE(unpack_code(p.first.data(), p.first.size(), p.second.data(), p.second.size(),
                            p.split, size, address, &out));
    return out;
}

struct Input {
    const char* name;
    Bytes bytes;
};

std::vector<Input> inputs(std::mt19937& rng) {
    Bytes random(5000), calls;
    for (auto& b : random) b = static_cast<unsigned char>(rng());
    // Calls to a few targets from many places, one cut short at the end (its 0xE8 with fewer
    // than four bytes behind it is left as it is), and 0xE8 inside the four bytes of another.
    for (int i = 0; i < 300; ++i) {
        std::uint32_t rel = std::uint32_t(0x1000 * (i % 3) - 5 * i);
        calls.insert(calls.end(), {0x90, 0xE8, static_cast<unsigned char>(rel),
                                   static_cast<unsigned char>(rel >> 8), 0xE8, 0xE8});
    }
    calls.insert(calls.end(), {0xE8, 0x01, 0x02});
    Bytes far(70000); // matches past the window and at the far-offset boundary
    for (std::size_t i = 0; i < far.size(); ++i)
        far[i] = i < 3000 ? static_cast<unsigned char>(rng()) : far[i % 3000 + (i % 7 == 0)];
    std::vector<Input> all = {{"empty", {}},
                              {"one byte", {0xE8}},
                              {"a run", Bytes(4000, 0)},
                              {"two-byte pattern", {}},
                              {"incompressible", random},
                              {"calls", calls},
                              {"far matches", far}};
    for (int i = 0; i < 1000; ++i) all[3].bytes.push_back(i % 2 ? 'a' : 'b');
    if (stub_is_packed()) all.push_back({"the stub's code segment", unpacked_code()});
    return all;
}

} // namespace

// Every input round trips whole, with its stream in one part and split at several rooms (the
// second part copying from the first's output and going on from its last offset), and the
// first part never takes more than its room.
TEST(StubPack, EveryInputUnpacksToItselfWholeOrSplit) {
    RandomSeed seed;
    std::mt19937 rng(seed.value);
    for (const Input& in : inputs(rng)) {
        SCOPED_TRACE(in.name);
        PackedCode whole = pack_code(in.bytes, address, SIZE_MAX);
        EXPECT_EQ(whole.split, in.bytes.size());
        EXPECT_TRUE(whole.second.empty());
        EXPECT_EQ(unpack(whole, in.bytes.size()), in.bytes);
        // Nine bits a byte at worst, the bits' last byte rounded up.
        EXPECT_LE(whole.first.size(), (in.bytes.size() * 9 + 7) / 8);
        for (std::size_t room : {std::size_t(0), std::size_t(1), whole.first.size() / 3,
                                 whole.first.size() - (whole.first.size() > 0)}) {
            SCOPED_TRACE("room " + std::to_string(room));
            PackedCode split = pack_code(in.bytes, address, room);
            EXPECT_LE(split.first.size(), room);
            EXPECT_EQ(unpack(split, in.bytes.size()), in.bytes);
        }
    }
}

// What the stream form is for: the stub's code shrinks by more than a quarter.
TEST(StubPack, TheStubsCodeShrinksByMoreThanAQuarter) {
    if (!stub_is_packed()) GTEST_SKIP() << "the stub is not packed in this build";
    Bytes code = unpacked_code();
    PackedCode p = pack_code(code, address, SIZE_MAX);
    EXPECT_LT(p.first.size(), code.size() * 3 / 4);
}

// A stream cut short or copying from before the output's start is refused, never read past.
TEST(StubPack, DamagedStreamsAreRefused) {
    Bytes text(3000);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = "packed stub "[i % 12] + (i / 600);
    PackedCode p = pack_code(text, address, SIZE_MAX);
    Bytes out;
    for (std::size_t cut :
         {std::size_t(0), std::size_t(1), p.first.size() / 2, p.first.size() - 1}) {
        Bytes shorter(p.first.begin(), p.first.begin() + long(cut));
        EXPECT_FALSE(unpack_code(shorter.data(), shorter.size(), nullptr, 0, text.size(),
                                 text.size(), address, &out))
            << "cut at " << cut;
    }
    // 1, then G(3) "10", offset byte 5: offset 6 at the first byte; 0, literal 'x' first.
    const unsigned char before_start[] = {0xC0, 0x05, 0x00};
    EXPECT_FALSE(unpack_code(before_start, sizeof before_start, nullptr, 0, 4, 4, address, &out));
    const unsigned char ahead[] = {0x60, 'x', 0x00, 0x00, 0x00}; // offset 1 after 'x'
    ASSERT_TRUE(unpack_code(ahead, sizeof ahead, nullptr, 0, 3, 3, address, &out));
    EXPECT_EQ(out, Bytes({'x', 'x', 'x'}));
}

// The built stub: its loader's streams unpack to the code segment of the stub it was packed
// from, at its address; the data segment is the same bytes; the code's segment has no file
// bytes and its old size in memory, the loader's lies below it.
TEST(StubPack, TheBuiltStubUnpacksToTheLinkedCode) {
    if (!stub_is_packed()) GTEST_SKIP() << "the stub is not packed in this build";
    Bytes packed = read_all(SFX_PACKED_STUB), linked = read_all(SFX_UNPACKED_STUB);
    Bytes code, plain;
    std::uint64_t at = 0, plain_at = 0;
    std::string error;
    ASSERT_TRUE(unpack_stub(packed, &code, &at, &error)) << error;
    ASSERT_TRUE(code_segment(linked, &plain, &plain_at, &error)) << error;
    EXPECT_EQ(at, plain_at);
    EXPECT_EQ(code, plain);
    EXPECT_LT(packed.size(), linked.size());

    auto u64 = [](const Bytes& b, std::size_t i) {
        std::uint64_t v = 0;
        std::memcpy(&v, b.data() + i, 8);
        return v;
    };
    // Program headers: loader, code, data (offset, vaddr, filesz, memsz at 8, 16, 32, 40).
    const std::size_t loader = 64, code_ph = 64 + 56, data_ph = 64 + 112;
    const std::size_t linked_code = 64, linked_data = 64 + 56;
    EXPECT_LT(u64(packed, loader + 16) + u64(packed, loader + 40), u64(packed, code_ph + 16) + 1);
    EXPECT_EQ(u64(packed, code_ph + 32), 0u);
    EXPECT_EQ(u64(packed, code_ph + 40), u64(linked, linked_code + 40));
    std::uint64_t size = u64(linked, linked_data + 32);
    ASSERT_EQ(u64(packed, data_ph + 32), size);
    EXPECT_EQ(u64(packed, data_ph + 16), u64(linked, linked_data + 16));
    EXPECT_TRUE(std::equal(linked.begin() + long(u64(linked, linked_data + 8)),
                           linked.begin() + long(u64(linked, linked_data + 8) + size),
                           packed.begin() + long(u64(packed, data_ph + 8))));
}

// Not a stub it can pack: said, nothing written.
TEST(StubPack, FilesItCannotPackAreRefusedWithTheReason) {
    Bytes out;
    PackReport report{};
    std::string error;
    EXPECT_FALSE(pack_stub(Bytes(100, 0), stub_loader(), &out, &report, &error));
    EXPECT_NE(error.find("not a 64-bit"), std::string::npos) << error;
    if (!stub_is_packed()) return;
    EXPECT_FALSE(pack_stub(read_all(SFX_PACKED_STUB), stub_loader(), &out, &report, &error));
    EXPECT_NE(error.find("not two loadable segments"), std::string::npos) << error;
}

// The loader's one failure: mprotect refused (here an address off its page) ends the run with
// its line and status 1, before any of the stub's own code runs.
TEST(StubPack, ACodeThatCannotBeMadeExecutableEndsWithOneLine) {
    if (!stub_is_packed()) GTEST_SKIP() << "the stub is not packed in this build";
    Bytes packed = read_all(SFX_PACKED_STUB);
    std::uint64_t entry = 0, base = 0;
    std::memcpy(&entry, packed.data() + 24, 8);
    std::memcpy(&base, packed.data() + 64 + 16, 8);
    std::size_t code_field = std::size_t(entry - base) + stub_loader().params + 8;
    packed[code_field] += 1; // the code unpacked a byte on, still inside its pages
    std::string path = testing::TempDir() + "sfxstub-unaligned";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    }
    ASSERT_EQ(std::system(("chmod +x " + path).c_str()), 0);
    std::FILE* run = popen((path + " --help 2>&1").c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string said;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, run)) said.append(buffer, n);
    int status = pclose(run);
    std::remove(path.c_str());
    EXPECT_EQ(said, "sfxstub: cannot make its code executable\n");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}
