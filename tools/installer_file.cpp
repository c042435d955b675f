#include "tools/installer_file.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "payload/entry_name.h"
#include "payload/extract.h"
#include "platform/cp437.h"
#include "tools/host_file.h"

namespace {

// The marker as it stands in front of a payload (the stub's constant, fifth byte set).
constexpr unsigned char payload_marker_bytes_found[payload_marker_bytes] = {0x01, 'V', 'T', 'Q',
                                                                            0x01};
constexpr std::size_t trailer_bytes = 2;

std::uint16_t get_u16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t get_u32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

void walk_entries(const std::vector<std::uint8_t>& bytes, InstallerFile* file) {
    std::uint64_t entries_end = bytes.size() - trailer_bytes;
    std::uint64_t at = std::uint64_t(file->marker_at) + payload_preamble_bytes;
    if (at > entries_end) {
        file->faults.push_back("the payload preamble is cut short (truncated file?)");
        return;
    }
    file->preamble_value = get_u32(&bytes[file->marker_at + 6]);
    file->preamble_count = get_u16(&bytes[file->marker_at + 10]);
    while (at + entry_header_bytes <= entries_end) {
        InstallerEntry entry;
        entry.header_at = at;
        entry.data_at = at + entry_header_bytes;
        decode_entry_header(&bytes[at], &entry.header);
        std::size_t index = file->entries.size();
        std::uint32_t compressed = entry.header.compressed_size;
        if (compressed < entry_size_field_bytes) {
            file->entries.push_back(entry);
            file->entries.back().complete = false;
            file->faults.push_back(entry_label(index, entry) + ": compressed size " +
                                   std::to_string(compressed) +
                                   " is below 4, no room for the data block's size");
            return;
        }
        entry.block_original_size =
            entry.data_at + 4 <= entries_end ? get_u32(&bytes[entry.data_at]) : 0;
        if (entry.data_at + compressed > entries_end) {
            entry.complete = false;
            file->entries.push_back(entry);
            file->faults.push_back(entry_label(index, entry) + ": its data block of " +
                                   std::to_string(compressed) + " bytes runs " +
                                   std::to_string(entry.data_at + compressed - entries_end) +
                                   " bytes past the end of the payload (truncated, or an "
                                   "impossible size)");
            return;
        }
        file->entries.push_back(entry);
        at = entry.data_at + compressed;
    }
    if (at != entries_end)
        file->faults.push_back(std::to_string(entries_end - at) +
                               " bytes after the last entry are too few for an entry header "
                               "(truncated file?)");
}

} // namespace

InstallerFile parse_installer(const std::vector<std::uint8_t>& bytes, const std::string& path) {
    InstallerFile file;
    file.path = path;
    file.size = bytes.size();
    std::uint32_t searched =
        bytes.size() < payload_search_bytes ? std::uint32_t(bytes.size()) : payload_search_bytes;
    file.marker_at = find_marker(payload_marker_bytes_found, bytes.data(), searched);
    if (file.marker_at == 0) {
        file.error = path + ": no payload marker in the first " +
                     std::to_string(payload_search_bytes) + " bytes: not an installer";
        return file;
    }
    if (bytes.size() < file.marker_at + trailer_bytes) {
        file.error = path + ": too short for an installer";
        return file;
    }
    file.trailer_count = get_u16(&bytes[bytes.size() - trailer_bytes]);
    walk_entries(bytes, &file);
    return file;
}

InstallerFile open_installer(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    const std::string error = read_host_file(path, bytes, "an installer file");
    if (!error.empty()) {
        InstallerFile file;
        file.path = path;
        file.error = error;
        return file;
    }
    return parse_installer(bytes, path);
}

std::string entry_name_utf8(const InstallerEntry& entry) {
    char out[entry_name_bytes * cp437_utf8_max + 1];
    if (cp437_to_utf8_text(entry.header.name, out, sizeof out) < 0) return entry.header.name;
    return out;
}

std::string entry_label(std::size_t index, const InstallerEntry& entry) {
    return "entry " + std::to_string(index + 1) + " (" + entry_name_utf8(entry) + ")";
}

const char* entry_name_problem(const char* name) {
    if (entry_name_acceptable(name)) return nullptr;
    // The rule has refused it; this only finds the words for why.
    if (name[0] == 0) return "the name is empty";
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return "the name is a directory reference";
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\\') return "the name holds a path separator";
        if (c == ':') return "the name holds a drive colon";
        if (c < 0x20) return "the name holds a control byte";
        if (c == ' ' || std::strchr("\"*+,;<=>?[]|", c))
            return "the name holds a space or a character DOS does not allow in names";
    }
    // Which DOS 8.3 rule fails is not told apart here: a device's name passes the form.
    return "the name is not a DOS 8.3 file name (1 to 8 characters, then a dot and 1 to 3 "
           "more; not a device such as NUL or CON)";
}

std::string entry_refusal(const InstallerFile& file, std::size_t index) {
    const InstallerEntry& entry = file.entries[index];
    if (const char* problem = entry_name_problem(entry.header.name)) return problem;
    for (std::size_t i = 0; i < index; ++i)
        if (entry_names_same(file.entries[i].header.name, entry.header.name))
            return "the name is that of " + entry_label(i, file.entries[i]) +
                   " again, the same file to DOS";
    return "";
}

DosHandle open_installer_payload(const InstallerFile& file) {
    std::error_code failed;
    std::filesystem::path absolute = std::filesystem::absolute(file.path, failed);
    if (failed) return dos_no_handle;
    return dos_open_read(absolute.c_str());
}

EntryDecode decode_installer_entry(DosHandle payload, const InstallerEntry& entry, EntrySink sink,
                                   void* context) {
    EntryDecode result;
    if (!entry.complete) {
        result.error = "its data block is cut short";
        return result;
    }
    if (dos_seek(payload, std::int64_t(entry.data_at), DosSeek::from_start) < 0) {
        result.error = "the payload cannot be read";
        return result;
    }
    struct Relay {
        EntrySink sink;
        void* context;
        bool stopped;
    } relay{sink, context, false};
    auto forward = [](void* c, const std::uint8_t* bytes, std::uint32_t n) -> bool {
        auto* r = static_cast<Relay*>(c);
        if (!r->sink || r->sink(r->context, bytes, n)) return true;
        r->stopped = true;
        return false;
    };
    result.crc =
        decode_entry(payload, entry.header.compressed_size, forward, &relay, &result.decoded);
    // The size copy bounds the decoding, but the decoder stops where the stream has run out: a
    // copy that says more than the stream holds (a flipped high bit says 2 GiB) ends there.
    if (!relay.stopped && result.decoded != entry.block_original_size) {
        result.error = "damaged: its data block says " + std::to_string(entry.block_original_size) +
                       " bytes, but its stream of " +
                       std::to_string(entry.header.compressed_size - entry_size_field_bytes) +
                       " bytes ends after " + std::to_string(result.decoded);
        return result;
    }
    result.sink_stopped = relay.stopped;
    result.sound = !relay.stopped && result.crc == entry.header.crc &&
                   result.decoded == entry.header.original_size;
    return result;
}
