#include "tools/inspect.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "payload/extract.h"
#include "platform/cp437.h"
#include "platform/dos_time.h"
#include "tools/cp437_text.h"
#include "tools/host_file.h"
#include "tools/installer_file.h"
#include "tools/json_text.h"
#include "tools/lzh_archive.h"
#include "tools/preview.h"
#include "tools/stub_settings.h"
#include "tools/toml_config.h"

namespace {

// ---- shared report pieces ----------------------------------------------------------------

std::string dos_date_text(std::uint16_t date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 15,
                  date & 31);
    return text;
}

std::string dos_time_text(std::uint16_t time) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time >> 11, (time >> 5) & 63,
                  (time & 31) * 2);
    return text;
}

std::string crc_text(std::uint16_t crc) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", crc);
    return text;
}

// The permission bits as ls shows them ("rwxr-xr-x"), or "-" for an entry without a mode.
std::string mode_text(std::uint16_t mode) {
    if ((mode & entry_mode_present) == 0) return "-";
    std::string text = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit)
        if ((mode & (0400 >> bit)) == 0) text[std::size_t(bit)] = '-';
    return text;
}

// The permission bits in octal as chmod takes them ("0755"), or null without a mode.
std::string mode_json(std::uint16_t mode) {
    if ((mode & entry_mode_present) == 0) return "null";
    char text[8];
    std::snprintf(text, sizeof text, "\"%04o\"", unsigned(mode & entry_mode_permissions));
    return text;
}

// Stored size as a share of the original, the way archivers show it; an empty file is 100%.
std::string ratio_number(std::uint64_t stored, std::uint64_t original) {
    char text[16];
    double ratio = original ? 100.0 * double(stored) / double(original) : 100.0;
    std::snprintf(text, sizeof text, "%.1f", ratio);
    return text;
}

std::string ratio_text(std::uint64_t stored, std::uint64_t original) {
    return ratio_number(stored, original) + "%";
}

// Reports why the installer cannot be read at all, or its layout faults; true when it can be
// worked on (faults or not).
bool report_layout(const InstallerFile& file, std::ostream& err) {
    if (!file.error.empty()) {
        err << "sfxkit: " << file.error << "\n";
        return false;
    }
    for (const std::string& fault : file.faults)
        err << "sfxkit: " << file.path << ": malformed payload: " << fault << "\n";
    if (file.count_mismatch())
        err << "sfxkit: " << file.path << ": the trailer counts " << file.trailer_count
            << " entries, the payload holds " << file.entries.size() << "\n";
    return true;
}

bool layout_sound(const InstallerFile& file) {
    return file.error.empty() && file.faults.empty() && !file.count_mismatch();
}

// What verify, extract and settings report with --json: one object of one shape for all three
// (the manual page gives it), whatever the command found.
struct Report {
    const char* command;
    std::string installer;
    std::vector<std::pair<std::string, const char*>> entries; // name, status
    std::vector<std::string> written;                         // paths of the files written
    std::string settings;                                     // a JSON object, or empty: null
};

void print_report(const Report& r, int status, const std::string& problems, std::ostream& out) {
    out << "{\n  \"command\": " << json_string(r.command)
        << ",\n  \"installer\": " << json_string(r.installer)
        << ",\n  \"ok\": " << (status == exit_sound ? "true" : "false") << ",\n  \"entries\": [";
    for (std::size_t i = 0; i < r.entries.size(); ++i)
        out << (i ? ",\n" : "\n") << "    {\"name\": " << json_string(r.entries[i].first)
            << ", \"status\": " << json_string(r.entries[i].second) << "}";
    out << (r.entries.empty() ? "],\n" : "\n  ],\n")
        << "  \"settings\": " << (r.settings.empty() ? "null" : r.settings)
        << ",\n  \"written\": [";
    for (std::size_t i = 0; i < r.written.size(); ++i)
        out << (i ? ", " : "") << json_string(r.written[i]);
    out << "],\n  \"errors\": [";
    std::istringstream lines(problems);
    bool first = true;
    for (std::string line; std::getline(lines, line); first = false) {
        if (line.rfind("sfxkit: ", 0) == 0) line.erase(0, 8);
        out << (first ? "" : ", ") << json_string(line);
    }
    out << "]\n}\n";
}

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

// ---- list --------------------------------------------------------------------------------

