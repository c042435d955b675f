#include "tools/lzh_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "payload/crc16.h"
#include "payload/little_endian.h"
#include "platform/dos_time.h"
#include "tools/host_file.h"
#include "tools/safe_file.h"

namespace {

constexpr int level01_fixed_bytes = 22; // up to the name length byte
constexpr int level2_fixed_bytes = 24;  // up to the first extended header size
// Level 0's header size is one byte: 22 fixed bytes and the name field within 255. Level 1's
// base header holds the CRC, the OS id and the first extended size too; a longer name goes in
// the file name extended header. Level 2's sizes are 16 bits.
constexpr std::size_t level0_most_path = 233;
constexpr std::size_t level1_most_name = 230;
constexpr std::size_t most_written_name = 255;
constexpr std::size_t most_written_directory = 4096;
constexpr std::uint8_t ext_unix_permission = 0x50;
constexpr unsigned unix_regular_file = 0100000; // S_IFREG, the type bits of a written mode

void put_u8(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(std::uint8_t(v));
}

void set_u16(std::vector<std::uint8_t>& out, std::size_t at, unsigned v) {
    out[at] = std::uint8_t(v);
    out[at + 1] = std::uint8_t(v >> 8);
}

std::uint16_t header_crc(const std::uint8_t* bytes, std::size_t n) {
    return crc16_update(0, bytes, std::uint32_t(n));
}

// Level 2 keeps Unix time (UTC); the payload and the other levels keep DOS words in local time,
// which the members carry. Words that name no real moment still give the moment mktime makes of
// them.
std::uint32_t dos_to_unix(std::uint16_t time, std::uint16_t date) {
    std::tm local{};
    dos_stamp_to_tm(time, date, &local);
    std::time_t t = std::mktime(&local);
    return t < 0 ? 0 : std::uint32_t(t);
}

// Stored names use '\\', '/' or 0xFF between directories; members carry '/' only.
std::string normalise_path(std::string name) {
    for (char& c : name)
        if (c == '\\' || static_cast<unsigned char>(c) == 0xFF) c = '/';
    return name;
}

std::string member_label(std::size_t index, const std::string& name) {
    std::string label = "member " + std::to_string(index + 1);
    if (!name.empty()) label += " (" + name + ")";
    return label;
}

// What the extended headers said, for levels 1 and 2.
struct ExtendedInfo {
    std::string file_name;
    std::string directory;
    bool has_file_name = false;
    bool directory_attribute = false;
    std::optional<std::uint16_t> permissions;
    bool has_crc = false;
    std::size_t crc_at = 0; // offset of the header CRC field within the header
    std::uint16_t crc = 0;
};

// Walks a chain of extended headers starting at `at` whose first size is `size`. For level 1
// the chain lies after the base header, for level 2 inside it; end is where the chain must stop.
std::string read_extended(const std::vector<std::uint8_t>& bytes, std::size_t header_start,
                          std::size_t at, std::size_t end, unsigned size, ExtendedInfo* info,
                          std::size_t* chain_end) {
    while (size != 0) {
        if (size < 3) return "an extended header is shorter than 3 bytes";
        if (at + size > end) return "an extended header runs past the end of the header";
        const std::uint8_t* ext = bytes.data() + at;
        std::size_t data_bytes = size - 3;
        std::string data(reinterpret_cast<const char*>(ext + 1), data_bytes);
        switch (ext[0]) {
        case 0x00:
            if (data_bytes >= 2) {
                info->has_crc = true;
                info->crc_at = at + 1 - header_start;
                info->crc = get_u16(ext + 1);
            }
            break;
        case 0x01:
            info->file_name = data;
            info->has_file_name = true;
            break;
        case 0x02:
            info->directory = data;
            break;
        case 0x40:
            if (data_bytes >= 1 && (ext[1] & 0x10)) info->directory_attribute = true;
            break;
        case ext_unix_permission:
            if (data_bytes >= 2) info->permissions = get_u16(ext + 1) & 0777;
            break;
        default:
            break; // Unix owners and times: nothing an installer keeps
        }
        at += size;
        size = get_u16(ext + size - 2);
    }
    *chain_end = at;
    return "";
}

// The header CRC is taken over the header's bytes with its own field as zero.
bool crc_matches(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t n,
                 const ExtendedInfo& info) {
    std::vector<std::uint8_t> copy(bytes.begin() + std::ptrdiff_t(at),
                                   bytes.begin() + std::ptrdiff_t(at + n));
    copy[info.crc_at] = 0;
    copy[info.crc_at + 1] = 0;
    return header_crc(copy.data(), copy.size()) == info.crc;
}

std::string join_directory(std::string directory, const std::string& file) {
    directory = normalise_path(directory);
    if (directory.empty()) return file;
    if (directory.back() != '/') directory += '/';
    return directory + file;
}

struct HeaderRead {
    std::size_t data_at = 0;
    std::size_t data_bytes = 0;
    std::string error;
};

HeaderRead read_level01(const std::vector<std::uint8_t>& bytes, std::size_t at, LzhMember* m) {
    HeaderRead r;
    const std::uint8_t* h = bytes.data() + at;
    std::size_t header_bytes = std::size_t(h[0]) + 2;
    if (at + header_bytes > bytes.size()) return {0, 0, "its header runs past the end of the file"};
    if (header_bytes < level01_fixed_bytes + 2) return {0, 0, "its header is too short"};
    unsigned sum = 0;
    for (std::size_t i = 2; i < header_bytes; ++i) sum += h[i];
    if ((sum & 0xFF) != h[1]) return {0, 0, "its header checksum is wrong"};
    std::uint32_t compressed = get_u32(h + 7);
    m->original_size = get_u32(h + 11);
    m->dos_time = get_u16(h + 15);
    m->dos_date = get_u16(h + 17);
    std::uint8_t attribute = h[19];
    std::size_t name_bytes = h[21];
    std::size_t after_name = level01_fixed_bytes + name_bytes;
    if (after_name + 2 > header_bytes) return {0, 0, "its name runs past its header"};
    m->name = normalise_path(std::string(reinterpret_cast<const char*>(h + 22), name_bytes));
    m->crc16 = get_u16(h + after_name);
    std::size_t data_at = at + header_bytes;
    if (m->header_level == 0) {
        // The level-0 attribute byte is the DOS one; anything after the crc is an extension
        // (Unix times and modes) that the installer has no use for.
        m->is_directory = (attribute & 0x10) != 0;
        r.data_at = data_at;
        r.data_bytes = compressed;
        return r;
    }
    if (after_name + 5 > header_bytes) return {0, 0, "its level-1 header is too short"};
    ExtendedInfo info;
    std::size_t chain_end = 0;
    std::string fault = read_extended(bytes, at, data_at, bytes.size(),
                                      get_u16(h + header_bytes - 2), &info, &chain_end);
    if (!fault.empty()) return {0, 0, fault};
    // A level-1 header CRC covers the base header and the extended ones, its field as zero.
    if (info.has_crc && !crc_matches(bytes, at, chain_end - at, info))
        return {0, 0, "its header CRC is wrong"};
    std::size_t extended_bytes = chain_end - data_at;
    if (extended_bytes > compressed)
        return {0, 0, "its extended headers are larger than its compressed size"};
    if (info.has_file_name) m->name = normalise_path(info.file_name);
    m->name = join_directory(info.directory, m->name);
    m->is_directory = info.directory_attribute;
    m->permissions = info.permissions;
    r.data_at = chain_end;
    r.data_bytes = compressed - extended_bytes;
    return r;
}

HeaderRead read_level2(const std::vector<std::uint8_t>& bytes, std::size_t at, LzhMember* m) {
    HeaderRead r;
    if (at + level2_fixed_bytes + 2 > bytes.size())
        return {0, 0, "its header runs past the end of the file"};
    const std::uint8_t* h = bytes.data() + at;
    std::size_t header_bytes = get_u16(h);
    if (header_bytes < level2_fixed_bytes + 2) return {0, 0, "its header is too short"};
    if (at + header_bytes > bytes.size()) return {0, 0, "its header runs past the end of the file"};
    std::uint32_t compressed = get_u32(h + 7);
    m->original_size = get_u32(h + 11);
    dos_stamp_from_time(std::time_t(get_u32(h + 15)), &m->dos_time, &m->dos_date);
    m->crc16 = get_u16(h + 21);
    ExtendedInfo info;
    std::size_t chain_end = 0;
    std::string fault = read_extended(bytes, at, at + level2_fixed_bytes + 2, at + header_bytes,
                                      get_u16(h + level2_fixed_bytes), &info, &chain_end);
    if (!fault.empty()) return {0, 0, fault};
    if (info.has_crc && !crc_matches(bytes, at, header_bytes, info))
        return {0, 0, "its header CRC is wrong"};
    m->name = join_directory(info.directory, normalise_path(info.file_name));
    m->is_directory = info.directory_attribute;
    m->permissions = info.permissions;
    r.data_at = at + header_bytes;
    r.data_bytes = compressed;
    return r;
}

} // namespace

