// The rule for the names a run writes: DOS 8.3 names of bytes DOS stores unchanged, compared
// as DOS compares them.
#include <gtest/gtest.h>

#include "payload/entry_name.h"

namespace {

TEST(EntryName, AcceptsOnlyWhatDosStoresAsOnePlainFile) {
    const struct {
        const char* name;
        bool acceptable;
    } cases[] = {
        // 8.3 form and its edges
        {"README.TXT", true},
        {"A", true},
        {"12345678.123", true},
        {"readme.txt", true}, // DOS takes it in capitals, and so does the comparison
        {"123456789", false}, // DOS would cut it to 8
        {"A.TEXT", false},
        {"A.B.C", false},
        {"NAME.", false},
        {".PROFILE", false},
        {"", false},
        {".", false},
        {"..", false},
        {"...", false},
        // bytes DOS refuses, and the space it pads names with
        {"A+B.TXT", false},
        {"A,B.TXT", false},
        {"A;B.TXT", false},
        {"A=B.TXT", false},
        {"A[B].TXT", false},
        {"A|B", false},
        {"A\"B", false},
        {"A*.TXT", false},
        {"A?", false},
        {"A<B>", false},
        {"A B.TXT", false},
        {"AB .TXT", false},
        {"..\\X", false},
        {"A/B", false},
        {"C:X", false},
        {"\x01X", false},
        {"\x1F", false},
        // what DOS takes: code page 437 from 0x80, the house picture, the punctuation it allows
        {"X\x7F.TXT", true},
        {"\x80\x81\xE5.\xFF", true},
        {"!#$%&'()-.@^_", false}, // every byte allowed, but a stem of 9
        {"!#$%&'().-@^", true},
        {"`{}~", true},
        // devices, whatever the extension and the case, and names that only begin like them
        {"NUL.TXT", false},
        {"con", false},
        {"Com1.x", false},
        {"LPT9", false},
        {"aux.dat", false},
        {"PRN", false},
        {"COM.TXT", true},
        {"COM0", true},
        {"LPT10", true},
        {"CONS.TXT", true},
        {"NULL", true},
        {"X.NUL", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entry_name_acceptable(c.name), c.acceptable) << "\"" << c.name << "\"";
}

TEST(EntryName, NamesAreTheSameFileAsDosComparesThem) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"README.TXT", "README.TXT", true},
        {"README.TXT", "readme.txt", true},
        {"\x87.TXT", "\x80.TXT", true}, // c cedilla, small and capital
        {"\x81", "\x9A", true},         // u diaeresis
        {"A.TXT", "A.TX", false},
        {"A.TXT", "B.TXT", false},
        {"\x81", "\x82", false},
        {"@", "`", false}, // one bit apart like a letter's case, but no letters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entry_names_same(c.a, c.b), c.same) << "\"" << c.a << "\" \"" << c.b << "\"";
        EXPECT_EQ(entry_names_same(c.b, c.a), c.same) << "\"" << c.b << "\" \"" << c.a << "\"";
    }
}

} // namespace
