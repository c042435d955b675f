#include "tools/build.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "encode/crunch.h"
#include "encode/lh5_encoder.h"
#include "payload/crc16.h"
#include "payload/extract.h"
#include "payload/format.h"
#include "platform/cp437.h"
#include "platform/dos_time.h"
#include "tools/cp437_text.h"
#include "tools/dos_names.h"
#include "tools/installer_file.h"
#include "tools/json_text.h"
#include "tools/lzh_archive.h"
#include "tools/stub_settings.h"
#include "tools/toml_config.h"

namespace {

constexpr std::size_t max_entries = 65535;
constexpr std::uint8_t crunch_no_op = 0x1C;
// Files at least this large are mapped and coded piece by piece as separate tasks.
constexpr std::uint64_t large_file_bytes = std::uint64_t(4) << 20;

using Bytes = std::vector<std::uint8_t>;

bool read_whole_file(const std::string& path, Bytes& bytes, std::string& error) {
    // A directory opens as a stream too, and then claims to be the largest possible file.
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
        error = path + ": is not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened: " + std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    bytes.resize(size < 0 ? 0 : std::size_t(size));
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool has_extension(const std::string& path, const char* ext) {
    std::string e = ascii_upper(std::filesystem::path(path).extension().string());
    return e == ext;
}

// ---- the input files ----

struct InputFile {
    std::string path;   // empty for an archive member
    std::string label;  // how messages name it: the path as UTF-8, or the archive member
    std::string source; // its own name (UTF-8), which the stored name is made from
    std::string name;   // stored 8.3 name
    std::uint64_t size = 0;
    std::uint16_t time = 0, date = 0;
    std::uint16_t mode = 0;  // the entry's mode field: entry_mode_present | rwxrwxrwx, or 0
    Bytes stored;            // a stored archive member's bytes, coded from memory
    bool taken_over = false; // the stream came from an archive as it is: nothing to code
    Bytes stream;            // the -lh5- stream, once compressed
    std::uint16_t crc = 0;
    std::string error; // a read failure while compressing
};

// Every input is looked at before anything is refused, so that one run names every file that
// needs attention; errors gathers one line for each.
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
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            errors.push_back(f.label + ": " + std::strerror(errno));
            continue;
        }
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

// ---- an LZH archive's members as the files ----

// A stored name as UTF-8 for messages (archive names are code page 437 bytes, or plain ASCII).
std::string shown_name(const std::string& stored) {
    std::string out;
    for (char c : stored) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F)
            out += c;
        else
            out += cp437_utf8(byte);
    }
    return out;
}

std::string shown_method(const std::string& method) {
    std::string out;
    for (char c : method) out += c >= 0x20 && c < 0x7F ? c : '?';
    return out;
}

std::string hex16(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", unsigned(v));
    return text;
}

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
        LzhMember& m = archive.members[i];
        InputFile f;
        f.label = path + ": member " + std::to_string(i + 1);
        if (m.name.empty()) {
            error = f.label + " has no name";
            return false;
        }
        f.label += " (" + shown_name(m.name) + ")";
        if (m.is_directory) {
            error = f.label +
                    " is a directory; an installer puts plain files into one directory, so "
                    "archive the files without it";
            return false;
        }
        const std::size_t slash = m.name.rfind('/');
        if (slash != std::string::npos) {
            // Flattening would put files the archive keeps apart into one directory, where two
            // of them may meet; the archive's author has to say which ones are meant.
            error = f.label + " lies in the directory " + shown_name(m.name.substr(0, slash + 1)) +
                    "; an installer puts plain files into one directory, so archive the files "
                    "without their directories";
            return false;
        }
        f.source = shown_name(m.name);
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
                error = f.label + " is damaged: its stored bytes have CRC-16 " + hex16(crc) +
                        ", but its header says " + hex16(m.crc16);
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
        if (m.permissions) f.mode = std::uint16_t(entry_mode_present | *m.permissions);
        files.push_back(std::move(f));
    }
    return true;
}

