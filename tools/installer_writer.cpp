#include "tools/installer_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "payload/extract.h"
#include "payload/format.h"
#include "payload/little_endian.h"
#include "tools/installer_file.h"
#include "tools/report_format.h"
#include "tools/safe_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes every taken-over stream of the written file with the stub's own decoder, as verify
// does: the archive's CRC-16 has to come out of it, or the installer would install damage.
bool check_taken_over(const InstallerFile& file, const std::vector<InputFile>& files,
                      std::string& error) {
    if (!file.error.empty() || !file.faults.empty() || file.entries.size() != files.size()) {
        error = file.path + ": cannot be read back for checking";
        return false;
    }
    Decoder decoder{};
    bool sound = true;
    for (std::size_t i = 0; i < files.size() && sound; ++i) {
        const InputFile& f = files[i];
        if (!f.taken_over || f.folder) continue;
        EntryDecode d = decode_installer_entry(file, file.entries[i], &decoder, nullptr, nullptr);
        if (d.sound) continue;
        sound = false;
        if (d.error.rfind("damaged", 0) == 0)
            error = f.label + " is damaged: its -lh5- stream of " +
                    std::to_string(f.stream.size()) + " bytes ends long before the " +
                    std::to_string(f.size) + " bytes its header says";
        else if (!d.error.empty())
            error = f.label + " cannot be checked: " + d.error;
        else
            error = f.label + " is damaged: its -lh5- stream decodes to CRC-16 " + crc_text(d.crc) +
                    ", but its header says " + crc_text(f.crc);
    }
    release_decoder(&decoder);
    return sound;
}

} // namespace

std::uint64_t payload_bytes(const std::vector<InputFile>& files) {
    std::uint64_t n = payload_preamble_bytes + 2;
    for (const InputFile& f : files)
        n += entry_header_bytes + f.long_name.size() +
             (f.folder ? 0 : entry_size_field_bytes + f.stream.size());
    return n;
}

namespace {

// Hands the installer's bytes to emit in order: the stub, the payload's preamble, every entry
// (header, size copy, stream) and the count.
template <class Emit>
void emit_installer(const Bytes& stub, const std::vector<InputFile>& files, Emit emit) {
    emit(stub);
    Bytes head(payload_marker_found, payload_marker_found + payload_marker_bytes);
    head.push_back(0x00); // then 0x00, the u32 and the u16 of the 12-byte preamble
    append_u32(head, std::uint32_t(payload_bytes(files)));
    append_u16(head, 1);
    emit(head);
    for (const InputFile& f : files) {
        EntryHeader h{};
        std::snprintf(h.name, sizeof h.name, "%s", f.name.c_str());
        h.time = f.time;
        h.date = f.date;
        h.original_size = std::uint32_t(f.size);
        // A folder's data block is its long name alone.
        h.compressed_size = std::uint32_t(
            f.long_name.size() + (f.folder ? 0 : entry_size_field_bytes + f.stream.size()));
        h.crc = f.folder ? 0 : f.crc;
        h.mode = f.mode;
        h.flags = f.folder ? entry_flag_folder : 0;
        h.depth = f.depth;
        h.long_name_bytes = std::uint8_t(f.long_name.size());
        Bytes bytes(entry_header_bytes);
        encode_entry_header(h, bytes.data());
        bytes.insert(bytes.end(), f.long_name.begin(), f.long_name.end());
        if (!f.folder) append_u32(bytes, h.original_size);
        emit(bytes);
        if (!f.folder) emit(f.stream);
    }
    Bytes count;
    append_u16(count, std::uint16_t(files.size()));
    emit(count);
}

} // namespace

bool write_installer(const std::string& output, const Bytes& stub,
                     const std::vector<InputFile>& files, bool check, std::string& error) {
    // The installer is a program: readable and runnable as far as the umask allows.
    ReplacingFile out;
    if (!begin_replacing(output, 0777, &out, &error)) return false;
    if (check && out.temporary.empty()) {
        // Written in place (a device or a pipe), it cannot be read back: checked in memory.
        Bytes whole;
        emit_installer(stub, files,
                       [&](const Bytes& b) { whole.insert(whole.end(), b.begin(), b.end()); });
        if (!check_taken_over(parse_installer(whole, output), files, error)) {
            finish_replacing(&out, 0, &error);
            error += "; nothing written";
            return false;
        }
    }
    int failure = 0;
    emit_installer(stub, files, [&](const Bytes& b) {
        if (failure == 0 && !write_all(out.fd, b.data(), b.size())) failure = errno;
    });
    if (failure == 0 && check && !out.temporary.empty() &&
        !check_taken_over(open_installer(out.temporary), files, error)) {
        const std::string why = error + "; nothing written";
        finish_replacing(&out, ECANCELED, &error); // removes the temporary
        error = why;
        return false;
    }
    return finish_replacing(&out, failure, &error);
}
