// One fuzz target replayed over its corpus as an ordinary test: every seed must pass the
// target's checks, which abort the program if not. Linked with one target's source (without
// libFuzzer); run as `replay_<target> <corpus directory>`.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool read_whole(const std::string& path, std::string* bytes) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        bytes->append(buffer, n);
    bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIRECTORY\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    DIR* d = opendir(dir.c_str());
    if (!d) {
        std::perror(dir.c_str());
        return 1;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    // An empty corpus would pass without testing anything: a lost directory must fail.
    if (names.empty()) {
        std::fprintf(stderr, "%s: no seeds\n", dir.c_str());
        return 1;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string bytes;
        if (!read_whole(dir + "/" + name, &bytes)) {
            std::perror(name.c_str());
            return 1;
        }
        // Named before the run, so that the log shows the seed an abort came from.
        std::fprintf(stderr, "%s\n", name.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu seeds passed\n", names.size());
    return 0;
}
