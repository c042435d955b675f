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

// A folder this run made: its mode and stamp are set once every entry is in place, since each
// file made in it changes its date, and a folder without write permission would take no file.
struct MadeFolder {
    std::string path; // below the directory
    std::size_t index;
};

struct ExtractRun {
    const ExtractOptions* options = nullptr;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    int dir = -1;
    const InstallerFile* file = nullptr;
    Decoder decoder{};
    int written = 0, skipped = 0, failed = 0, folders = 0;
    std::vector<MadeFolder> made;
};

// Opens the folder below dir at path's first `bytes` bytes, one component at a time from dir's
// own descriptor, none followed when it is a link: so nothing is reached outside dir, whatever
// stands in the tree. dir itself for no bytes. -1 with errno set, and *failed the components
// up to the one that could not be opened.
int open_below(int dir, const std::string& path, std::size_t bytes, std::string* failed) {
    int fd = dir;
    for (std::size_t at = 0; at < bytes;) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos || end > bytes) end = bytes;
        const std::string component = path.substr(at, end - at);
        int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        if (fd != dir) ::close(fd);
        if (next < 0) {
            *failed = path.substr(0, end);
            errno = error;
            return -1;
        }
        fd = next;
        at = end + 1;
    }
    return fd;
}

void close_below(const ExtractRun* run, int fd) {
    if (fd >= 0 && fd != run->dir) ::close(fd);
}

// The words for a folder on the way that could not be opened.
std::string way_problem(const std::string& failed, int error) {
    if (error == ENOENT) return "its folder " + failed + " was not made";
    if (error == ELOOP) return "refused, a symbolic link stands at " + failed;
    if (error == ENOTDIR) return "refused, something other than a folder stands at " + failed;
    return failed + ": " + std::strerror(error);
}

// The folder's name, the last component of where.
std::string last_component(const std::string& where) {
    return where.substr(where.rfind('/') + 1);
}

// Where on the host the entry goes. A later file of an earlier one's path is that file again:
// exactly the same host path, or, for one without a long name, the same path to DOS in the
// same folder, which it meets under the earlier one's spelling as the installer does.
const std::string& host_target(const InstallerFile& file, const InstallerEntry& entry) {
    if (entry.same_host_as) return file.entries[entry.same_host_as - 1].host_path;
    if (entry.same_file_as && entry.header.long_name_bytes == 0) {
        const std::string& earlier = file.entries[entry.same_file_as - 1].host_path;
        auto folder = [](const std::string& p) { return p.substr(0, p.rfind('/') + 1); };
        if (folder(earlier) == folder(entry.host_path)) return earlier;
    }
    return entry.host_path;
}

// Makes one folder entry's folder, or finds it there; false when it counts as a failure.
bool extract_folder(ExtractRun* run, std::size_t index, const InstallerEntry& entry,
                    const char** status) {
    std::ostream& err = *run->err;
    const std::string label = entry_label(index, entry);
    const std::string& path = entry.host_path;
    std::size_t slash = path.rfind('/');
    std::string failed;
    int parent = open_below(run->dir, path, slash == std::string::npos ? 0 : slash, &failed);
    if (parent < 0) {
        err << "sfxkit: " << label << ": " << way_problem(failed, errno) << "\n";
        return false;
    }
    const std::string name = last_component(path);
    bool made = mkdirat(parent, name.c_str(), 0700) == 0;
    int error = errno;
    bool fine = made;
    if (!made && error == EEXIST) {
        switch (occupant_of(parent, name.c_str())) {
        case Occupant::symlink:
            err << "sfxkit: " << label << ": refused, a symbolic link stands at " << path << "\n";
            break;
        case Occupant::other:
            fine = true; // a folder (or another kind, which the next open tells)
            break;
        case Occupant::file:
            err << "sfxkit: " << label << ": refused, a file stands at " << path << "\n";
            break;
        default:
            err << "sfxkit: " << label << ": cannot make the folder " << path << ": "
                << std::strerror(error) << "\n";
        }
        if (fine) {
            int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                err << "sfxkit: " << label << ": refused, something other than a folder stands at "
                    << path << "\n";
                fine = false;
            }
            if (fd >= 0) ::close(fd);
        }
    } else if (!made) {
        err << "sfxkit: " << label << ": cannot make the folder " << path << ": "
            << std::strerror(error) << "\n";
    }
    close_below(run, parent);
    if (!fine) return false;
    if (made) {
        run->made.push_back({path, index});
        *run->out << "made " << path << "/\n";
        ++run->folders;
        *status = "made";
    } else {
        *status = "existing";
    }
    return true;
}

