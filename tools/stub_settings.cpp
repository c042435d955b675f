#include "tools/stub_settings.h"

#include <algorithm>
#include <cstring>

#include "encode/crunch.h"
#include "payload/format.h"
#include "payload/little_endian.h"
#include "textui/uncrunch.h"
#include "tools/installer_file.h"

const unsigned char settings_v1_tag[settings_tag_bytes] = {0x7f, 'S', 'F', 'X', 'K', 'I', 'T', '-',
                                                           'S',  'E', 'T', 'T', 'I', 'N', 'G', 'S'};

namespace {

// Where a layout keeps its fields. The screens differ in kind, not only in place: layout 1
// has the main screen's code at main_at (469 bytes) and the title raw at title_at, layout 2
// both crunched in the pool at pool_at.
struct Layout {
    const unsigned char* tag;
    std::size_t refs_at, free_at, stop_at, overwrite_at, slots_at, bytes;
    std::size_t main_at, title_at, pool_at;
};

const Layout layout_2 = {settings_tag,
                         settings_refs_at,
                         settings_free_bytes_at,
                         settings_stop_at,
                         settings_overwrite_at,
                         settings_slots_at,
                         settings_block_bytes,
                         0,
                         0,
                         settings_pool_at};
const Layout layout_1 = {settings_v1_tag,         485, 505, 509, 510, 4511,
                         settings_v1_block_bytes, 16,  511, 0};
static_assert(511 + settings_title_raw_bytes == 4511 && 16 + settings_v1_main_bytes == 485,
              "layout 1 has no gaps");
static_assert(4511 + settings_text_count * settings_slot_bytes == settings_v1_block_bytes,
              "layout 1 ends after its slots");

const Layout& layout_of(int layout) {
    return layout == 1 ? layout_1 : layout_2;
}

// The title count of a layout-2 pool, cut to the pool as the stub cuts it.
std::size_t pool_title_length(const std::uint8_t* block) {
    return std::min<std::size_t>(get_u16(block + settings_pool_at), settings_pool_code_bytes);
}

} // namespace

// The walk follows the operands, so an operand that happens to be a no-op's value stays.
std::size_t crunched_code_length(const std::uint8_t* code, std::size_t length) {
    std::size_t at = 0, end = 0;
    while (at < length) {
        const std::uint8_t op = code[at];
        if (op >= crunch_op::no_op && op < crunch_op::first_character) {
            ++at;
            continue;
        }
        at += op == crunch_op::spaces ? 2 : op == crunch_op::run ? 3 : 1;
        end = std::min(at, length);
    }
    return end;
}

namespace {

std::string read_text(const std::uint8_t* block, const Layout& l, int index) {
    std::size_t at = get_u32(block + l.refs_at + 4 * std::size_t(index)) & 0xFFFF;
    if (at < l.slots_at || at + settings_text_area_bytes > l.bytes)
        at = l.slots_at + std::size_t(index) * settings_slot_bytes;
    const char* text = reinterpret_cast<const char*>(block + at);
    return std::string(text, strnlen(text, settings_text_max));
}

} // namespace

bool holds_settings_tag(const std::vector<std::uint8_t>& file) {
    for (const unsigned char* tag : {settings_tag, settings_v1_tag})
        if (std::search(file.begin(), file.end(), tag, tag + settings_tag_bytes) != file.end())
            return true;
    return false;
}

SettingsSpot stub_settings_find(const std::vector<std::uint8_t>& file) {
    SettingsSpot spot;
    int found = 0;
    for (int layout : {settings_layout, 1}) {
        const unsigned char* tag = layout_of(layout).tag;
        auto at = file.begin();
        while ((at = std::search(at, file.end(), tag, tag + settings_tag_bytes)) != file.end()) {
            if (found++ == 0) {
                spot.offset = std::size_t(at - file.begin());
                spot.layout = layout;
                spot.bytes = layout_of(layout).bytes;
            }
            ++at;
        }
    }
    if (found == 0) {
        spot.error = "holds no settings block (it is not a stub of this kit)";
    } else if (found > 1) {
        spot.error = "holds " + std::to_string(found) +
                     " settings blocks where a stub has one; refusing to guess which to patch";
    } else if (spot.offset + spot.bytes > file.size()) {
        spot.error = "ends inside its settings block";
    }
    return spot;
}

std::size_t stub_settings_bytes(int layout) {
    return layout_of(layout).bytes;
}

StubSettings stub_settings_read(const std::uint8_t* block, int layout) {
    const Layout& l = layout_of(layout);
    StubSettings s;
    s.layout = layout == 1 ? 1 : settings_layout;
    for (int i = 0; i < settings_text_count; ++i) s.texts[i] = read_text(block, l, i);
    s.required_free = std::int32_t(get_u32(block + l.free_at));
    s.stop_on_damage = block[l.stop_at] != 0;
    s.overwrite_silently = block[l.overwrite_at] != 0;
    const std::uint8_t* main = nullptr;
    std::size_t main_room = 0;
    if (s.layout == 1) {
        std::memcpy(s.title_image.data(), block + l.title_at, s.title_image.size());
        main = block + l.main_at;
        main_room = settings_v1_main_bytes;
    } else {
        // Drawn as the stub draws it: over a blank screen, so a title cut short reads the same.
        const std::size_t title = pool_title_length(block);
        uncrunch_screen_into(s.title_image.data(), block + l.pool_at + 2, std::uint16_t(title), 0);
        main = block + l.pool_at + 2 + title;
        main_room = settings_pool_code_bytes - title;
    }
    s.main_image.assign(main, main + crunched_code_length(main, main_room));
    return s;
}

