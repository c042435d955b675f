#include "tools/inspect.h"

#include <vector>

#include "payload/extract.h"
#include "tools/installer_file.h"
#include "tools/lzh_archive.h"
#include "tools/report_format.h"

int run_lzh(const LzhOptions& options, std::ostream& out, std::ostream& err) {
    InstallerFile file = open_installer(options.installer);
    if (!report_layout(file, err)) return exit_damaged;
    if (!file.faults.empty()) {
        err << "sfxkit: " << file.path << ": malformed, no archive written\n";
        return exit_damaged;
    }
    // A member goes where the installer would put the entry on the host, so an entry the
    // installer refuses (no place in the tree, a name it cannot write) has no member to be.
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const std::string refusal = entry_refusal(file, i);
        if (!refusal.empty()) {
            err << "sfxkit: " << file.path << ": " << entry_label(i, file.entries[i]) << ": "
                << refusal << "; no archive written\n";
            return exit_damaged;
        }
    }
    // A damaged stream would go into the archive unnoticed, so every entry is checked first.
    std::vector<EntryDecode> results = decode_entries(file);
    std::vector<LzhMember> members;
    bool damaged = false;
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const InstallerEntry& entry = file.entries[i];
        const EntryDecode& decoded = results[i];
        if (!decoded.sound) {
            err << "sfxkit: " << entry_label(i, entry) << ": " << damage_text(entry, decoded)
                << "\n";
            damaged = true;
            continue;
        }
        LzhMember member;
        // Its long path as UTF-8: the archivers on Unix read names as UTF-8 (code page 437
        // bytes they refuse or garble), and it is where the installer puts the file there.
        member.name = entry.host_path;
        member.dos_time = entry.header.time;
        member.dos_date = entry.header.date;
        if (entry.header.mode & entry_mode_present)
            member.permissions = std::uint16_t(entry.header.mode & entry_mode_permissions);
        if (entry.folder()) {
            // A folder is a directory member, so empty folders are kept too.
            member.method = lzh_method_directory;
            member.is_directory = true;
            members.push_back(std::move(member));
            continue;
        }
        member.method = lzh_method_lh5;
        member.original_size = entry.header.original_size;
        member.crc16 = entry.header.crc;
        // The stream is copied from the installer while the archive is written, never held.
        member.read_size = entry_coded_bytes(entry.header) - entry_size_field_bytes;
        members.push_back(std::move(member));
    }
    if (damaged) {
        err << "sfxkit: " << file.path << ": damaged, no archive written\n";
        return exit_damaged;
    }
    auto read_stream = [&file](std::size_t index, std::uint64_t at, std::uint32_t n,
                               std::uint8_t* into) {
        const InstallerEntry& entry = file.entries[index];
        return read_installer_bytes(file, entry.data_at + entry_size_field_bytes + at, n, into);
    };
    std::string error = write_lzh_archive(options.archive, members, options.level, read_stream);
    if (!error.empty()) {
        err << "sfxkit: " << error << "\n";
        return exit_damaged;
    }
    if (!options.quiet)
        out << options.archive << ": " << members.size()
            << (members.size() == 1 ? " member" : " members") << ", header level " << options.level
            << "\n";
    return exit_sound;
}
