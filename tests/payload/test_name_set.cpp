// The paths a walk has met: an entry's file is an earlier one's when the platform would take
// its path for the same one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payload/name_set.h"

namespace {

TEST(NameSet, PathsMeetAsThePlatformComparesThem) {
    const struct {
        const char* what;
        std::vector<const char*> keys;      // added in turn, as entries 1, 2, ...
        std::vector<std::uint32_t> earlier; // what each add gives
    } cases[] = {
        {"DOS names fold, in folders too", {"DATA\\A.TXT", "data\\a.txt", "A.TXT"}, {0, 1, 0}},
        {"another folder is another file", {"DATA\\A.TXT", "OTHER\\A.TXT", "A.TXT"}, {0, 0, 0}},
        {"code page 437 letters fold as DOS folds them", {"\x81.TXT", "\x9A.TXT"}, {0, 1}},
        {"long names are exact", {":/Data/a.txt", ":/Data/A.txt", ":/Data/a.txt"}, {0, 0, 1}},
        {"each name as it is matched",
         {":\\DATA/Read Me", ":\\data/Read Me", ":\\data/read me", ":/DATA/Read Me"},
         {0, 1, 0, 0}},
        {"bytes beyond ASCII in a long name are its own", {":/\xC3\xA9", ":/\xC3\x89"}, {0, 0}},
        {"a prefix is another path", {":/Data/a", ":/Data/ab", ":/Data"}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NameSet set{};
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ(name_set_add(&set, c.keys[i], std::uint32_t(i + 1)), c.earlier[i])
                << c.keys[i];
        name_set_free(&set);
    }
}

// Past the first slots and the first key room, every path is still found again by its bytes.
TEST(NameSet, GrowingKeepsEveryPath) {
    NameSet set{};
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; ++i)
        keys.push_back(":/folder " + std::to_string(i % 37) + "/file " + std::to_string(i));
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(name_set_add(&set, keys[i].c_str(), std::uint32_t(i + 1)), 0u) << keys[i];
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(name_set_add(&set, keys[i].c_str(), 9999), std::uint32_t(i + 1)) << keys[i];
    name_set_free(&set);
    EXPECT_EQ(name_set_add(&set, keys[0].c_str(), 1), 0u); // empty again
    name_set_free(&set);
}

} // namespace
