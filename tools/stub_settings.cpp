/*
 * Finds, decodes, encodes and checks the settings block in a file's bytes. stub_settings_find
 * gives the offset of the one tagged block; the read and write functions take a pointer to it and
 * trust the caller that settings_block_bytes follow. stub_settings_marker_fields looks at the
 * encoded bytes instead, so it has to run after a write to see new values.
 */
#include "tools/stub_settings.h"

#include <algorithm>
#include <cstring>

#include "payload/format.h"
#include "payload/little_endian.h"
#include "tools/installer_file.h"

SettingsSpot stub_settings_find(const std::vector<std::uint8_t>& file) {
    SettingsSpot spot;
    int found = 0;
    auto at = file.begin();
    const auto tag_end = settings_tag + settings_tag_bytes;
    // Moving on by one byte after a hit, not by the tag's length, also counts overlapping tags.
    // The offset kept is that of the first hit.
    while ((at = std::search(at, file.end(), settings_tag, tag_end)) != file.end()) {
        if (found++ == 0) spot.offset = std::size_t(at - file.begin());
        ++at;
    }
    // The count is judged before the size, so a file with two tags is refused as ambiguous even if
    // one block is cut short.
    if (found == 0) {
        spot.error = "holds no settings block (it is not a stub of this kit)";
    } else if (found > 1) {
        spot.error = "holds " + std::to_string(found) +
                     " settings blocks where a stub has one; refusing to guess which to patch";
    } else if (spot.offset + settings_block_bytes > file.size()) {
        spot.error = "ends inside its settings block";
    }
    return spot;
}

StubSettings stub_settings_read(const std::uint8_t* block) {
    // settings_text mends a text that runs out of its area, so it works on a copy.
    std::vector<unsigned char> copy(block, block + settings_block_bytes);
    StubSettings s;
    for (int i = 0; i < settings_text_count; ++i)
        s.texts[i] = settings_text(copy.data(), SettingsText(i));
    s.required_free = settings_required_free(copy.data());
    s.stop_on_damage = settings_stop_on_damage(copy.data());
    s.overwrite_silently = settings_overwrite_silently(copy.data());
    std::memcpy(s.title_image.data(), settings_title_image(copy.data()), s.title_image.size());
    std::memcpy(s.main_image.data(), settings_main_image(copy.data()), s.main_image.size());
    return s;
}

// block must have settings_block_bytes writable bytes. The tag is not written, so it must already
// be there.
void stub_settings_write(std::uint8_t* block, const StubSettings& s) {
    std::memcpy(block + settings_main_image_at, s.main_image.data(), s.main_image.size());
    for (int i = 0; i < settings_text_count; ++i) {
        const std::uint32_t slot = settings_slots_at + std::uint32_t(i) * settings_slot_bytes;
        // The high half, the segment word, is 0 as long as the slot offset stays below 65536.
        put_u32(block + settings_refs_at + 4 * i, slot); // offset word, then segment word 0
        std::uint8_t* area = block + slot;
        // Clearing the whole area first leaves zeros after a short text, and nothing of a longer
        // one that stood there before.
        std::memset(area, 0, settings_text_area_bytes);
        std::memcpy(area, s.texts[i].data(),
                    std::min<std::size_t>(s.texts[i].size(), settings_text_max));
        std::memset(area + settings_text_area_bytes, ' ', 8);
        area[settings_text_area_bytes + 8] = 0;
        area[settings_text_area_bytes + 9] = 0;
    }
    // The cast keeps the 32 bits as they are, so a negative value would be stored in two's
    // complement.
    put_u32(block + settings_free_bytes_at, std::uint32_t(s.required_free));
    block[settings_stop_at] = s.stop_on_damage ? 1 : 0;
    block[settings_overwrite_at] = s.overwrite_silently ? 1 : 0;
    std::memcpy(block + settings_title_image_at, s.title_image.data(), s.title_image.size());
}

namespace {

// The name of the field that holds byte at of a block.
std::string field_at(std::size_t at) {
    // Each test gives the end of one field as the start of the next, so the order of the tests
    // must follow the order of the fields in the block.
    if (at < std::size_t(settings_main_image_at)) return "settings tag";
    if (at < std::size_t(settings_refs_at)) return "main-screen image";
    if (at < std::size_t(settings_free_bytes_at)) return "text references";
    if (at < std::size_t(settings_stop_at)) return "required free space";
    if (at == std::size_t(settings_stop_at)) return "stop-on-damage flag";
    if (at == std::size_t(settings_overwrite_at)) return "overwrite flag";
    if (at < std::size_t(settings_slots_at)) return "title image";
    // The division gives the text's index: a byte at settings_slots_at + 2 * settings_slot_bytes
    // is in slot 2, "destination text". Bytes past the last slot have no name.
    const std::size_t slot = (at - settings_slots_at) / settings_slot_bytes;
    if (slot >= std::size_t(settings_text_count)) return "";
    return std::string(settings_text_name(SettingsText(slot))) + " text";
}

} // namespace

std::string stub_settings_marker_fields(const std::vector<std::uint8_t>& file, std::size_t offset) {
    const unsigned char* marker = payload_marker_found;
    // A marker may also begin just before the block or end just after it.
    const std::size_t from =
        offset >= payload_marker_bytes - 1 ? offset - (payload_marker_bytes - 1) : 0;
    const std::size_t to =
        std::min(file.size(), offset + settings_block_bytes + payload_marker_bytes - 1);
    if (from >= to) return "";
    const auto begin = file.begin() + std::ptrdiff_t(from), end = file.begin() + std::ptrdiff_t(to);
    const auto at = std::search(begin, end, marker, marker + payload_marker_bytes);
    if (at == end) return "";
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size_t(payload_marker_bytes); ++i) {
        const std::size_t in_file = std::size_t(at - file.begin()) + i;
        // Marker bytes that lie before or after the block belong to no field.
        if (in_file < offset || in_file >= offset + settings_block_bytes) continue;
        const std::string name = field_at(in_file - offset);
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    std::string joined;
    // Joins the names as "a", "a and b" or "a, b and c".
    for (std::size_t i = 0; i < names.size(); ++i)
        joined += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    // The window is tight enough that a marker found in it shares at least one byte with the
    // block, so joined is empty just when those bytes lie past the last slot.
    return joined.empty() ? "stub around the settings" : joined;
}

// which must be one of the five texts, as it indexes the table unchecked.
const char* settings_text_name(SettingsText which) {
    static const char* const names[settings_text_count] = {"exit", "completion", "destination",
                                                           "title", "contact"};
    return names[int(which)];
}
