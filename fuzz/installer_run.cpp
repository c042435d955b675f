// Fuzz target: a whole installer run on the test double over an arbitrary installer file, an
// arbitrary key script and injected write faults.
//
// Input:
//   byte 0   flags: bit 0 stop on damage, bit 1 overwrite without asking, bit 2 keys from the
//            input (else: a key at the title, Enter at the destination, then Y for ever),
//            bits 3-4 the fault (0 none, 1 the disk fills after P * 97 bytes, 2 every file
//            takes at most P * 97 bytes, 3 the (P mod 8 + 1)th create fails)
//   byte 1   P, the fault's parameter
//   byte 2   K, the number of scripted keys; 2K bytes of {character, scan} pairs follow
//   rest     the installer file
// Checks, beyond "no crash" and "it returns" (libFuzzer's timeout):
//   - every file the run leaves lies directly inside the destination it settled on;
//   - the completion box is shown only when every entry the run walked had a plain name, a
//     data block that holds its size field, and a file in the destination whose CRC-16
//     (computed here, bit by bit) is the header's; and then the console has no damage lines.
// Inputs whose entries would decode more than 256 KiB in all are skipped, which bounds the work
// (the decoder has its own target).
#include <ftw.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "installer/run.h"
#include "payload/format.h"
#include "payload/settings.h"
#include "platform/double/test_double.h"
#include "platform/drives.h"
#include "platform/pc.h"
#include "textui/screen.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t max_decoded_bytes = 256u << 10;

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | (at + i < b.size() ? b[at + i] : 0);
    return v;
}

std::uint16_t bitwise_crc16(const std::string& bytes) {
    std::uint16_t crc = 0;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

struct WalkedEntry {
    EntryHeader header;
    bool block_too_short;
};

// The entries as the run walks them: a header where 39 bytes can be read, the next one at the
// end of the data block. Returns false when the input decodes too much to be worth running.
bool walk_entries(const Bytes& file, std::vector<WalkedEntry>& entries) {
    const std::size_t search =
        file.size() < payload_search_bytes ? file.size() : payload_search_bytes;
    const std::uint8_t marker[5] = {0x01, 'V', 'T', 'Q', 0x01};
    std::size_t at = 0;
    for (; at + 5 <= search; ++at)
        if (std::memcmp(&file[at], marker, 5) == 0) break;
    if (at + 5 > search) return true;
    std::uint64_t position = at + payload_preamble_bytes, decoded = 0;
    while (position + entry_header_bytes <= file.size()) {
        WalkedEntry e{};
        decode_entry_header(&file[position], &e.header);
        position += entry_header_bytes;
        e.block_too_short = e.header.compressed_size < entry_size_field_bytes;
        entries.push_back(e);
        if (e.block_too_short) break;
        decoded += u32_at(file, position);
        if (decoded > max_decoded_bytes) return false;
        position += e.header.compressed_size;
    }
    return true;
}

bool plain_name(const char* name) {
    if (name[0] == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') return false;
    return true;
}

struct Watch {
    const char* completion_text;
    bool completion_seen;
};

// The screen's characters as one string, row after row.
std::string screen_characters() {
    const std::uint8_t* grid = pc_text_memory();
    std::string s;
    for (int i = 0; i < pc_screen_bytes; i += 2) s += char(grid[i]);
    return s;
}

void on_key_wait(std::size_t, void* context) {
    Watch& w = *static_cast<Watch*>(context);
    // The completion box waits for a key: look for its text on the screen at every wait.
    if (w.completion_text[0] != 0 &&
        screen_characters().find(w.completion_text) != std::string::npos)
        w.completion_seen = true;
}

void ignore_failure(const char*) {}

std::vector<std::string> left_files;

int note_file(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_F || type == FTW_SL) left_files.push_back(path);
    return 0;
}

std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string installer_path() {
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/sfx_fuzz_installer_%d.exe", int(getpid()));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t flags = data[0], parameter = data[1];
    const std::size_t key_count = (flags & 4) ? data[2] : 0;
    std::size_t at = 3 + 2 * key_count;
    if (at > size) return 0;
    const Bytes file(data + at, data + size);
    std::vector<WalkedEntry> entries;
    if (!walk_entries(file, entries)) return 0;

    static unsigned char shipped[settings_block_bytes];
    static bool saved = (std::memcpy(shipped, settings_block, sizeof shipped), true);
    FUZZ_CHECK(saved);
    std::memcpy(settings_block, shipped, sizeof shipped);
    settings_block[settings_stop_at] = flags & 1;
    settings_block[settings_overwrite_at] = (flags >> 1) & 1;

    double_set_failure_hook(ignore_failure);
    double_reset();
    reset_key_reader();
    if (flags & 4) {
        for (std::size_t k = 0; k < key_count; ++k)
            double_push_key({data[3 + 2 * k], data[4 + 2 * k]});
    } else {
        double_push_key({'x', 0x2D});
        double_push_key(double_key_enter);
        for (int k = 0; k < 64; ++k) double_push_key({'Y', 0x15});
    }
    switch ((flags >> 3) & 3) {
    case 1:
        double_limit_total_writes(std::int64_t(parameter) * 97);
        break;
    case 2:
        double_limit_file_writes(std::int64_t(parameter) * 97);
        break;
    case 3:
        double_fail_create(parameter % 8 + 1);
        break;
    default:
        break;
    }

    const std::string path = installer_path();
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    double_set_program_path(path.c_str());
    static char completion[settings_text_area_bytes];
    std::strcpy(completion, setting_text(SettingsText::completion));
    Watch watch{completion, false};
    double_watch_key_waits(on_key_wait, &watch);
    run_installer(path.c_str());
    double_watch_key_waits(nullptr, nullptr);

    // Every file lies directly inside the destination the run settled on.
    std::string root = parent_of(double_drive_root(2));
    left_files.clear();
    nftw(root.c_str(), note_file, 16, FTW_PHYS);
    DrivePath destination{};
    const bool resolved = drive_resolve(setting_text(SettingsText::destination), &destination) == 0;
    for (const std::string& left : left_files) {
        FUZZ_CHECK(resolved);
        FUZZ_CHECK(parent_of(left) == destination.host);
    }

    if (watch.completion_seen) {
        FUZZ_CHECK(double_console().find("DAMAGED") == std::string::npos);
        for (const WalkedEntry& e : entries) {
            FUZZ_CHECK(!e.block_too_short);
            FUZZ_CHECK(plain_name(e.header.name));
            // A later entry of the same name may have overwritten this one, or the question
            // may have kept an earlier one: the file must be one of those of its name.
            std::string target =
                std::string(setting_text(SettingsText::destination)) + e.header.name;
            DrivePath where{};
            FUZZ_CHECK(drive_resolve(target.c_str(), &where) == 0);
            std::FILE* in = std::fopen(where.host, "rb");
            FUZZ_CHECK(in != nullptr);
            std::string bytes;
            char buffer[65536];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
                bytes.append(buffer, n);
            std::fclose(in);
            const std::uint16_t crc = bitwise_crc16(bytes);
            bool matches = false;
            for (const WalkedEntry& other : entries)
                if (dos_names_equal(other.header.name, e.header.name) && other.header.crc == crc)
                    matches = true;
            FUZZ_CHECK(matches);
        }
    }
    return 0;
}
