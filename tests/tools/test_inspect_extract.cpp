// sfxkit extract: every entry written with its date and time, and the refusals that keep it
// from writing outside its directory, through links, over files or with damaged contents.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "tests/tools/installer_fixtures.h"

namespace {

// Tests build an installer in a temporary directory, run the extract command on it through one
// helper, and then judge the exit status, the messages and what really stands on the disk. The
// target directory is only a path at first: extraction creates it, and a test that needs something
// in the way puts it there beforehand. Listing the whole directory afterwards, instead of looking
// for single files, is what shows up leftovers such as temporary files.
class ExtractTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // An entry's date and time carry no zone, so the seconds a file ends up with depend on the
        // process's zone. With UTC the expected st_mtime values are the same on every host; tzset
        // makes the C library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        out = dir / "OUT";
    }
    // The directory is read from out at the time of the call, so a test can point out elsewhere
    // between two extractions. The defaults are the strictest choice: existing files are refused
    // and damaged ones are not kept.
    Outcome extract(const std::string& installer, ExistingFile existing = ExistingFile::refuse,
                    bool keep_damaged = false) {
        return run_command(run_extract, ExtractOptions{installer, out, existing, keep_damaged});
    }
    TempDir dir;
    std::string out;
};

TEST_F(ExtractTest, WritesEveryEntryWithItsDateAndTime) {
    std::vector<TestEntry> entries = three_entries();
    entries.push_back(fixture_entry("RUNS.BIN"));
    entries.push_back(literal_entry("EMPTY.DAT", ""));
    // Seconds are stored halved in five bits, so 29 stands for 58 and odd seconds cannot be
    // expressed.
    entries[1].time = (23 << 11) | (59 << 5) | 29; // 23:59:58
    // The year is stored as an offset from 1980: 2099 gives 119, which fits the seven bits above
    // month and day. The resulting time, 4102444798, is past 2147483647, so a signed 32-bit time
    // anywhere on the way would fail this test.
    entries[1].date = ((2099 - 1980) << 9) | (12 << 5) | 31;
    Outcome o = extract(write_installer(dir, entries));
    EXPECT_EQ(o.status, exit_sound) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(contains(o.out, "5 written, 0 skipped, 0 failed")) << o.out;
    // The expected names are in alphabetical order, not in entry order: EMPTY.DAT was added last
    // but is listed first.
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"EMPTY.DAT", "EXACT8K.TXT", "LICENSES.TXT",
                                                       "OVER8K.TXT", "RUNS.BIN"}));
    for (const TestEntry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(read_file_bytes(out + "/" + e.name), e.data);
    }
    struct stat st;
    ASSERT_EQ(stat((out + "/EXACT8K.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1623749442); // 2021-06-15 09:30:42 UTC
    ASSERT_EQ(stat((out + "/LICENSES.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 4102444798); // 2099-12-31 23:59:58 UTC
}

// An entry's permission bits go on its file less the umask, as tar does for a user who is not
// root; an entry without them gives a file of 0644 less the umask, as before the field existed.
// A replaced file takes the entry's mode, a skipped one keeps its own.
TEST_F(ExtractTest, FilesTakeTheirEntrysModeLessTheUmask) {
    struct Case {
        const char* name;
        std::uint16_t field;
        int under_022, under_077;
    };
    // Bit 0x8000 says that a mode is present; without it the other bits are ignored, so NOFLAG.SH
    // gets the default 0644 despite its 0755. Bits above 0777 are dropped, which turns 07755 into
    // 0755. The umask then clears its bits: 0777 under 022 leaves 0755, and 0444 under 077 leaves
    // 0400.
    const Case cases[] = {
        {"RUN.SH", 0x8000 | 0755, 0755, 0700},    {"PRIV.DAT", 0x8000 | 0600, 0600, 0600},
        {"OPEN.TXT", 0x8000 | 0777, 0755, 0700},  {"RONLY.TXT", 0x8000 | 0444, 0444, 0400},
        {"SETID.SH", 0x8000 | 07755, 0755, 0700}, {"NONE.TXT", 0, 0644, 0600},
        {"NOFLAG.SH", 0755, 0644, 0600},
    };
    std::vector<TestEntry> entries;
    for (const Case& c : cases) {
        entries.push_back(literal_entry(c.name, c.name));
        entries.back().mode = c.field;
    }
    const std::string installer = write_installer(dir, entries);
    for (unsigned mask : {022u, 077u}) {
        // The label shows the mask in decimal: 022 appears as 18 and 077 as 63.
        SCOPED_TRACE("umask " + std::to_string(mask));
        // Files left from the first mask would be refused as existing in the second round, so the
        // directory has to go first.
        remove_tree(out);
        UmaskScope scope(mask);
        Outcome o = extract(installer);
        EXPECT_EQ(o.status, exit_sound) << o.err;
        EXPECT_EQ(o.err, "");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(read_file_bytes(out + "/" + c.name), Bytes(c.name, c.name + strlen(c.name)));
            EXPECT_EQ(host_file_permissions(out + "/" + c.name),
                      mask == 022 ? c.under_022 : c.under_077);
        }
    }
    UmaskScope scope(022);
    // 0600 is neither RUN.SH's 0755 nor the default 0644 under this umask, so the checks below can
    // tell a file that was left alone from one that was replaced.
    for (const Case& c : cases) chmod((out + "/" + c.name).c_str(), 0600);
    ASSERT_EQ(extract(installer, ExistingFile::skip).status, exit_sound);
    EXPECT_EQ(host_file_permissions(out + "/RUN.SH"), 0600);
    ASSERT_EQ(extract(installer, ExistingFile::overwrite).status, exit_sound);
    EXPECT_EQ(host_file_permissions(out + "/RUN.SH"), 0755);
    EXPECT_EQ(host_file_permissions(out + "/NONE.TXT"), 0644);
}

TEST_F(ExtractTest, ADamagedEntryLeavesNoFileBehind) {
    std::vector<TestEntry> entries = three_entries();
    // The flip changes only the stored stream, so the header still describes the undamaged
    // contents and the CRC comparison exposes the difference.
    entries[1].stream[5000] ^= 0x10;
    std::string installer = write_installer(dir, entries);
    Outcome o = extract(installer);
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_TRUE(contains(o.err, "entry 2 (LICENSES.TXT): damaged: CRC")) << o.err;
    EXPECT_TRUE(contains(o.err, "no file written")) << o.err;
    // The others are written; nothing else, no temporary file, is left.
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"EXACT8K.TXT", "OVER8K.TXT"}));
    EXPECT_TRUE(contains(o.out, "2 written, 0 skipped, 1 failed")) << o.out;
}

TEST_F(ExtractTest, KeepDamagedKeepsTheFileButStillFails) {
    std::vector<TestEntry> entries = three_entries();
    entries[1].stream[5000] ^= 0x10;
    Outcome o = extract(write_installer(dir, entries), ExistingFile::refuse, true);
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_TRUE(contains(o.err, "(kept)")) << o.err;
    Bytes kept = read_file_bytes(out + "/LICENSES.TXT");
    // Decoding ran to the full length in spite of the flipped bit: the size matches and only the
    // contents differ. A size check alone would therefore miss this damage.
    EXPECT_EQ(kept.size(), entries[1].data.size());
    EXPECT_NE(kept, entries[1].data);
}

TEST_F(ExtractTest, ATruncatedInstallerWritesTheWholeEntriesAndFails) {
    Bytes bytes = make_installer(fake_stub(1000), three_entries());
    // The last 300 bytes are the two-byte trailer and 298 bytes of OVER8K.TXT's data block, which
    // keeps 2508 of its 2806 bytes. The two entries before it stay whole.
    bytes.resize(bytes.size() - 300);
    std::string installer = dir / "CUT.EXE";
    write_file_bytes(installer, bytes);
    Outcome o = extract(installer, ExistingFile::refuse, true);
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_TRUE(contains(o.err, "entry 3 (OVER8K.TXT): its data block is cut short")) << o.err;
    // Even --keep-damaged keeps no file that was never decoded.
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"EXACT8K.TXT", "LICENSES.TXT"}));
}