// Decodes every taken-over stream of the written file with the stub's own decoder, as verify
// does: the archive's CRC-16 has to come out of it, or the installer would install damage.
bool check_taken_over(const std::string& written, const std::vector<InputFile>& files,
                      std::string& error) {
    InstallerFile file = open_installer(written);
    if (!file.error.empty() || !file.faults.empty() || file.entries.size() != files.size()) {
        error = written + ": cannot be read back for checking";
        return false;
    }
    Decoder decoder{};
    bool sound = true;
    for (std::size_t i = 0; i < files.size() && sound; ++i) {
        const InputFile& f = files[i];
        if (!f.taken_over) continue;
        EntryDecode d = decode_installer_entry(file, file.entries[i], &decoder, nullptr, nullptr);
        if (d.sound) continue;
        sound = false;
        if (d.error.rfind("damaged", 0) == 0)
            error = f.label + " is damaged: its -lh5- stream of " +
                    std::to_string(f.stream.size()) + " bytes ends long before the " +
                    std::to_string(f.size) + " bytes its header says";
        else if (!d.error.empty())
            error = f.label + " cannot be checked: " + d.error;
        else
            error = f.label + " is damaged: its -lh5- stream decodes to CRC-16 " + hex16(d.crc) +
                    ", but its header says " + hex16(f.crc);
    }
    release_decoder(&decoder);
    return sound;
}

// ---- settings ----

void merge(SettingsChoices& into, const SettingsChoices& over) {
    for (int i = 0; i < settings_text_count; ++i)
        if (over.texts[i]) into.texts[i] = over.texts[i];
    if (over.required_free) into.required_free = over.required_free;
    if (over.stop_on_damage) into.stop_on_damage = over.stop_on_damage;
    if (over.overwrite_silently) into.overwrite_silently = over.overwrite_silently;
    if (over.title_image) into.title_image = over.title_image;
    if (over.main_image) into.main_image = over.main_image;
}

// ---- the stub ----

