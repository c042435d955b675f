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