TEST_F(ExtractTest, RefusesNamesThatAreNoPlainFileName) {
    // These cover parent and current directory names, both kinds of slash, an absolute path, a
    // drive prefix, the empty name, a control character and a wildcard.
    const char* unsafe[] = {"..",      "../ESCAPE", "..\\ESCAPE", "/ETC/X",    "SUB/X.TXT",
                            "C:X.TXT", "",          ".",          "\x01X.TXT", "A*.TXT"};
    for (const char* name : unsafe) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        remove_tree(out);
        // The refused entry comes first, so GOOD.TXT can only appear if extraction goes on after a
        // refusal.
        std::vector<TestEntry> entries = {literal_entry(name, "evil"),
                                          literal_entry("GOOD.TXT", "good")};
        Outcome o = extract(write_installer(dir, entries));
        EXPECT_EQ(o.status, exit_damaged);
        EXPECT_TRUE(contains(o.err, "entry 1 (")) << o.err;
        EXPECT_TRUE(contains(o.err, "refused, the name")) << o.err;
        // The good entry is still written, and nothing lands beside OUT.
        EXPECT_EQ(names_in(out), std::vector<std::string>{"GOOD.TXT"});
        // A name such as ../ESCAPE would land here, one level above OUT, where only OUT and the
        // installer itself may stand.
        EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"OUT", "SETUP.EXE"}));
    }
}

