// Packs the linked, trimmed static stub (cmake/stub_pack.h): stub_pack IN OUT. The packed file
// is unpacked again here and compared with IN's code before it is written; any difference, or
// a file it cannot pack, ends with a message and status 1, and OUT is not written.
#include "stub_pack.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: stub_pack IN OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    Bytes elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "stub_pack: cannot read %s\n", argv[1]);
        return 1;
    }
    Bytes packed;
    PackReport report{};
    std::string error;
    if (!pack_stub(elf, stub_loader(), &packed, &report, &error)) {
        std::fprintf(stderr, "stub_pack: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::string temporary = std::string(argv[2]) + ".pack";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
        if (!out.flush()) {
            std::remove(temporary.c_str());
            std::fprintf(stderr, "stub_pack: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (chmod(temporary.c_str(), 0755) != 0 || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "stub_pack: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("sfxstub: code %zu bytes packed into %zu (loader %zu, %zu left over in front of "
                "the data)\n",
                report.code_bytes, report.stream_bytes, stub_loader().size, report.padding);
    return 0;
}