void list_table(const InstallerFile& file, std::ostream& out) {
    std::uint64_t original = 0, stored = 0;
    out << std::left << std::setw(13) << "Name" << std::right << std::setw(11) << "Original"
        << std::setw(11) << "Stored" << std::setw(8) << "Ratio"
        << "  " << std::left << std::setw(20) << "Date and time"
        << "CRC   Mode\n";
    for (const InstallerEntry& entry : file.entries) {
        const EntryHeader& h = entry.header;
        original += h.original_size;
        stored += h.compressed_size;
        out << std::left << std::setw(13) << entry_name_utf8(entry) << std::right << std::setw(11)
            << h.original_size << std::setw(11) << h.compressed_size << std::setw(8)
            << ratio_text(h.compressed_size, h.original_size) << "  " << dos_date_text(h.date)
            << " " << dos_time_text(h.time) << " " << crc_text(h.crc) << "  " << mode_text(h.mode)
            << (entry.complete ? "" : "  (cut short)") << "\n";
    }
    out << std::left << std::setw(13) << (std::to_string(file.entries.size()) + " entries")
        << std::right << std::setw(11) << original << std::setw(11) << stored << std::setw(8)
        << ratio_text(stored, original) << "\n";
    if (file.count_mismatch()) out << "The trailer counts " << file.trailer_count << " entries.\n";
}

void list_json(const InstallerFile& file, std::ostream& out) {
    std::uint64_t original = 0, stored = 0;
    out << "{\n  \"installer\": " << json_string(file.path) << ",\n  \"entries\": [";
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const InstallerEntry& entry = file.entries[i];
        const EntryHeader& h = entry.header;
        original += h.original_size;
        stored += h.compressed_size;
        out << (i ? ",\n" : "\n") << "    {\"name\": " << json_string(entry_name_utf8(entry))
            << ", \"original_size\": " << h.original_size
            << ", \"stored_size\": " << h.compressed_size
            << ", \"ratio\": " << ratio_number(h.compressed_size, h.original_size)
            << ", \"date\": " << json_string(dos_date_text(h.date))
            << ", \"time\": " << json_string(dos_time_text(h.time)) << ", \"dos_date\": " << h.date
            << ", \"dos_time\": " << h.time << ", \"crc16\": " << json_string(crc_text(h.crc))
            << ", \"mode\": " << mode_json(h.mode)
            << ", \"complete\": " << (entry.complete ? "true" : "false") << "}";
    }
    out << (file.entries.empty() ? "],\n" : "\n  ],\n");
    out << "  \"total_original_size\": " << original << ",\n  \"total_stored_size\": " << stored
        << ",\n  \"entries_found\": " << file.entries.size()
        << ",\n  \"trailer_count\": " << file.trailer_count << ",\n  \"faults\": [";
    for (std::size_t i = 0; i < file.faults.size(); ++i)
        out << (i ? ", " : "") << json_string(file.faults[i]);
    out << "]\n}\n";
}

// ---- verify ------------------------------------------------------------------------------

struct Progress {
    std::ostream* err = nullptr; // nullptr: no bar
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    int shown = -1;
};

void progress_show(Progress* p, const std::string& name) {
    if (!p->err) return;
    int percent = p->total ? int(100 * p->done / p->total) : 100;
    if (percent == p->shown) return;
    p->shown = percent;
    constexpr int width = 30;
    int filled = percent * width / 100;
    *p->err << "\r[" << std::string(filled, '#') << std::string(width - filled, '.') << "] "
            << std::setw(3) << percent << "% " << std::left << std::setw(12) << name << std::right
            << std::flush;
}

void progress_end(Progress* p) {
    if (p->err) *p->err << "\r" << std::string(60, ' ') << "\r" << std::flush;
}

struct ProgressSink {
    Progress* progress;
    const std::string* name;
};

bool progress_chunk(void* context, const std::uint8_t*, std::uint32_t n) {
    auto* sink = static_cast<ProgressSink*>(context);
    sink->progress->done += n;
    progress_show(sink->progress, *sink->name);
    return true;
}

std::string damage_text(const InstallerEntry& entry, const EntryDecode& decoded) {
    if (!decoded.error.empty()) return decoded.error;
    std::string text =
        "damaged: CRC " + crc_text(decoded.crc) + ", header says " + crc_text(entry.header.crc);
    if (decoded.decoded != entry.header.original_size)
        text += "; " + std::to_string(decoded.decoded) + " bytes decoded, header says " +
                std::to_string(entry.header.original_size);
    return text;
}