TEST_F(ExtractTest, AnExistingFileIsAnErrorUnlessTheOptionsSayOtherwise) {
    std::vector<TestEntry> entries = {literal_entry("GOOD.TXT", "new contents"),
                                      literal_entry("OTHER.TXT", "other")};
    std::string installer = write_installer(dir, entries);
    struct {
        ExistingFile existing;
        int status;
        const char* contents;
        const char* message;
    } cases[] = {
        {ExistingFile::refuse, exit_damaged, "old", "GOOD.TXT exists (use --overwrite or"},
        {ExistingFile::skip, exit_sound, "old", ""},
        {ExistingFile::overwrite, exit_sound, "new contents", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.existing));
        remove_tree(out);
        write_host_file(out + "/GOOD.TXT", "old");
        Outcome o = extract(installer, c.existing);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(read_host_file(out + "/GOOD.TXT"), c.contents);
        // OTHER.TXT has no file in its way and is written in all three cases: refusing or skipping
        // one entry does not stop the rest.
        EXPECT_EQ(read_host_file(out + "/OTHER.TXT"), "other");
        EXPECT_TRUE(contains(o.err, c.message)) << o.err;
        EXPECT_EQ(names_in(out), (std::vector<std::string>{"GOOD.TXT", "OTHER.TXT"}));
    }
}

