/*
 * Turns the paths of a command, or the members of an LZH archive, into InputFile records that the
 * build then names and compresses. A file on disk is only examined here: its path, size, stamp and
 * mode are kept and its contents are left for later. An archive member brings its bytes along,
 * either as a finished stream or as stored bytes still to be coded. The two ways also refuse
 * differently: paths gather an error line each, while an archive stops at its first unfit member.
 * The stored name is left for the caller to fill in.
 */
#include "tools/build_inputs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "payload/crc16.h"
#include "payload/format.h"
#include "platform/dos_time.h"
#include "tools/cp437_text.h"
#include "tools/lzh_archive.h"
#include "tools/report_format.h"

namespace {

// The payload's entry count is a u16, whose largest value this is.
constexpr std::size_t max_entries = 65535;

} // namespace

void gather_inputs(const BuildOptions& o, std::vector<InputFile>& files,
                   std::vector<std::string>& errors) {
    // Tested before any file is examined, so an oversized list gives one message.
    if (o.files.size() > max_entries) {
        errors.push_back(std::to_string(o.files.size()) +
                         " files given; an installer holds at most " + std::to_string(max_entries));
        return;
    }
    for (const std::string& path : o.files) {
        InputFile f;
        f.path = path;
        f.label = shown_host_text(path);
        // Directories are dropped, so "a/x.txt" and "b/x.txt" both give "x.txt"; such clashes are
        // left to the step that assigns stored names.
        f.source = std::filesystem::path(path).filename().string();
        struct stat st;
        // stat follows symbolic links, so a link to a regular file is accepted with its target's
        // size, time and mode but under the link's own name.
        if (stat(path.c_str(), &st) != 0) {
            errors.push_back(f.label + ": " + std::strerror(errno));
            continue;
        }
        // Tested before the general check below so that a folder gets advice of its own.
        if (S_ISDIR(st.st_mode)) {
            errors.push_back(f.label +
                             ": is a folder; an installer holds the files of one folder, so give "
                             "the files themselves (such as " +
                             f.label + "/*)");
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            errors.push_back(f.label +
                             ": not a regular file (only regular files can be installed)");
            continue;
        }
        // The entry's size field is a u32: 4294967295 bytes pass and one more is refused.
        if (std::uint64_t(st.st_size) > 0xFFFFFFFFull) {
            errors.push_back(f.label + ": " + std::to_string(st.st_size) +
                             " bytes; an entry holds at most 4294967295 bytes (4 GiB - 1)");
            continue;
        }
        f.size = std::uint64_t(st.st_size);
        dos_stamp(st.st_mtime, &f.time, &f.date);
        // Only the permission bits: set-id and sticky bits have no business in an installer.
        f.mode = std::uint16_t(entry_mode_present | (st.st_mode & entry_mode_permissions));
        files.push_back(std::move(f));
    }
}

namespace {

std::string shown_method(const std::string& method) {
    std::string out;
    // The method comes straight from the archive's header and may hold any byte, so what is not
    // printable ASCII is shown as '?'.
    for (char c : method) out += c >= 0x20 && c < 0x7F ? c : '?';
    return out;
}

} // namespace

// On false, members accepted before the refused one are still in files, so the caller must not use
// the list.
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
        // Not const, because the member's bytes are moved out below rather than copied.
        LzhMember& m = archive.members[i];
        InputFile f;
        // Members are counted from 1 in messages. The name joins the label only once it is known
        // not to be empty.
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
        // Searching from the end gives the whole directory part: for "a/b/c.txt" the message names
        // "a/b/".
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
            // Not checked here, since its CRC is that of the decoded bytes; taken-over streams are
            // decoded before the finished installer gets its name.
            f.stream = std::move(m.data);
        } else if (m.method == lzh_method_stored) {
            // A stored member is not compressed, so its two sizes must agree and its CRC can be
            // checked at once, before anything is built from it.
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
        // Without recorded permissions the mode stays 0, which marks an entry that has none.
        if (m.permissions) f.mode = std::uint16_t(entry_mode_present | *m.permissions);
        files.push_back(std::move(f));
    }
    return true;
}

void dos_stamp(std::time_t when, std::uint16_t* time, std::uint16_t* date) {
    dos_stamp_from_time(when, time, date);
}
