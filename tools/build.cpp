#include "tools/build.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "payload/entry_path.h"
#include "payload/format.h"
#include "tools/build_defaults.h"
#include "tools/build_inputs.h"
#include "tools/compress_pool.h"
#include "tools/cp437_text.h"
#include "tools/dos_names.h"
#include "tools/host_file.h"
#include "tools/installer_file.h"
#include "tools/installer_writer.h"
#include "tools/json_text.h"
#include "tools/report_format.h"
#include "tools/stub_settings.h"
#include "tools/toml_config.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- the stub ----

bool check_stub(const std::string& path, const Bytes& stub, SettingsSpot& spot,
                std::string& error) {
    // The stub finds its payload by looking for this marker, so a stub that already holds one
    // would have two candidates once the payload is appended. The search covers the whole stub, at
    // any offset.
    const unsigned char* marker = payload_marker_found;
    if (std::search(stub.begin(), stub.end(), marker, marker + payload_marker_bytes) !=
        stub.end()) {
        error = "stub " + path + " already holds a payload marker (is it an installer?)";
        return false;
    }
    // The stub looks for its marker in the first 40000 bytes of its file; the marker follows
    // the stub directly.
    if (stub.size() + payload_marker_bytes > payload_search_bytes) {
        // The marker must fit into the search window whole, so the largest stub allowed is the
        // window less the marker's own length.
        error = "stub " + path + " is " + std::to_string(stub.size()) +
                " bytes; its payload marker must begin within the installer's first " +
                std::to_string(payload_search_bytes) + " bytes, so a stub may have at most " +
                std::to_string(payload_search_bytes - payload_marker_bytes);
        return false;
    }
    // The offset found here is used twice later on the same buffer: choose_settings reads the
    // block there and write_stub_settings writes it back.
    spot = stub_settings_find(stub);
    if (!spot.error.empty()) {
        error = "stub " + path + " " + spot.error;
        return false;
    }
    return true;
}

// Compares device and inode rather than spelling, so "a", "./a", a symbolic link and a hard link
// to one file all match. When either path cannot be examined the answer is false, which is the
// normal case for an output that does not exist yet.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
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

// ---- the report ----

struct Summary {
    std::string output;
    std::uint64_t original, payload, installer;
    const std::vector<MadeField>& made;
};

// The title text build made, UTF-8, or empty when the author gave one.
std::string made_title(const Summary& s) {
    for (const MadeField& m : s.made)
        if (std::string(m.key) == "title_text") return m.value;
    return "";
}

// Names that differ from the file's own name by more than capitals: the ones a reader would
// not find under the name they know.
bool renamed(const InputFile& f) {
    return ascii_upper(f.source) != cp437_to_utf8(f.name);
}

void print_summary(const Summary& s, const std::vector<InputFile>& files, std::ostream& out) {
    for (const InputFile& f : files)
        if (renamed(f)) out << "stored as " << cp437_to_utf8(f.name) << ": " << f.label << "\n";
    out << shown_host_text(s.output) << ": " << files.size()
        << (files.size() == 1 ? " file, " : " files, ") << s.original << " bytes -> " << s.payload
        << " bytes of payload (" << ratio_number(s.payload, s.original) << "%), " << s.installer
        << " bytes with the stub\n";
}

void print_json_summary(const Summary& s, const std::vector<InputFile>& files, std::ostream& out) {
    out << "{\n  \"installer\": " << json_string(s.output) << ",\n  \"entries\": [";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const InputFile& f = files[i];
        out << (i ? ",\n" : "\n") << "    {\"name\": " << json_string(cp437_to_utf8(f.name))
            << ", \"source\": " << json_string(f.label)
            << ", \"renamed\": " << (renamed(f) ? "true" : "false")
            << ", \"original_size\": " << f.size
            << ", \"stored_size\": " << entry_size_field_bytes + f.stream_bytes << "}";
    }
    out << (files.empty() ? "],\n" : "\n  ],\n") << "  \"total_original_size\": " << s.original
        << ",\n  \"payload_size\": " << s.payload << ",\n  \"installer_size\": " << s.installer
        << ",\n  \"ratio\": " << ratio_number(s.payload, s.original) << ",\n  \"title_text_made\": "
        << (made_title(s).empty() ? "null" : json_string(made_title(s))) << ",\n  \"made_up\": {";
    for (std::size_t i = 0; i < s.made.size(); ++i)
        out << (i ? ", " : "") << json_string(s.made[i].key) << ": "
            << json_string(s.made[i].value);
    out << "}\n}\n";
}

} // namespace

std::string default_stub_path(const char* name) {
    std::error_code ec;
    // The link names the real executable, so sfxkit started through a symbolic link elsewhere
    // still finds the stub beside the program itself.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    const std::filesystem::path dir = self.parent_path();
    // For /usr/bin/sfxkit the places tried are /usr/bin, /usr/libexec/sfxkit and /usr/lib/sfxkit,
    // and the first regular file wins. With ec passed in, a place that cannot be examined counts
    // as absent instead of throwing.
    for (const std::filesystem::path& p : {dir / name, dir / ".." / "libexec" / "sfxkit" / name,
                                           dir / ".." / "lib" / "sfxkit" / name})
        if (std::filesystem::is_regular_file(p, ec)) return p.lexically_normal().string();
    return "";
}

