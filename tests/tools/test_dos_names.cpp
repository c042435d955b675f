// The 8.3 names files are stored under: names that stand as they are, short names made for the
// rest, the settings file's [names] table, and every refusal of one run reported together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/dos_names.h"

namespace {

// One run of the naming: the inputs, the switch and the table, then what must come out. A case
// with errors expects a refusal, and its stored names are then not compared.
struct Mapping {
    const char* what;
    std::vector<std::string> sources;
    bool short_names;
    std::vector<std::pair<std::string, std::string>> table;
    std::vector<std::string> stored; // expected, when there is no refusal
    std::vector<std::string> errors; // each a part of one expected error line, in order
};

// Counts from 0, so many("abcdefghij", 11) ends with abcdefghij10.txt. The stems are longer than
// eight characters and differ only after the sixth, so they all meet once shortened.
std::vector<std::string> many(const std::string& stem, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(stem + std::to_string(i) + ".txt");
    return out;
}

// The names expected for many(), counted from 1. Up to ~9 the six-letter prefix is whole, from ~10
// it loses its last letter: ABCDEF~9.TXT, then ABCDE~10.TXT, both eight characters before the dot.
// This holds for n up to 99.
std::vector<std::string> numbered(const std::string& prefix, int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i)
        out.push_back((i < 10 ? prefix : prefix.substr(0, 5)) + "~" + std::to_string(i) + ".TXT");
    return out;
}

