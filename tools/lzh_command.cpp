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
    // An archive member here is a flat 8.3 name: a tree would come out flattened or misnamed.
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const EntryHeader& h = file.entries[i].header;
        if ((h.flags & entry_flag_folder) || h.depth || h.long_name_bytes) {
            err << "sfxkit: " << file.path << ": " << entry_label(i, file.entries[i])
                << ": folders and long names cannot be stored in an LZH archive yet; no archive "
                   "written\n";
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
        member.name = entry.header.name;
        member.method = lzh_method_lh5;
        member.dos_time = entry.header.time;
        member.dos_date = entry.header.date;
        member.original_size = entry.header.original_size;
        member.crc16 = entry.header.crc;
        if (entry.header.mode & entry_mode_present)
            member.permissions = std::uint16_t(entry.header.mode & entry_mode_permissions);
        // The stream is copied from the installer while the archive is written, never held.
        member.read_size = entry.header.compressed_size - entry_size_field_bytes;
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
