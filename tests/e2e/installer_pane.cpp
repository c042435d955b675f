/*
 * Builds the fixtures for tests that run a real installer, and judges what it leaves on disk. Two
 * shell scripts start the installer in a terminal pane and print its status. The stub builders
 * look for the tag of the settings block in an in-memory copy of the stub and patch bytes at
 * offsets from it, so they have to run before a payload is added. The polling helpers let a test
 * catch a file half written. The tree check compares names first, then contents, dates and modes,
 * and last runs an installed script.
 */
#include "tests/e2e/installer_pane.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "payload/settings.h"
#include "platform/dos_time.h"
#include "tests/support/test_support.h"

// clang-format off
const char installer_pane_script[] = R"sh(export LANG=C.UTF-8 TZ=Europe/Berlin
unset COLORTERM LC_ALL LC_CTYPE
[ -f env.sh ] && . ./env.sh
trap : INT QUIT
before=$(stty -g)
printf 'before-the-installer\n'
sh -c 'echo $$ > installer.pid; exec ./SETUP.EXE'
status=$?
if [ "$(stty -g)" = "$before" ]; then mode=same; else mode=changed; fi
echo "[exit $status, mode $mode]"
exec sleep 3600
)sh";

// No trap is needed here: set -m gives the installer its own process group, so the interrupt keys
// miss this shell while the installer is in the foreground. The exec keeps the pid already written
// to installer.pid valid for the installer.
const char job_control_pane_script[] = R"sh(export LANG=C.UTF-8 TZ=Europe/Berlin
unset COLORTERM LC_ALL LC_CTYPE
set -m
before=$(stty -g)
mode() { if [ "$(stty -g)" = "$before" ]; then echo same; else echo changed; fi; }
printf 'before-the-installer\n'
sh -c 'echo $$ > installer.pid; exec ./SETUP.EXE'
echo "[stopped $?, mode $(mode)]"
read go
fg
echo "[exit $?, mode $(mode)]"
exec sleep 3600
)sh";
// clang-format on

namespace {

// Where the settings block begins in a stub image, or npos.
std::size_t block_at(const Bytes& stub) {
    auto at =
        std::search(stub.begin(), stub.end(), settings_tag, settings_tag + settings_tag_bytes);
    // EXPECT_NE records the failure but does not stop, so npos must still be returned; the callers
    // then hand the stub back unpatched.
    EXPECT_NE(at, stub.end()) << "no settings block in the stub";
    return at == stub.end() ? std::string::npos : std::size_t(at - stub.begin());
}

} // namespace

Bytes built_stub_with(bool overwrite_silently, bool stop_on_damage) {
    Bytes stub = read_file_bytes(SFX_STUB_PATH);
    std::size_t block = block_at(stub);
    if (block == std::string::npos) return stub;
    stub[block + settings_overwrite_at] = overwrite_silently ? 1 : 0;
    stub[block + settings_stop_at] = stop_on_damage ? 1 : 0;
    return stub;
}

Bytes with_exit_text(Bytes stub, const std::string& cp437) {
    std::size_t block = block_at(stub);
    if (block == std::string::npos) return stub;
    EXPECT_LE(cp437.size(), std::size_t(settings_text_max));
    // The exit text's reference is the block's first: a 16-bit offset from the block's start.
    std::size_t text = block + stub[block + settings_refs_at] +
                       std::size_t(stub[block + settings_refs_at + 1]) * 256;
    std::copy(cp437.begin(), cp437.end(), stub.begin() + std::ptrdiff_t(text));
    // The zero ends the text at its new length; without it the tail of a longer old text would
    // still follow.
    stub[text + cp437.size()] = 0;
    return stub;
}

std::int64_t size_of(const std::string& path) {
    struct stat st {};
    // lstat measures a link itself, so a dangling link still counts as something standing there.
    return lstat(path.c_str(), &st) == 0 ? std::int64_t(st.st_size) : -1;
}

bool wait_for_bytes(const std::string& path) {
    for (int i = 0; i < 100000; ++i) {
        // A missing file gives -1 and an empty one 0, so both keep the loop waiting.
        if (size_of(path) > 0) return true;
        usleep(200);
    }
    return false;
}

namespace {

// Every name below a host directory, folders with a trailing slash, sorted by path.
void list_tree(const std::string& dir, const std::string& prefix, std::vector<std::string>* out) {
    for (const std::string& name : names_in(dir)) {
        struct stat st {};
        lstat((dir + "/" + name).c_str(), &st);
        bool folder = S_ISDIR(st.st_mode);
        out->push_back(prefix + name + (folder ? "/" : ""));
        // As lstat does not follow links, a link to a folder is listed without a slash and never
        // entered.
        if (folder) list_tree(dir + "/" + name, prefix + name + "/", out);
    }
}

struct Stamp {
    time_t modified;
    unsigned mode;
};

Stamp stamp_of(const std::string& path) {
    struct stat st {};
    // 01000 lies outside the 0777 mask, so a missing path can never match an expected mode.
    if (stat(path.c_str(), &st) != 0) return {-1, 01000};
    return {st.st_mtime, unsigned(st.st_mode & 0777)};
}

} // namespace

void expect_sample_tree_installed(const std::string& dir) {
    std::vector<SampleTreeFile> files;
    std::vector<SampleTreeFolder> folders;
    sample_tree(&files, &folders);
    // DOS stamps hold local time without a zone, so they must be converted in the zone the
    // installer ran in.
    ZoneScope zone("Europe/Berlin");
    std::vector<std::string> expected, found;
    for (const SampleTreeFolder& f : folders) expected.push_back(f.long_path + "/");
    for (const SampleTreeFile& f : files) expected.push_back(f.long_path);
    std::sort(expected.begin(), expected.end());
    list_tree(dir, "", &found);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    for (const SampleTreeFile& f : files) {
        SCOPED_TRACE(f.long_path);
        const std::string path = dir + "/" + f.long_path;
        EXPECT_EQ(read_file_bytes(path), f.data);
        Stamp s = stamp_of(path);
        EXPECT_EQ(s.modified, time_t(dos_stamp_to_time(f.time, f.date)));
        // A recorded mode loses the umask's write bits, 0775 becoming 0755; a zero mode means none
        // was recorded, giving 0666 less 022, or 0644.
        EXPECT_EQ(s.mode, f.mode ? (f.mode & 0755u) : 0644u);
    }
    for (const SampleTreeFolder& f : folders) {
        SCOPED_TRACE(f.long_path);
        Stamp s = stamp_of(dir + "/" + f.long_path);
        EXPECT_EQ(s.modified, time_t(dos_stamp_to_time(f.time, f.date)));
        EXPECT_EQ(s.mode, f.mode ? (f.mode & 0755u) : 0755u);
    }
    // Run from elsewhere: the script finds its sibling by its own name, case kept.
    FILE* out = popen(("cd / && '" + dir + "/bin/run.sh' 2>&1").c_str(), "r");
    ASSERT_NE(out, nullptr);
    char text[64] = {};
    std::size_t n = fread(text, 1, sizeof text - 1, out);
    EXPECT_EQ(WEXITSTATUS(pclose(out)), 0);
    EXPECT_EQ(std::string(text, n), "hello from the sibling\n");
}
