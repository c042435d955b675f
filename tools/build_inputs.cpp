#include "tools/build_inputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "payload/crc16.h"
#include "payload/entry_path.h"
#include "payload/format.h"
#include "platform/dos_time.h"
#include "tools/cp437_text.h"
#include "tools/lzh_archive.h"
#include "tools/report_format.h"

namespace {

constexpr std::size_t max_entries = 65535;

// A regular file's entry from its status; false, with a line in errors, when it cannot be one.
bool file_entry(const struct stat& st, InputFile& f, std::vector<std::string>& errors) {
    if (!S_ISREG(st.st_mode)) {
        errors.push_back(f.label + ": not a regular file (only regular files can be installed)");
        return false;
    }
    if (std::uint64_t(st.st_size) > 0xFFFFFFFFull) {
        errors.push_back(f.label + ": " + std::to_string(st.st_size) +
                         " bytes; an entry holds at most 4294967295 bytes (4 GiB - 1)");
        return false;
    }
    f.size = std::uint64_t(st.st_size);
    return true;
}

void stamp_entry(const struct stat& st, InputFile& f) {
    dos_stamp(st.st_mtime, &f.time, &f.date);
    // Only the permission bits: set-id and sticky bits have no business in an installer.
    f.mode = std::uint16_t(entry_mode_present | (st.st_mode & entry_mode_permissions));
}

// The names in a folder, sorted by their bytes; false when it cannot be read.
bool folder_names(const std::string& path, std::vector<std::string>& names) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    while (const dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

// The contents of the folder at path as entries at depth, in pre-order; key is the folder's
// path below the folder given ("" for that one itself).
void gather_tree(const std::string& path, const std::string& key, int depth, std::size_t parent,
                 std::vector<InputFile>& files, std::vector<std::string>& errors) {
    std::vector<std::string> names;
    if (!folder_names(path, names)) {
        errors.push_back(shown_host_text(path) + ": " + std::strerror(errno));
        return;
    }
    for (const std::string& name : names) {
        InputFile f;
        f.path = path + "/" + name;
        f.label = shown_host_text(f.path);
        f.source = name;
        f.key = key.empty() ? name : key + "/" + name;
        f.depth = std::uint8_t(depth);
        f.parent = parent;
        f.in_tree = true;
        struct stat st;
        if (lstat(f.path.c_str(), &st) != 0) {
            errors.push_back(f.label + ": " + std::strerror(errno));
            continue;
        }
        if (!long_name_acceptable(reinterpret_cast<const std::uint8_t*>(name.data()),
                                  std::uint32_t(name.size()))) {
            errors.push_back(f.label +
                             ": the name cannot be stored (it must be valid UTF-8 of at most " +
                             std::to_string(long_name_most_bytes) +
                             " bytes, without control characters or any of / \\ : * ? \" < > "
                             "|, not ending in a dot or a space)");
            continue;
        }
        if (f.key.size() > std::size_t(long_path_most_bytes)) {
            errors.push_back(f.label + ": its path below the folder given is " +
                             std::to_string(f.key.size()) + " bytes; an installer holds at most " +
                             std::to_string(long_path_most_bytes));
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            errors.push_back(f.label + ": a symbolic link; an installer holds files and folders "
                                       "only, so give what it points to");
            continue;
        }
        if (depth > tree_most_depth) {
            errors.push_back(f.label + ": lies more than " + std::to_string(tree_most_depth) +
                             " folders deep, deeper than an installer holds");
            continue;
        }
        stamp_entry(st, f);
        if (S_ISDIR(st.st_mode)) {
            f.folder = true;
            const std::string inner = f.path, inner_key = f.key; // files grows below
            files.push_back(std::move(f));
            gather_tree(inner, inner_key, depth + 1, files.size() - 1, files, errors);
            continue;
        }
        if (file_entry(st, f, errors)) files.push_back(std::move(f));
    }
}

} // namespace

void gather_inputs(const BuildOptions& o, std::vector<InputFile>& files,
                   std::vector<std::string>& errors) {
    if (o.files.size() > max_entries) {
        errors.push_back(std::to_string(o.files.size()) +
                         " files given; an installer holds at most " + std::to_string(max_entries));
        return;
    }
    for (const std::string& path : o.files) {
        InputFile f;
        f.path = path;
        f.label = shown_host_text(path);
        f.source = std::filesystem::path(path).filename().string();
        f.key = f.source;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            errors.push_back(f.label + ": " + std::strerror(errno));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // Its contents are the tree; the folder itself is the destination.
            gather_tree(path, "", 0, no_parent_entry, files, errors);
            continue;
        }
        if (!file_entry(st, f, errors)) continue;
        stamp_entry(st, f);
        files.push_back(std::move(f));
    }
    if (files.size() > max_entries)
        errors.push_back(std::to_string(files.size()) +
                         " files and folders given; an installer holds at most " +
                         std::to_string(max_entries));
}

