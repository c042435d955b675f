#include "payload/name_set.h"

#include <cstdlib>
#include <cstring>

#include "payload/entry_name.h"

namespace {

constexpr std::uint32_t first_slots = 256;
constexpr std::uint32_t first_key_room = 4096;

// The key folded into out (ended), which has room for it.
void fold(const char* key, char* out) {
    bool exact = false;
    for (; *key; ++key, ++out) {
        char c = *key;
        if (c == '/' || c == '\\') exact = c == '/';
        *out = exact ? c : char(entry_name_capital(std::uint8_t(c)));
    }
    *out = 0;
}

// FNV-1a over the folded bytes.
std::uint32_t key_hash(const char* folded) {
    std::uint32_t h = 2166136261u;
    for (; *folded; ++folded) h = (h ^ std::uint8_t(*folded)) * 16777619u;
    return h;
}

// The slot that holds the folded key, or the empty one where it belongs.
NameSlot* find_slot(const NameSet* set, std::uint32_t hash, const char* folded) {
    for (std::uint32_t i = hash;; ++i) {
        NameSlot* slot = &set->slots[i & set->mask];
        if (slot->entry == 0) return slot;
        if (slot->hash == hash && std::strcmp(set->keys + slot->at, folded) == 0) return slot;
    }
}

bool grow_slots(NameSet* set) {
    std::uint32_t count = set->slots ? (set->mask + 1) * 2 : first_slots;
    auto* slots = static_cast<NameSlot*>(std::calloc(count, sizeof(NameSlot)));
    if (slots == nullptr) return false;
    // The keys in the set differ from each other: each goes to the first empty slot of its probe.
    for (std::uint32_t i = 0; set->slots && i <= set->mask; ++i) {
        const NameSlot& old = set->slots[i];
        if (old.entry == 0) continue;
        std::uint32_t at = old.hash;
        while (slots[at & (count - 1)].entry != 0) ++at;
        slots[at & (count - 1)] = old;
    }
    std::free(set->slots);
    set->slots = slots;
    set->mask = count - 1;
    return true;
}

// Room for n more key bytes. (The DOS stub's heap has no realloc: the keys move by hand.)
bool key_room_for(NameSet* set, std::uint32_t n) {
    if (set->key_room - set->key_bytes >= n) return true;
    std::uint32_t room = set->key_room ? set->key_room : first_key_room;
    while (room - set->key_bytes < n) room *= 2;
    auto* keys = static_cast<char*>(std::malloc(room));
    if (keys == nullptr) return false;
    if (set->keys) std::memcpy(keys, set->keys, set->key_bytes);
    std::free(set->keys);
    set->keys = keys;
    set->key_room = room;
    return true;
}

} // namespace

std::uint32_t name_set_add(NameSet* set, const char* key, std::uint32_t entry) {
    if ((set->slots == nullptr || 2 * (set->used + 1) > set->mask + 1) && !grow_slots(set))
        return name_set_no_memory;
    std::uint32_t length = std::uint32_t(std::strlen(key));
    if (!key_room_for(set, length + 1)) return name_set_no_memory;
    // Folded where it would be kept, so that nothing is copied twice.
    char* folded = set->keys + set->key_bytes;
    fold(key, folded);
    std::uint32_t hash = key_hash(folded);
    NameSlot* slot = find_slot(set, hash, folded);
    if (slot->entry != 0) return slot->entry;
    *slot = NameSlot{hash, set->key_bytes, entry};
    set->key_bytes += length + 1;
    ++set->used;
    return 0;
}

void name_set_free(NameSet* set) {
    std::free(set->slots);
    std::free(set->keys);
    *set = NameSet{};
}
