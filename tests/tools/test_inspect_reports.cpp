// What verify, extract and settings report: the one JSON report shape, parsed back, for sound,
// damaged and refused runs; and what -q and -v leave in or out of the text.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "payload/settings.h"
#include "tests/tools/installer_fixtures.h"
#include "tools/report_format.h"
#include "tools/stub_settings.h"

namespace {

using nlohmann::json;

// Runs verify, extract and settings, parses the JSON they print and holds it against the exit
// status and the lines on stderr. SetUp leaves two installers for the tests to share, one sound
// and one whose second entry is damaged, while the settings test builds its own because it needs a
// settings block in the stub. JSON reports go through parsed(), which checks the common fields
// before a test looks at its own. A table of runs then covers the plain text with the quiet and
// verbose options, and a separate test without the fixture checks the progress bar.
class ReportTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        entries = three_entries();
        // Flipping one bit keeps the stream's length, so the entry after it is still where the
        // installer expects it.
        entries[1].stream[5000] ^= 0x10; // LICENSES.TXT decodes to another CRC
        damaged = write_installer(dir, entries, -1, "DAMAGED.EXE");
        // Calls three_entries() again because the member list already carries the damage.
        sound = write_installer(dir, three_entries(), -1, "SOUND.EXE");
    }
    // The report parsed, after checking the fields every report has.
    json parsed(const Outcome& o, const char* command, const std::string& installer) {
        // The parser throws on anything but one complete JSON value, so a stray line of text on
        // standard output fails the test here.
        json j = json::parse(o.out);
        EXPECT_EQ(j["command"], command);
        EXPECT_EQ(j["installer"], installer);
        EXPECT_EQ(j["ok"], o.status == exit_sound);
        // Indexing a missing key of a non-const json object adds it as null, so an absent list
        // fails is_array() and does not crash.
        for (const char* key : {"entries", "written", "errors"}) EXPECT_TRUE(j[key].is_array());
        // Presence is checked by contains() because indexing would create the key, and a later
        // is_null() check would then pass on a report that lacks it.
        EXPECT_TRUE(j.contains("settings"));
        // Every problem is also on stderr, one line each.
        for (const auto& e : j["errors"])
            EXPECT_TRUE(contains(o.err, "sfxkit: " + e.get<std::string>() + "\n")) << e;
        return j;
    }
    // Joins the name and one field, as in "OVER8K.TXT sound", so that a single comparison covers a
    // whole list, its order included.
    std::vector<std::string> names_and(const json& list, const char* field) {
        std::vector<std::string> out;
        for (const auto& e : list)
            out.push_back(e["name"].get<std::string>() + " " + e[field].get<std::string>());
        return out;
    }
    TempDir dir;
    std::vector<TestEntry> entries;
    std::string damaged, sound;
};

TEST_F(ReportTest, VerifyReportsEachEntry) {
    VerifyOptions o;
    o.json = true;
    o.installer = sound;
    Outcome r = run_command(run_verify, o);
    ASSERT_EQ(r.status, exit_sound) << r.err;
    json j = parsed(r, "verify", sound);
    EXPECT_EQ(
        names_and(j["entries"], "status"),
        (std::vector<std::string>{"EXACT8K.TXT sound", "LICENSES.TXT sound", "OVER8K.TXT sound"}));
    EXPECT_TRUE(j["errors"].empty());
    EXPECT_TRUE(j["settings"].is_null());

    // The options are reused with only the installer changed, so JSON output stays on.
    o.installer = damaged;
    r = run_command(run_verify, o);
    EXPECT_EQ(r.status, exit_damaged);
    j = parsed(r, "verify", damaged);
    EXPECT_EQ(j["entries"][1]["status"], "damaged");
    // A damaged entry must not end the run: the one behind it is still checked and reported.
    EXPECT_EQ(j["entries"][2]["status"], "sound");
    ASSERT_EQ(j["errors"].size(), 1u);
    EXPECT_TRUE(contains(j["errors"][0], "entry 2 (LICENSES.TXT): damaged: CRC")) << j["errors"];

    o.installer = dir / "NONE.EXE";
    r = run_command(run_verify, o);
    EXPECT_EQ(r.status, exit_damaged);
    // Even when the installer cannot be opened, the report has its full shape, with no entries and
    // one error.
    j = parsed(r, "verify", o.installer);
    EXPECT_TRUE(j["entries"].empty());
    ASSERT_EQ(j["errors"].size(), 1u);
    EXPECT_TRUE(contains(j["errors"][0], "NONE.EXE: cannot be opened")) << j["errors"];
}