// Gives the folders this run made their modes (less the umask, as mkdir would) and dates,
// the deepest first; what cannot be set is told, not a failure of the entry, as for files.
void finish_folders(ExtractRun* run) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (auto made = run->made.rbegin(); made != run->made.rend(); ++made) {
        const InstallerEntry& entry = run->file->entries[made->index];
        const std::string label = entry_label(made->index, entry);
        std::string failed;
        int fd = open_below(run->dir, made->path, made->path.size(), &failed);
        if (fd < 0) {
            *run->err << "sfxkit: " << label
                      << ": cannot set its mode and date: " << way_problem(failed, errno) << "\n";
            continue;
        }
        const mode_t mode = (entry.header.mode & entry_mode_present) != 0
                                ? mode_t(entry.header.mode & entry_mode_permissions)
                                : mode_t(0777);
        if (fchmod(fd, mode & ~mask) != 0)
            *run->err << "sfxkit: " << label << ": cannot set its mode: " << std::strerror(errno)
                      << "\n";
        timespec when;
        if (!dos_to_timespec(entry.header.time, entry.header.date, &when)) {
            *run->err << "sfxkit: " << label << ": date " << dos_date_text(entry.header.date) << " "
                      << dos_time_text(entry.header.time) << " names no real time; not set\n";
        } else {
            timespec times[2] = {when, when};
            if (futimens(fd, times) != 0)
                *run->err << "sfxkit: " << label
                          << ": cannot set its date: " << std::strerror(errno) << "\n";
        }
        ::close(fd);
    }
}

// Extracts one file entry into the folder dir (the directory, or one below it); returns false
// when it counts as a failure. shown is its path as messages give it, name its own.
bool extract_file(ExtractRun* run, int dir, std::size_t index, const InstallerEntry& entry,
                  const std::string& shown, const std::string& name) {
    std::ostream& err = *run->err;
    std::string label = entry_label(index, entry);
    ExistingFile existing = run->options->existing;
    switch (occupant_of(dir, name.c_str())) {
    case Occupant::none:
        break;
    case Occupant::file:
        if (existing == ExistingFile::skip) {
            *run->out << "skipped " << shown << " (exists)\n";
            ++run->skipped;
            return true;
        }
        if (existing == ExistingFile::refuse) {
            err << "sfxkit: " << label << ": " << shown
                << " exists (use --overwrite or --skip-existing)\n";
            return false;
        }
        break;
    case Occupant::symlink:
        err << "sfxkit: " << label << ": refused, a symbolic link stands at " << shown << "\n";
        return false;
    case Occupant::other:
        err << "sfxkit: " << label << ": refused, something other than a file stands at " << shown
            << "\n";
        return false;
    case Occupant::unknown:
        err << "sfxkit: " << label << ": " << shown << ": " << std::strerror(errno) << "\n";
        return false;
    }
    std::string temporary;
    // Made with the entry's mode (the umask applies, as tar does): a secret is never readable
    // by others while it is written.
    mode_t mode = (entry.header.mode & entry_mode_present) != 0
                      ? mode_t(entry.header.mode & entry_mode_permissions)
                      : mode_t(0644);
    int fd = create_temporary_in(dir, &temporary, mode);
    if (fd < 0) {
        std::string folder = shown.rfind('/') == std::string::npos
                                 ? run->options->directory
                                 : shown.substr(0, shown.rfind('/'));
        err << "sfxkit: " << label << ": cannot create a file in " << folder << ": "
            << std::strerror(errno) << "\n";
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
        discard_temporary(dir, temporary);
        err << "sfxkit: " << label << ": cannot write " << shown << ": "
            << std::strerror(sink.error) << "\n";
        return false;
    }
    bool keep = decoded.sound || (run->options->keep_damaged && decoded.error.empty());
    if (!decoded.sound)
        err << "sfxkit: " << label << ": " << damage_text(entry, decoded)
            << (keep ? " (kept)" : "; no file written") << "\n";
    if (!keep) {
        discard_temporary(dir, temporary);
        return false;
    }
    if (place_file(dir, temporary, name.c_str(), existing == ExistingFile::overwrite) != 0) {
        int error = errno;
        discard_temporary(dir, temporary);
        err << "sfxkit: " << label << ": cannot put " << shown << " in place: "
            << (error == EEXIST ? "something appeared at its place" : std::strerror(error)) << "\n";
        return false;
    }
    if (!stamped)
        err << "sfxkit: " << label << ": date " << dos_date_text(entry.header.date) << " "
            << dos_time_text(entry.header.time) << " names no real time; not set\n";
    if (decoded.sound) {
        *run->out << "wrote " << shown << "\n";
        ++run->written;
    }
    return decoded.sound;
}

