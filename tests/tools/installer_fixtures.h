// Installers for the inspect and lzh tests, made from the independent archiver's raw -lh5-
// streams in tests/fixtures/lh5 (real streams with matches and several blocks), and the
// commands' outcomes captured as text.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/payload_builder.h"
#include "tests/support/test_support.h"
#include "tools/inspect.h"

inline const std::string lh5_fixtures = std::string(SFX_FIXTURES) + "/lh5/";

// An entry whose data block is the fixture's stream, e.g. fixture_entry("LICENSES") for
// LICENSES.lh5 decoding to LICENSES.TXT; the entry is named after the original.
inline TestEntry fixture_entry(const std::string& original_name) {
    std::string stem = original_name.substr(0, original_name.find('.'));
    TestEntry e;
    e.name = original_name;
    e.data = read_file_bytes(lh5_fixtures + original_name);
    e.stream = read_file_bytes(lh5_fixtures + stem + ".lh5");
    return e;
}

// A small entry coded with literals only.
inline TestEntry literal_entry(const std::string& name, const std::string& text) {
    TestEntry e;
    e.name = name;
    e.data.assign(text.begin(), text.end());
    return e;
}

// The three entries most tests use: the first and last around a stream of several blocks.
inline std::vector<TestEntry> three_entries() {
    return {fixture_entry("EXACT8K.TXT"), fixture_entry("LICENSES.TXT"),
            fixture_entry("OVER8K.TXT")};
}

inline std::string write_installer(const TempDir& dir, const std::vector<TestEntry>& entries,
                                   int count = -1, const std::string& name = "SETUP.EXE") {
    std::string path = dir / name;
    write_file_bytes(path, make_installer(fake_stub(1000), entries, count));
    return path;
}

// Offset in the installer file of byte `at` of entry `index`'s stream (after its size copy).
inline std::size_t stream_offset(const std::vector<TestEntry>& entries, std::size_t index,
                                 std::size_t at) {
    std::size_t offset = 1000 + 12;
    for (std::size_t i = 0; i < index; ++i) offset += 39 + 4 + entries[i].stream.size();
    return offset + 39 + 4 + at;
}

struct Outcome {
    int status;
    std::string out, err;
};

template <typename Options, typename Run> Outcome run_command(Run run, const Options& options) {
    std::ostringstream out, err;
    int status = run(options, out, err);
    return {status, out.str(), err.str()};
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}
