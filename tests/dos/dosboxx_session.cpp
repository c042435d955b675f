/*
 * Runs DOS sessions in DOSBox-X through a Node script and builds the partitioned FAT images they
 * can mount. run_in_dosbox_x writes the configuration, starts the script and judges the run by its
 * exit status. The image functions share one geometry and one partition start, so that the
 * partition table, the emulator's mount options and mtools' offset agree. Pass the same megabytes
 * to make_hard_disk_image and hard_disk_imgmount_options, or the mounted geometry will not fit the
 * file.
 */
#include "tests/dos/dosboxx_session.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/payload_builder.h"
#include "tests/support/test_support.h"

namespace {

// The partition starts one full track of 63 sectors into the disk, leaving the first track to the
// MBR.
constexpr int heads = 16, sectors = 63, first_sector = 63;

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool on_path(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Rounds down to whole cylinders of 16 x 63 = 1008 sectors: 32 MB is 65536 sectors, which gives 65
// cylinders. The 64-bit product keeps sizes from 2048 MB up from overflowing an int.
int cylinders(int megabytes) {
    return int(std::int64_t(megabytes) * 1024 * 1024 / 512 / (heads * sectors));
}

} // namespace

// Returns the first obstacle found, as text that tells the reader what to install.
std::string dosbox_x_missing() {
    if (!on_path("node")) return "node is not installed (apt-get install nodejs)";
    if (!exists(std::string(SFX_DOSBOXX_MODULES) + "/emulators/package.json"))
        return std::string("the npm package emulators is not installed in ") + SFX_DOSBOXX_MODULES +
               " (npm ci, run by the build where npm is installed)";
    for (const char* p : {"mkfs.fat", "mcopy", "mdir"})
        if (!on_path(p)) return std::string(p) + " is missing (apt-get install dosfstools mtools)";
    return "";
}

DosboxXOutcome run_in_dosbox_x(const DosboxXSession& s, const std::string& dir) {
    std::ostringstream c;
    // The line break before the closing echo keeps it a command of its own even when the autoexec
    // does not end in one.
    c << "[dosbox]\nmachine=" << s.machine << "\nmemsize=4\n"
      << "[cpu]\ncore=normal\ncputype=" << s.cputype << "\ncycles=max\n"
      << "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
      << "[autoexec]\n@echo off\n"
      << s.autoexec << "\necho SFX-SESSION-END\n";
    std::ofstream(dir + "/dosbox.conf") << c.str();
    std::string command = "cd '" + dir + "' && SFX_DOSBOXX_MODULES='" SFX_DOSBOXX_MODULES +
                          "' SFX_DOSBOXX_TIMEOUT=" + std::to_string(s.timeout_seconds) +
                          " node '" SFX_SOURCE_DIR "/tests/dos/dosboxx/run.js' . > node.log 2>&1";
    DosboxXOutcome out;
    // The emulator itself now and then stops with a WebAssembly fault of its own ("null function
    // or function signature mismatch") on a loaded machine, before the session's end, and run.js
    // exits 1. The session's inputs in in/ are untouched by a run, so it is run again, twice at
    // most; a time-out (3) or a sound end (0) stands.
    int status = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        status = std::system(command.c_str());
        // Only exit status 1 together with a RuntimeError in the log leads to another attempt.
        // Each attempt overwrites node.log, so an earlier fault cannot be mistaken for a new one.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 1 ||
            read_host_file(dir + "/node.log").find("RuntimeError") == std::string::npos)
            break;
    }
    out.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    out.console = read_host_file(dir + "/console.txt");
    // A failed run carries Node's log in its console text, so that a test printing the console
    // also shows the cause.
    if (!out.finished) out.console += read_host_file(dir + "/node.log");
    return out;
}

bool make_hard_disk_image(const std::string& path, int megabytes, const std::string& options) {
    // The disk size is the rounded one: 32 MB gives 65 x 1008 = 65520 sectors, of which the
    // partition gets 65457.
    const std::int64_t total = std::int64_t(cylinders(megabytes)) * heads * sectors;
    Bytes mbr(512);
    // One partition entry: active, type 06h (FAT16 over 32 MB), LBA start and length.
    std::uint8_t* e = &mbr[0x1BE];
    e[0] = 0x80;
    e[4] = 0x06;
    auto put32 = [](std::uint8_t* at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(v >> 8 * i);
    };
    put32(e + 8, first_sector);
    put32(e + 12, std::uint32_t(total - first_sector));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    write_file_bytes(path, mbr);
    // truncate extends the file with zeros and keeps the MBR just written, so it has to come after
    // it. mkfs.fat then formats from the partition's first sector, and -h records that same sector
    // count as hidden sectors in the boot sector.
    std::string command = "truncate -s " + std::to_string(total * 512) + " '" + path +
                          "' && mkfs.fat --offset " + std::to_string(first_sector) + " -h " +
                          std::to_string(first_sector) + " " + options + " '" + path +
                          "' >/dev/null";
    return std::system(command.c_str()) == 0;
}

// For 32 MB this gives "-size 512,63,16,65": bytes a sector, sectors, heads, cylinders.
std::string hard_disk_imgmount_options(int megabytes) {
    return "-size 512," + std::to_string(sectors) + "," + std::to_string(heads) + "," +
           std::to_string(cylinders(megabytes));
}

// mtools takes a byte offset after "@@", here 63 x 512 = 32256; an image without a partition table
// needs none. The quotes make the result one shell word.
std::string mtools_image(const std::string& path, bool hard_disk) {
    return "'" + path + (hard_disk ? "@@" + std::to_string(first_sector * 512) : "") + "'";
}
