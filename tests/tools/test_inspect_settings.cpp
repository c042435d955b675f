// sfxkit settings: every field shown, the images written out, and a rewritten copy that reads
// back with the new values while the stub's code and the payload stay byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "payload/settings.h"
#include "tests/support/settings_screens.h"
#include "tests/tools/build_fixtures.h"
#include "tests/tools/installer_fixtures.h"
#include "tools/preview.h"
#include "tools/stub_settings.h"

namespace {

// Builds an installer with the settings block inside its stub, runs the settings command on it and
// reads the results back from disk. Without an output path the command prints the fields and
// exports images; with one it writes a changed copy and takes the named images in. The tests cover
// both uses, then the refusals, which must leave no output file, and a large payload that has to
// survive the copy. The fixture remembers the block's offset, which read_back() requires a
// rewritten installer to keep.
class SettingsTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        Bytes stub = fake_stub(2000);
        block_at = stub.size();
        stub.insert(stub.end(), settings_block, settings_block + settings_block_bytes);
        stub.insert(stub.end(), 500, 'C'); // code after the block
        installer = dir / "SETUP.EXE";
        write_file_bytes(installer, make_installer(stub, three_entries()));
        // An uncommon mode, so that a copy with the same bits must have taken them from the
        // original and not from a default.
        chmod(installer.c_str(), 0751);
    }
    Outcome settings(SettingsOptions o) {
        // Lets a test leave the installer out and get the fixture's; a test with another file sets
        // the field itself.
        if (o.installer.empty()) o.installer = installer;
        return run_command(run_settings, o);
    }
    StubSettings read_back(const std::string& path) {
        Bytes bytes = read_file_bytes(path);
        SettingsSpot spot = stub_settings_find(bytes);
        EXPECT_EQ(spot.error, "");
        // The block must sit where SetUp put it. A test that builds its own installer can use this
        // function only if its stub has the same length in front of the block.
        EXPECT_EQ(spot.offset, block_at);
        return stub_settings_read(bytes.data() + spot.offset);
    }
    TempDir dir;
    std::string installer;
    std::size_t block_at = 0;
};

TEST_F(SettingsTest, PrintsEveryField) {
    Outcome o = settings({});
    EXPECT_EQ(o.status, exit_sound) << o.err;
    // The expected values come from the same block that was put into the installer, so the test
    // does not depend on most of the shipped texts.
    StubSettings s = stub_settings_read(settings_block);
    EXPECT_TRUE(contains(o.out, "completion text           \" Installation complete! \"\n"))
        << o.out;
    // Index 2 is the destination. Labels are padded to 26 columns, and the strings compared here
    // depend on that width.
    EXPECT_TRUE(contains(o.out, "destination               \"" + s.texts[2] + "\"\n")) << o.out;
    EXPECT_TRUE(contains(o.out, "required free             " + std::to_string(s.required_free) +
                                    " bytes\n"))
        << o.out;
    EXPECT_TRUE(contains(o.out, std::string("stop on damage            ") +
                                    (s.stop_on_damage ? "yes" : "no")))
        << o.out;
    EXPECT_TRUE(contains(o.out, "overwrite without asking  ")) << o.out;
    for (const char* field :
         {"exit text", "title text", "contact text", "title image", "main-screen image"})
        EXPECT_TRUE(contains(o.out, field)) << field;
}

TEST_F(SettingsTest, WritesTheImagesOutAsRawScreens) {
    SettingsOptions o;
    o.title_image = dir / "TITLE.BIN";
    o.main_image = dir / "MAIN.BIN";
    Outcome r = settings(o);
    ASSERT_EQ(r.status, exit_sound) << r.err;
    const auto title = settings_title_cells(settings_block);
    EXPECT_EQ(read_file_bytes(o.title_image), Bytes(title.begin(), title.end()));
    PreviewImage main;
    uncrunch_cells(settings_main_image(settings_block).code,
                   settings_main_image(settings_block).length, &main);
    EXPECT_EQ(read_file_bytes(o.main_image), Bytes(main.cells, main.cells + pc_screen_bytes));
}

