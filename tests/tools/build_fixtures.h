// Shared pieces of the build tests: a stand-in stub that carries a real settings block (the
// shipped one, as linked into the test), input files with fixed times, and run_build's outcome.
#pragma once

#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "payload/settings.h"
#include "tests/support/payload_builder.h"
#include "tests/support/test_support.h"
#include "textui/uncrunch.h"
#include "tools/build.h"

// A stub image: "MZ", filler, the settings block, more filler. The block is the shipped default,
// saved before any test could change it.
inline Bytes stub_with_block(std::size_t before = 3000, std::size_t after = 700) {
    static const Bytes shipped(settings_block, settings_block + settings_block_bytes);
    Bytes stub = fake_stub(before);
    stub.insert(stub.end(), shipped.begin(), shipped.end());
    stub.insert(stub.end(), after, 0);
    return stub;
}

// The shipped settings in the block of the first layout, as stubs made before the screen pool
// hold it, laid out by hand from that layout's offsets (4886 bytes): the tag ending in 'S', the
// main screen's code padded with no-ops to 469 bytes at 16, the references at 485, the free
// bytes at 505, the flags at 509 and 510, the title's 4000 raw cells at 511, the slots at 4511.
inline Bytes layout1_block(const Bytes& title_cells = {}) {
    Bytes block(4886, 0);
    const char tag[] = "\x7f"
                       "SFXKIT-SETTINGS";
    std::memcpy(block.data(), tag, 16);
    std::memset(block.data() + 16, 0x1C, 469);
    const SettingsScreen main = settings_main_image(settings_block);
    std::size_t main_bytes = main.length;
    while (main_bytes > 0 && main.code[main_bytes - 1] == 0x1C) --main_bytes; // the shipped ends so
    std::memcpy(block.data() + 16, main.code, std::min<std::size_t>(main_bytes, 469));
    for (int i = 0; i < settings_text_count; ++i) {
        const unsigned at = 4511 + 75 * unsigned(i);
        block[485 + 4 * i] = std::uint8_t(at), block[486 + 4 * i] = std::uint8_t(at >> 8);
    }
    std::memcpy(block.data() + 505, settings_block + settings_free_bytes_at, 6); // free, flags
    if (title_cells.size() == 4000) {
        std::memcpy(block.data() + 511, title_cells.data(), 4000);
    } else {
        const SettingsScreen title = settings_title_image(settings_block);
        uncrunch_screen_into(block.data() + 511, title.code, title.length, 0);
    }
    std::memcpy(block.data() + 4511, settings_block + settings_slots_at, 375);
    return block;
}

inline Bytes stub_with_layout1_block(std::size_t before = 3000, std::size_t after = 700) {
    Bytes stub = fake_stub(before);
    const Bytes block = layout1_block();
    stub.insert(stub.end(), block.begin(), block.end());
    stub.insert(stub.end(), after, 0);
    return stub;
}

// 2021-06-15 09:30:42 local time, as the DOS words the stub would set.
constexpr std::uint16_t fixed_dos_time = (9 << 11) | (30 << 5) | 21;
constexpr std::uint16_t fixed_dos_date = (41 << 9) | (6 << 5) | 15;

inline std::time_t fixed_time() {
    std::tm tm{};
    tm.tm_year = 121;
    tm.tm_mon = 5;
    tm.tm_mday = 15;
    tm.tm_hour = 9;
    tm.tm_min = 30;
    tm.tm_sec = 42;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

inline void write_input(const std::string& path, const Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_file_bytes(path, bytes);
    utimbuf times{fixed_time(), fixed_time()};
    utime(path.c_str(), &times);
}

inline Bytes noise_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = std::uint8_t(rng());
    return out;
}

// Text of a few words with long repeats from far back in the window.
inline Bytes repeating_text(std::size_t n, std::uint32_t seed) {
    static const char* words[] = {"setup ",    "copies ", "the ",    "files ", "to ",
                                  "C:\\APPS ", "and ",    "checks ", "each ",  "CRC\r\n"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        if (s.size() > 9000 && rng() % 40 == 0)
            s += s.substr(s.size() - 8100 + rng() % 500, 180 + rng() % 70);
        else
            s += words[rng() % 10];
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

struct BuildOutcome {
    int status;
    std::string out, err;
};

inline BuildOutcome build_with(const BuildOptions& options) {
    std::ostringstream out, err;
    int status = run_build(options, out, err);
    return {status, out.str(), err.str()};
}
