// Where an entry lies: the tree a payload's entries make, the long-name rule, and the two paths
// of an entry (the DOS one of 8.3 names, the long one of UTF-8 names), shared by every stub and
// the tool so that they all place, and refuse, the same entries.
//
// The tree is written in pre-order by depth alone (format.h: header bytes 29-31). A folder entry
// at depth d becomes the folder open at depth d, closing every folder open at depth d and
// deeper; an entry at depth k lies in the folder open at depth k-1 (k = 0: the destination). A
// parent so always comes before its children, no cycle can be written, and a reader keeps only
// the stack of open folders, of fixed size, on DOS too. The same folder may come twice: it is
// then met again as an existing folder.
//
// Data model (FolderStack):
//   open          folders open: depths 0 .. open-1
//   refused       bit d set: the folder open at depth d has no place (its own entry was damage,
//                 or it lies in a refused folder). Every entry below it is damage, never
//                 written anywhere else.
//   named         bit d set: the folder open at depth d has a long name of its own (a
//                 platform with long names matches it by that exact name)
//   end[side][d]  where the path of the folder open at depth d ends, on the DOS side (0) and
//                 the long side (1), so a path is a prefix of the one below it
//   dos_path      the open folders' 8.3 names joined by '\', the deepest last (unended)
//   long_path     the caller's buffer of long_path_most_bytes for their long names (or 8.3
//                 names where they have none) joined by '/'; null, where only the DOS path is
//                 written (the DOS stub, which has no room for it): its lengths are still kept,
//                 so every reader judges the long side alike
// A refused folder's ends are not kept: nothing is placed in it.
//
// The rules, each a PlaceFault; anything that breaks one is damage for that entry:
//   - A header of a later format (a flag other than the folder's, a reserved byte set).
//   - Depth above tree_most_depth, or above the folders open (the parent never came).
//   - DOS side, files and folders alike: the entry name rule (payload/entry_name.h).
//   - Long side, the L bytes: 1-255 bytes of valid UTF-8 (no overlong form, no surrogate, none
//     above U+10FFFF); none of 0x00-0x1F, 0x7F, / \ : * ? " < > |, so it is one component on
//     Linux and on Windows alike; not "." or ".."; not ending in a dot or a space, which
//     Windows drops.
//   - A folder's data block is its long name alone, its sizes and CRC 0. (A file's block that
//     is too short for its long name and size copy is a cut the walk stops at.)
//   - Paths below the destination: the long one at most long_path_most_bytes; a folder's DOS
//     path at most dos_folders_most_bytes (DOS's own limit of a directory), so a file's is at
//     most that, '\' and 12 bytes. (The DOS stub checks the whole target, with the destination,
//     against DOS's limits.)
// An entry of a later format closes the folders at its depth and deeper and opens a refused
// one there: it may have been a folder, and what follows it deeper has no certain place.
#pragma once

#include <cstdint>

#include "payload/format.h"

constexpr int tree_most_depth = 15;
constexpr int tree_folder_slots = tree_most_depth + 1;
constexpr int long_name_most_bytes = 255;
constexpr int long_path_most_bytes = 1024;
constexpr int dos_folders_most_bytes = 64;
constexpr int dos_name_most_bytes = 12;
constexpr int dos_path_most_bytes = dos_folders_most_bytes + 1 + dos_name_most_bytes;
// Buffers that hold any acceptable path, ended.
constexpr int dos_path_buffer_bytes = dos_path_most_bytes + 1;
constexpr int long_path_buffer_bytes = long_path_most_bytes + 1;

enum class PlaceFault : std::uint8_t {
    none,
    later_format,   // a flag or reserved byte this reader does not know
    too_deep,       // depth above tree_most_depth
    no_parent,      // depth above the folders open
    refused_folder, // lies in a folder that has no place
    dos_name,       // the 8.3 name breaks the entry name rule
    long_name,      // the long name breaks the long-name rule
    folder_data,    // a folder with data, a size or a CRC
    long_path_long, // the long path is over long_path_most_bytes
    dos_path_long,  // the DOS path is over DOS's limits
};

struct FolderStack {
    std::uint8_t open;
    std::uint16_t refused;
    std::uint16_t named;
    std::uint16_t end[2][tree_folder_slots];
    char dos_path[dos_folders_most_bytes];
    char* long_path;
};

// True when the n bytes are a long name by the rule above.
bool long_name_acceptable(const std::uint8_t* name, std::uint32_t n);

// Judges the entry of this header and long name (ended; empty when it has none) by the rules
// above, then, for a folder, opens it (refused when it has a fault). An empty stack is all
// zero but for long_path.
PlaceFault folder_stack_place(FolderStack* stack, const EntryHeader& header, const char* long_name);

// The entry's DOS path below the destination (its folders' 8.3 names and its own, joined by
// '\') and its long path (its folders' long names and its own, each the 8.3 name where there
// is none, joined by '/'; only with a long_path buffer), ended, into out of out_bytes. Only for
// an entry placed without a fault, before the next is placed; false when out is too small
// (dos_path_buffer_bytes and long_path_buffer_bytes always do).
bool folder_stack_dos_path(const FolderStack* stack, const EntryHeader& header, char* out,
                           std::uint32_t out_bytes);
bool folder_stack_long_path(const FolderStack* stack, const EntryHeader& header,
                            const char* long_name, char* out, std::uint32_t out_bytes);

// A short text for the fault, after "refused: " ("a folder with data").
const char* place_fault_text(PlaceFault fault);