TEST_F(SettingsTest, ACopyWithChangedSettingsReadsBackAndKeepsThePayload) {
    // Images: a title made by hand, and the main screen exported and taken in again (which
    // crunches it anew).
    Bytes title(pc_screen_bytes);
    for (std::size_t i = 0; i < title.size(); i += 2) title[i] = 'T', title[i + 1] = 0x4E;
    write_file_bytes(dir / "T.BIN", title);
    SettingsOptions out;
    out.main_image = dir / "M.BIN";
    ASSERT_EQ(settings(out).status, exit_sound);

    SettingsOptions o;
    o.output = dir / "NEW.EXE";
    o.changes.texts[int(SettingsText::exit)] = "Done. Grüße!";
    o.changes.texts[int(SettingsText::destination)] = "c:\\games\\new";
    o.changes.texts[int(SettingsText::title)] = " New Title 2.0 ";
    o.changes.required_free = 123456;
    o.changes.stop_on_damage = false;
    o.changes.overwrite_silently = false;
    o.title_image = dir / "T.BIN";
    o.main_image = dir / "M.BIN";
    Outcome r = settings(o);
    ASSERT_EQ(r.status, exit_sound) << r.err;

    StubSettings s = read_back(o.output);
    StubSettings before = stub_settings_read(settings_block);
    EXPECT_EQ(s.texts[int(SettingsText::exit)], "Done. Gr\x81\xE1"
                                                "e!"); // code page 437
    EXPECT_EQ(s.texts[int(SettingsText::destination)], "C:\\GAMES\\NEW");
    EXPECT_EQ(s.texts[int(SettingsText::title)], " New Title 2.0 ");
    EXPECT_EQ(s.texts[int(SettingsText::completion)], before.texts[1]) << "unchanged";
    EXPECT_EQ(s.required_free, 123456);
    EXPECT_FALSE(s.stop_on_damage);
    EXPECT_FALSE(s.overwrite_silently);
    EXPECT_EQ(Bytes(s.title_image.begin(), s.title_image.end()), title);
    PreviewImage was, now;
    uncrunch_cells(settings_main_image(settings_block).code,
                   settings_main_image(settings_block).length, &was);
    uncrunch_cells(s.main_image.data(), std::uint16_t(s.main_image.size()), &now);
    EXPECT_EQ(std::memcmp(was.cells, now.cells, pc_screen_bytes), 0);

    // Outside the block nothing moved: the stub's bytes, the payload, the trailer.
    Bytes a = read_file_bytes(installer), b = read_file_bytes(o.output);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + std::ptrdiff_t(block_at), b.begin()));
    EXPECT_TRUE(std::equal(a.begin() + std::ptrdiff_t(block_at + settings_block_bytes), a.end(),
                           b.begin() + std::ptrdiff_t(block_at + settings_block_bytes)));
    EXPECT_EQ(run_command(run_verify, VerifyOptions{o.output, false}).status, exit_sound);
    struct stat st;
    ASSERT_EQ(stat(o.output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0751u) << "the copy runs like the original";
    EXPECT_EQ(read_back(installer).texts[3], before.texts[3]) << "the original is untouched";
}

TEST_F(SettingsTest, RefusalsWriteNothing) {
    struct {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*set)(SettingsOptions& o);
        int status;
        const char* message;
    } cases[] = {
        {"text too long", [](SettingsOptions& o) { o.changes.texts[0] = std::string(65, 'x'); },
         exit_damaged, "the exit text is 65 characters long; it holds at most 64"},
        {"character outside code page 437",
         [](SettingsOptions& o) { o.changes.texts[3] = "\xE2\x82\xAC 100"; }, exit_damaged,
         "the title text"},
        {"destination longer than the installer's field offers",
         [](SettingsOptions& o) { o.changes.texts[2] = "C:\\" + std::string(59, 'D'); },
         exit_damaged,
         "the destination text is 62 characters long; the installer's destination "
         "field offers at most 61"},
        {"destination that is a host path", [](SettingsOptions& o) { o.changes.texts[2] = "/X"; },
         exit_damaged, "the destination text '/X' is not a DOS path the installer can use"},
        {"control character", [](SettingsOptions& o) { o.changes.texts[4] = "Call\tus"; },
         exit_damaged, "the contact text has a control character (U+0009 at character 5)"},
        {"the payload marker in a text", [](SettingsOptions& o) { o.changes.texts[3] = "☺VTQ☺"; },
         exit_damaged,
         "the title text would put the payload marker (01 56 54 51 01) into the stub's settings"},
        {"negative free space", [](SettingsOptions& o) { o.changes.required_free = -1; },
         exit_damaged, "must be 0 to 2147483647"},
        {"free space past 32 bits", [](SettingsOptions& o) { o.changes.required_free = 1ll << 31; },
         exit_damaged, "must be 0 to 2147483647"},
        {"missing image", [](SettingsOptions& o) { o.title_image = "/nonexistent/T.BIN"; },
         exit_damaged, "T.BIN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsOptions o;
        // An output is set in every case, so that the refusal is due to the bad value and not to a
        // missing path.
        o.output = dir / "NEW.EXE";
        c.set(o);
        Outcome r = settings(o);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        // The cases share one output path, so a file left behind by any of them would be noticed.
        EXPECT_FALSE(host_file_exists(o.output));
    }
}

