// The pieces of the inspecting commands' reports: DOS stamps, CRCs, modes and ratios as text,
// an installer's layout problems, an entry's damage, and the one --json report object that
// verify, extract and settings print.
//
// Data model:
//   Report       what one run of verify, extract or settings found, for its --json object:
//                the command, the installer, each entry's status, the files written, the
//                settings.
//   ReportEntry  one entry of it: its 8.3 name, its two paths (empty: it has no place; null in
//                the object) and its status.
#pragma once

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/installer_file.h"

// What verify, extract and settings report with --json: one object of one shape for all three
// (the manual page gives it), whatever the command found.
struct ReportEntry {
    std::string name, dos_path, host_path;
    const char* status;
};

struct Report {
    const char* command;
    std::string installer;
    std::vector<ReportEntry> entries;
    std::vector<std::string> written; // paths of the files written
    std::string settings;             // a JSON object, or empty: null
};

// A DOS date as 2026-12-24 and a DOS time as 23:05:42, the words as they are.
std::string dos_date_text(std::uint16_t date);
std::string dos_time_text(std::uint16_t time);
// A CRC-16 as four upper-case hex digits.
std::string crc_text(std::uint16_t crc);
// The permission bits as ls shows them ("rwxr-xr-x"), or "-" for an entry without a mode.
std::string mode_text(std::uint16_t mode);
// The permission bits in octal as chmod takes them ("0755"), or null without a mode.
std::string mode_json(std::uint16_t mode);
// Stored size as a share of the original, the way archivers show it; an empty file is 100%.
// ratio_text adds the percent sign.
std::string ratio_number(std::uint64_t stored, std::uint64_t original);
std::string ratio_text(std::uint64_t stored, std::uint64_t original);
// The bar every long command draws on a terminal: "[####......] 40%", width cells between the
// brackets. Both figures are cut, not rounded, so the bar is full and the figure 100 only when
// done reaches total (or total is 0).
std::string progress_bar_text(std::uint64_t done, std::uint64_t total, int width);

// Reports why the installer cannot be read at all, or its layout faults; true when it can be
// worked on (faults or not).
bool report_layout(const InstallerFile& file, std::ostream& err);
// No read error, no layout fault, and a trailer count no greater than the entries found.
bool layout_sound(const InstallerFile& file);
// Warns of every entry whose name an earlier entry had: not damage, but one file written twice.
void report_same_files(const InstallerFile& file, std::ostream& err);

// The text as a JSON string, or null when it is empty.
std::string json_or_null(const std::string& text);
// The entry's line of the report.
ReportEntry report_entry(const InstallerEntry& entry, const char* status);

// Why a decoded entry is damaged: the decoder's own words, or the CRC and size that differ.
std::string damage_text(const InstallerEntry& entry, const EntryDecode& decoded);

// The one --json object of a run that ended with status; problems are the lines it printed on
// err, which become its errors.
void print_report(const Report& r, int status, const std::string& problems, std::ostream& out);

// Runs a command's body. With json its text output is dropped and its problems, still printed
// on err, also go into the one report object on out.
template <typename Body>
int run_reported(bool json, Report& report, std::ostream& out, std::ostream& err, Body body) {
    if (!json) return body(out, err);
    std::ostringstream text, problems;
    const int status = body(text, problems);
    err << problems.str();
    print_report(report, status, problems.str(), out);
    return status;
}
