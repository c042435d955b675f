// A whole installation, headless: the installer's own run over the test double's screen and
// temporary drives, with a scripted Enter at the title and at the destination field and a key
// for the completion box. The files are really written (the double's drives are directories
// under $TMPDIR), so the time covers decoding, CRC-16, writing and stamping, exactly as the
// stub does them; only the terminal is left out.
//
// Usage: install_bench [--repeat N] INSTALLER
// Prints one line: entries, bytes installed, best and median seconds, MB/s of output at the
// median, and the process's peak resident memory. Exit status 1 when a run reports damage or
// does not end on the scripted keys; the caller compares the files and bytes with the corpus.
#include <ftw.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "installer/run.h"
#include "payload/settings.h"
#include "platform/double/test_double.h"

namespace {

constexpr int drive_c = 2;

std::uint64_t tree_bytes = 0;
std::uint64_t tree_files = 0;

int count_one(const char*, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_F) {
        tree_bytes += std::uint64_t(st->st_size);
        ++tree_files;
    }
    return 0;
}

struct RunResult {
    double seconds;
    bool sound;
    std::uint64_t files, bytes;
};

// One installation on a fresh double. The run edits the destination slot in place, so the
// shipped block is put back first and every run starts from the same settings.
RunResult install_once(const char* installer, const unsigned char* shipped) {
    std::memcpy(settings_block, shipped, settings_block_bytes);
    double_reset();
    double_set_program_path(installer);
    const DoubleKey keys[] = {double_key_enter, double_key_enter, {'x', 0x2D}};
    double_set_keys(keys, sizeof keys / sizeof keys[0]);

    auto start = std::chrono::steady_clock::now();
    int status = run_installer(installer);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    tree_bytes = tree_files = 0;
    nftw(double_drive_root(drive_c), count_one, 16, FTW_PHYS);
    const bool damaged = double_console().find("DAMAGED") != std::string::npos;
    if (status != 0 || damaged || double_keys_left() != 0)
        std::fprintf(stderr, "install_bench: the run ended with status %d%s%s\n%s", status,
                     damaged ? ", damage reported" : "",
                     double_keys_left() ? ", keys left over" : "", double_console().c_str());
    return {took.count(), status == 0 && !damaged && double_keys_left() == 0, tree_files,
            tree_bytes};
}

} // namespace

int main(int argc, char** argv) {
    int repeat = 5;
    const char* installer = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            installer = argv[i];
    }
    if (!installer || installer[0] != '/') {
        std::fprintf(stderr, "usage: install_bench [--repeat N] /ABSOLUTE/INSTALLER\n");
        return 2;
    }
    double_set_failure_hook([](const char* message) {
        std::fprintf(stderr, "install_bench: %s\n", message);
        std::exit(1);
    });
    std::vector<unsigned char> shipped(settings_block, settings_block + settings_block_bytes);

    std::vector<double> times;
    bool sound = true;
    RunResult last{};
    for (int r = 0; r < repeat; ++r) {
        last = install_once(installer, shipped.data());
        sound = sound && last.sound;
        times.push_back(last.seconds);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%llu files %llu bytes  best %.3f s  median %.3f s  %.1f MB/s  peak %ld KiB%s\n",
                (unsigned long long)last.files, (unsigned long long)last.bytes, times.front(),
                median, double(last.bytes) / median / 1e6, usage.ru_maxrss,
                sound ? "" : "  FAILED");
    return sound ? 0 : 1;
}