// Extracts one entry, a folder or a file, in its place below the directory; returns false when
// it counts as a failure. status is what the report says of it.
bool extract_one(ExtractRun* run, std::size_t index, const InstallerEntry& entry,
                 const char** status) {
    std::string refusal = entry_refusal(*run->file, index);
    if (!refusal.empty()) {
        *run->err << "sfxkit: " << entry_label(index, entry) << ": refused, " << refusal << "\n";
        return false;
    }
    if (entry.folder()) return extract_folder(run, index, entry, status);
    const std::string& path = host_target(*run->file, entry);
    std::size_t slash = path.rfind('/');
    std::string failed;
    int dir = open_below(run->dir, path, slash == std::string::npos ? 0 : slash, &failed);
    if (dir < 0) {
        *run->err << "sfxkit: " << entry_label(index, entry) << ": " << way_problem(failed, errno)
                  << "\n";
        return false;
    }
    const int written = run->written, skipped = run->skipped;
    bool fine = extract_file(run, dir, index, entry, path, last_component(path));
    close_below(run, dir);
    *status = !fine                    ? "failed"
              : run->written > written ? "written"
              : run->skipped > skipped ? "skipped"
                                       : "failed";
    return fine;
}

int extract_body(const ExtractOptions& options, Report& report, std::ostream& out,
                 std::ostream& err) {
    InstallerFile file = open_installer(options.installer);
    if (!report_layout(file, err)) return exit_damaged;
    std::error_code failed;
    std::filesystem::create_directories(options.directory, failed);
    ExtractRun run;
    run.options = &options;
    run.out = &out;
    run.err = &err;
    run.file = &file;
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
        const InstallerEntry& entry = file.entries[i];
        const char* status = "failed";
        if (!extract_one(&run, i, entry, &status)) {
            ++run.failed;
            status = "failed";
        }
        report.entries.push_back(report_entry(entry, status));
        if (std::strcmp(status, "written") == 0)
            report.written.push_back(
                (std::filesystem::path(options.directory) / host_target(file, entry)).string());
    }
    finish_folders(&run);
    if (options.verbose) out << per_file.str();
    release_decoder(&run.decoder);
    ::close(run.dir);
    if (!options.quiet)
        out << run.written << " written, " << run.skipped << " skipped, " << run.failed << " failed"
            << (run.folders ? ", " + std::to_string(run.folders) + " folders made" : "") << "\n";
    // A trailer that disagrees is a malformed payload to extract as to verify: what was found is
    // written, and the status says the installer is not whole.
    return run.failed == 0 && layout_sound(file) ? exit_sound : exit_damaged;
}

} // namespace

// The body writes to the streams run_reported passes in, not to out and err directly, and fills
// report through the captured reference.
int run_extract(const ExtractOptions& options, std::ostream& out, std::ostream& err) {
    Report report{"extract", options.installer, {}, {}, ""};
    return run_reported(options.json, report, out, err, [&](std::ostream& o, std::ostream& e) {
        return extract_body(options, report, o, e);
    });
}
