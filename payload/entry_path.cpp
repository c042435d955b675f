#include "payload/entry_path.h"

#include <cstring>

#include "payload/entry_name.h"

namespace {

enum Side { dos_side, long_side };

// Bytes no long name holds besides the control codes: separators on Linux or Windows, and what
// Windows refuses in a name.
constexpr char refused_long_bytes[] = "/\\:*?\"<>|";

// The component an entry adds to its folder's path on each side, and its bytes.
const char* component(const EntryHeader& header, const char* long_name, int side) {
    return side == long_side && header.long_name_bytes ? long_name : header.name;
}

std::uint32_t component_bytes(const EntryHeader& header, int side) {
    return side == long_side && header.long_name_bytes ? header.long_name_bytes
                                                       : std::uint32_t(std::strlen(header.name));
}

// Where the entry's own component starts in a path of its side: behind its folder's path and a
// separator.
std::uint32_t own_start(const FolderStack* stack, int depth, int side) {
    return depth ? stack->end[side][depth - 1] + 1u : 0u;
}

// The length of the entry's path on that side.
std::uint32_t path_bytes(const FolderStack* stack, const EntryHeader& header, int side) {
    return own_start(stack, header.depth, side) + component_bytes(header, side);
}

PlaceFault judge(const FolderStack* stack, const EntryHeader& header, const char* long_name) {
    int depth = header.depth;
    bool folder = header.flags & entry_flag_folder;
    if ((header.flags & ~entry_flag_folder) | header.reserved) return PlaceFault::later_format;
    if (depth > tree_most_depth) return PlaceFault::too_deep;
    if (depth > stack->open) return PlaceFault::no_parent;
    if (depth && (stack->refused >> (depth - 1) & 1)) return PlaceFault::refused_folder;
    if (folder &&
        (header.compressed_size != header.long_name_bytes || header.original_size || header.crc))
        return PlaceFault::folder_data;
    if (!entry_name_acceptable(header.name)) return PlaceFault::dos_name;
    if (header.long_name_bytes &&
        !long_name_acceptable(reinterpret_cast<const std::uint8_t*>(long_name),
                              header.long_name_bytes))
        return PlaceFault::long_name;
    if (path_bytes(stack, header, long_side) > long_path_most_bytes)
        return PlaceFault::long_path_long;
    if (folder && path_bytes(stack, header, dos_side) > std::uint32_t(dos_folders_most_bytes))
        return PlaceFault::dos_path_long;
    return PlaceFault::none;
}

// The folder's path of one side behind its parent's, into path when there is one.
void open_side(FolderStack* stack, const EntryHeader& header, const char* long_name, int side,
               char* path) {
    int depth = header.depth;
    std::uint32_t at = own_start(stack, depth, side);
    std::uint32_t bytes = component_bytes(header, side);
    stack->end[side][depth] = std::uint16_t(at + bytes);
    if (!path) return;
    if (depth) path[at - 1] = side == long_side ? '/' : '\\';
    std::memcpy(path + at, component(header, long_name, side), bytes);
}

// folders' path of folder_bytes, the separator when there is a folder, then the entry's
// component: false when out is too small.
bool join_path(const FolderStack* stack, const EntryHeader& header, const char* long_name, int side,
               const char* folders, char* out, std::uint32_t out_bytes) {
    std::uint32_t bytes = path_bytes(stack, header, side);
    if (bytes + 1 > out_bytes) return false;
    std::uint32_t at = own_start(stack, header.depth, side);
    std::memcpy(out, folders, at);
    if (at) out[at - 1] = side == long_side ? '/' : '\\';
    std::memcpy(out + at, component(header, long_name, side), bytes - at);
    out[bytes] = 0;
    return true;
}

} // namespace

bool long_name_acceptable(const std::uint8_t* name, std::uint32_t n) {
    if (n == 0 || n > std::uint32_t(long_name_most_bytes)) return false;
    // "." and ".." end in a dot too.
    if (name[n - 1] == '.' || name[n - 1] == ' ') return false;
    const std::uint8_t* end = name + n;
    while (name < end) {
        unsigned c = *name++;
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) return false;
            for (const char* r = refused_long_bytes; *r; ++r) // the DOS build has no strchr
                if (c == std::uint8_t(*r)) return false;
            continue;
        }
        // The lead byte and the next one tell every form that is not a code point's shortest
        // UTF-8: a continuation byte or C0-C1 first, E0 80-9F, F0 80-8F (overlong), ED A0-BF
        // (surrogates), F4 90 and above (past U+10FFFF).
        if (name == end) return false;
        unsigned pair = c << 8 | *name;
        if (pair < 0xC280 || (pair >= 0xE000 && pair < 0xE0A0) ||
            (pair >= 0xEDA0 && pair < 0xEE00) || (pair >= 0xF000 && pair < 0xF090) ||
            pair >= 0xF490)
            return false;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        if (end - name < more) return false;
        for (; more > 0; --more)
            if ((*name++ & 0xC0) != 0x80) return false;
    }
    return true;
}

PlaceFault folder_stack_place(FolderStack* stack, const EntryHeader& header,
                              const char* long_name) {
    PlaceFault fault = judge(stack, header, long_name);
    int depth = header.depth;
    bool opens = (header.flags & entry_flag_folder) || fault == PlaceFault::later_format;
    if (!opens || depth > stack->open || depth > tree_most_depth) return fault;
    std::uint16_t bit = std::uint16_t(1u << depth);
    bool refused = fault != PlaceFault::none;
    stack->open = std::uint8_t(depth + 1);
    stack->refused = std::uint16_t((stack->refused & (bit - 1)) | (refused ? bit : 0));
    stack->named = std::uint16_t((stack->named & (bit - 1)) | (header.long_name_bytes ? bit : 0));
    if (!refused) {
        open_side(stack, header, long_name, dos_side, stack->dos_path);
        open_side(stack, header, long_name, long_side, stack->long_path);
    }
    return fault;
}

bool folder_stack_dos_path(const FolderStack* stack, const EntryHeader& header, char* out,
                           std::uint32_t out_bytes) {
    return join_path(stack, header, nullptr, dos_side, stack->dos_path, out, out_bytes);
}

bool folder_stack_long_path(const FolderStack* stack, const EntryHeader& header,
                            const char* long_name, char* out, std::uint32_t out_bytes) {
    return stack->long_path &&
           join_path(stack, header, long_name, long_side, stack->long_path, out, out_bytes);
}

const char* place_fault_text(PlaceFault fault) {
    // One string, each text behind the zero of the one before, in the order of PlaceFault: a
    // table of pointers would cost the stub more.
    static constexpr char texts[] = "\0"
                                    "of a later format\0"
                                    "over 15 folders deep\0"
                                    "its folder never came\0"
                                    "in a refused folder\0"
                                    "not a DOS 8.3 file name\0"
                                    "not a valid long name\0"
                                    "a folder with data\0"
                                    "path too long\0"
                                    "DOS path too long";
    const char* text = texts;
    for (int i = int(fault); i > 0; --i) text += std::strlen(text) + 1;
    return text;
}
