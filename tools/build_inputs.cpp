#include "tools/build_inputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "payload/crc16.h"
#include "payload/entry_path.h"
#include "payload/format.h"
#include "platform/dos_time.h"
#include "tools/cp437_text.h"
#include "tools/lzh_archive.h"
#include "tools/report_format.h"

namespace {

// The payload's entry count is a u16, whose largest value this is.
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
    // The method comes straight from the archive's header and may hold any byte, so what is not
    // printable ASCII is shown as '?'.
    for (char c : method) out += c >= 0x20 && c < 0x7F ? c : '?';
    return out;
}

// Whether the bytes are well-formed UTF-8 (no overlong form, no surrogate, nothing above
// U+10FFFF).
bool utf8_well_formed(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80                 ? 1
                        : c >= 0xC2 && c <= 0xDF ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
        if (n == 0 || i + n > text.size()) return false;
        std::uint32_t code = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            code = (code << 6) | (t & 0x3F);
        }
        const std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

// An archive's names are UTF-8 when an archiver on Unix made it and code page 437 when a DOS
// one did, and nothing says which: bytes that are well-formed UTF-8 are taken as UTF-8 (code
// page 437 names above 0x7F seldom are), the others as code page 437.
std::string member_text(const std::string& name) {
    return utf8_well_formed(name) ? name : cp437_to_utf8(name);
}

// One file or folder of the archive's tree: its entry to be and, for a folder, the nodes in
// it, in the order the archive first names them.
struct TreeNode {
    InputFile file;
    std::vector<std::size_t> children;
    bool member = false; // a member of its own (a folder may only be implied by its entries)
    std::size_t first_member = 0;
};

// The member's path split into its names: "." and empty names (a doubled separator) dropped;
// false with the reason for a path that would lead anywhere but below the destination.
bool split_member_path(const std::string& path, std::vector<std::string>& names, std::string& why) {
    if (!path.empty() && path[0] == '/') {
        why = "has an absolute path; an installer writes below the destination only";
        return false;
    }
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(at, end - at);
        if (name == "..") {
            why = "has '..' in its path; an installer writes below the destination only";
            return false;
        }
        if (!name.empty() && name != ".") names.push_back(name);
        at = end + 1;
    }
    if (names.empty()) {
        why = "has no name";
        return false;
    }
    return true;
}

// The entry of member m, of its stamps and mode; false with error when it cannot be one.
bool member_entry(LzhMember& m, InputFile& f, std::string& error) {
    f.time = m.dos_time;
    f.date = m.dos_date;
    if (m.permissions) f.mode = std::uint16_t(entry_mode_present | *m.permissions);
    if (f.folder) return true;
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
    return true;
}

// The archive's tree: a folder for each directory member and each folder a member lies in,
// which the member names first; the same folder named again is that folder. nodes[0] is the
// destination.
struct ArchiveTree {
    std::vector<TreeNode> nodes{1};
    std::map<std::string, std::size_t> folders; // path -> node
    std::map<std::string, std::size_t> files;   // path -> the first member of it

    // The node of the folder at path (names[0..n-1]), made where none is yet; false with error
    // when a file member has that path.
    bool folder(const std::vector<std::string>& names, std::size_t n, const InputFile& member,
                std::size_t* node, std::string& error) {
        std::size_t at = 0;
        std::string path;
        for (std::size_t i = 0; i < n; ++i) {
            path += (i ? "/" : "") + names[i];
            auto found = folders.find(path);
            if (found != folders.end()) {
                at = found->second;
                continue;
            }
            if (files.count(path)) {
                error = member.label + " lies in " + path + ", which the archive has as a file";
                return false;
            }
            TreeNode made;
            made.file.folder = true;
            made.file.source = names[i];
            made.file.key = path;
            // Until a directory member says otherwise: the stamp of the member that needs it.
            made.file.time = member.time;
            made.file.date = member.date;
            nodes.push_back(std::move(made));
            nodes[at].children.push_back(nodes.size() - 1);
            at = folders[path] = nodes.size() - 1;
        }
        *node = at;
        return true;
    }