TEST(StoredNames, TableOfLongMixedCaseAndCollidingNames) {
    // Made names drop spaces, turn characters DOS refuses into underscores and keep six
    // characters: "a+b=c [1]" becomes A_B_C_1_ and then A_B_C_~1. A leading dot starts no
    // extension, so .profile gives PROFIL~1, and a name with nothing left falls back to FILE~1.
    // Where two files meet, the message names the later one first. Names that stand and names from
    // the table keep their place even when they come after the file being shortened, so they must
    // be known before a short name is made.
    const Mapping cases[] = {
        {"8.3 names in any case stand as they are",
         {"readme.txt", "Setup.Exe", "MAKEFILE", "a_b-c~1.$$$"},
         false,
         {},
         {"README.TXT", "SETUP.EXE", "MAKEFILE", "A_B-C~1.$$$"},
         {}},
        {"a long name", {"my long file.txt"}, true, {}, {"MYLONG~1.TXT"}, {}},
        {"long names that meet count on",
         {"Long File Name.txt", "longfilename.txt", "LongFileNameToo.txt"},
         true,
         {},
         {"LONGFI~1.TXT", "LONGFI~2.TXT", "LONGFI~3.TXT"},
         {}},
        {"the later of two names that meet is shortened",
         {"readme.txt", "README.TXT"},
         true,
         {},
         {"README.TXT", "README~1.TXT"},
         {}},
        {"a made name never takes a name that stands, even a later one",
         {"longfilename.txt", "LONGFI~1.TXT"},
         true,
         {},
         {"LONGFI~2.TXT", "LONGFI~1.TXT"},
         {}},
        {"from ~10 on the stem gives way",
         many("abcdefghij", 11),
         true,
         {},
         numbered("ABCDEF", 11),
         {}},
        {"extensions: the last one, three characters",
         {"archive.tar.gz", "notes.markdown", ".profile", "a+b=c [1].txt", "über.txt", "..."},
         true,
         {},
         {"ARCHIV~1.GZ", "NOTES~1.MAR", "PROFIL~1", "A_B_C_~1.TXT",
          "\x9A"
          "BER.TXT",
          "FILE~1"},
         {}},
        {"a device's name is made a short one",
         {"con.txt", "NUL", "lpt1.doc", "console.txt"},
         true,
         {},
         {"CON~1.TXT", "NUL~1", "LPT1~1.DOC", "CONSOLE.TXT"},
         {}},
        {"a device's name without short names",
         {"aux.dat"},
         false,
         {},
         {},
         {"aux.dat: 'aux.dat' is the name of the DOS device AUX, which DOS opens in place of a "
          "file; give --short-names"}},
        {"a device's name in the table",
         {"a.txt"},
         false,
         {{"a.txt", "PRN.TXT"}},
         {},
         {"[names] stores 'a.txt' as 'PRN.TXT' is the name of the DOS device PRN"}},
        {"the table names a file",
         {"my long file.txt"},
         false,
         {{"my long file.txt", "longfile.txt"}},
         {"LONGFILE.TXT"},
         {}},
        {"the table wins over short names and over a name that stands",
         {"my long file.txt", "readme.txt"},
         true,
         {{"my long file.txt", "LONG.TXT"}, {"readme.txt", "LIESMICH.TXT"}},
         {"LONG.TXT", "LIESMICH.TXT"},
         {}},
        {"a made name passes over the table's names",
         {"longfilename.txt", "other.txt"},
         true,
         {{"other.txt", "LONGFI~1.TXT"}},
         {"LONGFI~2.TXT", "LONGFI~1.TXT"},
         {}},
        {"every refused name in one run",
         {"toolongname.txt", "a b.txt", "fine.txt", "日本.txt", "other long name.txt"},
         false,
         {},
         {},
         {"toolongname.txt: 'toolongname.txt' is not a DOS 8.3 name",
          "a b.txt: 'a b.txt' has a character DOS names cannot hold: ' '; give --short-names",
          "日本.txt: '日本.txt' has a character DOS names cannot hold: '日'",
          "other long name.txt: 'other long name.txt' is not a DOS 8.3 name"}},
        // Stored in code page 437 and upper-cased as DOS stores them: é is 82h, É 90h.
        {"code page 437 letters",
         {"É.TXT", "über.txt", "été.doc"},
         false,
         {},
         {"\x90.TXT",
          "\x9A"
          "BER.TXT",
          "\x90T\x90.DOC"},
         {}},
        {"two names that meet without short names",
         {"dir/readme.txt", "README.TXT"},
         false,
         {},
         {},
         {"README.TXT and dir/readme.txt would both be stored as README.TXT; give --short-names"}},
        {"a table name that is no 8.3 name",
         {"a.txt"},
         false,
         {{"a.txt", "toolongname.txt"}},
         {},
         {"setup.toml: [names] stores 'a.txt' as 'toolongname.txt' is not a DOS 8.3 name"}},
        {"a table name with a folder",
         {"a.txt"},
         false,
         {{"a.txt", "SUB\\A.TXT"}},
         {},
         {"setup.toml: [names] stores 'a.txt' as 'SUB\\A.TXT', a path"}},
        {"a table name that another file has",
         {"a.txt", "long name.txt"},
         false,
         {{"long name.txt", "A.TXT"}},
         {},
         {"long name.txt and a.txt would both be stored as A.TXT; give each its own name"}},
        {"a table key that is none of the files",
         {"a.txt"},
         false,
         {{"nothere.txt", "B.TXT"}},
         {},
         {"setup.toml: [names] names 'nothere.txt', which is not one of the files"}},
    };
    for (const Mapping& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<NameInput> inputs;
        for (const std::string& s : c.sources) {
            // Only the part after the last slash is to be stored, while the whole source stays
            // with it for the messages: "dir/readme.txt" gives the name readme.txt but is reported
            // with its folder.
            const std::size_t slash = s.rfind('/');
            inputs.push_back({slash == std::string::npos ? s : s.substr(slash + 1), s});
        }
        // The first field is the label that messages about the table start with, as in
        // "setup.toml: [names] names ...".
        NameTable table{"setup.toml", c.table};
        // New vectors for each case, so no names or errors of an earlier one are counted.
        std::vector<std::string> stored, errors;
        const bool named = assign_stored_names(inputs, table, c.short_names, stored, errors);
        // The result must be true exactly when the case expects no error.
        EXPECT_EQ(named, c.errors.empty());
        // Has to stop here on a mismatch, because the loop below uses the same index in both
        // lists. ASSERT leaves the whole test, so later cases do not run; the first error is
        // printed to show what went wrong.
        ASSERT_EQ(errors.size(), c.errors.size()) << (errors.empty() ? "" : errors[0]);
        // Compared position by position, so the order of the reports matters, though each expected
        // text need only be a part of its line.
        for (std::size_t i = 0; i < errors.size(); ++i)
            EXPECT_NE(errors[i].find(c.errors[i]), std::string::npos) << errors[i];
        // On success the whole list is compared, in the order of the inputs.
        if (c.errors.empty()) {
            EXPECT_EQ(stored, c.stored);
        }
    }
}

} // namespace