TEST_F(ExtractTest, NeverWritesThroughASymbolicLink) {
    std::string installer = write_installer(dir, {literal_entry("GOOD.TXT", "installer's")});
    std::string victim = dir / "VICTIM.TXT";
    std::string missing = dir / "MISSING.TXT";
    for (ExistingFile existing :
         {ExistingFile::refuse, ExistingFile::overwrite, ExistingFile::skip}) {
        // The dangling link is a case of its own: a check that follows links reports nothing
        // there, and a plain creating open would then make the file at the link's target.
        for (const std::string& target : {victim, missing}) {
            SCOPED_TRACE(target + " " + std::to_string(int(existing)));
            remove_tree(out);
            // An earlier round that did follow the link would have created this file, and the link
            // would no longer dangle.
            remove_tree(missing);
            mkdir(out.c_str(), 0777);
            write_host_file(victim, "victim");
            ASSERT_EQ(symlink(target.c_str(), (out + "/GOOD.TXT").c_str()), 0);
            Outcome o = extract(installer, existing);
            EXPECT_EQ(o.status, exit_damaged);
            EXPECT_TRUE(contains(o.err, "refused, a symbolic link stands at GOOD.TXT")) << o.err;
            EXPECT_EQ(read_host_file(victim), "victim");
            EXPECT_FALSE(host_file_exists(missing)) << "a dangling link was followed";
            struct stat st;
            // lstat looks at the link itself where stat would follow it, so this proves the link
            // was neither removed nor replaced, even with overwrite.
            ASSERT_EQ(lstat((out + "/GOOD.TXT").c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
    }
}

TEST_F(ExtractTest, AFailedWriteLeavesNoPartialFile) {
    std::vector<TestEntry> entries = {literal_entry("SMALL.TXT", "small"),
                                      fixture_entry("LICENSES.TXT")};
    std::string installer = write_installer(dir, entries);
    // A file size limit makes writes past 20000 bytes fail, as a full disk does.
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, whose text the expected message contains.
    signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; an unprivileged process could not raise a lowered hard limit
    // again. LICENSES.TXT, at 34195 bytes, goes over 20000 while SMALL.TXT stays far below. The
    // installer was written before this point, so the limit does not touch it.
    small.rlim_cur = 20000;
    setrlimit(RLIMIT_FSIZE, &small);
    Outcome o = extract(installer);
    // The limit applies to the whole process, so it is lifted before any expectation runs or
    // another test writes files.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_TRUE(contains(o.err, "entry 2 (LICENSES.TXT): cannot write LICENSES.TXT: File too "
                                "large"))
        << o.err;
    EXPECT_EQ(names_in(out), std::vector<std::string>{"SMALL.TXT"});
}

TEST_F(ExtractTest, ADirectoryAtATargetsPlaceIsRefused) {
    mkdir(out.c_str(), 0777);
    // Overwrite is the most permissive choice, and even it replaces only files, not a directory
    // with the entry's name.
    mkdir((out + "/GOOD.TXT").c_str(), 0777);
    Outcome o =
        extract(write_installer(dir, {literal_entry("GOOD.TXT", "x")}), ExistingFile::overwrite);
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_TRUE(contains(o.err, "something other than a file stands at GOOD.TXT")) << o.err;
}

TEST_F(ExtractTest, MakesAMissingDirectoryAndRefusesAFileInItsPlace) {
    std::string installer = write_installer(dir, {literal_entry("A.TXT", "a")});
    // Neither NEW nor DEEP exists, so the parent has to be created as well as the directory
    // itself.
    out = dir / "NEW/DEEP";
    Outcome o = extract(installer);
    EXPECT_EQ(o.status, exit_sound) << o.err;
    EXPECT_EQ(read_host_file(out + "/A.TXT"), "a");
    out = installer; // a file, not a directory
    o = extract(installer);
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_TRUE(contains(o.err, "cannot be used as the directory")) << o.err;
}

TEST_F(ExtractTest, DatesThatNameNoRealTimeAreReportedNotSet) {
    TestEntry e = literal_entry("ODD.TXT", "odd");
    // Year offset 41 is 2021 and the day is 1, so only the month is wrong; its four bits can hold
    // values up to 15. The contents are intact, so the entry is written and the status stays
    // sound, with just a message about the time.
    e.date = (41 << 9) | (13 << 5) | 1; // month 13
    Outcome o = extract(write_installer(dir, {e}));
    EXPECT_EQ(o.status, exit_sound) << o.err;
    EXPECT_TRUE(contains(o.err, "names no real time; not set")) << o.err;
    EXPECT_EQ(read_host_file(out + "/ODD.TXT"), "odd");
}

TEST_F(ExtractTest, NamesInCodePage437BecomeUtf8) {
    // The literal is split because a hex escape takes in every hex digit that follows, and B and E
    // are hex digits. The expected path below is split for the same reason; its bytes C3 84 are Ä
    // in UTF-8.
    std::string name = "\x8E"
                       "BER.TXT"; // Ä in code page 437
    Outcome o = extract(write_installer(dir, {literal_entry(name, "umlaut")}));
    EXPECT_EQ(o.status, exit_sound) << o.err;
    EXPECT_EQ(read_host_file(out + "/\xC3\x84" + "BER.TXT"), "umlaut");
}

} // namespace
