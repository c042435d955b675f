// Destination path creation as a table over the double's drives, and the destination question
// driven by scripted keys.
#include <cstring>
#include <string>
#include <vector>

#include "installer/destination.h"
#include "payload/settings.h"
#include "platform/dos.h"
#include "tests/support/test_support.h"
#include "textui/screen.h"

namespace {

// Drives are numbered from 0 for A:, the form that dos_select_drive, dos_current_drive and
// double_host_path share here.
constexpr int drive_a = 0;
constexpr int drive_b = 1;
constexpr int drive_c = 2;

// A directory that must (or must not) exist afterwards, on a drive of the double.
struct DirCheck {
    int drive;
    // DOS spelling with backslashes, but without the drive and the leading backslash: "GAMES\\NEW"
    // stands for C:\GAMES\NEW when drive is drive_c.
    const char* below_root;
};

// One call of make_destination_path and the state it must leave behind. With both lists empty, a
// case checks only the result and the current drive.
struct PathCase {
    const char* destination;
    int result;
    // Checked for failing cases too, because a refused path may still have switched drives:
    // "A:\\INSTALL" returns -1 with A: current, while "D:\\DIR" returns -1 with C: still current.
    int drive_after;
    std::vector<DirCheck> made;
    std::vector<DirCheck> absent;
};

class MakeDestinationPath : public PlatformTest {
  protected:
    // The base set-up comes first, then two obstacles go on C:, a file where a directory might be
    // wanted and a directory that already holds a file. Cases calls this again for each row, so it
    // has to bring back the same starting point whatever the last row did.
    void SetUp() override {
        PlatformTest::SetUp();
        write_host_file(double_host_path(drive_c, "README.TXT"), "in the way");
        write_host_file(double_host_path(drive_c, "EXIST\\KEEP.TXT"), "kept");
    }
};

TEST_F(MakeDestinationPath, Cases) {
    // Repeated and trailing backslashes add no level: "C:\\\\X" makes just X, and "C:\\A\\B\\"
    // stops at B. Names match whatever their case, so "C:\\exist\\SUB" lands in EXIST and no
    // second directory appears. Only the root of a floppy is accepted: "A:" gives 0 and
    // "A:\\INSTALL" gives -1. Empty text fails, although a lone backslash, the root, succeeds.
    const PathCase cases[] = {
        {"C:\\GAMES\\NEW", 0, drive_c, {{drive_c, "GAMES"}, {drive_c, "GAMES\\NEW"}}, {}},
        {"\\TOOLS", 0, drive_c, {{drive_c, "TOOLS"}}, {}},
        {"TOOLS\\BIN", 0, drive_c, {{drive_c, "TOOLS\\BIN"}}, {}},
        {"C:\\\\X", 0, drive_c, {{drive_c, "X"}}, {}},
        {"C:\\A\\B\\", 0, drive_c, {{drive_c, "A\\B"}}, {}},
        {"C:\\EXIST", 0, drive_c, {{drive_c, "EXIST"}}, {}},
        {"C:\\exist\\SUB", 0, drive_c, {{drive_c, "EXIST\\SUB"}}, {{drive_c, "exist"}}},
        {"D:\\DIR", -1, drive_c, {}, {}},
        {"A:\\INSTALL", -1, drive_a, {}, {{drive_a, "INSTALL"}}},
        {"B:\\INSTALL", -1, drive_b, {}, {{drive_b, "INSTALL"}}},
        {"A:", 0, drive_a, {}, {}},
        {"B:\\", 0, drive_b, {}, {}},
        {"c:\\GAMES", -1, drive_c, {}, {{drive_c, "GAMES"}}}, // only capitals name a drive
        {"1:\\GAMES", -1, drive_c, {}, {}},
        {"C:\\README.TXT", -1, drive_c, {}, {}},
        {"C:\\README.TXT\\SUB", -1, drive_c, {}, {}},
        {"C:\\NEW\\BAD*NAME\\DEEP", -1, drive_c, {{drive_c, "NEW"}}, {}}, // earlier levels stay
        {"A:\\X", -1, drive_a, {}, {}}, // the drive stays switched after the failure
        {"", -1, drive_c, {}, {}},
        {"\\", 0, drive_c, {}, {}},
        {"\\\\", 0, drive_c, {}, {}},
        // A drive and a name in one component: the name is a directory like any other.
        {"C:GAMES", 0, drive_c, {{drive_c, "GAMES"}}, {}},
        {"C:GAMES\\NEW", 0, drive_c, {{drive_c, "GAMES\\NEW"}}, {}},
        // A colon anywhere else is part of a name, which DOS refuses.
        {"\\GAMES\\C:", -1, drive_c, {{drive_c, "GAMES"}}, {}},
        {"\\C:\\X", -1, drive_c, {}, {}},
        {"GAMES\\A:", -1, drive_c, {{drive_c, "GAMES"}}, {}},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.destination);
        // The framework ran SetUp once for the whole table, but each row needs fresh drives. The
        // "A:\\X" row leaves A: current, and the empty text after it expects C:.
        SetUp();
        EXPECT_EQ(make_destination_path(c.destination), c.result);
        EXPECT_EQ(dos_current_drive(), c.drive_after);
        for (const DirCheck& d : c.made) {
            EXPECT_TRUE(host_dir_exists(double_host_path(d.drive, d.below_root))) << d.below_root;
        }
        for (const DirCheck& d : c.absent) {
            EXPECT_FALSE(host_dir_exists(double_host_path(d.drive, d.below_root))) << d.below_root;
        }
    }
}

