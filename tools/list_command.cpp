/*
 * Lists an installer's entries from its headers alone, as a table or as JSON; no entry is decoded,
 * so the CRC shown is the one the header states. run_list walks the file once and hands the same
 * InstallerFile to one of the two printers, which change nothing in it. Reports go to err and the
 * listing to out, which keeps the JSON parseable.
 */
#include "tools/inspect.h"

#include <algorithm>
#include <iomanip>

#include "tools/installer_file.h"
#include "tools/json_text.h"
#include "tools/report_format.h"

namespace {

// A folder's path ends in its separator.
std::string shown_dos_path(const InstallerEntry& entry) {
    // An entry without a place is shown by its 8.3 name, which is no path and so gets no separator
    // even for a folder.
    return entry_dos_path_utf8(entry) + (entry.folder() && !entry.dos_path.empty() ? "\\" : "");
}

// The table names each entry by its DOS path, and, in a last column where the host path is
// more than that (a long name on the way), by its host path too.
void list_table(const InstallerFile& file, std::ostream& out) {
    // The sums are 64-bit because the 32-bit sizes of several entries can add up to more than 4
    // GiB.
    std::uint64_t original = 0, stored = 0;
    // Room for a full 8.3 name, 12 characters, and a space. SHARE\README.TXT has 16 and widens the
    // column to 17.
    std::size_t name_width = 13;
    bool long_paths = false;
    // A pass of its own, since the heading needs the final width and whether any long path follows
    // before the first row is out.
    for (const InstallerEntry& entry : file.entries) {
        name_width = std::max(name_width, shown_dos_path(entry).size() + 1);
        long_paths = long_paths || entry_paths_differ(entry);
    }
    out << std::left << std::setw(int(name_width)) << "Name" << std::right << std::setw(11)
        << "Original" << std::setw(11) << "Stored" << std::setw(8) << "Ratio"
        << "  " << std::left << std::setw(20) << "Date and time"
        << "CRC   Mode" << (long_paths ? "       Long path" : "") << "\n";
    for (const InstallerEntry& entry : file.entries) {
        const EntryHeader& h = entry.header;
        original += h.original_size;
        stored += h.compressed_size;
        out << std::left << std::setw(int(name_width)) << shown_dos_path(entry) << std::right
            << std::setw(11) << h.original_size << std::setw(11) << h.compressed_size
            << std::setw(8) << ratio_text(h.compressed_size, h.original_size) << "  "
            << dos_date_text(h.date) << " " << dos_time_text(h.time) << " " << crc_text(h.crc)
            << "  ";
        // The mode is padded to 9 and followed by 2 spaces, 11 in all, which matches "Mode" and
        // the 7 spaces before "Long path" in the heading.
        if (entry_paths_differ(entry))
            out << std::left << std::setw(9) << mode_text(h.mode) << "  " << entry.host_path
                << (entry.folder() ? "/" : "");
        else
            out << mode_text(h.mode);
        out << (entry.complete ? "" : "  (cut short)") << "\n";
    }
    out << std::left << std::setw(int(name_width))
        << (std::to_string(file.entries.size()) + " entries") << std::right << std::setw(11)
        << original << std::setw(11) << stored << std::setw(8) << ratio_text(stored, original)
        << "\n";
    // Unlike count_exceeds(), this also tells of a trailer count below the entries found.
    if (file.trailer_count != file.entries.size())
        out << "The trailer counts " << file.trailer_count << " entries.\n";
}

void list_json(const InstallerFile& file, std::ostream& out) {
    std::uint64_t original = 0, stored = 0;
    out << "{\n  \"installer\": " << json_string(file.path) << ",\n  \"entries\": [";
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const InstallerEntry& entry = file.entries[i];
        const EntryHeader& h = entry.header;
        original += h.original_size;
        stored += h.compressed_size;
        // The dos_path is tested for empty first, because entry_dos_path_utf8 would otherwise put
        // the 8.3 name in its place. Folders get no trailing separator here; the folder field
        // tells them apart.
        out << (i ? ",\n" : "\n") << "    {\"name\": " << json_string(entry_name_utf8(entry))
            << ", \"folder\": " << (entry.folder() ? "true" : "false") << ", \"dos_path\": "
            << json_or_null(entry.dos_path.empty() ? "" : entry_dos_path_utf8(entry))
            << ", \"long_path\": " << json_or_null(entry.host_path)
            << ", \"original_size\": " << h.original_size
            << ", \"stored_size\": " << h.compressed_size
            << ", \"ratio\": " << ratio_number(h.compressed_size, h.original_size)
            << ", \"date\": " << json_string(dos_date_text(h.date))
            << ", \"time\": " << json_string(dos_time_text(h.time)) << ", \"dos_date\": " << h.date
            << ", \"dos_time\": " << h.time << ", \"crc16\": " << json_string(crc_text(h.crc))
            << ", \"mode\": " << mode_json(h.mode)
            << ", \"complete\": " << (entry.complete ? "true" : "false") << "}";
    }
    // Without entries the bracket closes on the same line, as [].
    out << (file.entries.empty() ? "],\n" : "\n  ],\n");
    out << "  \"total_original_size\": " << original << ",\n  \"total_stored_size\": " << stored
        << ",\n  \"entries_found\": " << file.entries.size()
        << ",\n  \"trailer_count\": " << file.trailer_count << ",\n  \"faults\": [";
    for (std::size_t i = 0; i < file.faults.size(); ++i)
        out << (i ? ", " : "") << json_string(file.faults[i]);
    out << "]\n}\n";
}

} // namespace

int run_list(const ListOptions& options, std::ostream& out, std::ostream& err) {
    InstallerFile file = open_installer(options.installer);
    if (!report_layout(file, err)) return exit_damaged;
    report_same_files(file, err);
    if (options.json)
        list_json(file, out);
    else
        list_table(file, out);
    // A malformed payload is still listed up to its fault, but the exit status tells scripts of
    // the damage.
    return file.faults.empty() ? exit_sound : exit_damaged;
}