// Decodes every entry, only to check it, on as many threads as there are cores (at most one
// per entry and 16 in all), each with its own decoder; the results in entry order. Threads take
// the next entry as they become free, so one large entry does not hold up the small ones.
std::vector<EntryDecode> decode_entries(const InstallerFile& file) {
    const std::size_t count = file.entries.size();
    std::vector<EntryDecode> results(count);
    std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<std::size_t>({threads, count, 16});
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        Decoder decoder{};
        for (std::size_t i; (i = next.fetch_add(1)) < count;)
            results[i] = decode_installer_entry(file, file.entries[i], &decoder, nullptr, nullptr);
        release_decoder(&decoder);
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
    return results;
}

// ---- extract -----------------------------------------------------------------------------

// DOS words read as local time, as the stub stamps them; false for words that name no real
// moment.
bool dos_to_timespec(std::uint16_t time, std::uint16_t date, timespec* out) {
    std::int64_t t = dos_stamp_to_time(time, date);
    if (t < 0) return false;
    out->tv_sec = std::time_t(t);
    out->tv_nsec = 0;
    return true;
}

struct FileSink {
    int fd;
    int error; // errno of the first failed write
};

bool file_chunk(void* context, const std::uint8_t* bytes, std::uint32_t n) {
    auto* sink = static_cast<FileSink*>(context);
    while (n > 0) {
        ssize_t wrote = ::write(sink->fd, bytes, n);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            sink->error = wrote < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += wrote;
        n -= std::uint32_t(wrote);
    }
    return true;
}

// What stands at the target's place in the directory.
enum class Occupant { none, file, symlink, other, unknown };

Occupant occupant_of(int dir, const char* name) {
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Occupant::none : Occupant::unknown;
    if (S_ISLNK(st.st_mode)) return Occupant::symlink;
    if (S_ISREG(st.st_mode)) return Occupant::file;
    return Occupant::other;
}