TEST_F(MakeDestinationPath, AnExistingDirectoryIsAcceptedUntouched) {
    ASSERT_EQ(make_destination_path("C:\\EXIST"), 0);
    EXPECT_EQ(read_host_file(double_host_path(drive_c, "EXIST\\KEEP.TXT")), "kept");
}

TEST_F(MakeDestinationPath, RelativePathsStartAtTheCurrentDirectory) {
    ASSERT_EQ(dos_change_dir("C:\\EXIST"), 0);
    ASSERT_EQ(make_destination_path("TOOLS\\BIN"), 0);
    EXPECT_TRUE(host_dir_exists(double_host_path(drive_c, "EXIST\\TOOLS\\BIN")));
    // The other half of the proof: without it, a path wrongly started at the root could go
    // unnoticed if both places were made.
    EXPECT_FALSE(host_dir_exists(double_host_path(drive_c, "TOOLS")));
}

TEST_F(MakeDestinationPath, RelativePathsOnAFloppyAreRefused) {
    // With A: current, a path that names no drive means the floppy, whether or not it starts with
    // a backslash. Both forms are tried because each has to be refused.
    dos_select_drive(drive_a);
    EXPECT_EQ(make_destination_path("TOOLS"), -1);
    EXPECT_EQ(make_destination_path("\\TOOLS"), -1);
    EXPECT_FALSE(host_dir_exists(double_host_path(drive_a, "TOOLS")));
    EXPECT_EQ(make_destination_path("C:\\TOOLS"), 0); // leaving the floppy is fine
}

TEST_F(MakeDestinationPath, ADirectoryThatCannotBeMadeFails) {
    // KEEP.TXT is a file, so nothing can be made below it.
    EXPECT_EQ(make_destination_path("C:\\EXIST\\KEEP.TXT\\SUB"), -1);
    // Starts at 2 characters and grows by 9 a turn: 299 is still under 300, so it ends at 308.
    std::string long_path = "C:";
    while (long_path.size() < 300) long_path += "\\ABCDEFGH";
    EXPECT_EQ(make_destination_path(long_path.c_str()), -1);
    // Not even the first level may exist. An overlong path is refused before anything is made,
    // unlike the BAD*NAME case, where the levels before the bad name stay.
    EXPECT_FALSE(host_dir_exists(double_host_path(drive_c, "ABCDEFGH")));
}

