// The run and the companion tool judge an entry alike: a name the run would not write, sizes
// that disagree past the header's bound and an entry the tree gives no place are damage to the
// run, to --check, to verify and to extract, a second entry of a name already written replaces
// the first, and what one of them writes the other writes too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "installer/command_line.h"
#include "payload/settings.h"

#include "platform/cp437.h"
#include "platform/double/test_double.h"
#include "tests/faults/faults.h"
#include "tools/inspect.h"

namespace {

using namespace faults;

const TestEntry first_entry{"FIRST.TXT", Bytes{'f', 'i', 'r', 's', 't', '\n'}};
const TestEntry second_entry{"SECOND.TXT", Bytes(300, 's')};

std::string host_name(const std::string& cp437) {
    char out[64];
    EXPECT_GE(cp437_to_utf8_text(cp437.c_str(), out, sizeof out), 0);
    return out;
}

class RunAndToolAgree : public PlatformTest {};

TEST_F(RunAndToolAgree, OnWhichNamesAreWritten) {
    const struct {
        const char* name;
        bool written;
    } cases[] = {
        {"A+B.TXT", false},     {"A,B.TXT", false},  {"A;B.TXT", false},       {"A=B.TXT", false},
        {"A[B].TXT", false},    {"A B.TXT", false},  {"NINECHARS.TXT", false}, {"A.B.C", false},
        {"NUL.TXT", false},     {"con", false},      {"COM1.BAT", false},      {"X\x7F.TXT", true},
        {"\x80\x81.TXT", true}, {"lower.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.name + "\"");
        TestEntry named = first_entry;
        named.name = c.name;
        const Bytes file = make_installer(fake_stub(), {named, second_entry});
        RunOutcome run = run_installer_file(file);
        ToolOutcome tool = check_with_tool(file);
        EXPECT_EQ(run.files[second_entry.name], as_string(second_entry.data));
        EXPECT_EQ(tool.extracted[second_entry.name], as_string(second_entry.data));
        if (c.written) {
            EXPECT_TRUE(run.completion) << run.console;
            EXPECT_EQ(run.files[host_name(c.name)], as_string(first_entry.data));
            EXPECT_EQ(tool.verify_status, exit_sound) << tool.verify_err;
            EXPECT_EQ(tool.extract_status, exit_sound) << tool.extract_err;
            EXPECT_EQ(tool.extracted[host_name(c.name)], as_string(first_entry.data));
        } else {
            expect_damaged(run);
            EXPECT_EQ(run.files.size(), 1u) << "a refused name was written";
            EXPECT_EQ(tool.verify_status, exit_damaged);
            EXPECT_NE(tool.verify_err.find("the installer would not write it"), std::string::npos)
                << tool.verify_err;
            EXPECT_EQ(tool.extract_status, exit_damaged);
            EXPECT_EQ(tool.extracted.size(), 1u) << "extract wrote a refused name";
        }
    }
}

// A later entry of an earlier one's name is that file again, as DOS compares names: the run
// writes it over the earlier one's, silently or after its question as the settings say, and
// goes on; verify warns of it and calls nothing damaged; extract meets an existing file.
TEST_F(RunAndToolAgree, ALaterEntryOfANameWrittenReplacesTheFirst) {
    const struct {
        const char* first;
        const char* second;
    } cases[] = {
        {"FIRST.TXT", "FIRST.TXT"},
        {"FIRST.TXT", "first.txt"},
        {"\x87.TXT", "\x80.TXT"}, // c cedilla and its capital
    };
    for (const auto& c : cases) {
        for (bool silently : {true, false}) {
            SCOPED_TRACE(std::string("\"") + c.first + "\" then \"" + c.second + "\"" +
                         (silently ? ", overwrite without asking" : ", asking (Y to all)"));
            TestEntry a = first_entry, b = second_entry, last = second_entry;
            a.name = c.first;
            b.name = c.second;
            last.name = "LAST.TXT";
            const Bytes file = make_installer(fake_stub(), {a, b, last});
            RunSetup setup;
            setup.stop_on_damage = true; // a duplicate is no damage: nothing after it is skipped
            setup.overwrite_silently = silently;
            RunOutcome run = run_installer_file(file, setup);
            EXPECT_TRUE(run.completion) << run.console;
            EXPECT_EQ(run.files.size(), 2u);
            EXPECT_EQ(run.files[host_name(c.first)], as_string(second_entry.data))
                << "the second entry did not replace the first";
            EXPECT_EQ(run.files["LAST.TXT"], as_string(last.data)) << "the run stopped early";
            EXPECT_EQ(run.screens.find("exists") != std::string::npos, !silently)
                << "asked only when the settings say to ask";

            ToolOutcome tool = check_with_tool(file);
            EXPECT_EQ(tool.verify_status, exit_sound) << tool.verify_err;
            EXPECT_NE(tool.verify_err.find("entry 2 (" + host_name(c.second) +
                                           "): warning: the name is that of entry 1"),
                      std::string::npos)
                << tool.verify_err;
            EXPECT_EQ(tool.extract_status, exit_damaged);
            EXPECT_NE(tool.extract_err.find("exists"), std::string::npos) << tool.extract_err;
            EXPECT_EQ(tool.extracted.size(), 2u);
            EXPECT_EQ(tool.extracted[host_name(c.first)], as_string(first_entry.data));
        }
    }
}

// Both targets stand in the destination before the run, as when installing again.
void both_targets_exist() {
    const std::string destination = double_host_path(2, "SFXDEMO");
    ASSERT_EQ(mkdir(destination.c_str(), 0755), 0);
    write_host_file(destination + "/" + host_name("\x85.TXT"), "older");
    write_host_file(destination + "/" + host_name("\x8A.TXT"), "older");
}

TEST_F(RunAndToolAgree, NamesThatOnlyLookAlikeAreTwoFiles) {
    // a grave and e grave: no case pair, two files to DOS, and both targets exist. Installing
    // again replaces both, and nothing is damage nor warned of.
    TestEntry a = first_entry, b = second_entry;
    a.name = "\x85.TXT";
    b.name = "\x8A.TXT";
    const Bytes file = make_installer(fake_stub(), {a, b});
    RunSetup setup;
    setup.inject = both_targets_exist;
    RunOutcome run = run_installer_file(file, setup);
    EXPECT_TRUE(run.completion) << run.console;
    EXPECT_EQ(run.files[host_name(a.name)], as_string(a.data));
    EXPECT_EQ(run.files[host_name(b.name)], as_string(b.data));
    ToolOutcome tool = check_with_tool(file);
    EXPECT_EQ(tool.verify_status, exit_sound) << tool.verify_err;
    EXPECT_EQ(tool.verify_err, "");
    EXPECT_EQ(tool.extract_status, exit_sound) << tool.extract_err;
}

// The header's size and the data block's copy may differ: the whole copy decoded with the
// header's CRC-16 is sound. What an entry decodes is bounded by its header's size and one chunk.
TEST_F(RunAndToolAgree, OnSizesThatDisagree) {
    const std::int64_t size = std::int64_t(first_entry.data.size());
    const struct {
        const char* what;
        std::int64_t header_size, copy;
        bool sound;
        const char* verify_says;
    } cases[] = {
        {"the header says a byte more than the size copy", size + 1, size, true, nullptr},
        {"the header says 0", 0, size, true, nullptr},
        {"the header says 4 GiB", 0xFFFFFFFF, size, true, nullptr},
        {"the size copy says a byte less than the header", size, size - 1, false, "header says"},
        // Decoding stops a chunk past the header's size: never 4 GiB of filler on the disk.
        {"the size copy says 4 GiB", size, 0xFFFFFFFF, false, "more than the 6 of its header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestEntry lying = first_entry;
        lying.header_original_size = c.header_size;
        lying.block_original_size = c.copy;
        const Bytes file = make_installer(fake_stub(), {lying, second_entry});
        // Room for what the header says: the space check counts it.
        RunSetup roomy;
        roomy.inject = [] { double_set_free_bytes(2, std::int64_t{8} << 30); }; // C:
        RunOutcome run = run_installer_file(file, roomy);
        if (c.sound) {
            EXPECT_TRUE(run.completion) << run.console;
            EXPECT_EQ(run.files[first_entry.name], as_string(first_entry.data));
        } else {
            expect_damaged(run);
            EXPECT_LE(run.files[first_entry.name].size(), std::size_t(c.header_size) + 8192);
        }
        EXPECT_EQ(run.files[second_entry.name], as_string(second_entry.data));

        ToolOutcome tool = check_with_tool(file);
        EXPECT_EQ(tool.verify_status, c.sound ? exit_sound : exit_damaged) << tool.verify_err;
        if (c.verify_says != nullptr) {
            EXPECT_NE(tool.verify_err.find(c.verify_says), std::string::npos) << tool.verify_err;
        }
        EXPECT_EQ(tool.extract_status, c.sound ? exit_sound : exit_damaged) << tool.extract_err;
        EXPECT_EQ(tool.extracted.size(), c.sound ? 2u : 1u);
    }
}

// The bound beyond the headers is one chunk for the whole run, not one an entry: entries whose
// size copies say more than their headers write no more than that together, and the first one
// past it is damage to the run and the tool alike.
TEST_F(RunAndToolAgree, AllEntriesTogetherDecodeAChunkPastTheirHeaders) {
    std::vector<TestEntry> entries;
    for (const char* name : {"A.BIN", "B.BIN", "C.BIN"}) {
        TestEntry e{name, Bytes(5000, std::uint8_t(name[0]))};
        e.header_original_size = 0;
        entries.push_back(e);
    }
    entries.push_back(second_entry);
    const Bytes file = make_installer(fake_stub(), entries);
    RunOutcome run = run_installer_file(file); // no stop at damage
    expect_damaged(run);
    EXPECT_EQ(run.files["A.BIN"], std::string(5000, 'A'));
    std::size_t written = 0;
    for (const auto& [name, bytes] : run.files) written += bytes.size();
    EXPECT_LE(written, 8192 + second_entry.data.size());
    EXPECT_EQ(run.files[second_entry.name], as_string(second_entry.data));

    ToolOutcome tool = check_with_tool(file);
    EXPECT_EQ(tool.verify_status, exit_damaged);
    EXPECT_EQ(tool.verify_err.find("entry 1 "), std::string::npos) << tool.verify_err;
    EXPECT_NE(tool.verify_err.find("entry 2 (B.BIN): damaged: its data block says 5000 bytes, "
                                   "more than the 0 of its header"),
              std::string::npos)
        << tool.verify_err;
    EXPECT_NE(tool.verify_err.find("entry 3 (C.BIN)"), std::string::npos) << tool.verify_err;
    EXPECT_EQ(tool.extracted.size(), 2u);
    EXPECT_EQ(tool.extracted["A.BIN"], std::string(5000, 'A'));
}

// ---- trees ----

struct CheckOutcome {
    int status = -1;
    std::string output; // standard output and error together
};

// The installer's --check over the file on the double, every entry judged (no stop at damage).
CheckOutcome check_on_the_double(const Bytes& file) {
    TempDir dir;
    const std::string path = dir / "SETUP.EXE";
    const std::string printed = dir / "printed";
    write_file_bytes(path, file);
    const unsigned char stop = settings_block[settings_stop_at];
    settings_block[settings_stop_at] = 0;
    CheckOutcome o;
    int fd = open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int saved_out = dup(1), saved_err = dup(2);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    const char* arguments[] = {"--check"};
    o.status = run_command_line(path.c_str(), "SETUP.EXE", 1, arguments);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    settings_block[settings_stop_at] = stop;
    o.output = read_host_file(printed);
    return o;
}

// The numbers of the entries a report calls damaged or refused: its lines "entry N (...): "
// that are no warning.
std::set<int> entries_told(const std::string& report) {
    std::set<int> out;
    std::size_t start = 0;
    while (start < report.size()) {
        std::size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(start, end - start);
        std::size_t at = line.find("entry ");
        if (line.find("warning") == std::string::npos && at != std::string::npos) {
            std::size_t digits = at + 6, past = digits;
            while (past < line.size() && line[past] >= '0' && line[past] <= '9') ++past;
            if (past > digits && line.compare(past, 2, " (") == 0)
                out.insert(std::stoi(line.substr(digits, past - digits)));
        }
        start = end + 1;
    }
    return out;
}

TestEntry later_format(TestEntry e, int flags, int reserved) {
    e.flags = std::uint8_t(flags);
    e.reserved_set = reserved;
    return e;
}

// The same hostile trees, each among sound entries, are judged alike by the run, --check and
// verify, entry by entry: an entry without a place, and every entry below a folder without
// one, is damage; the sound ones around it are written, by the run and extract alike (folders
// with the same modes and dates), and nothing lands outside the destination.
TEST_F(RunAndToolAgree, OnTreesAndTheirDamage) {
    const Bytes a{'a'}, b{'b'};
    auto folder = [](const char* name, int depth, const std::string& long_name = "") {
        return folder_entry(name, std::uint8_t(depth), long_name);
    };
    auto file = [](const char* name, int depth, const std::string& long_name, Bytes data) {
        return tree_file(name, std::uint8_t(depth), long_name, std::move(data));
    };
    std::vector<TestEntry> sixteen_deep, long_path, dos_path;
    for (int d = 0; d < 16; ++d) sixteen_deep.push_back(folder("D", d));
    sixteen_deep.push_back(file("A.TXT", 16, "", a));
    for (int d = 0; d < 5; ++d)
        long_path.push_back(
            folder(("L" + std::to_string(d)).c_str(), d, std::string(250, char('a' + d))));
    long_path.push_back(file("A.TXT", 5, "", a));
    for (int d = 0; d < 8; ++d)
        dos_path.push_back(folder(("DEEPDEE" + std::to_string(d)).c_str(), d));
    dos_path.push_back(file("A.TXT", 8, "", a));
    TestEntry with_data = folder("DATA", 0, "Data");
    with_data.data = {'x'};
    const struct {
        const char* what;
        std::vector<TestEntry> entries; // LAST.TXT, sound, follows them
        std::set<int> damaged;
    } cases[] = {
        {"a sound tree", sample_tree(nullptr, nullptr), {}},
        {"a depth jump", {folder("DATA", 0, "Data"), file("B.TXT", 2, "b.txt", b)}, {2}},
        {"a folder that climbs", {folder("DATA", 0, ".."), file("A.TXT", 1, "a.txt", a)}, {1, 2}},
        {"a long name with a separator", {file("A.TXT", 0, "x/y", a)}, {1}},
        {"an overlong UTF-8 form", {file("A.TXT", 0, "\xC0\xAF", a)}, {1}},
        {"a device's name as a folder", {folder("CON", 0), file("A.TXT", 1, "", a)}, {1, 2}},
        {"a flag of a later format",
         {folder("DATA", 0, "Data"), later_format(file("X.TXT", 0, "", a), 2, -1),
          file("A.TXT", 1, "a.txt", a)},
         {2, 3}},
        {"a reserved byte set", {later_format(file("A.TXT", 0, "", a), 0, 3)}, {1}},
        {"sixteen folders deep", sixteen_deep, {17}},
        {"a folder with data", {with_data, file("A.TXT", 1, "a.txt", a)}, {1, 2}},
        {"a long path over its limit", long_path, {5, 6}},
        {"a DOS path over DOS's limit", dos_path, {8, 9}},
    };
    const TestEntry last("LAST.TXT", Bytes{'l'});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TestEntry> entries = c.entries;
        entries.push_back(last);
        const Bytes installer = make_installer(fake_stub(), entries);
        RunOutcome run = run_installer_file(installer);
        CheckOutcome check = check_on_the_double(installer);
        ToolOutcome tool = check_with_tool(installer);
        if (c.damaged.empty()) {
            EXPECT_TRUE(run.completion) << run.console;
        } else {
            expect_damaged(run);
        }
        EXPECT_TRUE(run.stray.empty()) << run.stray[0];
        EXPECT_EQ(run.files["LAST.TXT"], "l");
        EXPECT_EQ(check.status, c.damaged.empty() ? 0 : 1) << check.output;
        EXPECT_EQ(entries_told(check.output), c.damaged) << check.output;
        EXPECT_EQ(tool.verify_status, c.damaged.empty() ? exit_sound : exit_damaged)
            << tool.verify_err;
        EXPECT_EQ(entries_told(tool.verify_err), c.damaged) << tool.verify_err;
        EXPECT_EQ(tool.extract_status, c.damaged.empty() ? exit_sound : exit_damaged)
            << tool.extract_err;
        EXPECT_EQ(run.files, tool.extracted);
        EXPECT_EQ(run.folders, tool.folders);
    }
}

} // namespace
