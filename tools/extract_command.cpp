#include "tools/inspect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "payload/extract.h"
#include "platform/dos_time.h"
#include "tools/installer_file.h"
#include "tools/report_format.h"
#include "tools/safe_file.h"

namespace {

// DOS words read as local time, as the stub stamps them; false for words that name no real
// moment.
bool dos_to_timespec(std::uint16_t time, std::uint16_t date, timespec* out) {
    std::int64_t t = dos_stamp_to_time(time, date);
    if (t < 0) return false;
    out->tv_sec = std::time_t(t);
    out->tv_nsec = 0;
    return true;
}

struct ExtractRun {
    const ExtractOptions* options;
    std::ostream* out;
    std::ostream* err;
    int dir = -1;
    const InstallerFile* file;
    Decoder decoder{};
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
    // A later entry of an earlier one's name is that file again, as it is to DOS: it meets the
    // earlier one's file under the earlier one's spelling.
    std::string name =
        entry_name_utf8(entry.same_file_as ? run->file->entries[entry.same_file_as - 1] : entry);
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
    // Made with the entry's mode (the umask applies, as tar does): a secret is never readable
    // by others while it is written.
    mode_t mode = (entry.header.mode & entry_mode_present) != 0
                      ? mode_t(entry.header.mode & entry_mode_permissions)
                      : mode_t(0644);
    int fd = create_temporary_in(run->dir, &temporary, mode);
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
    if (::close(fd) != 0 && sink.error == 0) sink.error = errno;
    if (sink.error != 0) {
        discard_temporary(run->dir, temporary);
        err << "sfxkit: " << label << ": cannot write " << name << ": " << std::strerror(sink.error)
            << "\n";
        return false;
    }
    bool keep = decoded.sound || (run->options->keep_damaged && decoded.error.empty());
    if (!decoded.sound)
        err << "sfxkit: " << label << ": " << damage_text(entry, decoded)
            << (keep ? " (kept)" : "; no file written") << "\n";
    if (!keep) {
        discard_temporary(run->dir, temporary);
        return false;
    }
    if (place_file(run->dir, temporary, name.c_str(), existing == ExistingFile::overwrite) != 0) {
        int error = errno;
        discard_temporary(run->dir, temporary);
        err << "sfxkit: " << label << ": cannot put " << name << " in place: "
            << (error == EEXIST ? "something appeared at its place" : std::strerror(error)) << "\n";
        return false;
    }
    if (!stamped)
        err << "sfxkit: " << label << ": date " << dos_date_text(entry.header.date) << " "
            << dos_time_text(entry.header.time) << " names no real time; not set\n";
    if (decoded.sound) {
        *run->out << "wrote " << name << "\n";
        ++run->written;
    }
    return decoded.sound;
}

int extract_body(const ExtractOptions& options, Report& report, std::ostream& out,
                 std::ostream& err) {
    InstallerFile file = open_installer(options.installer);
    if (!report_layout(file, err)) return exit_damaged;
    std::error_code failed;
    std::filesystem::create_directories(options.directory, failed);
    ExtractRun run{&options, &out, &err, -1, &file};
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