LzhArchive parse_lzh_archive(const std::vector<std::uint8_t>& bytes, const std::string& source) {
    LzhArchive archive;
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] != 0) {
        LzhMember m;
        std::size_t index = archive.members.size();
        std::string where = source + ": " + member_label(index, "");
        // Every header level spells its method as "-xxx-" at bytes 2 to 6: a first header
        // without one is some other kind of file, whose bytes mean nothing as a header.
        if (index == 0 && at + 7 <= bytes.size() &&
            (bytes[at + 2] != '-' || bytes[at + 6] != '-')) {
            archive.error = source +
                            ": is not an LZH archive (its first header has no method such as "
                            "-lh5- at bytes 2 to 6)";
            return archive;
        }
        if (at + level01_fixed_bytes > bytes.size()) {
            archive.error = where + ": its header runs past the end of the file";
            return archive;
        }
        m.method.assign(reinterpret_cast<const char*>(&bytes[at + 2]), 5);
        m.header_level = bytes[at + 20];
        HeaderRead r;
        if (m.header_level == 0 || m.header_level == 1) {
            r = read_level01(bytes, at, &m);
        } else if (m.header_level == 2) {
            r = read_level2(bytes, at, &m);
        } else {
            archive.error = where + ": header level " + std::to_string(m.header_level) +
                            " is not supported (levels 0, 1 and 2 are)";
            return archive;
        }
        where = source + ": " + member_label(index, m.name);
        if (!r.error.empty()) {
            archive.error = where + ": " + r.error;
            return archive;
        }
        if (r.data_at + r.data_bytes > bytes.size()) {
            archive.error = where + ": its compressed data runs past the end of the file";
            return archive;
        }
        if (m.method == lzh_method_directory || (!m.name.empty() && m.name.back() == '/'))
            m.is_directory = true;
        m.data.assign(bytes.begin() + std::ptrdiff_t(r.data_at),
                      bytes.begin() + std::ptrdiff_t(r.data_at + r.data_bytes));
        archive.members.push_back(std::move(m));
        at = r.data_at + r.data_bytes;
    }
    return archive;
}

