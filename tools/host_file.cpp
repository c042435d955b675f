#include "tools/host_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <sys/stat.h>
#include <thread>

#include "tools/cp437_text.h"

namespace {

// What a read takes: at most head_bytes of the file (all of it when 0); files longer than
// most_bytes refused before they are read; with regular_only, nothing but a regular file (a
// FIFO would block, a device never end), else anything but a folder (a pipe such as /dev/stdin
// is a fair source for the inspecting commands).
struct ReadRules {
    const char* what; // what to give instead, for the message; null: "is not a regular file"
    std::size_t head_bytes;
    std::uint64_t most_bytes;
    bool regular_only;
};

std::string read_host_bytes(const std::string& path, std::vector<std::uint8_t>& bytes,
                            const ReadRules& rules) {
    const std::string shown = shown_host_text(path);
    // A folder opens as a stream and fails only on the first read, with a library's message.
    struct stat st;
    bool known = stat(path.c_str(), &st) == 0;
    if (known && S_ISDIR(st.st_mode) && rules.what)
        return shown + ": is a folder; give " + rules.what;
    if (known && (S_ISDIR(st.st_mode) || (rules.regular_only && !S_ISREG(st.st_mode))))
        return shown + ": is not a regular file";
    if (known && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > rules.most_bytes)
        return shown + ": is " + std::to_string(st.st_size) + " bytes; at most " +
               std::to_string(rules.most_bytes) + " are read from a file of this kind";
    std::ifstream in(path, std::ios::binary);
    if (!in) return shown + ": cannot be opened: " + std::strerror(errno);
    if (rules.head_bytes == 0 && !(known && S_ISREG(st.st_mode))) {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        // A regular file's length is known: one read of it, not a byte at a time.
        std::size_t want = rules.head_bytes ? rules.head_bytes : std::size_t(st.st_size);
        bytes.resize(want);
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(want));
        bytes.resize(std::size_t(in.gcount()));
    }
    if (in.bad()) return shown + ": cannot be read: " + std::strerror(errno);
    return "";
}

} // namespace

std::string read_host_file(const std::string& path, std::vector<std::uint8_t>& bytes,
                           const char* what) {
    return read_host_bytes(path, bytes, {what, 0, UINT64_MAX, false});
}

std::string read_host_file_head(const std::string& path, std::vector<std::uint8_t>& bytes,
                                const char* what, std::size_t head_bytes) {
    return read_host_bytes(path, bytes,
                           {what, head_bytes == 0 ? 1 : head_bytes, UINT64_MAX, false});
}

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
                     std::uint64_t most_bytes) {
    error = read_host_bytes(path, bytes, {nullptr, 0, most_bytes, true});
    return error.empty();
}

unsigned usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? all : 1;
}