bool check_stub(const std::string& path, const Bytes& stub, SettingsSpot& spot,
                std::string& error) {
    const unsigned char marker[payload_marker_bytes] = {0x01, 'V', 'T', 'Q', 0x01};
    if (std::search(stub.begin(), stub.end(), marker, marker + payload_marker_bytes) !=
        stub.end()) {
        error = "stub " + path + " already holds a payload marker (is it an installer?)";
        return false;
    }
    // The stub looks for its marker in the first 40000 bytes of its file; the marker follows
    // the stub directly.
    if (stub.size() + payload_marker_bytes > payload_search_bytes) {
        error = "stub " + path + " is " + std::to_string(stub.size()) +
                " bytes; its payload marker must begin within the installer's first " +
                std::to_string(payload_search_bytes) + " bytes, so a stub may have at most " +
                std::to_string(payload_search_bytes - payload_marker_bytes);
        return false;
    }
    spot = stub_settings_find(stub);
    if (!spot.error.empty()) {
        error = "stub " + path + " " + spot.error;
        return false;
    }
    return true;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// ---- compression ----

struct Progress {
    std::atomic<std::uint64_t> bytes_done{0};
    std::atomic<std::size_t> files_done{0};
    std::uint64_t bytes_total = 0;
    std::size_t files_total = 0;
};

void compress_one(InputFile& f, int level, Progress& progress) {
    Bytes data;
    if (f.path.empty()) {
        data = std::move(f.stored);
    } else if (!read_whole_file(f.path, data, f.error)) {
        data.clear();
    } else if (data.size() != f.size) {
        f.error = f.path + ": changed size while being read";
    }
    if (f.error.empty()) {
        f.crc = crc16_update(0, data.data(), data.size());
        f.stream = lh5_encode(data.data(), data.size(), level);
    }
    progress.bytes_done += f.size;
    ++progress.files_done;
}

// A large file, mapped rather than read (or an archive member already in memory), whose pieces
// are coded as separate tasks.
struct LargeJob {
    const std::uint8_t* data = nullptr;
    std::vector<Lh5Piece> pieces;
    std::vector<BitOutput> coded;
    std::atomic<std::size_t> left{0};

    ~LargeJob() {
        if (data != nullptr && coded_size != 0) munmap(const_cast<std::uint8_t*>(data), coded_size);
    }
    std::size_t coded_size = 0; // the mapped length; 0 when nothing is mapped
};

bool map_file(InputFile& f, LargeJob& job) {
    const int fd = open(f.path.c_str(), O_RDONLY);
    if (fd < 0) {
        f.error = f.path + ": cannot be opened: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    void* base = MAP_FAILED;
    if (fstat(fd, &st) == 0 && std::uint64_t(st.st_size) == f.size)
        base = mmap(nullptr, f.size, PROT_READ, MAP_PRIVATE, fd, 0);
    else
        errno = EAGAIN;
    const int saved = errno;
    close(fd);
    if (base == MAP_FAILED) {
        f.error =
            f.path + (saved == EAGAIN ? std::string(": changed size while being read")
                                      : ": cannot be read: " + std::string(std::strerror(saved)));
        return false;
    }
    job.data = static_cast<const std::uint8_t*>(base);
    job.coded_size = f.size;
    return true;
}

// Every file is one task, except large ones, which give a task per piece; all tasks share one
// set of threads, biggest first, so that no thread waits while another codes a large file.
// The streams do not depend on the order or the number of threads.
void compress_all(std::vector<InputFile>& files, int level, int threads, Progress& progress) {
    struct Task {
        std::size_t file;
        std::size_t piece; // SIZE_MAX: the whole file
        std::uint64_t bytes;
    };
    std::vector<Task> tasks;
    std::vector<std::unique_ptr<LargeJob>> jobs(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        InputFile& f = files[i];
        if (f.taken_over) {
            ++progress.files_done;
            continue;
        }
        if (f.size < large_file_bytes) {
            tasks.push_back({i, SIZE_MAX, f.size});
            continue;
        }
        jobs[i] = std::make_unique<LargeJob>();
        LargeJob& job = *jobs[i];
        if (f.path.empty()) {
            job.data = f.stored.data();
        } else if (!map_file(f, job)) {
            ++progress.files_done;
            continue;
        }
        job.pieces = lh5_plan(job.data, f.size);
        job.coded.resize(job.pieces.size());
        job.left = job.pieces.size();
        for (std::size_t k = 0; k < job.pieces.size(); ++k)
            tasks.push_back({i, k, job.pieces[k].end - job.pieces[k].begin});
    }
    std::stable_sort(tasks.begin(), tasks.end(),
                     [](const Task& a, const Task& b) { return a.bytes > b.bytes; });
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t t; (t = next++) < tasks.size();) {
            const Task& task = tasks[t];
            InputFile& f = files[task.file];
            if (task.piece == SIZE_MAX) {
                compress_one(f, level, progress);
                continue;
            }
            LargeJob& job = *jobs[task.file];
            job.coded[task.piece] =
                lh5_encode_piece(job.data, f.size, job.pieces[task.piece], level);
            progress.bytes_done += task.bytes;
            if (--job.left == 0) {
                f.stream = lh5_join(job.coded);
                f.crc = crc16_update(0, job.data, f.size);
                jobs[task.file].reset();
                Bytes().swap(f.stored);
                ++progress.files_done;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

// Redraws the bar when what it shows has changed since `shown`.
void draw_progress(std::ostream& err, const Progress& p, std::string& shown) {
    const int width = 40;
    double share = p.bytes_total ? double(p.bytes_done) / double(p.bytes_total) : 1.0;
    int filled = int(share * width + 0.5);
    char line[160];
    std::snprintf(line, sizeof line, "\rcompressing [%-*s] %3d%%  %zu/%zu files", width,
                  std::string(std::size_t(filled), '#').c_str(), int(share * 100 + 0.5),
                  std::size_t(p.files_done), p.files_total);
    if (shown == line) return;
    shown = line;
    err << line << std::flush;
}

// ---- writing ----

void put_u16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

void put_u32(Bytes& b, std::uint32_t v) {
    put_u16(b, std::uint16_t(v));
    put_u16(b, std::uint16_t(v >> 16));
}

std::uint64_t payload_bytes(const std::vector<InputFile>& files) {
    std::uint64_t n = payload_preamble_bytes + 2;
    for (const InputFile& f : files)
        n += entry_header_bytes + entry_size_field_bytes + f.stream.size();
    return n;
}

// Creates the temporary file beside the output, under a name that nothing else may hold:
// O_EXCL with O_NOFOLLOW never opens a file or follows a link that someone has put there, so
// a link planted at the name cannot make the build write into another file. Taken names are
// passed over. Returns the descriptor, or -1 with errno set.
int create_temporary(const std::string& output, std::string& temp) {
    const std::filesystem::path out_path(output);
    const std::string base = (out_path.parent_path() / ("." + out_path.filename().string() +
                                                        ".sfxkit-" + std::to_string(getpid())))
                                 .string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        const int fd =
            open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Writes all of bytes; false with errno set on a failure.
bool write_all(int fd, const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t done = ::write(fd, bytes, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            return false;
        }
        bytes += done;
        n -= std::size_t(done);
    }
    return true;
}

// With check, the taken-over streams of the temporary file are decoded before it is renamed.
bool write_installer(const std::string& output, const Bytes& stub,
                     const std::vector<InputFile>& files, bool check, std::string& error) {
    std::string temp;
    const int fd = create_temporary(output, temp);
    if (fd < 0) {
        error = output + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    int failure = 0;
    auto write = [&](const Bytes& b) {
        if (failure == 0 && !write_all(fd, b.data(), b.size())) failure = errno;
    };
    write(stub);
    Bytes head = {0x01, 'V', 'T', 'Q', 0x01, 0x00};
    put_u32(head, std::uint32_t(payload_bytes(files)));
    put_u16(head, 1);
    write(head);
    for (const InputFile& f : files) {
        EntryHeader h{};
        std::snprintf(h.name, sizeof h.name, "%s", f.name.c_str());
        h.time = f.time;
        h.date = f.date;
        h.original_size = std::uint32_t(f.size);
        h.compressed_size = std::uint32_t(entry_size_field_bytes + f.stream.size());
        h.crc = f.crc;
        h.mode = f.mode;
        Bytes bytes(entry_header_bytes);
        encode_entry_header(h, bytes.data());
        put_u32(bytes, h.original_size);
        write(bytes);
        write(f.stream);
    }
    Bytes count;
    put_u16(count, std::uint16_t(files.size()));
    write(count);
    // The installer is a program: readable and runnable as far as the umask allows.
    const mode_t mask = umask(0);
    umask(mask);
    if (failure == 0 && fchmod(fd, 0777 & ~mask) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        error = output + ": writing failed: " + std::strerror(failure);
        std::remove(temp.c_str());
        return false;
    }
    if (check && !check_taken_over(temp, files, error)) {
        error += "; nothing written";
        std::remove(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), output.c_str()) != 0) {
        error = output + ": cannot be replaced: " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// Messages carry paths as the user gave them: printed as UTF-8, other bytes escaped.
int fail(std::ostream& err, const std::string& message) {
    err << "sfxkit: " << shown_host_text(message) << "\n";
    return 1;
}

int usage_error(std::ostream& err, const std::string& message) {
    err << "sfxkit: build: " << shown_host_text(message) << "; see sfxkit build --help\n";
    return 2;
}

// The title an installer gets when none is given: its file name without the extension, one
// space on each side, in code page 437 (what has no form there as '?'), within the slot.
std::string title_from_output(const std::string& output) {
    const std::string stem = std::filesystem::path(output).stem().string();
    std::string title = " ";
    for (std::size_t i = 0; i < stem.size() && title.size() < std::size_t(settings_text_max - 1);) {
        std::uint32_t code_point = 0;
        const int used = utf8_decode(stem.data() + i, stem.size() - i, &code_point);
        const int byte = used > 0 && code_point >= 0x20 && code_point != 0x7F
                             ? unicode_to_cp437(code_point)
                             : -1;
        title += byte < 0 ? '?' : char(byte);
        i += used > 0 ? std::size_t(used) : 1;
    }
    return title + " ";
}

} // namespace

namespace {

// The first control character (U+0001-U+001F, U+007F) of a UTF-8 text, as "U+0009 at character
// 5", or empty. In valid UTF-8 those bytes stand only for themselves.
std::string control_character(const std::string& utf8) {
    std::size_t characters = 0;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++characters;
        if (byte >= 0x20 && byte != 0x7F) continue;
        char text[48];
        std::snprintf(text, sizeof text, "U+%04X at character %zu", unsigned(byte), characters);
        return text;
    }
    return "";
}

// One directory name of a destination: the 8.3 form that file names have.
std::string component_problem(const std::string& name) {
    const std::size_t dot = name.find('.');
    const std::string stem = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos ||
        (dot != std::string::npos && ext.empty()))
        return "'" + shown_name(name) + "' is not an 8.3 name";
    for (char c : stem + ext)
        if (!valid_83_char(c))
            return "'" + shown_name(name) + "' has a character DOS names cannot hold: '" +
                   shown_name(std::string(1, c)) + "'";
    return "";
}

// ---- the report ----

struct Summary {
    std::string output;
    std::uint64_t original, payload, installer;
    std::string made_title; // UTF-8; empty when a title text was given
};

std::string percent(std::uint64_t part, std::uint64_t whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", whole ? 100.0 * double(part) / double(whole) : 100.0);
    return text;
}

// Names that differ from the file's own name by more than capitals: the ones a reader would
// not find under the name they know.
bool renamed(const InputFile& f) {
    return ascii_upper(f.source) != f.name;
}

std::string utf8_of_cp437(const std::string& cp437) {
    std::string out;
    for (char c : cp437) out += cp437_utf8(static_cast<std::uint8_t>(c));
    return out;
}

void print_summary(const Summary& s, const std::vector<InputFile>& files, std::ostream& out) {
    for (const InputFile& f : files)
        if (renamed(f)) out << "stored as " << f.name << ": " << f.label << "\n";
    if (!s.made_title.empty())
        out << "title text \"" << s.made_title
            << "\" made from the output's name (--title-text gives another)\n";
    out << shown_host_text(s.output) << ": " << files.size()
        << (files.size() == 1 ? " file, " : " files, ") << s.original << " bytes -> " << s.payload
        << " bytes of payload (" << percent(s.payload, s.original) << "%), " << s.installer
        << " bytes with the stub\n";
}

void print_json_summary(const Summary& s, const std::vector<InputFile>& files, std::ostream& out) {
    out << "{\n  \"installer\": " << json_string(s.output) << ",\n  \"entries\": [";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const InputFile& f = files[i];
        out << (i ? ",\n" : "\n") << "    {\"name\": " << json_string(f.name)
            << ", \"source\": " << json_string(f.label)
            << ", \"renamed\": " << (renamed(f) ? "true" : "false")
            << ", \"original_size\": " << f.size
            << ", \"stored_size\": " << entry_size_field_bytes + f.stream.size() << "}";
    }
    out << (files.empty() ? "],\n" : "\n  ],\n") << "  \"total_original_size\": " << s.original
        << ",\n  \"payload_size\": " << s.payload << ",\n  \"installer_size\": " << s.installer
        << ",\n  \"ratio\": " << percent(s.payload, s.original) << ",\n  \"title_text_made\": "
        << (s.made_title.empty() ? "null" : json_string(s.made_title)) << "\n}\n";
}

} // namespace

std::string destination_problem(const std::string& path) {
    if (path.empty()) return "it is empty";
    if (path.find('/') != std::string::npos)
        return "it holds a '/' (DOS paths use backslashes, and the installer takes no host path)";
    std::size_t at = 0;
    bool floppy = false;
    if (path.size() >= 2 && path[1] == ':') {
        if (path[0] < 'A' || path[0] > 'Z') return "'" + path.substr(0, 2) + "' is not a drive";
        floppy = path[0] == 'A' || path[0] == 'B';
        at = 2;
    }
    if (at < path.size() && path[at] == '\\') ++at;
    bool directory = false;
    while (at < path.size()) {
        std::size_t end = path.find('\\', at);
        if (end == std::string::npos) end = path.size();
        if (end == at) return "it has two backslashes in a row";
        std::string why = component_problem(path.substr(at, end - at));
        if (!why.empty()) return why;
        directory = true;
        at = end + 1;
    }
    if (floppy && directory) return "the installer makes no directories on the drives A: and B:";
    return "";
}

bool apply_settings_choices(const SettingsChoices& c, StubSettings& s, std::string& error) {
    for (int i = 0; i < settings_text_count; ++i) {
        if (!c.texts[i]) continue;
        const std::string what =
            std::string("the ") + settings_text_name(SettingsText(i)) + " text";
        std::string cp437, why;
        if (!utf8_to_cp437_string(*c.texts[i], cp437, why)) {
            error = what + " " + why;
            return false;
        }
        // The installer puts its texts on the screen and the console as they are: a line end,
        // a tab or an escape would move the cursor or drive the terminal.
        const std::string control = control_character(*c.texts[i]);
        if (!control.empty()) {
            error = what + " has a control character (" + control + "); texts hold none";
            return false;
        }
        if (cp437.size() > std::size_t(settings_text_max)) {
            error = what + " is " + std::to_string(cp437.size()) +
                    " characters long; it holds at most " + std::to_string(settings_text_max);
            return false;
        }
        if (SettingsText(i) == SettingsText::destination) {
            // The field offers a longer default cut short, and would install somewhere else.
            if (cp437.size() > std::size_t(destination_field_max)) {
                error = what + " is " + std::to_string(cp437.size()) +
                        " characters long; the installer's destination field offers at most " +
                        std::to_string(destination_field_max);
                return false;
            }
            // The stub compares drive letters in capitals: a lower-case one could never be chosen.
            cp437 = ascii_upper(cp437);
            why = destination_problem(cp437);
            if (!why.empty()) {
                error = what + " '" + shown_name(cp437) +
                        "' is not a DOS path the installer can "
                        "use: " +
                        why +
                        "; give an optional drive letter and colon, then 8.3 names "
                        "separated by backslashes, such as C:\\GAMES\\NEW";
                return false;
            }
        }
        s.texts[i] = cp437;
    }
    if (c.required_free) {
        if (*c.required_free < 0 || *c.required_free > INT32_MAX) {
            error = "the required free space must be 0 to 2147483647 bytes, not " +
                    std::to_string(*c.required_free);
            return false;
        }
        s.required_free = std::int32_t(*c.required_free);
    }
    if (c.stop_on_damage) s.stop_on_damage = *c.stop_on_damage;
    if (c.overwrite_silently) s.overwrite_silently = *c.overwrite_silently;
    if (c.title_image) {
        RawScreen screen;
        if (!load_title_image(*c.title_image, screen, error)) return false;
        std::copy(screen.begin(), screen.end(), s.title_image.begin());
    }
    if (c.main_image && !load_main_image(*c.main_image, s.main_image, error)) return false;
    return true;
}

bool write_settings_checked(std::vector<std::uint8_t>& file, std::size_t offset,
                            const StubSettings& settings, std::string& error) {
    stub_settings_write(file.data() + offset, settings);
    const std::string fields = stub_settings_marker_fields(file, offset);
    if (fields.empty()) return true;
    error = "the " + fields +
            " would put the payload marker (01 56 54 51 01) into the stub's settings, where the "
            "installer finds it before its payload and installs nothing; change the " +
            fields;
    return false;
}

void dos_stamp(std::time_t when, std::uint16_t* time, std::uint16_t* date) {
    dos_stamp_from_time(when, time, date);
}

bool load_title_image(const std::string& path, RawScreen& screen, std::string& error) {
    Bytes bytes;
    if (!read_whole_file(path, bytes, error)) return false;
    if (has_extension(path, ".ANS")) {
        screen = ansi_art_to_screen(bytes);
        return true;
    }
    if (bytes.size() != screen.size()) {
        error = "title image " + path + " is " + std::to_string(bytes.size()) +
                " bytes; a raw screen (.BIN) has exactly 4000, or give ANSI art as .ANS";
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), screen.begin());
    return true;
}

bool load_main_image(const std::string& path,
                     std::array<std::uint8_t, settings_main_image_bytes>& image,
                     std::string& error) {
    Bytes bytes;
    if (!read_whole_file(path, bytes, error)) return false;
    if (has_extension(path, ".BIN")) {
        if (bytes.size() != crunch_raw_bytes) {
            error = "main-screen image " + path + " is " + std::to_string(bytes.size()) +
                    " bytes; a raw screen (.BIN) has exactly 4000";
            return false;
        }
        int needed = 0;
        if (crunch_screen(bytes.data(), image.data(), int(image.size()), int(image.size()),
                          &needed) < 0) {
            error = "main-screen image " + path + " crunches to " + std::to_string(needed) +
                    " bytes, " + std::to_string(needed - int(image.size())) +
                    " more than the 469 the stub holds";
            return false;
        }
        return true;
    }
    if (bytes.size() > image.size()) {
        error = "main-screen image " + path + " is " + std::to_string(bytes.size()) +
                " bytes of crunched code, " + std::to_string(bytes.size() - image.size()) +
                " more than the 469 the stub holds";
        return false;
    }
    image.fill(crunch_no_op);
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return true;
}

std::string default_stub_path(const char* name) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    const std::filesystem::path dir = self.parent_path();
    for (const std::filesystem::path& p : {dir / name, dir / ".." / "libexec" / "sfxkit" / name,
                                           dir / ".." / "lib" / "sfxkit" / name})
        if (std::filesystem::is_regular_file(p, ec)) return p.lexically_normal().string();
    return "";
}