std::vector<std::uint8_t> stub_settings_title_code(const StubSettings& s) {
    // The worst a cell can cost is three attribute changes and a run of one below 0x20.
    std::vector<std::uint8_t> code(3 * crunch_raw_bytes + 16);
    const int length = crunch_screen(s.title_image.data(), code.data(), int(code.size()), 0);
    code.resize(std::size_t(std::max(length, 0)));
    return code;
}

std::string stub_settings_room_problem(const StubSettings& s) {
    const std::size_t main = s.main_image.size();
    if (s.layout == 1) {
        if (main <= std::size_t(settings_v1_main_bytes)) return "";
        return "the main screen crunches to " + std::to_string(main) + " bytes, " +
               std::to_string(main - settings_v1_main_bytes) + " more than the 469 the stub holds";
    }
    const std::size_t title = stub_settings_title_code(s).size();
    if (title + main <= std::size_t(settings_pool_code_bytes)) return "";
    return "the title screen crunches to " + std::to_string(title) +
           " bytes and the main screen to " + std::to_string(main) + ", together " +
           std::to_string(title + main - settings_pool_code_bytes) + " more than the " +
           std::to_string(settings_pool_code_bytes) + " the stub's screen pool holds";
}

bool stub_settings_write(std::uint8_t* block, const StubSettings& s) {
    if (!stub_settings_room_problem(s).empty()) return false;
    const Layout& l = layout_of(s.layout);
    for (int i = 0; i < settings_text_count; ++i) {
        const std::uint32_t slot =
            std::uint32_t(l.slots_at) + std::uint32_t(i) * settings_slot_bytes;
        put_u32(block + l.refs_at + 4 * i, slot); // offset word, then segment word 0
        std::uint8_t* area = block + slot;
        std::memset(area, 0, settings_text_area_bytes);
        std::memcpy(area, s.texts[i].data(),
                    std::min<std::size_t>(s.texts[i].size(), settings_text_max));
        std::memset(area + settings_text_area_bytes, ' ', 8);
        area[settings_text_area_bytes + 8] = 0;
        area[settings_text_area_bytes + 9] = 0;
    }
    put_u32(block + l.free_at, std::uint32_t(s.required_free));
    block[l.stop_at] = s.stop_on_damage ? 1 : 0;
    block[l.overwrite_at] = s.overwrite_silently ? 1 : 0;
    if (s.layout == 1) {
        std::memset(block + l.main_at, crunch_op::no_op, settings_v1_main_bytes);
        std::copy(s.main_image.begin(), s.main_image.end(), block + l.main_at);
        std::memcpy(block + l.title_at, s.title_image.data(), s.title_image.size());
    } else {
        const std::vector<std::uint8_t> title = stub_settings_title_code(s);
        std::uint8_t* pool = block + l.pool_at;
        std::memset(pool, crunch_op::no_op, settings_pool_bytes);
        pool[0] = std::uint8_t(title.size());
        pool[1] = std::uint8_t(title.size() >> 8);
        std::copy(title.begin(), title.end(), pool + 2);
        std::copy(s.main_image.begin(), s.main_image.end(), pool + 2 + title.size());
    }
    return true;
}

namespace {

// The name of the field that holds byte at of a block.
std::string field_at(const std::uint8_t* block, int layout, std::size_t at) {
    const Layout& l = layout_of(layout);
    if (at < settings_tag_bytes) return "settings tag";
    if (at >= l.refs_at && at < l.refs_at + 4 * settings_text_count) return "text references";
    if (at >= l.free_at && at < l.free_at + 4) return "required free space";
    if (at == l.stop_at) return "stop-on-damage flag";
    if (at == l.overwrite_at) return "overwrite flag";
    if (layout == 1 && at >= l.main_at && at < l.main_at + settings_v1_main_bytes)
        return "main-screen image";
    if (layout == 1 && at >= l.title_at && at < l.slots_at) return "title image";
    if (layout != 1 && at >= l.pool_at && at < l.slots_at)
        return at < l.pool_at + 2 + pool_title_length(block) ? "title image" : "main-screen image";
    if (at < l.slots_at) return "";
    const std::size_t slot = (at - l.slots_at) / settings_slot_bytes;
    if (slot >= std::size_t(settings_text_count)) return "";
    return std::string(settings_text_name(SettingsText(slot))) + " text";
}

} // namespace

std::string stub_settings_marker_fields(const std::vector<std::uint8_t>& file, std::size_t offset,
                                        int layout) {
    const std::size_t block_bytes = layout_of(layout).bytes;
    const unsigned char* marker = payload_marker_found;
    // A marker may also begin just before the block or end just after it.
    const std::size_t from =
        offset >= payload_marker_bytes - 1 ? offset - (payload_marker_bytes - 1) : 0;
    const std::size_t to = std::min(file.size(), offset + block_bytes + payload_marker_bytes - 1);
    if (from >= to) return "";
    const auto begin = file.begin() + std::ptrdiff_t(from), end = file.begin() + std::ptrdiff_t(to);
    const auto at = std::search(begin, end, marker, marker + payload_marker_bytes);
    if (at == end) return "";
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size_t(payload_marker_bytes); ++i) {
        const std::size_t in_file = std::size_t(at - file.begin()) + i;
        if (in_file < offset || in_file >= offset + block_bytes) continue;
        const std::string name = field_at(file.data() + offset, layout, in_file - offset);
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i)
        joined += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return joined.empty() ? "stub around the settings" : joined;
}

// which must be one of the five texts, as it indexes the table unchecked.
const char* settings_text_name(SettingsText which) {
    static const char* const names[settings_text_count] = {"exit", "completion", "destination",
                                                           "title", "contact"};
    return names[int(which)];
}