    // The entries in pre-order, each with its depth and folder.
    void flatten(std::size_t node, int depth, std::size_t parent, std::vector<InputFile>& out) {
        for (std::size_t child : nodes[node].children) {
            InputFile f = std::move(nodes[child].file);
            f.depth = std::uint8_t(depth);
            f.parent = parent;
            out.push_back(std::move(f));
            if (out.back().folder) flatten(child, depth + 1, out.size() - 1, out);
        }
    }
};

// Whether the member's place can be an installer's: each name one that the installer keeps
// as a long name, no deeper than it holds, its path within its limit.
bool member_place(const std::vector<std::string>& names, bool folder, const std::string& label,
                  std::string& error) {
    for (const std::string& name : names)
        if (!long_name_acceptable(reinterpret_cast<const std::uint8_t*>(name.data()),
                                  std::uint32_t(name.size()))) {
            error = label + ": the name " + shown_host_text(name) +
                    " cannot be stored (it must be valid UTF-8 of at most " +
                    std::to_string(long_name_most_bytes) +
                    " bytes, without control characters or any of : * ? \" < > | \\, not "
                    "ending in a dot or a space)";
            return false;
        }
    const std::size_t folders = names.size() - (folder ? 0 : 1);
    if (folders > std::size_t(tree_most_depth)) {
        error = label + " lies " + std::to_string(folders) + " folders deep; an installer holds " +
                "at most " + std::to_string(tree_most_depth);
        return false;
    }
    std::size_t bytes = names.size() - 1;
    for (const std::string& name : names) bytes += name.size();
    if (bytes > std::size_t(long_path_most_bytes)) {
        error = label + ": its path is " + std::to_string(bytes) +
                " bytes; an installer holds at most " + std::to_string(long_path_most_bytes);
        return false;
    }
    return true;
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
    ArchiveTree tree;
    for (std::size_t i = 0; i < archive.members.size(); ++i) {
        LzhMember& m = archive.members[i];
        const std::string label = path + ": member " + std::to_string(i + 1);
        if (m.name.empty() || m.name == "/") {
            error = label + " has no name";
            return false;
        }
        const std::string text = member_text(m.name);
        InputFile f;
        f.label = label + " (" + shown_host_text(text) + ")";
        f.folder = m.is_directory;
        std::vector<std::string> names;
        std::string why;
        if (!split_member_path(text, names, why)) {
            error = f.label + " " + why;
            return false;
        }
        if (!member_place(names, f.folder, f.label, error)) return false;
        if (!member_entry(m, f, error)) return false;
        std::size_t folder = 0;
        if (!tree.folder(names, names.size() - 1, f, &folder, error)) return false;
        f.source = names.back();
        for (const std::string& name : names) f.key += (f.key.empty() ? "" : "/") + name;
        if (f.folder) {
            std::size_t node = 0;
            if (!tree.folder(names, names.size(), f, &node, error)) return false;
            TreeNode& n = tree.nodes[node];
            // The first directory member of a folder gives it its stamp and mode.
            if (!n.member) {
                n.member = true;
                n.file.label = f.label;
                n.file.time = f.time;
                n.file.date = f.date;
                n.file.mode = f.mode;
            }
            continue;
        }
        if (tree.folders.count(f.key)) {
            error = f.label + " is a file where the archive has a folder of that path";
            return false;
        }
        tree.files.emplace(f.key, i);
        TreeNode node;
        node.file = std::move(f);
        node.member = true;
        tree.nodes.push_back(std::move(node));
        tree.nodes[folder].children.push_back(tree.nodes.size() - 1);
    }
    // Messages name a folder only implied by its entries by its path.
    for (std::size_t n = 1; n < tree.nodes.size(); ++n) {
        TreeNode& node = tree.nodes[n];
        if (!node.member) node.file.label = path + ": the folder " + node.file.key;
    }
    tree.flatten(0, 0, no_parent_entry, files);
    return true;
}

void dos_stamp(std::time_t when, std::uint16_t* time, std::uint16_t* date) {
    dos_stamp_from_time(when, time, date);
}
