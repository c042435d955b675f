// The paths a walk of the payload has met, for telling whether an entry's file is one an
// earlier entry wrote: the same file, met again as an existing one. Paths are compared as the
// platform compares them: a DOS path's names as DOS does, a long name exactly.
//
// Data model:
//   The key    an entry's target path (installer/run.h's entry_target): a DOS path (names joined
//              by '\', each compared as DOS compares names) or a long path (a mark, then each
//              name after '/', compared exactly, or after '\', compared as DOS does). A byte
//              is folded (the letters that have two cases in code page 437 as capitals, as
//              entry_names_same compares them) unless the last separator before it is '/'.
//   NameSlot   one key: its hash, where its folded bytes (ended) start in keys, and the number
//              (from 1) of the entry that had it first. Entry 0 marks an empty slot.
//   NameSet    open addressing over slots: a power of two of them (mask + 1), at most half in
//              use, so that a probe ends soon at an empty slot; grown by doubling. keys holds
//              the folded keys end to end (key_bytes of key_room used), grown by doubling, so a
//              hash that two keys share is told apart by their bytes. All zero is an empty set
//              that holds no memory yet.
#pragma once

#include <cstdint>

struct NameSlot {
    std::uint32_t hash;
    std::uint32_t at;
    std::uint32_t entry;
};

struct NameSet {
    NameSlot* slots;
    std::uint32_t mask;
    std::uint32_t used;
    char* keys;
    std::uint32_t key_bytes;
    std::uint32_t key_room;
};

// What name_set_add gives when the set could not grow: whether the path came before is unknown.
constexpr std::uint32_t name_set_no_memory = 0xFFFFFFFF;

// Adds the key of entry number `entry` (from 1). Returns the number of the earlier entry whose
// key is the same file, which stays the one kept; 0 when none was; name_set_no_memory when
// there was no room to keep it.
std::uint32_t name_set_add(NameSet* set, const char* key, std::uint32_t entry);

// Gives the memory back; the set is empty again.
void name_set_free(NameSet* set);