// The path is copied component by component into a buffer of 256 bytes: a destination of up to
// 255 bytes is made, level by level; a longer one is refused before any level is.
TEST_F(MakeDestinationPath, PathsAtTheirBound) {
    for (std::size_t length : {254, 255, 256, 257}) {
        SCOPED_TRACE(length);
        SetUp();
        std::string path = "C:";
        while (path.size() + 9 < length) path += "\\ABCDEFGH";
        path += "\\" + std::string(length - path.size() - 1, 'Z');
        ASSERT_EQ(path.size(), length);
        EXPECT_EQ(make_destination_path(path.c_str()), length <= 255 ? 0 : -1);
        EXPECT_EQ(host_dir_exists(double_host_path(drive_c, path.substr(3).c_str())),
                  length <= 255);
        EXPECT_EQ(host_dir_exists(double_host_path(drive_c, "ABCDEFGH")), length <= 255);
    }
}

TEST_F(MakeDestinationPath, TheDestinationTextIsNotChanged) {
    // A writable array rather than a literal, so that splitting or tidying the path in place would
    // show up in the comparison. The doubled and the trailing backslash are what such tidying
    // would remove.
    char destination[] = "C:\\\\GAMES\\NEW\\";
    ASSERT_EQ(make_destination_path(destination), 0);
    EXPECT_STREQ(destination, "C:\\\\GAMES\\NEW\\");
}

TEST_F(MakeDestinationPath, FreeDiskBytesIsTheCurrentDrivesIn64Bits) {
    // The low 32 bits of 5 << 32 are all zero, so a count cut to 32 bits would read 0 here. The
    // different value on A: shows that the answer follows the current drive.
    double_set_free_bytes(drive_c, std::int64_t{5} << 32);
    double_set_free_bytes(drive_a, 0);
    EXPECT_EQ(free_disk_bytes(), std::uint64_t{5} << 32);
    dos_select_drive(drive_a);
    EXPECT_EQ(free_disk_bytes(), 0u);
}

// ---- the question ----

class ChooseDestination : public PlatformTest {
  protected:
    // Also called by hand at the start of each case in the table tests, so it must reset whatever
    // a previous case left: pending key state, recorded rows and the two settings.
    void SetUp() override {
        PlatformTest::SetUp();
        reset_key_reader();
        // boxes_with counts over the whole vector, so rows kept from an earlier case would be
        // counted again.
        waits.clear();
        // The settings block is global and the question writes its answer into it. The copy is
        // taken before the two setters below change the block.
        std::memcpy(saved, settings_block, sizeof saved);
        set_destination("C:\\SFXDEMO");
        set_required(500000);
    }
    void TearDown() override { std::memcpy(settings_block, saved, sizeof saved); }

    static void set_destination(const char* text) {
        // strcpy checks no length. The longest text passed here has settings_text_max characters,
        // which puts its terminator at index settings_text_max.
        std::strcpy(setting_text(SettingsText::destination), text);
    }
    static void set_required(std::int32_t bytes) {
        auto value = static_cast<std::uint32_t>(bytes);
        for (int i = 0; i < 4; ++i) {
            // Stored low byte first: 500000 is 0x0007A120 and becomes 20 A1 07 00. Going through
            // an unsigned value keeps the shifts well defined for negative input, so -1 becomes
            // four FF bytes.
            settings_block[settings_free_bytes_at + i] = static_cast<unsigned char>(value >> 8 * i);
        }
    }
    static std::string destination() { return setting_text(SettingsText::destination); }
    // Queues backspaces for the question to read later. The count must match the text shown in the
    // field: 10 for "C:\\SFXDEMO", 4 for "D:\\X".
    static void erase(int count) {
        for (int i = 0; i < count; ++i) double_push_key(double_key_backspace);
    }

    // The message rows of every wait (a two-line box's lines are rows 10 and 11), to tell
    // which box was up and what it said.
    static void note_message(std::size_t, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(screen_row(10) + "\n" +
                                                                   screen_row(11));
    }
    std::vector<std::string> waits;
    void watch() { double_watch_key_waits(note_message, &waits); }
    int boxes_with(const char* text) const {
        int count = 0;
        for (const std::string& row : waits) count += row.find(text) != std::string::npos;
        return count;
    }

    unsigned char saved[settings_block_bytes];
};

constexpr const char* invalid_text = "Error: Invalid drive/directory.";
constexpr const char* space_text = "Error: Not enough space on destination!";

