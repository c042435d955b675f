/*
 * Turns header words, layout faults and the outcome of a run into text. The formatting functions
 * keep no state, so they can be called in any order. The problem lines are a format shared with
 * print_report, which splits them at newlines and strips their "sfxkit: " prefix to fill the
 * errors array.
 */
#include "tools/report_format.h"

#include <cstdio>

#include "tools/inspect.h"
#include "tools/json_text.h"

// Seven bits of years since 1980, four of month, five of day: 0x5D98 gives 2026-12-24. Nothing is
// range-checked, so a zero word prints as 1980-00-00.
std::string dos_date_text(std::uint16_t date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 15,
                  date & 31);
    return text;
}

std::string dos_time_text(std::uint16_t time) {
    char text[16];
    // Seconds are stored halved: 0xB8B5 holds 23, 5 and 21, shown as 23:05:42.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time >> 11, (time >> 5) & 63,
                  (time & 31) * 2);
    return text;
}

std::string crc_text(std::uint16_t crc) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", crc);
    return text;
}

std::string mode_text(std::uint16_t mode) {
    if ((mode & entry_mode_present) == 0) return "-";
    std::string text = "rwxrwxrwx";
    // The mask walks from the owner's read bit down to the others' execute bit, so 0644 leaves
    // rw-r--r--.
    for (int bit = 0; bit < 9; ++bit)
        if ((mode & (0400 >> bit)) == 0) text[std::size_t(bit)] = '-';
    return text;
}

std::string mode_json(std::uint16_t mode) {
    if ((mode & entry_mode_present) == 0) return "null";
    char text[8];
    // Quoted, because a JSON number cannot start with a zero.
    std::snprintf(text, sizeof text, "\"%04o\"", unsigned(mode & entry_mode_permissions));
    return text;
}

std::string ratio_number(std::uint64_t stored, std::uint64_t original) {
    char text[16];
    double ratio = original ? 100.0 * double(stored) / double(original) : 100.0;
    std::snprintf(text, sizeof text, "%.1f", ratio);
    return text;
}

std::string ratio_text(std::uint64_t stored, std::uint64_t original) {
    return ratio_number(stored, original) + "%";
}

std::string progress_bar_text(std::uint64_t done, std::uint64_t total, int width) {
    // Capping at total keeps filled within width; otherwise width - filled could go negative and
    // become a huge string length. With 2 of 5 and width 10, four cells fill and the figure is
    // 40%.
    const std::uint64_t shown = total == 0 || done > total ? total : done;
    const int percent = total ? int(100 * shown / total) : 100;
    const int filled = total ? int(std::uint64_t(width) * shown / total) : width;
    char figure[8];
    std::snprintf(figure, sizeof figure, "%3d%%", percent);
    return "[" + std::string(std::size_t(filled), '#') +
           std::string(std::size_t(width - filled), '.') + "] " + figure;
}

bool report_layout(const InstallerFile& file, std::ostream& err) {
    if (!file.error.empty()) {
        err << "sfxkit: " << file.error << "\n";
        return false;
    }
    for (const std::string& fault : file.faults)
        err << "sfxkit: " << file.path << ": malformed payload: " << fault << "\n";
    if (file.count_exceeds())
        err << "sfxkit: " << file.path << ": the trailer counts " << file.trailer_count
            << " entries, the payload holds " << file.entries.size() << "\n";
    // True does not mean sound: faults may have been printed above, and layout_sound is the test
    // for that.
    return true;
}

bool layout_sound(const InstallerFile& file) {
    return file.error.empty() && file.faults.empty() && !file.count_exceeds();
}

void report_same_files(const InstallerFile& file, std::ostream& err) {
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        std::string same = entry_same_file(file, i);
        if (!same.empty())
            err << "sfxkit: " << entry_label(i, file.entries[i]) << ": warning: " << same
                << "; the installer writes it over that one (or asks)\n";
    }
}

std::string json_or_null(const std::string& text) {
    return text.empty() ? "null" : json_string(text);
}

// The status pointer is kept, not copied, so it must outlive the report, as a string literal does.
ReportEntry report_entry(const InstallerEntry& entry, const char* status) {
    return {entry_name_utf8(entry), entry.dos_path.empty() ? "" : entry_dos_path_utf8(entry),
            entry.host_path, status};
}

// The ok field follows status alone, whatever problems holds. The settings text is inserted
// unescaped and must already be valid JSON.
void print_report(const Report& r, int status, const std::string& problems, std::ostream& out) {
    out << "{\n  \"command\": " << json_string(r.command)
        << ",\n  \"installer\": " << json_string(r.installer)
        << ",\n  \"ok\": " << (status == exit_sound ? "true" : "false") << ",\n  \"entries\": [";
    for (std::size_t i = 0; i < r.entries.size(); ++i)
        out << (i ? ",\n" : "\n") << "    {\"name\": " << json_string(r.entries[i].name)
            << ", \"dos_path\": " << json_or_null(r.entries[i].dos_path)
            << ", \"long_path\": " << json_or_null(r.entries[i].host_path)
            << ", \"status\": " << json_string(r.entries[i].status) << "}";
    out << (r.entries.empty() ? "],\n" : "\n  ],\n")
        << "  \"settings\": " << (r.settings.empty() ? "null" : r.settings)
        << ",\n  \"written\": [";
    for (std::size_t i = 0; i < r.written.size(); ++i)
        out << (i ? ", " : "") << json_string(r.written[i]);
    out << "],\n  \"errors\": [";
    std::istringstream lines(problems);
    bool first = true;
    // getline yields no extra line after the final newline, so empty problems give an empty array.
    for (std::string line; std::getline(lines, line); first = false) {
        if (line.rfind("sfxkit: ", 0) == 0) line.erase(0, 8);
        out << (first ? "" : ", ") << json_string(line);
    }
    out << "]\n}\n";
}

// Meant for an entry already found damaged: without a decoder error it says "damaged" even if both
// CRCs agree, and adds the sizes only when they differ.
std::string damage_text(const InstallerEntry& entry, const EntryDecode& decoded) {
    if (!decoded.error.empty()) return decoded.error;
    std::string text =
        "damaged: CRC " + crc_text(decoded.crc) + ", header says " + crc_text(entry.header.crc);
    if (decoded.decoded != entry.header.original_size)
        text += "; " + std::to_string(decoded.decoded) + " bytes decoded, header says " +
                std::to_string(entry.header.original_size);
    return text;
}