LzhArchive read_lzh_archive(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    const std::string error = read_host_file(path, bytes, "an LZH archive file");
    if (!error.empty()) {
        LzhArchive archive;
        archive.error = error;
        return archive;
    }
    return parse_lzh_archive(bytes, path);
}

namespace {

// The OS id of levels 1 and 2. 'U' (Unix): the names are UTF-8 with their case as the
// installer writes them on Linux, which archivers on Unix then keep; under 'M' (MS-DOS) they
// turn a name in capitals into small letters. The stamps mean the same under either.
// (Level 0 has no id, and such archivers treat its names as DOS ones.)
constexpr std::uint8_t os_id_unix = 'U';
constexpr std::uint8_t ext_file_name = 0x01;
constexpr std::uint8_t ext_directory = 0x02;
constexpr std::uint8_t ext_msdos_attribute = 0x40;
constexpr unsigned unix_directory = 0040000; // S_IFDIR

// The member's data size: what it holds, or what the reader gives for it.
std::uint32_t data_bytes(const LzhMember& m) {
    return m.data.empty() ? m.read_size : std::uint32_t(m.data.size());
}

// A member's path split as the extended headers hold it: its folders ("A/B/"; for a directory
// member the whole path) and its own name (empty for a directory member).
struct SplitPath {
    std::string directory, file;
};

SplitPath split_path(const LzhMember& m) {
    std::string path = m.name;
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (m.is_directory) return {path + "/", ""};
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The directory extended header's form: 0xFF after each folder, the last one too.
std::string ff_separated(std::string directory) {
    for (char& c : directory)
        if (c == '/') c = char(0xFF);
    return directory;
}

std::string unix_mode_bytes(const LzhMember& m) {
    const unsigned mode = (m.is_directory ? unix_directory : unix_regular_file) | *m.permissions;
    return std::string{char(mode & 0xFF), char(mode >> 8)};
}

// Level 0 keeps the whole path in the name field with DOS separators, a directory's ended by
// one; level 1 keeps the file's name there (when it fits) and its folders in the directory
// extended header.
void append_level01(std::vector<std::uint8_t>& out, const LzhMember& m, int level) {
    const SplitPath split = split_path(m);
    std::string field = level == 0 ? split.directory + split.file : split.file;
    for (char& c : field)
        if (c == '/') c = '\\';
    std::vector<std::pair<std::uint8_t, std::string>> extended;
    if (level == 1) {
        if (field.size() > level1_most_name) {
            extended.emplace_back(ext_file_name, field);
            field.clear();
        }
        if (!split.directory.empty())
            extended.emplace_back(ext_directory, ff_separated(split.directory));
        if (m.permissions) extended.emplace_back(ext_unix_permission, unix_mode_bytes(m));
    }
    // Level 1 counts its extended headers as data.
    std::uint32_t extended_bytes = 0;
    for (const auto& e : extended) extended_bytes += std::uint32_t(e.second.size() + 3);
    std::size_t start = out.size();
    put_u8(out, 0); // header size, set below
    put_u8(out, 0); // checksum, set below
    out.insert(out.end(), m.method.begin(), m.method.begin() + 5);
    append_u32(out, data_bytes(m) + extended_bytes);
    append_u32(out, m.original_size);
    append_u16(out, m.dos_time);
    append_u16(out, m.dos_date);
    put_u8(out, level == 0 ? (m.is_directory ? 0x10 : 0x00) : 0x20);
    put_u8(out, unsigned(level));
    put_u8(out, unsigned(field.size()));
    out.insert(out.end(), field.begin(), field.end());
    append_u16(out, m.crc16);
    if (level == 1) {
        put_u8(out, os_id_unix);
        append_u16(out, extended.empty() ? 0 : unsigned(extended[0].second.size() + 3));
    }
    std::size_t header_bytes = out.size() - start;
    out[start] = std::uint8_t(header_bytes - 2);
    unsigned sum = 0;
    for (std::size_t i = start + 2; i < out.size(); ++i) sum += out[i];
    out[start + 1] = std::uint8_t(sum);
    // The checksum covers the base header only; the extended ones follow it, each ended by the
    // size of the next.
    for (std::size_t i = 0; i < extended.size(); ++i) {
        put_u8(out, extended[i].first);
        out.insert(out.end(), extended[i].second.begin(), extended[i].second.end());
        append_u16(out, i + 1 < extended.size() ? unsigned(extended[i + 1].second.size() + 3) : 0);
    }
}

void put_extended(std::vector<std::uint8_t>& out, std::uint8_t type, const std::string& data) {
    append_u16(out, unsigned(data.size() + 3)); // the size field of the previous header
    put_u8(out, type);
    out.insert(out.end(), data.begin(), data.end());
}

void append_level2(std::vector<std::uint8_t>& out, const LzhMember& m) {
    std::size_t start = out.size();
    append_u16(out, 0); // total header size, set below
    out.insert(out.end(), m.method.begin(), m.method.begin() + 5);
    append_u32(out, data_bytes(m));
    append_u32(out, m.original_size);
    append_u32(out, dos_to_unix(m.dos_time, m.dos_date));
    put_u8(out, 0x20);
    put_u8(out, 2);
    append_u16(out, m.crc16);
    put_u8(out, os_id_unix);
    // The chain: header CRC first, then the name (directory parts in their own header).
    put_extended(out, 0x00, std::string(2, '\0'));
    std::size_t crc_at = out.size() - 2;
    const SplitPath split = split_path(m);
    put_extended(out, ext_file_name, split.file);
    if (!split.directory.empty()) put_extended(out, ext_directory, ff_separated(split.directory));
    if (m.permissions) put_extended(out, ext_unix_permission, unix_mode_bytes(m));
    // A header size with a zero low byte would read as the archive's end byte where a reader
    // looks for the next header. Some readers find the data where the chain ends, not where
    // the size says, so the chain grows instead of a padding byte: by the MS-DOS attribute.
    if (((out.size() + 2 - start) & 0xFF) == 0)
        put_extended(out, ext_msdos_attribute, std::string(1, m.is_directory ? '\x10' : '\x20'));
    append_u16(out, 0);
    set_u16(out, start, unsigned(out.size() - start));
    set_u16(out, crc_at, header_crc(out.data() + start, out.size() - start));
}

std::string check_members(const std::vector<LzhMember>& members, int level) {
    if (level < 0 || level > 2)
        return "header level " + std::to_string(level) + " cannot be written (0, 1 or 2)";
    for (std::size_t i = 0; i < members.size(); ++i) {
        const LzhMember& m = members[i];
        if (m.method.size() != 5) return member_label(i, m.name) + ": needs a five-byte method";
        const SplitPath split = split_path(m);
        if (split.directory.empty() && split.file.empty())
            return member_label(i, m.name) + ": has no name";
        // Level 0's name field holds the whole path within its one-byte header size.
        if (level == 0 && split.directory.size() + split.file.size() > level0_most_path)
            return member_label(i, m.name) + ": its path is over the " +
                   std::to_string(level0_most_path) +
                   " bytes a level-0 header holds (header levels 1 and 2 hold more)";
        if (split.file.size() > most_written_name ||
            split.directory.size() > most_written_directory)
            return member_label(i, m.name) + ": names of at most " +
                   std::to_string(most_written_name) + " bytes in folders of at most " +
                   std::to_string(most_written_directory) + " bytes can be written";
    }
    return "";
}

void append_header(std::vector<std::uint8_t>& out, const LzhMember& m, int level) {
    if (level == 2)
        append_level2(out, m);
    else
        append_level01(out, m, level);
}

} // namespace

std::vector<std::uint8_t> format_lzh_archive(const std::vector<LzhMember>& members, int level,
                                             std::string* error) {
    std::vector<std::uint8_t> out;
    *error = check_members(members, level);
    if (!error->empty()) return {};
    for (const LzhMember& m : members) {
        append_header(out, m, level);
        out.insert(out.end(), m.data.begin(), m.data.end());
    }
    put_u8(out, 0);
    return out;
}

std::string write_lzh_archive(const std::string& path, const std::vector<LzhMember>& members,
                              int level) {
    return write_lzh_archive(path, members, level, LzhDataReader{});
}

std::string write_lzh_archive(const std::string& path, const std::vector<LzhMember>& members,
                              int level, const LzhDataReader& reader) {
    std::string error = check_members(members, level);
    if (!error.empty()) return error;
    // Written beside the target and renamed: a failed write leaves an older file of that name
    // as it was, and never a cut archive.
    ReplacingFile out;
    if (!begin_replacing(path, 0644, &out, &error)) return error;
    int failure = 0;
    auto write = [&](const std::uint8_t* b, std::size_t n) {
        if (failure == 0 && !write_all(out.fd, b, n)) failure = errno;
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < members.size() && failure == 0 && error.empty(); ++i) {
        const LzhMember& m = members[i];
        bytes.clear();
        append_header(bytes, m, level);
        if (!m.data.empty() || !reader) bytes.insert(bytes.end(), m.data.begin(), m.data.end());
        write(bytes.data(), bytes.size());
        if (!m.data.empty() || !reader) continue;
        constexpr std::uint32_t piece = 1 << 20;
        bytes.resize(piece);
        for (std::uint64_t at = 0; at < m.read_size && failure == 0;) {
            std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(piece, m.read_size - at));
            if (!reader(i, at, n, bytes.data())) {
                error = member_label(i, m.name) + ": its data cannot be read";
                break;
            }
            write(bytes.data(), n);
            at += n;
        }
    }
    const std::uint8_t end_mark = 0;
    write(&end_mark, 1);
    if (!error.empty()) {
        std::string unused;
        finish_replacing(&out, ECANCELED, &unused); // removes the temporary
        return error;
    }
    if (!finish_replacing(&out, failure, &error)) return error;
    return "";
}