int run_build(const BuildOptions& o, std::ostream& out, std::ostream& err) {
    std::string error;
    if (o.output.empty()) return usage_error(err, "no output file given (-o)");
    if (o.files.empty() && o.from_lzh.empty())
        return usage_error(err, "no files given (FILE..., or --from-lzh ARCHIVE)");
    if (!o.from_lzh.empty() && !o.files.empty())
        return usage_error(err,
                           "--from-lzh takes the files from the archive; give no FILE with it");
    if (o.level < encode_level_min || o.level > encode_level_max)
        return usage_error(err, "the level must be 1 to 9");
    // The parser takes "-0" or "-12" for a number and so for a file: most likely a level.
    for (const std::string& f : o.files)
        if (f.size() > 1 && f[0] == '-' &&
            f.find_first_not_of("0123456789", 1) == std::string::npos)
            return usage_error(err, "'" + f +
                                        "' is no option (the levels are -1 to -9); a file "
                                        "of that name is given as ./" +
                                        f);

    if (o.dos && !o.stub.empty())
        return usage_error(err, "--dos takes the installed DOS stub; give --dos or --stub");
    const char* stub_name = o.dos ? dos_stub_name : linux_stub_name;
    const std::string stub_path = o.stub.empty() ? default_stub_path(stub_name) : o.stub;
    if (stub_path.empty())
        return fail(err, std::string("no ") + stub_name +
                             " found beside sfxkit or in its install prefix; give --stub");
    Bytes stub;
    if (!read_whole_file(stub_path, stub, error)) return fail(err, "stub " + error);
    SettingsSpot spot;
    if (!check_stub(stub_path, stub, spot, error)) return fail(err, error);

    SettingsChoices choices;
    if (!o.config.empty() && !toml_read_settings(o.config, choices, error)) return fail(err, error);
    merge(choices, o.settings);
    StubSettings settings = stub_settings_read(stub.data() + spot.offset);
    if (!apply_settings_choices(choices, settings, error)) return fail(err, error);

    const bool title_given = bool(choices.texts[int(SettingsText::title)]);
    if (!title_given) settings.texts[int(SettingsText::title)] = title_from_output(o.output);

    std::vector<InputFile> files;
    std::vector<std::string> errors;
    const bool from_archive = !o.from_lzh.empty();
    if (from_archive) {
        if (!gather_archive(o.from_lzh, files, error)) return fail(err, error);
    } else {
        gather_inputs(o, files, errors);
    }
    std::vector<NameInput> naming;
    for (const InputFile& f : files) naming.push_back({f.source, f.label});
    std::vector<std::string> stored;
    assign_stored_names(naming, choices.names, o.short_names, stored, errors);
    if (!errors.empty()) {
        for (const std::string& e : errors) err << "sfxkit: " << shown_host_text(e) << "\n";
        return 1;
    }
    for (std::size_t i = 0; i < files.size(); ++i) files[i].name = stored[i];
    for (const InputFile& f : files)
        if (same_file(f.path, o.output))
            return fail(err, o.output + " is also one of the input files");
    if (from_archive && same_file(o.from_lzh, o.output))
        return fail(err, o.output + " is also the archive");
    if (same_file(stub_path, o.output)) return fail(err, o.output + " is also the stub");

    std::uint64_t original = 0, to_code = 0;
    for (const InputFile& f : files) {
        original += f.size;
        if (!f.taken_over) to_code += f.size;
    }
    if (!choices.required_free) {
        // Room for every file, and never less than the stub asked for by itself.
        std::int64_t need = std::min<std::int64_t>(std::int64_t(original), INT32_MAX);
        settings.required_free = std::int32_t(std::max<std::int64_t>(need, settings.required_free));
    }
    if (!write_settings_checked(stub, spot.offset, settings, error)) return fail(err, error);

    Progress progress;
    progress.bytes_total = to_code;
    progress.files_total = files.size();
    const int threads =
        o.threads > 0 ? o.threads : int(std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<bool> done{false};
    std::thread worker([&] {
        compress_all(files, o.level, threads, progress);
        done = true;
    });
    const bool bar = o.progress && !o.quiet && !o.json;
    std::string shown;
    while (!done) {
        if (bar) draw_progress(err, progress, shown);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    worker.join();
    if (bar) {
        draw_progress(err, progress, shown);
        err << "\r\033[K" << std::flush;
    }
    for (const InputFile& f : files)
        if (!f.error.empty()) return fail(err, f.error + "; nothing written");

    const std::uint64_t total = stub.size() + payload_bytes(files);
    if (total > 0xFFFFFFFFull)
        return fail(err, "the installer would be " + std::to_string(total) +
                             " bytes; its offsets are 32-bit, so at most 4294967295");
    if (!write_installer(o.output, stub, files, from_archive, error)) return fail(err, error);
    const Summary summary{o.output, original, payload_bytes(files), total,
                          title_given ? ""
                                      : utf8_of_cp437(settings.texts[int(SettingsText::title)])};
    if (o.json)
        print_json_summary(summary, files, out);
    else if (!o.quiet)
        print_summary(summary, files, out);
    return 0;
}
