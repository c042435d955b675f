// The names a walk of the payload has met, for telling in constant time whether an entry's name
// is one an earlier entry had, as DOS compares names: the same file.
//
// Data model:
//   NameSlot  one name, folded (the letters that have two cases in code page 437 as capitals,
//             as entry_names_same compares them) and zero-padded to 12 bytes, the longest
//             name the entry name rule accepts; and the number (from 1) of the entry that
//             had it first. Entry 0 marks an empty slot.
//   NameSet   open addressing over slots: a power of two of them (mask + 1), at most half in
//             use, so that a probe ends soon at an empty slot; grown by doubling. All zero
//             is an empty set that holds no memory yet.
#pragma once

#include <cstdint>

constexpr int name_slot_bytes = 12;

struct NameSlot {
    std::uint8_t name[name_slot_bytes];
    std::uint32_t entry;
};

struct NameSet {
    NameSlot* slots;
    std::uint32_t mask;
    std::uint32_t used;
};

// What name_set_add gives when the set could not grow: whether the name came before is unknown.
constexpr std::uint32_t name_set_no_memory = 0xFFFFFFFF;

// Adds the name of entry number `entry` (from 1), one the entry name rule accepts (longer
// names are taken by their first 12 bytes). Returns the number of the earlier entry whose name
// is the same file to DOS, which stays the one kept; 0 when none was; name_set_no_memory when
// there was no room to keep the name.
std::uint32_t name_set_add(NameSet* set, const char* name, std::uint32_t entry);

// Gives the memory back; the set is empty again.
void name_set_free(NameSet* set);
