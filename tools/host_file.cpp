#include "tools/host_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "tools/cp437_text.h"

namespace {

// Reads at most head_bytes of path (all of it when head_bytes is 0) into bytes; "" or the
// sentence that says why not.
std::string read_host_bytes(const std::string& path, std::vector<std::uint8_t>& bytes,
                            const char* what, std::size_t head_bytes) {
    const std::string shown = shown_host_text(path);
    // A folder opens as a stream and fails only on the first read, with a library's message.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return shown + ": is a folder; give " + what;
    std::ifstream in(path, std::ios::binary);
    if (!in) return shown + ": cannot be opened: " + std::strerror(errno);
    if (head_bytes == 0) {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        bytes.resize(head_bytes);
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(head_bytes));
        bytes.resize(std::size_t(in.gcount()));
    }
    if (in.bad()) return shown + ": cannot be read: " + std::strerror(errno);
    return "";
}

} // namespace

std::string read_host_file(const std::string& path, std::vector<std::uint8_t>& bytes,
                           const char* what) {
    return read_host_bytes(path, bytes, what, 0);
}

std::string read_host_file_head(const std::string& path, std::vector<std::uint8_t>& bytes,
                                const char* what, std::size_t head_bytes) {
    return read_host_bytes(path, bytes, what, head_bytes == 0 ? 1 : head_bytes);
}

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
                     std::uint64_t most_bytes) {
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
    if (size > 0 && std::uint64_t(size) > most_bytes) {
        error = path + ": is " + std::to_string(size) + " bytes; at most " +
                std::to_string(most_bytes) + " are read from a file of this kind";
        return false;
    }
    in.seekg(0, std::ios::beg);
    bytes.resize(size < 0 ? 0 : std::size_t(size));
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    return true;
}
