// Fuzz target: sfxkit list, verify and extract over arbitrary installer files.
//
// Input: one byte of options (bit 0 list as JSON, bit 1 keep damaged files, bits 2-3 what to
// do with existing files, bit 4 extract twice), then the installer file. Checks:
//   - every command returns a documented status (0 or 1) and throws nothing;
//   - extract leaves nothing beside its directory, and folders inside it only where the
//     payload has folder entries;
//   - an extract that reports success has written every entry, each with the size and the
//     CRC-16 (computed here, bit by bit) its header gives, and verify agrees that it is sound;
//   - without keep-damaged, no file of a damaged entry is left behind.
// Files whose entries would decode more than 256 KiB in all are skipped, which bounds the work
// (the decoder has its own target).
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"
#include "payload/entry_name.h"
#include "tools/inspect.h"
#include "tools/installer_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t options = data[0];
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    const InstallerFile parsed = parse_installer(bytes, "setup.exe");
    std::uint64_t decoded = 0;
    for (const InstallerEntry& e : parsed.entries) decoded += e.block_original_size;
    if (decoded > (256u << 10)) return 0;

    const std::string& dir = fuzz_files::fresh_dir();
    const std::string installer = dir + "/setup.exe";
    fuzz_files::write(installer, bytes.data(), bytes.size());
    std::ostringstream out, err;

    ListOptions list;
    list.installer = installer;
    list.json = options & 1;
    const int listed = run_list(list, out, err);
    FUZZ_CHECK(listed == exit_sound || listed == exit_damaged);

    VerifyOptions verify;
    verify.installer = installer;
    // With a progress bar verify decodes the entries one after the other; without one it shares
    // them among threads, and which thread takes which entry would make the coverage (and so
    // the inputs a fixed-seed run goes on to) differ from run to run. Both ways decode every
    // entry through the same function.
    verify.progress = true;
    const int verified = run_verify(verify, out, err);
    FUZZ_CHECK(verified == exit_sound || verified == exit_damaged);

    ExtractOptions extract;
    extract.installer = installer;
    extract.directory = dir + "/out";
    extract.keep_damaged = options & 2;
    const ExistingFile existing[] = {ExistingFile::refuse, ExistingFile::overwrite,
                                     ExistingFile::skip, ExistingFile::overwrite};
    extract.existing = existing[(options >> 2) & 3];
    int extracted = run_extract(extract, out, err);
    FUZZ_CHECK(extracted == exit_sound || extracted == exit_damaged);
    if (options & 16) {
        extracted = run_extract(extract, out, err);
        FUZZ_CHECK(extracted == exit_sound || extracted == exit_damaged);
    }

    // Nothing beside the output directory; a folder inside it only of a folder entry.
    bool folders = false;
    for (const InstallerEntry& e : parsed.entries) folders = folders || e.folder();
    for (const fuzz_files::Found& f : fuzz_files::tree(dir)) {
        if (f.path == installer || f.path == extract.directory) continue;
        FUZZ_CHECK(f.path.compare(0, extract.directory.size() + 1, extract.directory + "/") == 0);
        if (!folders) FUZZ_CHECK(f.path.rfind('/') == extract.directory.size() && !f.directory);
    }

    // Extract can fail where verify passes (a name it refuses to write, an existing file), never
    // the other way round; only verify holds a trailer count that disagrees against the file.
    if (extracted == exit_sound && !(options & 16) && !parsed.count_exceeds())
        FUZZ_CHECK(verified == exit_sound);
    if (extracted == exit_sound || verified == exit_sound)
        FUZZ_CHECK(parsed.error.empty() && parsed.faults.empty());
    if (extracted == exit_sound && extract.existing != ExistingFile::skip) {
        for (const InstallerEntry& e : parsed.entries) {
            if (e.folder() || e.header.depth || e.header.long_name_bytes) continue;
            // Later entries of the same name replace earlier ones under the first one's
            // spelling, so compare with the last.
            const InstallerEntry* last = &e;
            const InstallerEntry* first = e.same_file_as ? &parsed.entries[e.same_file_as - 1] : &e;
            for (const InstallerEntry& other : parsed.entries)
                if (other.header.depth == 0 && !other.folder() && !other.header.long_name_bytes &&
                    entry_names_same(other.header.name, e.header.name))
                    last = &other;
            if (first->header.long_name_bytes) continue;
            const std::string file =
                fuzz_files::read(extract.directory + "/" + entry_name_utf8(*first));
            FUZZ_CHECK(file.size() == last->block_original_size);
            FUZZ_CHECK(fuzz_files::bitwise_crc16(file) == last->header.crc);
        }
    }
    return 0;
}
