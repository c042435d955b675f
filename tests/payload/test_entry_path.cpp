// Where the walk places each entry of a tree: the long-name rule, the folder stack and its
// refused subtrees, the path limits, and the two paths it gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "payload/entry_path.h"
#include "payload/little_endian.h"
#include "payload/walk.h"
#include "tests/support/payload_builder.h"

namespace {

// Names go in as a pointer and a length, so the table holds std::string: an embedded zero reaches
// the check instead of ending the name early.
TEST(LongName, OneUtf8ComponentOnLinuxAndWindowsAlike) {
    const struct {
        std::string name;
        bool acceptable;
    } cases[] = {
        {"Readme.txt", true},
        {" leading space", true},
        {"Caf\xC3\xA9 na\xC3\xAFve", true}, // two-byte forms
        {"\xE6\x97\xA5\xE6\x9C\xAC", true}, // three-byte forms
        {"\xF0\x9F\x98\x80.png", true},     // a four-byte form
        {"\xED\x9F\xBF", true},             // U+D7FF, just below the surrogates
        {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF, the last code point
        {std::string(255, 'a'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"name.", false}, // Windows drops a trailing dot or space
        {"name ", false},
        {std::string("a\0b", 3), false},
        {"a\x01", false},
        {"a\x1F", false},
        {"a\x7F", false},
        {"a/b", false},
        {"a\\b", false},
        {"c:x", false},
        {"a*", false},
        {"a?", false},
        {"a\"b", false},
        {"<a>", false},
        {"a|b", false},
        {"\x80", false}, // a continuation byte first
        {"\xC3", false}, // cut sequences
        {"\xE2\x82", false},
        {"\xF0\x9F\x98", false},
        {"\xC3\x41", false}, // a lead byte without its continuation
        {"\xE2\x28\xA1", false},
        {"\xC0\xAF", false}, // overlong forms of '/'
        {"\xC1\xBF", false},
        {"\xE0\x80\xAF", false},
        {"\xE0\x9F\xBF", false},
        {"\xF0\x80\x80\xAF", false},
        {"\xF0\x8F\xBF\xBF", false},
        {"\xED\xA0\x80", false}, // surrogates
        {"\xED\xBF\xBF", false},
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xF8\x88\x80\x80\x80", false},
        {"\xFF", false},
    };
    // The failing name is printed through PrintToString because many cases hold control bytes or
    // broken UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ(long_name_acceptable(reinterpret_cast<const std::uint8_t*>(c.name.data()),
                                       std::uint32_t(c.name.size())),
                  c.acceptable)
            << testing::PrintToString(c.name);
    // The table accepts 255 bytes; this is the other side of that limit. The name is plain
    // letters, so only its length can refuse it.
    std::string long_one(256, 'a');
    EXPECT_FALSE(long_name_acceptable(reinterpret_cast<const std::uint8_t*>(long_one.data()), 256));
}

// Both tests that build an installer start the walk at this size plus the preamble, so the stub
// they build and the offset they pass must use the same value.
constexpr std::size_t stub_bytes = 64;

// The walk's read callback: source is the Bytes given to walk_start. A range that ends exactly at
// the end is read, and one that goes past it copies nothing and gives false, so a walk over a
// damaged installer gets a failed read and not stray memory.
bool read_bytes(void* source, std::uint64_t at, std::uint8_t* out, std::uint32_t n) {
    const Bytes& b = *static_cast<const Bytes*>(source);
    if (at + n > b.size()) return false;
    std::memcpy(out, b.data() + at, n);
    return true;
}

// The three vectors run in step, one element for each entry that walk_next handed out, so index i
// means the same entry in all of them.
struct Walked {
    std::vector<PlaceFault> places;
    std::vector<std::string> dos_paths, long_paths; // "" where the entry has no place
    WalkFault fault = WalkFault::none;
};

// Builds an installer from the entries and walks it to its end. The bytes stay a local here
// because the walk reads them through a pointer for as long as the loop runs.
Walked walk_all(const std::vector<TestEntry>& entries) {
    Bytes bytes = make_installer(fake_stub(stub_bytes), entries);
    PayloadWalk walk;
    // Being static, the buffer is zeroed only once, so a later walk can begin with an earlier
    // tree's path still in it and must not depend on finding it empty.
    static char long_paths[long_path_most_bytes];
    walk_start(&walk, read_bytes, &bytes, std::int64_t(bytes.size()),
               stub_bytes + payload_preamble_bytes);
    // Needed before the first walk_next: without this buffer walk_long_path gives false for each
    // entry, as the last test shows.
    walk_keep_long_paths(&walk, long_paths);
    Walked out;
    while (walk_next(&walk)) {
        out.places.push_back(walk.place);
        char dos[dos_path_buffer_bytes] = {}, full[long_path_buffer_bytes] = {};
        bool placed = walk.place == PlaceFault::none;
        // Paths are asked for only when the entry has a place. A refused entry still gets its
        // empty strings below, which keeps the vectors in step.
        EXPECT_TRUE(!placed || (walk_dos_path(&walk, dos, sizeof dos) &&
                                walk_long_path(&walk, full, sizeof full)));
        out.dos_paths.push_back(placed ? dos : "");
        out.long_paths.push_back(placed ? full : "");
        // The test is on the folder flag and not on the place, so refused files are checked as
        // well: the walk has to get past their long names too.
        if (!(walk.header.flags & entry_flag_folder)) {
            // The walk leaves the data position at the size copy, behind the long name.
            EXPECT_EQ(get_u32(bytes.data() + walk.data_at), walk.header.original_size);
        }
    }
    // walk_next gives false both at a sound end and at damage that stops the walk; only the fault
    // tells the two apart.
    out.fault = walk.fault;
    return out;
}

// An empty long name means the entry has none, and its DOS name then stands in the long path too.
TestEntry folder(const std::string& name, std::uint8_t depth, const std::string& long_name = "") {
    return folder_entry(name, depth, long_name);
}

TestEntry file(const std::string& name, std::uint8_t depth, const std::string& long_name = "") {
    return tree_file(name, depth, long_name, {'x', '\n'});
}

// Depth is the number of folders above an entry, and the parent is the open folder one level up.
// BOOM.WAV at depth 3 lies in three folders; TOP~1.TXT at depth 0 after it leaves them all.
TEST(Tree, ASoundTreeGivesEachEntryBothPaths) {
    Walked w = walk_all({
        file("README.TXT", 0),
        folder("DATA", 0, "Data"),
        file("A.TXT", 1),
        folder("SOUND", 1),
        file("B", 2, "b"),
        folder("SFXFIL~1", 2, "Sfx files"),
        file("BOOM.WAV", 3, "Boom.wav"),
        file("TOP~1.TXT", 0, "Top level notes.txt"),
        folder("EMPTY", 0, "empty dir"),
        folder("DATA", 0, "Data"), // the same folder again
        file("C.TXT", 1, "c.txt"),
    });
    EXPECT_EQ(w.fault, WalkFault::none);
    // Comparing whole vectors also proves that the walk gave exactly eleven entries. The second
    // DATA is placed like the first, so a folder may come twice.
    EXPECT_EQ(w.places, std::vector<PlaceFault>(11, PlaceFault::none));
    EXPECT_EQ(w.dos_paths, (std::vector<std::string>{
                               "README.TXT", "DATA", "DATA\\A.TXT", "DATA\\SOUND", "DATA\\SOUND\\B",
                               "DATA\\SOUND\\SFXFIL~1", "DATA\\SOUND\\SFXFIL~1\\BOOM.WAV",
                               "TOP~1.TXT", "EMPTY", "DATA", "DATA\\C.TXT"}));
    // The choice between long and DOS name is made for each component: SOUND has no long name and
    // stands as it is between Data and b. Here the separator is a slash, in DOS paths a backslash.
    EXPECT_EQ(w.long_paths, (std::vector<std::string>{
                                "README.TXT", "Data", "Data/A.TXT", "Data/SOUND", "Data/SOUND/b",
                                "Data/SOUND/Sfx files", "Data/SOUND/Sfx files/Boom.wav",
                                "Top level notes.txt", "empty dir", "Data", "Data/c.txt"}));
}

// Folders one in the other from depth 0, of one DOS name and long names of long_bytes.
std::vector<TestEntry> nested_folders(int count, int long_bytes, const char* name = "A") {
    std::vector<TestEntry> out;
    // Each folder's depth is its index, so it lies in the one before. The long names differ by
    // letter; with 255 bytes each, n folders make a path of 256n - 1 bytes, or 1023 for four.
    for (int d = 0; d < count; ++d)
        out.push_back(
            folder(name, std::uint8_t(d),
                   long_bytes ? std::string(std::size_t(long_bytes), char('a' + d)) : ""));
    return out;
}

// Works on a copy, so a shared list such as four_long is not changed. T is deduced from the first
// argument, which lets the second be a plain braced list.
template <typename T> std::vector<T> with(std::vector<T> entries, const std::vector<T>& more) {
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

// A refused entry does not stop the walk: the fault stays none and later siblings are placed
// again. Only the cut block ends it.
TEST(Tree, HostileTreesAreDamageForTheEntryAndItsSubtree) {
    using P = PlaceFault;
    TestEntry reserved = file("R.TXT", 1);
    reserved.reserved_set = 6;
    // Its depth still counts although the entry is refused: A and B are closed, so X at depth 1
    // falls under the refused entry and Y at depth 2 has no parent.
    TestEntry later_folder = folder("L", 0);
    later_folder.flags = 3;
    // Stored bytes with a header size of zero, so a check of the size field alone would miss it.
    // The next two folders carry no data and break just the size or the CRC.
    TestEntry data_folder = folder("D", 0);
    data_folder.data = {'a', 'b', 'c'};
    data_folder.header_original_size = 0;
    TestEntry sized_folder = folder("D", 0);
    sized_folder.header_original_size = 5;
    TestEntry crc_folder = folder("D", 0);
    crc_folder.crc = 0x1234;
    TestEntry short_name_block = file("S.TXT", 0, "Short.txt");
    // The long name takes 9 bytes and the size copy 4, so 13 are needed and 12 are one short.
    short_name_block.compressed_size = 9 + 3; // its long name and not all of its size copy
    // Three names of 255 bytes, one of 254 and three slashes make 1022. A file "A" below them
    // gives 1024 and is placed; "AB" gives 1025 and is refused.
    std::vector<TestEntry> four_long = nested_folders(3, 255, "ABCDEFGH.IJK");
    four_long.push_back(folder("D", 3, std::string(254, 'd'))); // 1022 bytes of path
    const struct {
        const char* what;
        std::vector<TestEntry> entries;
        // An entry below a refused folder is refused_folder at whatever depth, but a folder that
        // itself had no parent is not remembered: in the depth jump, Y below B is no_parent again.
        // In the DOS path case five names of 12 bytes and four separators make 64; the sixth
        // folder would make 77 and is refused, while a file of that name is placed, since the
        // limit is on the folder's path. The list is empty when the walk stops at the first entry.
        std::vector<PlaceFault> places;
        WalkFault fault;
    } cases[] = {
        {"an installer of before: all new bytes zero",
         {file("A.TXT", 0), file("B.TXT", 0)},
         {P::none, P::none},
         WalkFault::none},
        {"a file below no folder", {file("X", 1)}, {P::no_parent}, WalkFault::none},
        {"a depth jump",
         {folder("A", 0), file("X", 2), folder("B", 2), file("Y", 3)},
         {P::none, P::no_parent, P::no_parent, P::no_parent},
         WalkFault::none},
        {"'..' as a folder's long name, its subtree and then a sibling",
         {folder("A", 0, ".."), file("X", 1), folder("B", 1), file("Y", 2), file("Z", 0),
          folder("C", 0), file("W", 1)},
         {P::long_name, P::refused_folder, P::refused_folder, P::refused_folder, P::none, P::none,
          P::none},
         WalkFault::none},
        {"separators and bad UTF-8 in long names",
         {file("A", 0, "a/b"), file("B", 0, "..\\b"), file("C", 0, "c:"),
          file("D", 0, "\xC0\xAE\xC0\xAE"), file("E", 0, "\xED\xA0\x80")},
         {P::long_name, P::long_name, P::long_name, P::long_name, P::long_name},
         WalkFault::none},
        {"a refused DOS name on a folder takes its subtree",
         {folder("A.B.C", 0, "abc"), folder("SUB", 1), file("X", 2), folder("NUL", 0),
          file("Y", 1)},
         {P::dos_name, P::refused_folder, P::refused_folder, P::dos_name, P::refused_folder},
         WalkFault::none},
        {"15 folders deep is the most",
         with(nested_folders(16, 0), {file("X", 15), file("Y", 16), folder("Z", 16)}),
         with(std::vector<PlaceFault>(17, P::none), {P::too_deep, P::too_deep}), WalkFault::none},
        {"a long path of 1024 bytes is the most",
         with(four_long, {file("A", 4), file("AB", 4), folder("CD", 4)}),
         {P::none, P::none, P::none, P::none, P::none, P::long_path_long, P::long_path_long},
         WalkFault::none},
        {"a folder's DOS path of 64 bytes is the most",
         with(nested_folders(6, 0, "ABCDEFGH.IJK"), {file("ABCDEFGH.IJK", 5), file("X", 6)}),
         {P::none, P::none, P::none, P::none, P::none, P::dos_path_long, P::none,
          P::refused_folder},
         WalkFault::none},
        {"a reserved byte set",
         {folder("A", 0), reserved, file("Y", 1)},
         {P::none, P::later_format, P::none},
         WalkFault::none},
        {"an entry of a later format closes the folders at its depth",
         {folder("A", 0), folder("B", 1), later_folder, file("X", 1), file("Y", 2), file("Z", 0)},
         {P::none, P::none, P::later_format, P::refused_folder, P::no_parent, P::none},
         WalkFault::none},
        {"folders with data, a size or a CRC",
         {data_folder, file("X", 1), sized_folder, crc_folder, folder("OK", 0), file("Y", 1)},
         {P::folder_data, P::refused_folder, P::folder_data, P::folder_data, P::none, P::none},
         WalkFault::none},
        {"a file's block too short for its long name and size copy",
         {short_name_block},
         {},
         WalkFault::block_cut},
    };
    for (const auto& c : cases) {
        Walked w = walk_all(c.entries);
        EXPECT_EQ(w.places, c.places) << c.what;
        EXPECT_EQ(w.fault, c.fault) << c.what;
    }
}

TEST(Tree, WithoutItsBufferOnlyTheLongPathIsLeftOut) {
    // The DOS stub keeps no long path, yet judges the long side alike.
    std::vector<TestEntry> entries = nested_folders(4, 255);
    // Four long names and three slashes make 1023 bytes, so "/X" brings the path to 1025, past the
    // 1024 allowed. The DOS path is only nine bytes and cannot be the reason.
    entries.push_back(file("X", 4));
    Bytes bytes = make_installer(fake_stub(stub_bytes), entries);
    PayloadWalk walk;
    // No walk_keep_long_paths follows, so the walk has nowhere to store long names and can judge
    // their length only by counting.
    walk_start(&walk, read_bytes, &bytes, std::int64_t(bytes.size()),
               stub_bytes + payload_preamble_bytes);
    std::vector<PlaceFault> places;
    char out[long_path_buffer_bytes];
    while (walk_next(&walk)) {
        places.push_back(walk.place);
        EXPECT_FALSE(walk_long_path(&walk, out, sizeof out));
        if (walk.place == PlaceFault::none) {
            EXPECT_TRUE(walk_dos_path(&walk, out, sizeof out));
        }
    }
    // X is refused, so out was last filled for the fourth folder. That its path is still there
    // also shows that the failed walk_long_path for X left the buffer alone.
    EXPECT_STREQ(out, "A\\A\\A\\A");
    EXPECT_EQ(places, (std::vector<PlaceFault>{PlaceFault::none, PlaceFault::none, PlaceFault::none,
                                               PlaceFault::none, PlaceFault::long_path_long}));
}

} // namespace