// A temporary name in the directory, created exclusively so that nothing that stands there
// (a link planted by someone else) is ever opened.
int create_temporary(int dir, std::string* name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = ".sfxkit-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        int fd =
            openat(dir, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Moves the finished temporary file to its name. renameat replaces the directory entry itself
// and never follows a link standing there; without overwrite the move must not replace at all.
int place_file(int dir, const std::string& temporary, const char* name, bool replace) {
    if (replace) return renameat(dir, temporary.c_str(), dir, name);
    if (linkat(dir, temporary.c_str(), dir, name, 0) == 0) {
        unlinkat(dir, temporary.c_str(), 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return -1;
    // File systems without hard links (FAT, some network shares): a rename that refuses to
    // replace, or where even that is missing, a rename once nothing stands at the name.
    if (renameat2(dir, temporary.c_str(), dir, name, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (occupant_of(dir, name) != Occupant::none) {
        errno = EEXIST;
        return -1;
    }
    return renameat(dir, temporary.c_str(), dir, name);
}

struct ExtractRun {
    const ExtractOptions* options;
    std::ostream* out;
    std::ostream* err;
    int dir = -1;
    const InstallerFile* file;
    Decoder decoder{};
    mode_t umask = 0; // the process's, read once: entry modes are masked by it as tar does
    int written = 0, skipped = 0, failed = 0;
};

// Extracts one entry; returns false when it counts as a failure.
bool extract_one(ExtractRun* run, std::size_t index, const InstallerEntry& entry) {
    std::ostream& err = *run->err;
    std::string label = entry_label(index, entry);
    std::string refusal = entry_refusal(*run->file, index);
    if (!refusal.empty()) {
        err << "sfxkit: " << label << ": refused, " << refusal << "\n";
        return false;
    }
    std::string name = entry_name_utf8(entry);
    ExistingFile existing = run->options->existing;
    switch (occupant_of(run->dir, name.c_str())) {
    case Occupant::none:
        break;
    case Occupant::file:
        if (existing == ExistingFile::skip) {
            *run->out << "skipped " << name << " (exists)\n";
            ++run->skipped;
            return true;
        }
        if (existing == ExistingFile::refuse) {
            err << "sfxkit: " << label << ": " << name
                << " exists (use --overwrite or --skip-existing)\n";
            return false;
        }
        break;
    case Occupant::symlink:
        err << "sfxkit: " << label << ": refused, a symbolic link stands at " << name << "\n";
        return false;
    case Occupant::other:
        err << "sfxkit: " << label << ": refused, something other than a file stands at " << name
            << "\n";
        return false;
    case Occupant::unknown:
        err << "sfxkit: " << label << ": " << name << ": " << std::strerror(errno) << "\n";
        return false;
    }
    std::string temporary;
    int fd = create_temporary(run->dir, &temporary);
    if (fd < 0) {
        err << "sfxkit: " << label << ": cannot create a file in " << run->options->directory
            << ": " << std::strerror(errno) << "\n";
        return false;
    }
    FileSink sink{fd, 0};
    EntryDecode decoded =
        decode_installer_entry(*run->file, entry, &run->decoder, file_chunk, &sink);
    bool stamped = true;
    timespec when;
    if (sink.error == 0 && dos_to_timespec(entry.header.time, entry.header.date, &when)) {
        timespec times[2] = {when, when};
        futimens(fd, times);
    } else {
        stamped = false;
    }
    int mode_error = 0;
    if (sink.error == 0 && (entry.header.mode & entry_mode_present) &&
        fchmod(fd, (entry.header.mode & entry_mode_permissions) & ~run->umask) != 0)
        mode_error = errno;
    if (::close(fd) != 0 && sink.error == 0) sink.error = errno;
    if (sink.error != 0) {
        unlinkat(run->dir, temporary.c_str(), 0);
        err << "sfxkit: " << label << ": cannot write " << name << ": " << std::strerror(sink.error)
            << "\n";
        return false;
    }
    bool keep = decoded.sound || (run->options->keep_damaged && decoded.error.empty());
    if (!decoded.sound)
        err << "sfxkit: " << label << ": " << damage_text(entry, decoded)
            << (keep ? " (kept)" : "; no file written") << "\n";
    if (!keep) {
        unlinkat(run->dir, temporary.c_str(), 0);
        return false;
    }
    if (place_file(run->dir, temporary, name.c_str(), existing == ExistingFile::overwrite) != 0) {
        int error = errno;
        unlinkat(run->dir, temporary.c_str(), 0);
        err << "sfxkit: " << label << ": cannot put " << name << " in place: "
            << (error == EEXIST ? "something appeared at its place" : std::strerror(error)) << "\n";
        return false;
    }
    if (!stamped)
        err << "sfxkit: " << label << ": date " << dos_date_text(entry.header.date) << " "
            << dos_time_text(entry.header.time) << " names no real time; not set\n";
    if (mode_error != 0)
        err << "sfxkit: " << label << ": cannot give " << name << " the mode "
            << mode_text(entry.header.mode) << ": " << std::strerror(mode_error) << "\n";
    if (decoded.sound) {
        *run->out << "wrote " << name << "\n";
        ++run->written;
    }
    return decoded.sound;
}

// ---- lzh ---------------------------------------------------------------------------------

// ---- settings ---------------------------------------------------------------------------

bool read_bytes(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
    *error = read_host_file(path, *bytes, "an installer or stub file");
    return error->empty();
}

// Writes beside the target and renames, so that a failure leaves no half-written file and an
// older file of that name survives it.
bool write_bytes_replacing(const std::string& path, const std::vector<std::uint8_t>& bytes,
                           mode_t mode, std::string* error) {
    std::string temporary = path + ".sfxkit-" + std::to_string(::getpid()) + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = path + ": cannot be created: " + std::strerror(errno);
        return false;
    }
    FileSink sink{fd, 0};
    file_chunk(&sink, bytes.data(), std::uint32_t(bytes.size()));
    if (::close(fd) != 0 && sink.error == 0) sink.error = errno;
    if (sink.error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) sink.error = errno;
    if (sink.error != 0) {
        std::remove(temporary.c_str());
        *error = path + ": cannot be written: " + std::strerror(sink.error);
        return false;
    }
    return true;
}

std::string text_utf8(const std::string& cp437) {
    char out[settings_text_max * cp437_utf8_max + 1];
    if (cp437_to_utf8_text(cp437.c_str(), out, sizeof out) < 0) return cp437;
    return out;
}

void print_settings(const StubSettings& s, std::ostream& out) {
    const char* labels[settings_text_count] = {"exit text", "completion text", "destination",
                                               "title text", "contact text"};
    for (int i = 0; i < settings_text_count; ++i)
        out << std::left << std::setw(26) << labels[i] << "\"" << text_utf8(s.texts[i]) << "\"\n";
    out << std::setw(26) << "required free" << s.required_free << " bytes\n"
        << std::setw(26) << "stop on damage" << (s.stop_on_damage ? "yes" : "no") << "\n"
        << std::setw(26) << "overwrite without asking" << (s.overwrite_silently ? "yes" : "no")
        << "\n"
        << std::setw(26) << "title image" << settings_title_image_bytes << " bytes, raw\n"
        << std::setw(26) << "main-screen image" << settings_main_image_bytes << " bytes, crunched\n"
        << std::right;
}

bool export_image(const std::string& path, const std::uint8_t* cells, std::ostream& out,
                  std::string* error) {
    std::vector<std::uint8_t> bytes(cells, cells + pc_screen_bytes);
    if (!write_bytes_replacing(path, bytes, 0644, error)) return false;
    out << "wrote " << path << "\n";
    return true;
}

// The TOML layer first, the command line over it.
bool gather_changes(const SettingsOptions& o, SettingsChoices* changes, std::string* error) {
    if (!o.config.empty() && !toml_read_settings(o.config, *changes, *error)) return false;
    for (int i = 0; i < settings_text_count; ++i)
        if (o.changes.texts[i]) changes->texts[i] = o.changes.texts[i];
    if (o.changes.required_free) changes->required_free = o.changes.required_free;
    if (o.changes.stop_on_damage) changes->stop_on_damage = o.changes.stop_on_damage;
    if (o.changes.overwrite_silently) changes->overwrite_silently = o.changes.overwrite_silently;
    if (!o.title_image.empty()) changes->title_image = o.title_image;
    if (!o.main_image.empty()) changes->main_image = o.main_image;
    return true;
}

} // namespace

int run_list(const ListOptions& options, std::ostream& out, std::ostream& err) {
    InstallerFile file = open_installer(options.installer);
    if (!report_layout(file, err)) return exit_damaged;
    if (options.json)
        list_json(file, out);
    else
        list_table(file, out);
    return file.faults.empty() ? exit_sound : exit_damaged;
}

namespace {

int verify_body(const VerifyOptions& options, Report& report, std::ostream& out,
                std::ostream& err) {
    InstallerFile file = open_installer(options.installer);
    if (!report_layout(file, err)) return exit_damaged;
    Progress progress;
    progress.err = options.progress && !options.quiet && !options.json ? &err : nullptr;
    for (const InstallerEntry& entry : file.entries) progress.total += entry.header.original_size;
    std::vector<EntryDecode> results;
    if (progress.err) {
        // The bar names the entry under way, so its entries go one after the other.
        Decoder decoder{};
        for (const InstallerEntry& entry : file.entries) {
            std::string name = entry_name_utf8(entry);
            ProgressSink sink{&progress, &name};
            results.push_back(decode_installer_entry(file, entry, &decoder, progress_chunk, &sink));
        }
        release_decoder(&decoder);
        progress_end(&progress);
    } else {
        results = decode_entries(file);
    }
    std::size_t damaged = 0;
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const InstallerEntry& entry = file.entries[i];
        const EntryDecode& decoded = results[i];
        // The installer refuses such a name and reports the entry damaged, so verify does too.
        std::string refusal = entry_refusal(file, i);
        report.entries.emplace_back(entry_name_utf8(entry),
                                    decoded.sound && refusal.empty() ? "sound" : "damaged");
        if (decoded.sound && refusal.empty()) continue;
        ++damaged;
        if (!refusal.empty())
            err << "sfxkit: " << entry_label(i, entry) << ": " << refusal
                << ", the installer would not write it\n";
        if (!decoded.sound)
            err << "sfxkit: " << entry_label(i, entry) << ": " << damage_text(entry, decoded)
                << "\n";
    }
    std::size_t count = file.entries.size();
    if (damaged == 0 && layout_sound(file)) {
        if (!options.quiet)
            out << file.path << ": " << count << (count == 1 ? " entry" : " entries")
                << ", all sound\n";
        return exit_sound;
    }
    if (!options.quiet)
        out << file.path << ": " << damaged << " of " << count << " entries damaged"
            << (layout_sound(file) ? "" : ", payload malformed") << "\n";
    return exit_damaged;
}

} // namespace

int run_verify(const VerifyOptions& options, std::ostream& out, std::ostream& err) {
    Report report{"verify", options.installer, {}, {}, ""};
    return run_reported(options.json, report, out, err, [&](std::ostream& o, std::ostream& e) {
        return verify_body(options, report, o, e);
    });
}

namespace {

int extract_body(const ExtractOptions& options, Report& report, std::ostream& out,
                 std::ostream& err) {
    InstallerFile file = open_installer(options.installer);
    if (!report_layout(file, err)) return exit_damaged;
    std::error_code failed;
    std::filesystem::create_directories(options.directory, failed);
    ExtractRun run{&options, &out, &err, -1, &file};
    run.umask = ::umask(0);
    ::umask(run.umask);
    run.dir = open(options.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (run.dir < 0) {
        err << "sfxkit: " << options.directory
            << ": cannot be used as the directory: " << std::strerror(errno) << "\n";
        return exit_damaged;
    }
    // One line per file only when asked for: the summary says how it went.
    std::ostringstream per_file;
    run.out = &per_file;
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const int written = run.written, skipped = run.skipped;
        const char* status = "failed";
        if (!extract_one(&run, i, file.entries[i]))
            ++run.failed;
        else
            status = run.written > written ? "written" : run.skipped > skipped ? "skipped" : status;
        const std::string name = entry_name_utf8(file.entries[i]);
        report.entries.emplace_back(name, status);
        if (run.written > written)
            report.written.push_back((std::filesystem::path(options.directory) / name).string());
    }
    if (options.verbose) out << per_file.str();
    release_decoder(&run.decoder);
    ::close(run.dir);
    if (!options.quiet)
        out << run.written << " written, " << run.skipped << " skipped, " << run.failed
            << " failed\n";
    // A trailer that disagrees is a malformed payload to extract as to verify: what was found is
    // written, and the status says the installer is not whole.
    return run.failed == 0 && layout_sound(file) ? exit_sound : exit_damaged;
}

} // namespace

int run_extract(const ExtractOptions& options, std::ostream& out, std::ostream& err) {
    Report report{"extract", options.installer, {}, {}, ""};
    return run_reported(options.json, report, out, err, [&](std::ostream& o, std::ostream& e) {
        return extract_body(options, report, o, e);
    });
}

namespace {

// The fields under the settings file's own keys, the texts in UTF-8.
std::string settings_json(const StubSettings& s) {
    static const char* const keys[settings_text_count] = {
        "exit_text", "completion_text", "destination", "title_text", "contact_text"};
    std::string out = "{";
    for (int i = 0; i < settings_text_count; ++i)
        out += std::string(i ? ", " : "") + "\"" + keys[i] +
               "\": " + json_string(text_utf8(s.texts[i]));
    out += ", \"required_free\": " + std::to_string(s.required_free) +
           ", \"stop_on_damage\": " + (s.stop_on_damage ? "true" : "false") +
           ", \"overwrite\": " + (s.overwrite_silently ? "true" : "false") + "}";
    return out;
}

int settings_body(const SettingsOptions& options, Report& report, std::ostream& out,
                  std::ostream& err) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!read_bytes(options.installer, &bytes, &error)) {
        err << "sfxkit: " << error << "\n";
        return exit_damaged;
    }
    SettingsSpot spot = stub_settings_find(bytes);
    if (!spot.error.empty()) {
        err << "sfxkit: " << options.installer << " " << spot.error << "\n";
        return exit_damaged;
    }
    StubSettings settings = stub_settings_read(bytes.data() + spot.offset);
    const SettingsChoices& c = options.changes;
    bool asked = !options.config.empty() || c.required_free || c.stop_on_damage ||
                 c.overwrite_silently ||
                 std::any_of(c.texts.begin(), c.texts.end(), [](auto& t) { return bool(t); });
    if (options.output.empty() && asked) {
        err << "sfxkit: settings: changes need -o OUTPUT, the copy to write them to\n";
        return exit_usage;
    }
    std::ostringstream wrote; // the "wrote" lines, which -q leaves out
    if (options.output.empty()) {
        report.settings = settings_json(settings);
        print_settings(settings, out);
        PreviewImage main;
        uncrunch_cells(settings.main_image.data(), settings.main_image.size(), &main);
        bool ok = (options.title_image.empty() ||
                   export_image(options.title_image, settings.title_image.data(), wrote, &error)) &&
                  (options.main_image.empty() ||
                   export_image(options.main_image, main.cells, wrote, &error));
        for (const std::string* p : {&options.title_image, &options.main_image})
            if (!p->empty() && wrote.str().find("wrote " + *p + "\n") != std::string::npos)
                report.written.push_back(*p);
        if (!options.quiet) out << wrote.str();
        if (ok) return exit_sound;
        err << "sfxkit: " << error << "\n";
        return exit_damaged;
    }
    SettingsChoices changes;
    struct stat st;
    mode_t mode = stat(options.installer.c_str(), &st) == 0 ? st.st_mode & 07777 : 0755;
    // Only the block's bytes change: the stub's code and the payload stay as they were.
    if (!gather_changes(options, &changes, &error) ||
        !apply_settings_choices(changes, settings, error) ||
        !write_settings_checked(bytes, spot.offset, settings, error)) {
        err << "sfxkit: " << error << "\n";
        return exit_damaged;
    }
    if (!write_bytes_replacing(options.output, bytes, mode, &error)) {
        err << "sfxkit: " << error << "\n";
        return exit_damaged;
    }
    report.settings = settings_json(settings);
    report.written.push_back(options.output);
    if (!options.quiet) out << "wrote " << options.output << "\n";
    return exit_sound;
}

} // namespace

int run_settings(const SettingsOptions& options, std::ostream& out, std::ostream& err) {
    Report report{"settings", options.installer, {}, {}, ""};
    return run_reported(options.json, report, out, err, [&](std::ostream& o, std::ostream& e) {
        return settings_body(options, report, o, e);
    });
}

int run_lzh(const LzhOptions& options, std::ostream& out, std::ostream& err) {
    InstallerFile file = open_installer(options.installer);
    if (!report_layout(file, err)) return exit_damaged;
    if (!file.faults.empty()) {
        err << "sfxkit: " << file.path << ": malformed, no archive written\n";
        return exit_damaged;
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

int run_preview(const PreviewOptions& options, std::ostream& out, std::ostream& err) {
    PreviewImage image;
    std::string error = load_preview(
        options.source, options.main ? PreviewScreen::main : PreviewScreen::title, &image);
    if (error.empty()) {
        if (!options.png.empty()) {
            error = write_preview_png(image, options.png);
            if (error.empty()) out << options.png << ": 640x400 PNG\n";
        } else {
            out.flush();
            error = show_preview(image, options.terminal);
        }
    }
    if (error.empty()) return exit_sound;
    err << "sfxkit: " << error << "\n";
    return exit_damaged;
}

namespace {

void finish(int status) {
    if (status != exit_sound) throw CLI::RuntimeError(status);
}

} // namespace

void add_inspect_commands(CLI::App& app) {
    auto list = std::make_shared<ListOptions>();
    CLI::App* cmd = app.add_subcommand("list", "List the entries of an installer");
    cmd->add_option("INSTALLER", list->installer, "The installer file")->required();
    cmd->add_flag("--json", list->json, "Print the list as JSON");
    const char* const quiet_help = "No progress bar and no summary line (problems still show)";
    const char* const json_help = "Print one JSON report object (the manual page gives its shape)";
    cmd->callback([list] { finish(run_list(*list, std::cout, std::cerr)); });

    auto verify = std::make_shared<VerifyOptions>();
    cmd = app.add_subcommand("verify", "Decode every entry and check its CRC-16");
    cmd->add_option("INSTALLER", verify->installer, "The installer file")->required();
    cmd->add_flag("-q,--quiet", verify->quiet, quiet_help);
    cmd->add_flag("--json", verify->json, json_help);
    cmd->callback([verify] {
        verify->progress = isatty(STDERR_FILENO) != 0;
        finish(run_verify(*verify, std::cout, std::cerr));
    });

    struct ExtractCommand {
        ExtractOptions options;
        bool overwrite = false, skip = false;
    };
    auto extract = std::make_shared<ExtractCommand>();
    cmd = app.add_subcommand("extract", "Write every entry into a directory");
    cmd->add_option("INSTALLER", extract->options.installer, "The installer file")->required();
    cmd->add_option("-d,--directory", extract->options.directory,
                    "Where to write (default: the current directory)");
    CLI::Option* overwrite =
        cmd->add_flag("--overwrite", extract->overwrite, "Replace existing files");
    CLI::Option* skip =
        cmd->add_flag("--skip-existing", extract->skip, "Leave existing files alone");
    overwrite->excludes(skip);
    cmd->add_flag("--keep-damaged", extract->options.keep_damaged,
                  "Keep the files of damaged entries");
    CLI::Option* verbose = cmd->add_flag("-v,--verbose", extract->options.verbose,
                                         "A line for every file written or skipped");
    CLI::Option* quiet = cmd->add_flag("-q,--quiet", extract->options.quiet, quiet_help);
    verbose->excludes(quiet);
    cmd->add_flag("--json", extract->options.json, json_help);
    cmd->callback([extract] {
        extract->options.existing = extract->overwrite ? ExistingFile::overwrite
                                    : extract->skip    ? ExistingFile::skip
                                                       : ExistingFile::refuse;
        finish(run_extract(extract->options, std::cout, std::cerr));
    });

    auto lzh = std::make_shared<LzhOptions>();
    cmd =
        app.add_subcommand("lzh", "Write the payload as an LZH archive (-lh5-, no recompression)");
    cmd->add_option("INSTALLER", lzh->installer, "The installer file")->required();
    cmd->add_option("ARCHIVE", lzh->archive, "The .lzh file to write")->required();
    cmd->add_option("--level", lzh->level, "Header level, 0, 1 or 2 (default 2)")
        ->check(CLI::Range(0, 2));
    cmd->add_flag("-q,--quiet", lzh->quiet, "No summary line");
    cmd->callback([lzh] { finish(run_lzh(*lzh, std::cout, std::cerr)); });

    // The settings options are build's own, so that a copy changes exactly as a build would.
    struct SettingsCommand {
        SettingsOptions options;
        std::array<std::string, settings_text_count> texts;
        std::int64_t required_free = 0;
        bool stop = false, overwrite = false;
    };
    auto settings = std::make_shared<SettingsCommand>();
    cmd = app.add_subcommand("settings",
                             "Show the settings of an installer, or change them in a copy");
    cmd->add_option("INSTALLER", settings->options.installer, "The installer (or stub) file")
        ->required();
    cmd->add_option("-o,--output", settings->options.output,
                    "Write a copy with the settings changed by the options below");
    cmd->add_option("--title-image", settings->options.title_image,
                    "Without -o: write the title image here as a raw .BIN; with -o: the title "
                    "image to take in (a raw 4000-byte .BIN or ANSI art .ANS)");
    cmd->add_option("--main-image", settings->options.main_image,
                    "Without -o: write the main-screen image here as a raw .BIN; with -o: the "
                    "image to take in (a raw 4000-byte .BIN, or crunched bytes)");
    cmd->add_option("--config", settings->options.config, "A TOML file with the settings");
    cmd->add_flag("-q,--quiet", settings->options.quiet, "No \"wrote\" lines");
    cmd->add_flag("--json", settings->options.json, json_help);
    const char* text_options[settings_text_count] = {
        "--exit-text", "--completion-text", "--destination", "--title-text", "--contact-text"};
    std::vector<CLI::Option*> texts;
    for (int i = 0; i < settings_text_count; ++i)
        texts.push_back(
            cmd->add_option(text_options[i], settings->texts[i],
                            std::string("The ") + settings_text_name(SettingsText(i)) + " text"));
    CLI::Option* free = cmd->add_option("--required-free", settings->required_free,
                                        "Free bytes the destination drive needs");
    CLI::Option* stop = cmd->add_flag("--stop-on-damage,!--no-stop-on-damage", settings->stop,
                                      std::string("Stop at the first damaged file (or go on)"));
    CLI::Option* overwrite_silently =
        cmd->add_flag("--overwrite,!--ask-overwrite", settings->overwrite,
                      std::string("Overwrite existing files without asking (or ask)"));
    cmd->callback([settings, texts, free, stop, overwrite_silently] {
        SettingsChoices& c = settings->options.changes;
        for (int i = 0; i < settings_text_count; ++i)
            if (texts[std::size_t(i)]->count() > 0) c.texts[std::size_t(i)] = settings->texts[i];
        if (free->count() > 0) c.required_free = settings->required_free;
        if (stop->count() > 0) c.stop_on_damage = settings->stop;
        if (overwrite_silently->count() > 0) c.overwrite_silently = settings->overwrite;
        finish(run_settings(settings->options, std::cout, std::cerr));
    });

    auto preview = std::make_shared<PreviewOptions>();
    cmd = app.add_subcommand("preview", "Show a screen as the installer shows it, or as a PNG");
    cmd->add_option("SOURCE", preview->source, "An installer, IMAGE.BIN or IMAGE.ANS")->required();
    CLI::Option* title = cmd->add_flag("--title", preview->title, "The title image (the default)");
    CLI::Option* main = cmd->add_flag("--main", preview->main, "The main screen");
    title->excludes(main);
    cmd->add_option("--png", preview->png, "Render to this PNG file (8x16 font, PC palette)");
    cmd->callback([preview] { finish(run_preview(*preview, std::cout, std::cerr)); });
}