TEST_F(ChooseDestination, TheQuestionIsDrawnOnTheShadedBackground) {
    static std::vector<std::uint8_t> grid;
    grid.clear();
    double_watch_key_waits(
        [](std::size_t, void*) {
            if (grid.empty()) grid.assign(pc_text_memory(), pc_text_memory() + pc_screen_bytes);
        },
        nullptr);
    double_push_key(double_key_esc);
    EXPECT_EQ(choose_destination(), 0);
    ASSERT_EQ(grid.size(), static_cast<std::size_t>(pc_screen_bytes));
    auto text_at = [](int x, int y, std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            text += static_cast<char>(grid[((y - 1) * 80 + (x - 1) + i) * 2]);
        }
        return text;
    };
    auto attribute_at = [](int x, int y) { return grid[((y - 1) * 80 + (x - 1)) * 2 + 1]; };
    EXPECT_EQ(text_at(1, 3, 80), std::string(80, '\xB1'));
    EXPECT_EQ(attribute_at(1, 3), 0x17);
    EXPECT_EQ(text_at(1, 23, 6), std::string(6, '\xB1'));
    EXPECT_EQ(text_at(1, 24, 80), std::string(80, ' ')); // row 24 keeps what it showed
    EXPECT_EQ(attribute_at(1, 24), 0x07);
    const std::string top = " Enter the destination drive/dir (press <ENTER> for default) ";
    EXPECT_EQ(text_at(10, 11, top.size()), top);
    EXPECT_EQ(attribute_at(10, 11), 0x30);
    EXPECT_EQ(text_at(7, 11, 3), " \xDA\xC4");
    EXPECT_EQ(attribute_at(7, 11), 0x38);
    const std::string bottom = " Use the form \"D:\\DIR\" ";
    EXPECT_EQ(bottom.size(), 23u);
    EXPECT_EQ(text_at(10, 15, bottom.size()), bottom);
    EXPECT_EQ(text_at(10, 13, 12), "C:\\SFXDEMO  ");
    EXPECT_EQ(attribute_at(10, 13), 0x17);
}

TEST_F(ChooseDestination, EnterAcceptsTheDefault) {
    double_push_key(double_key_enter);
    EXPECT_EQ(choose_destination(), 1);
    // An accepted answer gains a closing backslash, so that a file name can be appended directly.
    // The directory is also made and entered, which the next checks confirm.
    EXPECT_EQ(destination(), "C:\\SFXDEMO\\");
    EXPECT_TRUE(host_dir_exists(double_host_path(drive_c, "SFXDEMO")));
    EXPECT_EQ(dos_current_drive(), drive_c);
    EXPECT_EQ(double_current_dir(drive_c), "\\SFXDEMO");
    // No key left over means the question asked exactly as often as the script expected.
    EXPECT_EQ(double_keys_left(), 0u);
}

TEST_F(ChooseDestination, AnInvalidPathIsReportedAndAskedAgain) {
    set_destination("D:\\X");
    watch();
    double_push_key(double_key_enter); // D: does not exist
    double_push_key(double_key_enter); // closes the message
    erase(4);                          // the field shows the rejected path again
    double_type("A:");
    double_push_key(double_key_enter);
    EXPECT_EQ(choose_destination(), 1);
    EXPECT_EQ(boxes_with(invalid_text), 1);
    // The root of a floppy needs no directory made, so "A:" is accepted where a directory on A:
    // would be refused.
    EXPECT_EQ(destination(), "A:\\");
    EXPECT_EQ(dos_current_drive(), drive_a);
    EXPECT_EQ(double_keys_left(), 0u);
}

TEST_F(ChooseDestination, NotEnoughSpaceThenExactlyEnough) {
    set_required(1000);
    double_set_free_bytes(drive_c, 999);
    double_set_free_bytes(drive_b, 1000);
    watch();
    double_push_key(double_key_enter);
    double_push_key(double_key_enter);
    erase(10);
    double_type("B:");
    double_push_key(double_key_enter);
    EXPECT_EQ(choose_destination(), 1);
    EXPECT_EQ(boxes_with(space_text), 1);
    EXPECT_EQ(boxes_with("999 bytes free, 1000 needed"), 1);
    EXPECT_EQ(boxes_with(invalid_text), 0);
    EXPECT_EQ(destination(), "B:\\");
    // The rejected destination had been made for it: it is gone again.
    EXPECT_FALSE(host_dir_exists(double_host_path(drive_c, "SFXDEMO")));
}

