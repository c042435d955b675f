#include "payload/name_set.h"

#include <cstdlib>
#include <cstring>

#include "payload/entry_name.h"

namespace {

constexpr std::uint32_t first_slots = 256;

void fold(const char* name, std::uint8_t out[name_slot_bytes]) {
    std::memset(out, 0, name_slot_bytes);
    for (int i = 0; i < name_slot_bytes && name[i]; ++i)
        out[i] = entry_name_capital(std::uint8_t(name[i]));
}

// FNV-1a over the folded bytes.
std::uint32_t slot_hash(const std::uint8_t name[name_slot_bytes]) {
    std::uint32_t h = 2166136261u;
    for (int i = 0; i < name_slot_bytes; ++i) h = (h ^ name[i]) * 16777619u;
    return h;
}

// The slot that holds the folded name, or the empty one where it belongs.
NameSlot* find_slot(const NameSet* set, const std::uint8_t name[name_slot_bytes]) {
    for (std::uint32_t i = slot_hash(name);; ++i) {
        NameSlot* slot = &set->slots[i & set->mask];
        if (slot->entry == 0 || std::memcmp(slot->name, name, name_slot_bytes) == 0) return slot;
    }
}

bool grow(NameSet* set) {
    std::uint32_t count = set->slots ? (set->mask + 1) * 2 : first_slots;
    auto* slots = static_cast<NameSlot*>(std::calloc(count, sizeof(NameSlot)));
    if (slots == nullptr) return false;
    NameSet bigger{slots, count - 1, set->used};
    for (std::uint32_t i = 0; set->slots && i <= set->mask; ++i)
        if (set->slots[i].entry != 0) *find_slot(&bigger, set->slots[i].name) = set->slots[i];
    std::free(set->slots);
    *set = bigger;
    return true;
}

} // namespace

std::uint32_t name_set_add(NameSet* set, const char* name, std::uint32_t entry) {
    if ((set->slots == nullptr || 2 * (set->used + 1) > set->mask + 1) && !grow(set))
        return name_set_no_memory;
    std::uint8_t folded[name_slot_bytes];
    fold(name, folded);
    NameSlot* slot = find_slot(set, folded);
    if (slot->entry != 0) return slot->entry;
    std::memcpy(slot->name, folded, name_slot_bytes);
    slot->entry = entry;
    ++set->used;
    return 0;
}

void name_set_free(NameSet* set) {
    std::free(set->slots);
    *set = NameSet{nullptr, 0, 0};
}