namespace {

std::string shown_method(const std::string& method) {
    std::string out;
    for (char c : method) out += c >= 0x20 && c < 0x7F ? c : '?';
    return out;
}

} // namespace

bool gather_archive(const std::string& path, std::vector<InputFile>& files, std::string& error) {
    LzhArchive archive = read_lzh_archive(path);
    if (!archive.error.empty()) {
        error = archive.error;
        return false;
    }
    if (archive.members.empty()) {
        error = path + ": the archive holds no members, so there is nothing to install";
        return false;
    }
    if (archive.members.size() > max_entries) {
        error = path + ": " + std::to_string(archive.members.size()) +
                " members; an installer holds at most " + std::to_string(max_entries);
        return false;
    }
    for (std::size_t i = 0; i < archive.members.size(); ++i) {
        LzhMember& m = archive.members[i];
        InputFile f;
        f.label = path + ": member " + std::to_string(i + 1);
        if (m.name.empty()) {
            error = f.label + " has no name";
            return false;
        }
        f.label += " (" + cp437_to_utf8(m.name) + ")";
        if (m.is_directory) {
            error = f.label +
                    " is a directory; an installer puts plain files into one directory, so "
                    "archive the files without it";
            return false;
        }
        const std::size_t slash = m.name.rfind('/');
        if (slash != std::string::npos) {
            // Flattening would put files the archive keeps apart into one directory, where two
            // of them may meet; the archive's author has to say which ones are meant.
            error = f.label + " lies in the directory " +
                    cp437_to_utf8(m.name.substr(0, slash + 1)) +
                    "; an installer puts plain files into one directory, so archive the files "
                    "without their directories";
            return false;
        }
        f.source = cp437_to_utf8(m.name);
        if (m.method == lzh_method_lh5) {
            f.taken_over = true;
            f.stream = std::move(m.data);
        } else if (m.method == lzh_method_stored) {
            if (m.data.size() != m.original_size) {
                error = f.label + " is damaged: it stores " + std::to_string(m.data.size()) +
                        " bytes, but its header says " + std::to_string(m.original_size);
                return false;
            }
            const std::uint16_t crc = crc16_update(0, m.data.data(), std::uint32_t(m.data.size()));
            if (crc != m.crc16) {
                error = f.label + " is damaged: its stored bytes have CRC-16 " + crc_text(crc) +
                        ", but its header says " + crc_text(m.crc16);
                return false;
            }
            f.stored = std::move(m.data);
        } else {
            error = f.label + " is packed with method " + shown_method(m.method) + "; only " +
                    lzh_method_lh5 + " members (taken over) and stored " + lzh_method_stored +
                    " members (compressed here) can go into an installer";
            return false;
        }
        f.size = m.original_size;
        f.crc = m.crc16;
        f.time = m.dos_time;
        f.date = m.dos_date;
        if (m.permissions) f.mode = std::uint16_t(entry_mode_present | *m.permissions);
        files.push_back(std::move(f));
    }
    return true;
}

void dos_stamp(std::time_t when, std::uint16_t* time, std::uint16_t* date) {
    dos_stamp_from_time(when, time, date);
}
