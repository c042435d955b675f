#include "tools/host_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "tools/cp437_text.h"

std::string read_host_file(const std::string& path, std::vector<std::uint8_t>& bytes,
                           const char* what) {
    const std::string shown = shown_host_text(path);
    // A folder opens as a stream and fails only on the first read, with a library's message.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return shown + ": is a folder; give " + what;
    std::ifstream in(path, std::ios::binary);
    if (!in) return shown + ": cannot be opened: " + std::strerror(errno);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return shown + ": cannot be read: " + std::strerror(errno);
    return "";
}