TEST_F(ReportTest, ExtractReportsWrittenSkippedAndFailed) {
    ExtractOptions o;
    o.installer = damaged;
    o.directory = dir / "out";
    o.json = true;
    o.existing = ExistingFile::skip;
    std::filesystem::create_directories(dir / "out");
    // Puts a file with other contents in the way, so that skipping has something to preserve; the
    // last check reads the same three bytes back.
    write_file_bytes(dir / "out/OVER8K.TXT", Bytes{'o', 'l', 'd'});
    Outcome r = run_command(run_extract, o);
    EXPECT_EQ(r.status, exit_damaged);
    json j = parsed(r, "extract", damaged);
    EXPECT_EQ(names_and(j["entries"], "status"),
              (std::vector<std::string>{"EXACT8K.TXT written", "LICENSES.TXT failed",
                                        "OVER8K.TXT skipped"}));
    // Lists only files this run created: the skipped file exists in the directory but does not
    // belong here.
    EXPECT_EQ(j["written"], json::array({dir / "out/EXACT8K.TXT"}));
    ASSERT_EQ(j["errors"].size(), 1u);
    EXPECT_TRUE(contains(j["errors"][0], "LICENSES.TXT): damaged: CRC")) << j["errors"];
    EXPECT_EQ(read_file_bytes(dir / "out/OVER8K.TXT"), (Bytes{'o', 'l', 'd'}));
}

TEST_F(ReportTest, SettingsReportsTheFieldsUnderTheSettingsFileKeys) {
    Bytes stub = fake_stub(2000);
    stub.insert(stub.end(), settings_block, settings_block + settings_block_bytes);
    const std::string installer = dir / "BLOCK.EXE";
    write_file_bytes(installer, make_installer(stub, three_entries()));
    const StubSettings shipped = stub_settings_read(settings_block);

    SettingsOptions o;
    o.installer = installer;
    o.json = true;
    // With no output installer set, this names a file to export the title picture to, which is why
    // it shows up under "written".
    o.title_image = dir / "T.BIN";
    Outcome r = run_command(run_settings, o);
    ASSERT_EQ(r.status, exit_sound) << r.err;
    json j = parsed(r, "settings", installer);
    EXPECT_EQ(j["settings"]["destination"], shipped.texts[int(SettingsText::destination)]);
    EXPECT_EQ(j["settings"]["required_free"], shipped.required_free);
    EXPECT_EQ(j["settings"]["stop_on_damage"], shipped.stop_on_damage);
    EXPECT_EQ(j["settings"]["overwrite"], shipped.overwrite_silently);
    EXPECT_EQ(j["written"], json::array({o.title_image}));
    EXPECT_TRUE(j["entries"].empty());

    // Starts from fresh options because, once an output is set, a leftover title_image would be
    // read as a new picture for the copy.
    o = SettingsOptions{};
    o.installer = installer;
    o.json = true;
    o.output = dir / "NEW.EXE";
    o.changes.texts[int(SettingsText::title)] = " Grüße ";
    o.changes.required_free = 1234;
    r = run_command(run_settings, o);
    ASSERT_EQ(r.status, exit_sound) << r.err;
    j = parsed(r, "settings", installer);
    // The text comes back in UTF-8 with its outer spaces kept, although the block stores it in
    // code page 437.
    EXPECT_EQ(j["settings"]["title_text"], " Grüße ");
    EXPECT_EQ(j["settings"]["required_free"], 1234);
    EXPECT_EQ(j["written"], json::array({o.output}));

    // The output path and the earlier changes are still set, so the bad destination alone must
    // make the run fail and leave "written" empty.
    o.changes.texts[int(SettingsText::destination)] = "/X";
    r = run_command(run_settings, o);
    EXPECT_EQ(r.status, exit_damaged);
    j = parsed(r, "settings", installer);
    EXPECT_TRUE(j["written"].empty());
    ASSERT_EQ(j["errors"].size(), 1u);
    EXPECT_TRUE(contains(j["errors"][0], "is not a DOS path")) << j["errors"];
}

