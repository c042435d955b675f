// Fuzz target: LZH archives as users hand them to sfxkit build --from-lzh.
//
// Checks, beyond AddressSanitizer's view of the reader: no member holds more data than the
// archive has bytes; and members of the kind the lzh command writes
// (plain printable file names, methods spelled "-xxx-", as every archive's first one must be)
// survive being written at every header level and
// read back: the same names, methods, sizes, CRCs and data. (Only files: the command never
// writes a directory member, and levels 1 and 2 keep no directory attribute.)
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tools/lzh_archive.h"

namespace {

bool writable(const LzhMember& m) {
    if (m.is_directory || m.method.size() != 5 || m.method.front() != '-' ||
        m.method.back() != '-' || m.name.empty() || m.name.size() > 200)
        return false;
    for (unsigned char c : m.name)
        if (c <= 0x20 || c >= 0x7F || c == '/' || c == '\\') return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const LzhArchive archive = parse_lzh_archive(bytes, "fuzz.lzh");
    std::size_t held = 0;
    for (const LzhMember& m : archive.members) held += m.data.size();
    FUZZ_CHECK(held <= size);

    std::vector<LzhMember> members;
    for (const LzhMember& m : archive.members)
        if (writable(m)) members.push_back(m);
    if (members.empty()) return 0;
    for (int level = 0; level <= 2; ++level) {
        std::string error;
        const std::vector<std::uint8_t> written = format_lzh_archive(members, level, &error);
        if (!error.empty()) continue; // refused as a whole, with its reason
        const LzhArchive again = parse_lzh_archive(written, "again.lzh");
        FUZZ_CHECK(again.error.empty());
        FUZZ_CHECK(again.members.size() == members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            const LzhMember &a = members[i], &b = again.members[i];
            FUZZ_CHECK(a.name == b.name);
            FUZZ_CHECK(a.method == b.method);
            FUZZ_CHECK(a.original_size == b.original_size);
            FUZZ_CHECK(a.crc16 == b.crc16);
            FUZZ_CHECK(a.data == b.data);
            FUZZ_CHECK(!b.is_directory);
        }
    }
    return 0;
}
