/*
 * Stages whole installer runs on the platform double and judges what they leave behind. A run
 * plants its settings and keys, watches the screen at each key wait, then walks the double's host
 * folders and sorts what it finds into the destination or strays; the companion tool gets the same
 * bytes, and its output folder goes through the same walk, so the two results can be compared. The
 * settings block and the walk's two result pointers are global, so a run must put the first back
 * and walks cannot nest.
 */
#include "tests/faults/faults.h"

#include <ftw.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

#include "installer/run.h"
#include "payload/settings.h"
#include "tools/inspect.h"

namespace faults {

namespace {

const std::string fixtures = std::string(SFX_FIXTURES) + "/lh5/";
constexpr std::size_t stub_bytes = 1024;

// Multiplying by 31 alone would repeat every 256 bytes; the shifted index makes the blocks differ.
// Byte 0 is 7, while byte 256 is 7 ^ 2 = 5.
Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t((i * 31 + 7) ^ (i >> 7));
    return b;
}

SampleInstaller make_sample() {
    SampleInstaller s;
    TestEntry literal{"FIRST.TXT", pattern(20000)};
    literal.stream = literal_lh5_stream(literal.data);
    TestEntry real{"OVER8K.TXT", read_file_bytes(fixtures + "OVER8K.TXT")};
    real.stream = read_file_bytes(fixtures + "OVER8K.lh5");
    s.entries = {literal, real};
    s.file = make_installer(fake_stub(stub_bytes), s.entries);

    std::size_t at = 0;
    // Regions are laid end to end, each starting where the last one stopped, so the calls must
    // follow the file's order. The stub is 0..1024, the marker 1024..1029, the preamble values
    // 1029..1036, and "1 name" begins at 1036.
    auto add = [&](const char* name, std::size_t bytes) {
        s.regions.push_back({name, at, at + bytes});
        at += bytes;
    };
    add("stub", stub_bytes);
    add("marker", 5);
    add("preamble values", 7);
    constexpr int fields = 12;
    const char* header_names[2][fields] = {
        {"1 name", "1 time", "1 date", "1 original size", "1 compressed size", "1 crc", "1 mode",
         "1 flags", "1 depth", "1 long name length", "1 reserved", "1 size copy"},
        {"2 name", "2 time", "2 date", "2 original size", "2 compressed size", "2 crc", "2 mode",
         "2 flags", "2 depth", "2 long name length", "2 reserved", "2 size copy"}};
    // The widths add up to 43 bytes an entry, the size copy included, so the first stream begins
    // at 1036 + 43 = 1079.
    const std::size_t field_bytes[fields] = {13, 2, 2, 4, 4, 2, 2, 1, 1, 1, 7, 4};
    for (int e = 0; e < 2; ++e) {
        for (int f = 0; f < fields; ++f) add(header_names[e][f], field_bytes[f]);
        add(e == 0 ? "1 stream" : "2 stream", s.entries[e].stream.size());
    }
    add("trailer", 2);
    // A field added or resized in the layout without the tables above following it shows up here
    // as a wrong total.
    EXPECT_EQ(at, s.file.size());
    return s;
}

struct Watch {
    std::string completion;
    bool completion_seen = false;
    bool warning_seen = false;
    std::string screens;
};

// The flags are only ever set, so a box that is gone by the end of the run still counts. The
// completion text must not be empty, as find would then match any screen.
void on_key_wait(std::size_t, void* context) {
    Watch& w = *static_cast<Watch*>(context);
    std::string screen = screen_text();
    if (screen.find(w.completion) != std::string::npos) w.completion_seen = true;
    if (screen.find("DAMAGED") != std::string::npos) w.warning_seen = true;
    w.screens += screen;
}

// nftw hands its callback no context pointer, so the lists are reached through these. They are set
// only while files_below is walking.
std::vector<std::string>* found = nullptr;
std::vector<std::string>* found_folders = nullptr;
int note_file(const char* path, const struct stat*, int type, struct FTW*) {
    // A symbolic link counts as a file, so one left outside the destination is a stray too.
    if (type == FTW_F || type == FTW_SL) found->push_back(path);
    if (type == FTW_D && found_folders) found_folders->push_back(path);
    return 0;
}

std::vector<std::string> files_below(const std::string& dir,
                                     std::vector<std::string>* folders = nullptr) {
    std::vector<std::string> files;
    found = &files;
    found_folders = folders;
    // FTW_PHYS reports links without following them, which keeps the walk inside dir. The folder
    // list includes dir itself, which callers drop because below gives "" for it. A dir that does
    // not exist leaves both lists empty.
    nftw(dir.c_str(), note_file, 16, FTW_PHYS);
    found = nullptr;
    found_folders = nullptr;
    return files;
}

// A folder as the outcomes hold it: its path below the destination, its mode and its date.
std::string folder_stamp(const std::string& host, const std::string& path) {
    struct stat st {};
    stat(host.c_str(), &st);
    char text[48];
    std::snprintf(text, sizeof text, " mode %03o, modified %lld", unsigned(st.st_mode & 0777),
                  static_cast<long long>(st.st_mtime));
    return path + text;
}

// The path below dir, or "" when it lies elsewhere (or is dir).
std::string below(const std::string& dir, const std::string& path) {
    // The separator check keeps a longer sibling name out: "/c/OUT2/A" starts with "/c/OUT" but
    // has '2' where the slash must be.
    if (path.size() <= dir.size() + 1 || path.compare(0, dir.size(), dir) != 0 ||
        path[dir.size()] != '/')
        return "";
    return path.substr(dir.size() + 1);
}

std::string parent_of(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

} // namespace

std::size_t SampleInstaller::at(const std::string& name) const {
    for (const Region& r : regions)
        if (name == r.name) return r.begin;
    ADD_FAILURE() << "no region " << name;
    return 0;
}

const SampleInstaller& sample_installer() {
    static const SampleInstaller sample = make_sample();
    return sample;
}

std::string as_string(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

RunOutcome run_installer_file(const Bytes& file, const RunSetup& setup) {
    unsigned char saved[settings_block_bytes];
    std::memcpy(saved, settings_block, sizeof saved);
    settings_block[settings_stop_at] = setup.stop_on_damage;
    settings_block[settings_overwrite_at] = setup.overwrite_silently;
    platform_reset();
    // Comes after platform_reset, which could otherwise undo what the case sets up.
    if (setup.inject) setup.inject();
    TempDir home;
    const std::string path = home / "SETUP.EXE";
    write_file_bytes(path, file);
    double_set_program_path(path.c_str());
    double_push_key({'x', 0x2D});
    if (setup.keys.empty()) {
        double_push_key(double_key_enter);
        // The same Ys answer the questions and close the last box. A case that needs more than
        // eight keys here must pass its own.
        for (int i = 0; i < 8; ++i) double_push_key({'Y', 0x15});
    }
    for (DoubleKey key : setup.keys) double_push_key(key);

    Watch watch;
    watch.completion = setting_text(SettingsText::completion);
    double_watch_key_waits(on_key_wait, &watch);
    run_installer(path.c_str());
    // The watch is a local of this function, so the double must let go of its address before
    // returning.
    double_watch_key_waits(nullptr, nullptr);

    RunOutcome outcome;
    outcome.console = double_console();
    // The whole console must be this one line; any further output makes it false.
    outcome.no_data = outcome.console == "Error: SFX has no data!\n";
    outcome.completion = watch.completion_seen;
    outcome.warning = watch.warning_seen;
    outcome.screens = std::move(watch.screens);
    const std::string destination = double_host_path(2, "SFXDEMO");
    std::vector<std::string> folders;
    // Starts one level above drive 2's root, so that files landing beside that root are seen as
    // well.
    for (const std::string& f : files_below(parent_of(double_drive_root(2)), &folders)) {
        if (!below(destination, f).empty())
            outcome.files[below(destination, f)] = read_host_file(f);
        else
            outcome.stray.push_back(f);
    }
    for (const std::string& f : folders)
        if (!below(destination, f).empty())
            outcome.folders.push_back(folder_stamp(f, below(destination, f)));
    // nftw promises no order among siblings, and cases compare this list directly with the tool's.
    std::sort(outcome.folders.begin(), outcome.folders.end());
    // Later tests share the block, so any new early return above must restore it too.
    std::memcpy(settings_block, saved, sizeof saved);
    return outcome;
}

void expect_sound_or_damaged(const RunOutcome& outcome, const std::vector<TestEntry>& entries,
                             Names names) {
    // stray[0] is evaluated only when the expectation fails, and then the list is not empty.
    EXPECT_TRUE(outcome.stray.empty()) << "a file outside the destination: " << outcome.stray[0];
    EXPECT_FALSE(outcome.completion && outcome.warning);
    // Without the completion box nothing is promised about the files, which may be partial or
    // absent.
    if (!outcome.completion) return;
    EXPECT_EQ(outcome.console.find("DAMAGED"), std::string::npos);
    // Names cannot be looked up here, so the number of files must match and each entry's bytes
    // must turn up under some name.
    if (names == Names::may_change) {
        EXPECT_EQ(outcome.files.size(), entries.size());
        for (const TestEntry& e : entries) {
            bool whole = false;
            for (const auto& [name, bytes] : outcome.files) whole |= bytes == as_string(e.data);
            EXPECT_TRUE(whole) << "completion without the bytes of " << e.name;
        }
        return;
    }
    for (const TestEntry& e : entries) {
        auto file = outcome.files.find(e.name);
        // Must be an ASSERT: the next line dereferences the iterator.
        ASSERT_NE(file, outcome.files.end()) << "completion without " << e.name;
        EXPECT_TRUE(file->second == as_string(e.data)) << "completion over a damaged " << e.name;
    }
}

void expect_installed(const RunOutcome& outcome, const std::vector<TestEntry>& entries) {
    // Needed before the shared rule, which returns without looking at the entries when there was
    // no completion.
    EXPECT_TRUE(outcome.completion) << outcome.console;
    EXPECT_FALSE(outcome.warning);
    expect_sound_or_damaged(outcome, entries);
}

// Says nothing of which files were written; cases check that themselves.
void expect_damaged(const RunOutcome& outcome) {
    EXPECT_TRUE(outcome.stray.empty());
    EXPECT_FALSE(outcome.completion);
    EXPECT_TRUE(outcome.warning);
    EXPECT_NE(outcome.console.find("WARNING: One or more files are DAMAGED."), std::string::npos)
        << outcome.console;
}

ToolOutcome check_with_tool(const Bytes& file) {
    TempDir dir;
    const std::string path = dir / "SETUP.EXE";
    write_file_bytes(path, file);
    ToolOutcome t;
    std::ostringstream out, verify_err, extract_err;
    t.verify_status = run_verify(VerifyOptions{path, false}, out, verify_err);
    ExtractOptions extract;
    extract.installer = path;
    // A folder below the temporary one, so the installer file beside it is not counted as
    // extracted.
    extract.directory = dir / "OUT";
    t.extract_status = run_extract(extract, out, extract_err);
    t.verify_err = verify_err.str();
    t.extract_err = extract_err.str();
    std::vector<std::string> folders;
    for (const std::string& f : files_below(extract.directory, &folders))
        t.extracted[below(extract.directory, f)] = read_host_file(f);
    for (const std::string& f : folders)
        if (!below(extract.directory, f).empty())
            t.folders.push_back(folder_stamp(f, below(extract.directory, f)));
    std::sort(t.folders.begin(), t.folders.end());
    return t;
}

} // namespace faults