TEST_F(SettingsTest, ChangesWithoutAnOutputAreAUsageError) {
    SettingsOptions o;
    // A change needs a copy to go into, unlike an image name, which without an output means an
    // export. The mistake lies in the command line, so the status is the usage one and not that of
    // a damaged file.
    o.changes.required_free = 5;
    Outcome r = settings(o);
    EXPECT_EQ(r.status, exit_usage);
    EXPECT_TRUE(contains(r.err, "need -o OUTPUT")) << r.err;
}

TEST_F(SettingsTest, FilesWithoutOneBlockAreRefused) {
    std::string plain = dir / "PLAIN.EXE";
    write_file_bytes(plain, make_installer(fake_stub(3000), {}));
    SettingsOptions o;
    o.installer = plain;
    Outcome r = settings(o);
    EXPECT_EQ(r.status, exit_damaged);
    EXPECT_TRUE(contains(r.err, "holds no settings block")) << r.err;

    Bytes twice(settings_block, settings_block + settings_block_bytes);
    // Two blocks back to back leave it open which one the installer would use, so the command has
    // to refuse and must not simply change the first.
    twice.insert(twice.end(), settings_block, settings_block + settings_block_bytes);
    write_file_bytes(plain, twice);
    o.output = dir / "NEW.EXE";
    r = settings(o);
    EXPECT_EQ(r.status, exit_damaged);
    EXPECT_TRUE(contains(r.err, "2 settings blocks")) << r.err;
    EXPECT_FALSE(host_file_exists(o.output));
}

// Only the head that holds the stub is read; the copy streams the rest across in pieces, so a
// payload larger than the head and than one piece must arrive byte for byte.
TEST_F(SettingsTest, ACopyOfALargeInstallerKeepsEveryPayloadByte) {
    Bytes stub = fake_stub(2000);
    stub.insert(stub.end(), settings_block, settings_block + settings_block_bytes);
    Bytes data(2500000);
    // Keeps bits 24 to 31 of the product, so 1 gives 0x9E and 2 gives 0x3C. Neighbouring bytes
    // vary, which lets a lost, repeated or swapped piece show up in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 2654435761u >> 24);
    const std::string large = dir / "LARGE.EXE";
    write_file_bytes(large, make_installer(stub, {TestEntry("BIG.DAT", data)}));
    SettingsOptions o;
    o.installer = large;
    o.output = dir / "COPY.EXE";
    o.changes.texts[int(SettingsText::title)] = " Large ";
    ASSERT_EQ(settings(o).status, exit_sound);
    Bytes a = read_file_bytes(large), b = read_file_bytes(o.output);
    ASSERT_EQ(a.size(), b.size());
    // 2000 is the length of the filler in front of the block. It equals the fixture's, which is
    // what allows read_back() to be used on the copy.
    const auto after_block = std::ptrdiff_t(2000 + settings_block_bytes);
    // Starts behind the block, because the changed title makes the block itself differ.
    EXPECT_TRUE(std::equal(a.begin() + after_block, a.end(), b.begin() + after_block));
    EXPECT_EQ(read_back(o.output).texts[int(SettingsText::title)], " Large ");
    EXPECT_EQ(run_command(run_verify, VerifyOptions{o.output, false}).status, exit_sound);
}

} // namespace