namespace {

// ---- the steps ----

// One build as its steps fill it in. Each step returns 0 to go on, or the status the build
// ends with (its message already on err).
struct BuildRun {
    BuildRun(const BuildOptions& options, std::ostream& out_, std::ostream& err_)
        : o(options), out(out_), err(err_) {}
    const BuildOptions& o;
    std::ostream& out;
    std::ostream& err;
    std::string stub_path;
    Bytes stub;
    SettingsSpot spot;
    SettingsChoices choices;
    StubSettings settings;
    std::vector<MadeField> made; // the fields left to build
    bool from_archive = false;
    std::vector<InputFile> files;
    std::uint64_t original = 0; // every file's size
    std::uint64_t to_code = 0;  // the sizes of the files to compress (not taken over)
    std::uint64_t total = 0;    // the installer's size
};

int check_usage(BuildRun& run) {
    const BuildOptions& o = run.o;
    std::ostream& err = run.err;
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
    if (o.windows && !o.stub.empty())
        return usage_error(err,
                           "--windows takes the installed Windows stub; give --windows or --stub");
    if (o.windows && o.dos) return usage_error(err, "give --dos or --windows, not both");
    return 0;
}

int read_stub(BuildRun& run) {
    const BuildOptions& o = run.o;
    std::string error;
    const char* stub_name = o.dos ? dos_stub_name : o.windows ? windows_stub_name : linux_stub_name;
    run.stub_path = o.stub.empty() ? default_stub_path(stub_name) : o.stub;
    if (run.stub_path.empty())
        return fail(run.err, std::string("no ") + stub_name +
                                 " found beside sfxkit or in its install prefix; give --stub");
    if (!read_whole_file(run.stub_path, run.stub, error)) return fail(run.err, "stub " + error);
    if (!check_stub(run.stub_path, run.stub, run.spot, error)) return fail(run.err, error);
    return 0;
}

// The stub's block, the settings file over it, the command line over that.
int choose_settings(BuildRun& run) {
    const BuildOptions& o = run.o;
    std::string error;
    if (!o.config.empty() && !toml_read_settings(o.config, run.choices, error))
        return fail(run.err, error);
    merge_settings_choices(run.choices, o.settings);
    run.settings = stub_settings_read(run.stub.data() + run.spot.offset, run.spot.layout);
    std::string warning;
    if (!apply_settings_choices(run.choices, run.settings, error, &warning))
        return fail(run.err, error);
    if (!warning.empty()) run.err << "sfxkit: warning: " << warning << "\n";
    run.made = make_up_settings(run.choices, o.output, run.settings);
    return 0;
}

// Stored names, made apart in each folder (the top one first, then each folder's in
// pre-order, so that a folder's own name is known before its entries'), and the long name each
// entry keeps where its own name is not its stored one and can be stored.
void name_entries(std::vector<InputFile>& files, const NameTable& table, bool short_names,
                  std::vector<std::string>& errors) {
    std::map<std::size_t, std::vector<std::size_t>> folders; // parent -> its entries
    for (std::size_t i = 0; i < files.size(); ++i) folders[files[i].parent].push_back(i);
    std::vector<std::string> paths(files.size()); // stored, '/'-joined
    std::vector<bool> used;
    auto name_folder = [&](std::size_t parent, const std::vector<std::size_t>& entries) {
        const std::string folder = parent == no_parent_entry ? "" : paths[parent];
        std::vector<NameInput> naming;
        for (std::size_t i : entries)
            naming.push_back(
                {files[i].source, files[i].label, files[i].key, folder, files[i].in_tree});
        std::vector<std::string> stored;
        assign_stored_names(naming, table, short_names, stored, errors, &used);
        for (std::size_t k = 0; k < entries.size(); ++k) {
            InputFile& f = files[entries[k]];
            f.name = stored[k];
            paths[entries[k]] = folder.empty() ? f.name : folder + "/" + f.name;
            if (f.folder && paths[entries[k]].size() > std::size_t(dos_folders_most_bytes))
                errors.push_back(f.label + ": its DOS path " + paths[entries[k]] + " is over the " +
                                 std::to_string(dos_folders_most_bytes) +
                                 " characters DOS allows a folder");
            bool storable =
                long_name_acceptable(reinterpret_cast<const std::uint8_t*>(f.source.data()),
                                     std::uint32_t(f.source.size()));
            f.long_name = storable && f.source != f.name ? f.source : "";
        }
    };
    // Every parent's index is below its entries', so the map's order is pre-order enough.
    for (const auto& [parent, entries] : folders) {
        if (parent != no_parent_entry) continue;
        name_folder(parent, entries);
    }
    for (const auto& [parent, entries] : folders)
        if (parent != no_parent_entry) name_folder(parent, entries);
    report_unused_names(table, used, errors);
}

// The files or the archive's members, each with its stored name; every refusal named at once.
int gather_files(BuildRun& run) {
    const BuildOptions& o = run.o;
    std::ostream& err = run.err;
    std::string error;
    std::vector<std::string> errors;
    run.from_archive = !o.from_lzh.empty();
    if (run.from_archive) {
        if (!gather_archive(o.from_lzh, run.files, error)) return fail(err, error);
    } else {
        gather_inputs(o, run.files, errors);
    }
    name_entries(run.files, run.choices.names, o.short_names, errors);
    if (!errors.empty()) {
        for (const std::string& e : errors) err << "sfxkit: " << shown_host_text(e) << "\n";
        return 1;
    }
    for (const InputFile& f : run.files)
        if (same_file(f.path, o.output))
            return fail(err, o.output + " is also one of the input files");
    if (run.from_archive && same_file(o.from_lzh, o.output))
        return fail(err, o.output + " is also the archive");
    if (same_file(run.stub_path, o.output)) return fail(err, o.output + " is also the stub");
    for (const InputFile& f : run.files) {
        run.original += f.size;
        if (!f.taken_over) run.to_code += f.size;
    }
    return 0;
}

int write_stub_settings(BuildRun& run) {
    std::string error;
    if (!run.choices.required_free) {
        // Room for every file, and never less than the stub asked for by itself. Each file in
        // whole 512-byte sectors, a folder one: the least any disk gives them. The installer
        // counts the destination's own clusters on top of this floor, so a larger unit here
        // would only refuse installs that fit (a floppy's clusters are one sector).
        constexpr std::uint64_t sector = 512;
        std::uint64_t sectors = 0;
        for (const InputFile& f : run.files)
            sectors += f.folder ? 1 : (f.size + sector - 1) / sector;
        std::int64_t need = std::int64_t(std::min<std::uint64_t>(sectors * sector, INT32_MAX));
        run.settings.required_free =
            std::int32_t(std::max<std::int64_t>(need, run.settings.required_free));
    }
    if (!write_settings_checked(run.stub, run.spot.offset, run.settings, error))
        return fail(run.err, error);
    return 0;
}

// A thread that draws the bar every 100 ms while the pool codes and this thread writes each
// stream into the installer as soon as the entries before it are in. The drawing thread never
// takes the signals that remove the temporary: while this thread makes the temporary and
// enters it for removal it holds them back, and a signal taken on another thread in between
// would leave the file behind.
int compress_and_write(BuildRun& run) {
    const BuildOptions& o = run.o;
    std::ostream& err = run.err;
    CompressProgress progress;
    progress.bytes_total = run.to_code;
    progress.files_total = run.files.size();
    const int threads = o.threads > 0 ? o.threads : int(usable_cores());
    const bool bar = o.progress && !o.quiet && !o.json;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread drawer;
    if (bar) {
        sigset_t held, saved;
        sigemptyset(&held);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
        pthread_sigmask(SIG_BLOCK, &held, &saved);
        drawer = std::thread([&] {
            std::string shown;
            std::unique_lock<std::mutex> hold(lock);
            while (!finished.wait_for(hold, std::chrono::milliseconds(100), [&] { return done; }))
                draw_progress(err, progress, shown);
            draw_progress(err, progress, shown);
            err << "\r\033[K" << std::flush;
        });
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }
    std::string error;
    const bool written = write_installer(
        o.output, run.stub, run.files, run.from_archive,
        [&](const EmitStream& emit) { compress_all(run.files, o.level, threads, progress, emit); },
        error);
    {
        const std::lock_guard<std::mutex> hold(lock);
        done = true;
        finished.notify_one();
    }
    if (drawer.joinable()) drawer.join();
    if (!written) return fail(err, error);
    run.total = run.stub.size() + payload_bytes(run.files);
    return 0;
}

int report(BuildRun& run) {
    const Summary summary{run.o.output, run.original, payload_bytes(run.files), run.total,
                          run.made};
    // Once the installer stands, and once a field: what the author may want to give.
    if (!run.o.quiet)
        for (const MadeField& m : run.made)
            run.err << "sfxkit: warning: made up " << m.key
                    << (m.from.empty() ? ": " + m.value
                                       : " \"" + shown_host_text(m.value) + "\" " + m.from)
                    << " (set it with " << option_of_key(m.key) << " or " << m.key << ")\n";
    if (run.o.json)
        print_json_summary(summary, run.files, run.out);
    else if (!run.o.quiet)
        print_summary(summary, run.files, run.out);
    return 0;
}

} // namespace

// Everything that can be refused comes before the first byte is written.
int run_build(const BuildOptions& o, std::ostream& out, std::ostream& err) {
    using Step = int (*)(BuildRun&);
    const Step steps[] = {check_usage,         read_stub,          choose_settings, gather_files,
                          write_stub_settings, compress_and_write, report};
    BuildRun run{o, out, err};
    for (Step step : steps)
        if (const int status = step(run); status != 0) return status;
    return 0;
}