// -q drops the summary and the "wrote" lines, -v adds a line per file; problems always show.
TEST_F(ReportTest, QuietAndVerboseText) {
    struct Case {
        const char* what;
        // Held as a function so that the command runs inside the loop, where the trace names the
        // case.
        std::function<Outcome()> run;
        std::string out;
        const char* err; // a part of stderr, or "" for none
    };
    auto extract = [&](bool verbose, bool quiet, const std::string& installer, const char* to) {
        // Captures by value because the parameters are gone by the time the returned function is
        // called. Each case extracts into a directory of its own, so files of an earlier case
        // cannot get in the way.
        return [this, verbose, quiet, installer, to] {
            ExtractOptions o;
            o.installer = installer;
            o.directory = dir / to;
            o.verbose = verbose;
            o.quiet = quiet;
            return run_command(run_extract, o);
        };
    };
    auto verify = [](bool quiet, const std::string& installer) {
        return [quiet, installer] {
            VerifyOptions o;
            o.installer = installer;
            o.quiet = quiet;
            return run_command(run_verify, o);
        };
    };
    const Case cases[] = {
        {"extract", extract(false, false, sound, "a"), "3 written, 0 skipped, 0 failed\n", ""},
        {"extract -v", extract(true, false, sound, "b"),
         "wrote EXACT8K.TXT\nwrote LICENSES.TXT\nwrote OVER8K.TXT\n3 written, 0 skipped, 0 "
         "failed\n",
         ""},
        {"extract -q", extract(false, true, sound, "c"), "", ""},
        {"extract -q of a damaged installer", extract(false, true, damaged, "d"), "",
         "LICENSES.TXT): damaged"},
        {"verify", verify(false, sound), sound + ": 3 entries, all sound\n", ""},
        {"verify -q", verify(true, sound), "", ""},
        {"verify -q of a damaged installer", verify(true, damaged), "", "damaged: CRC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = c.run();
        EXPECT_EQ(r.out, c.out);
        // An empty string has to mean that stderr is exactly empty; as a substring it would match
        // any output and check nothing.
        if (*c.err == 0)
            EXPECT_EQ(r.err, "");
        else
            EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    }
}

} // namespace

namespace {

// The long commands' bar: cut, never rounded up, so it reads full only when the work is done.
TEST(ProgressBarText, FullOnlyWhenDone) {
    // Cells and percentage are both cut down: 199 of 200 is 9.95 cells and 99.5 percent, shown as
    // 9 and 99. With 1 of 3, ten cells give 3.33, shown as 3. A total of 0 needs its own treatment
    // because it cannot be divided by.
    struct {
        std::uint64_t done, total;
        const char* text;
    } cases[] = {
        {0, 200, "[..........]   0%"},
        {199, 200, "[#########.]  99%"},
        {200, 200, "[##########] 100%"},
        {300, 200, "[##########] 100%"}, // more than the total counts as done
        {0, 0, "[##########] 100%"},     // nothing to do is done
        {1, 3, "[###.......]  33%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        EXPECT_EQ(progress_bar_text(c.done, c.total, 10), c.text);
    }
}

} // namespace