// Each refusal says why under its message, and takes back the directories it made, only those
// and only while empty.
TEST_F(ChooseDestination, ARefusalSaysWhyAndTakesBackWhatItMade) {
    struct Case {
        const char* answer;
        const char* message;
        const char* cause;
        std::vector<const char*> gone; // below C:, made for the answer
        std::vector<const char*> kept; // below C:
    };
    const Case cases[] = {
        {"D:\\X", invalid_text, "No such drive", {}, {}},
        {"A:\\INSTALL", invalid_text, "No folder is made on A: or B:", {}, {}},
        {"C:\\HAVE\\FILE.TXT\\SUB", invalid_text, "A file is in the way", {}, {"HAVE"}},
        {"C:\\HAVE\\NEW\\BAD*NAME", invalid_text, "Not a valid path", {"HAVE\\NEW"}, {"HAVE"}},
        {"C:\\NEW\\DEEP", space_text, "0 bytes free, 1000 needed", {"NEW"}, {}},
        {"C:\\HAVE\\NEW", space_text, "0 bytes free, 1000 needed", {"HAVE\\NEW"}, {"HAVE"}},
        {"HAVE", space_text, "0 bytes free, 1000 needed", {}, {"HAVE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        SetUp();
        set_required(1000);
        double_set_free_bytes(drive_c, 0);
        ASSERT_EQ(dos_make_dir("\\HAVE"), 0);
        write_host_file(double_host_path(drive_c, "HAVE\\FILE.TXT"), "x");
        set_destination(c.answer); // as the default: the field takes no '*'
        watch();
        double_push_key(double_key_enter);
        double_push_key(double_key_enter); // the message
        double_push_key(double_key_esc);
        EXPECT_EQ(choose_destination(), 0);
        EXPECT_EQ(boxes_with(c.message), 1);
        std::string box;
        for (const std::string& w : waits)
            if (w.find(c.message) != std::string::npos) box = w;
        // The message on the first line, the cause on the second.
        EXPECT_LT(box.find(c.message), box.find('\n')) << box;
        EXPECT_NE(box.find(c.cause, box.find('\n')), std::string::npos) << box;
        for (const char* d : c.gone)
            EXPECT_FALSE(host_dir_exists(double_host_path(drive_c, d))) << d;
        for (const char* d : c.kept)
            EXPECT_TRUE(host_dir_exists(double_host_path(drive_c, d))) << d;
        TearDown();
    }
}

TEST_F(ChooseDestination, FreeSpaceIsComparedIn64Bits) {
    struct Case {
        std::int32_t required;
        std::int64_t free;
        int boxes;
    };
    // The second row is a single byte short, the smallest shortage there is. In the third, -1 is
    // stored as four FF bytes; read as unsigned it would demand 4294967295 bytes and be refused
    // with 0 free.
    const Case cases[] = {
        {0x7FFFFFFF, std::int64_t{1} << 32, 0}, // 32 bits of it would read 0
        {0x7FFFFFFF, 0x7FFFFFFE, 1},
        {-1, 0, 0}, // a negative requirement asks for nothing
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.required);
        SetUp();
        set_required(c.required);
        double_set_free_bytes(drive_c, c.free);
        watch();
        double_push_key(double_key_enter);
        // A refusal needs two more keys, one to close the message and Esc to leave the question
        // that comes back, which makes the result 0.
        if (c.boxes) {
            double_push_key(double_key_enter);
            double_push_key(double_key_esc);
        }
        EXPECT_EQ(choose_destination(), c.boxes ? 0 : 1);
        EXPECT_EQ(boxes_with(space_text), c.boxes);
        TearDown();
    }
}

TEST_F(ChooseDestination, EscKeepsTheTextAndFollowsItOnlyWhenItExists) {
    double_push_key(double_key_esc);
    EXPECT_EQ(choose_destination(), 0);
    // Esc still leaves the text with its closing backslash, but makes nothing. As the directory
    // does not exist, the current one stays the root.
    EXPECT_EQ(destination(), "C:\\SFXDEMO\\");
    EXPECT_FALSE(host_dir_exists(double_host_path(drive_c, "SFXDEMO")));
    EXPECT_EQ(double_current_dir(drive_c), "\\");
}

TEST_F(ChooseDestination, EscAfterARejectedPathGoesToThatPath) {
    ASSERT_EQ(dos_make_dir("\\SFXDEMO"), 0);
    double_set_free_bytes(drive_c, 10);
    double_push_key(double_key_enter); // there, but too little space
    double_push_key(double_key_enter);
    double_push_key(double_key_esc);
    EXPECT_EQ(choose_destination(), 0);
    EXPECT_EQ(destination(), "C:\\SFXDEMO\\");
    EXPECT_EQ(double_current_dir(drive_c), "\\SFXDEMO");
}

TEST_F(ChooseDestination, EscDiscardsTheEditedText) {
    // Typed behind the default, so the field reads "C:\\SFXDEMO\\SUB" when Esc drops it.
    double_type("\\SUB");
    double_push_key(double_key_esc);
    EXPECT_EQ(choose_destination(), 0);
    EXPECT_EQ(destination(), "C:\\SFXDEMO\\");
}

TEST_F(ChooseDestination, ATypedTrailingBackslashEndsUpSingle) {
    // The field already ends in a backslash when Enter comes, so adding another without looking
    // would store two.
    double_type("\\");
    double_push_key(double_key_enter);
    EXPECT_EQ(choose_destination(), 1);
    EXPECT_EQ(destination(), "C:\\SFXDEMO\\");
    EXPECT_EQ(double_current_dir(drive_c), "\\SFXDEMO");
}

TEST_F(ChooseDestination, TypedLettersBecomeCapitalsAndNestedPathsAreMade) {
    erase(10);
    double_type("c:\\games\\new");
    double_push_key(double_key_enter);
    EXPECT_EQ(choose_destination(), 1);
    EXPECT_EQ(destination(), "C:\\GAMES\\NEW\\");
    EXPECT_TRUE(host_dir_exists(double_host_path(drive_c, "GAMES\\NEW")));
    EXPECT_EQ(double_current_dir(drive_c), "\\GAMES\\NEW");
}

// Every target is the destination text plus a name, resolved from inside the destination: the
// accepted text must be absolute, or the files would go to a directory below it.
TEST_F(ChooseDestination, AnAcceptedAnswerBecomesAbsolute) {
    struct Case {
        const char* start; // the current directory before the question
        const char* typed;
        const char* slot; // afterwards
        const char* host; // where a file named by the slot lands, below C:
    };
    const Case cases[] = {
        {"\\", "GAMES", "C:\\GAMES\\", "GAMES"},
        {"\\", "C:GAMES", "C:\\GAMES\\", "GAMES"},
        {"\\", "SUB\\DIR", "C:\\SUB\\DIR\\", "SUB\\DIR"},
        {"\\OLD", "NEW", "C:\\OLD\\NEW\\", "OLD\\NEW"},
        {"\\OLD", "..\\UP", "C:\\UP\\", "UP"},
        {"\\", "\\X\\.\\Y\\..\\Z\\\\", "C:\\X\\Z\\", "X\\Z"},
        {"\\", "C:", "C:\\", ""},
        {"\\OLD", "C:", "C:\\OLD\\", "OLD"},
        {"\\", "HAVE", "C:\\Have\\", "Have"}, // the spelling the directory has
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SetUp();
        ASSERT_EQ(dos_make_dir("\\OLD"), 0);
        ASSERT_EQ(dos_make_dir("\\Have"), 0);
        ASSERT_EQ(dos_change_dir(c.start), 0);
        erase(10);
        double_type(c.typed);
        double_push_key(double_key_enter);
        EXPECT_EQ(choose_destination(), 1);
        EXPECT_EQ(destination(), c.slot);
        DosHandle file = dos_create((destination() + "F.TXT").c_str(), 0);
        ASSERT_GE(file, 0);
        dos_close(file);
        std::string below = c.host[0] ? std::string(c.host) + "\\F.TXT" : "F.TXT";
        EXPECT_TRUE(host_file_exists(double_host_path(drive_c, below)));
        TearDown();
    }
}

TEST_F(ChooseDestination, AnAbsoluteFormBeyondTheTextAreaIsRefused) {
    // "C:\" + 44 bytes of directory + "\" + the typed name + "\" must fit in 64 bytes.
    const char* start = "\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE";
    // The lengths on both sides of the limit: 3 + 44 + 1 + 15 + 1 = 64 just fits, and 16 makes 65.
    for (int typed_length : {15, 16}) {
        SCOPED_TRACE(typed_length);
        SetUp();
        ASSERT_EQ(make_destination_path(start), 0);
        ASSERT_EQ(dos_change_dir(start), 0);
        std::string typed(static_cast<std::size_t>(typed_length), 'N');
        watch();
        erase(10);
        double_type(typed.c_str());
        double_push_key(double_key_enter);
        bool fits = typed_length == 15;
        if (!fits) {
            double_push_key(double_key_enter); // the message
            double_push_key(double_key_esc);
        }
        EXPECT_EQ(choose_destination(), fits ? 1 : 0);
        EXPECT_EQ(boxes_with(invalid_text), fits ? 0 : 1);
        if (fits) {
            EXPECT_EQ(destination().size(), 64u);
            EXPECT_EQ(destination(), std::string("C:") + start + "\\" + typed + "\\");
        } else {
            EXPECT_EQ(destination(), typed + "\\"); // as typed, no longer form
        }
        TearDown();
    }
}

// A refused answer leaves the current directory where it was, so that the next relative answer
// starts from the same place as the first.
TEST_F(ChooseDestination, ARefusedAnswerLeavesTheCurrentDirectory) {
    static std::vector<std::string> seen;
    seen.clear();
    ASSERT_EQ(dos_make_dir("\\OLD"), 0);
    ASSERT_EQ(dos_change_dir("\\OLD"), 0);
    set_required(1000);
    double_set_free_bytes(drive_c, 999);
    double_watch_key_waits(
        [](std::size_t, void*) {
            if (screen_row(10).find(space_text) != std::string::npos)
                seen.push_back(double_current_dir(drive_c));
        },
        nullptr);
    erase(10);
    double_type("NEW");
    double_push_key(double_key_enter); // made, but no room
    double_push_key(double_key_enter); // the message
    double_push_key(double_key_esc);
    EXPECT_EQ(choose_destination(), 0);
    EXPECT_EQ(seen, std::vector<std::string>{"\\OLD"}); // at the message, back where it was
    EXPECT_FALSE(host_dir_exists(double_host_path(drive_c, "OLD\\NEW"))); // made, taken back
    EXPECT_TRUE(host_dir_exists(double_host_path(drive_c, "OLD")));
}

TEST_F(ChooseDestination, ALowerCaseDefaultDriveIsRefused) {
    // Put straight into the slot, so it never passes through the typing that turns letters into
    // capitals, and only a capital names a drive. Typing "c:\\games\\new" is accepted for that
    // reason.
    set_destination("c:\\games");
    watch();
    double_push_key(double_key_enter);
    double_push_key(double_key_enter);
    double_push_key(double_key_esc);
    EXPECT_EQ(choose_destination(), 0);
    EXPECT_EQ(boxes_with(invalid_text), 1);
}

TEST_F(ChooseDestination, TheBackslashStaysInsideTheTextArea) {
    // A default that fills the whole area cannot take a backslash: it is left as it is rather
    // than written past the area.
    std::string full(settings_text_max, 'A');
    set_destination(full.c_str());
    double_push_key(double_key_esc);
    EXPECT_EQ(choose_destination(), 0);
    EXPECT_EQ(destination(), full);
    // The terminator sits right behind the full area. A backslash added there would overwrite it
    // and leave the text without an end.
    EXPECT_EQ(setting_text(SettingsText::destination)[settings_text_max], 0);
}

} // namespace