// An installer made before the screen pool holds a block of the first layout: it is shown,
// its images are written out and previewed, and a copy is rewritten in that same layout.
TEST(SettingsLayout1, AnOlderInstallerIsReadAndRewrittenInItsOwnLayout) {
    TempDir dir;
    Bytes title(pc_screen_bytes);
    for (std::size_t i = 0; i < title.size(); i += 2)
        title[i] = std::uint8_t(i / 2), title[i + 1] = 0x1F;
    Bytes stub = fake_stub(2000);
    const std::size_t block_at = stub.size();
    const Bytes old_block = layout1_block(title);
    stub.insert(stub.end(), old_block.begin(), old_block.end());
    stub.insert(stub.end(), 500, 'C');
    const std::string installer = dir / "OLD.EXE";
    write_file_bytes(installer, make_installer(stub, three_entries()));

    SettingsOptions show;
    show.installer = installer;
    show.title_image = dir / "T.BIN";
    show.main_image = dir / "M.BIN";
    Outcome o = run_command(run_settings, show);
    ASSERT_EQ(o.status, exit_sound) << o.err;
    EXPECT_TRUE(contains(o.out, "settings layout           1 (4886 bytes)\n")) << o.out;
    EXPECT_TRUE(contains(o.out, "title image               4000 bytes, raw\n")) << o.out;
    EXPECT_EQ(read_file_bytes(dir / "T.BIN"), title);
    PreviewImage shipped_main, preview;
    uncrunch_cells(settings_main_image(settings_block).code,
                   settings_main_image(settings_block).length, &shipped_main);
    EXPECT_EQ(read_file_bytes(dir / "M.BIN"),
              Bytes(shipped_main.cells, shipped_main.cells + pc_screen_bytes));
    ASSERT_EQ(load_preview(installer, PreviewScreen::title, &preview), "");
    EXPECT_EQ(Bytes(preview.cells, preview.cells + pc_screen_bytes), title);
    // The other screens are those of the same installer made with a stub of today's layout.
    Bytes today = fake_stub(2000);
    today.insert(today.end(), settings_block, settings_block + settings_block_bytes);
    write_file_bytes(dir / "NOW.EXE", make_installer(today, three_entries()));
    for (PreviewScreen which : {PreviewScreen::main, PreviewScreen::progress}) {
        PreviewImage expected;
        ASSERT_EQ(load_preview(dir / "NOW.EXE", which, &expected), "");
        ASSERT_EQ(load_preview(installer, which, &preview), "");
        EXPECT_EQ(std::memcmp(preview.cells, expected.cells, pc_screen_bytes), 0) << int(which);
    }
    show.json = true;
    o = run_command(run_settings, show);
    EXPECT_TRUE(contains(o.out, "\"layout\": 1")) << o.out;

    // A copy with a text, the title and the main screen changed: still the first layout, at
    // the same place, the title raw, nothing outside the block touched.
    Bytes new_title(pc_screen_bytes, 0x41);
    write_file_bytes(dir / "NEWT.BIN", new_title);
    write_file_bytes(dir / "NEWM.CRN", Bytes{0x0F, 'O', 'K'});
    SettingsOptions change;
    change.installer = installer;
    change.output = dir / "NEW.EXE";
    change.changes.texts[int(SettingsText::exit)] = "Still old";
    change.title_image = dir / "NEWT.BIN";
    change.main_image = dir / "NEWM.CRN";
    o = run_command(run_settings, change);
    ASSERT_EQ(o.status, exit_sound) << o.err;
    const Bytes a = read_file_bytes(installer), b = read_file_bytes(change.output);
    ASSERT_EQ(a.size(), b.size());
    const SettingsSpot spot = stub_settings_find(b);
    EXPECT_EQ(spot.error, "");
    EXPECT_EQ(spot.layout, 1);
    EXPECT_EQ(spot.offset, block_at);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + std::ptrdiff_t(block_at), b.begin()));
    EXPECT_TRUE(std::equal(a.begin() + std::ptrdiff_t(block_at + 4886), a.end(),
                           b.begin() + std::ptrdiff_t(block_at + 4886)));
    const unsigned char* block = b.data() + block_at;
    EXPECT_EQ(std::memcmp(block + 511, new_title.data(), 4000), 0) << "the title stays raw";
    EXPECT_EQ(Bytes(block + 16, block + 20), (Bytes{0x0F, 'O', 'K', 0x1C}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block) + 4511), "Still old");
    EXPECT_EQ(run_command(run_verify, VerifyOptions{change.output, false}).status, exit_sound);
}
