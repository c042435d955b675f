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
bool check_taken_over(const std::string& written, const std::vector<InputFile>& files,
                      std::string& error) {
    InstallerFile file = open_installer(written);
    if (!file.error.empty() || !file.faults.empty() || file.entries.size() != files.size()) {
        error = written + ": cannot be read back for checking";
        return false;
    }
    Decoder decoder{};
    bool sound = true;
    for (std::size_t i = 0; i < files.size() && sound; ++i) {
        const InputFile& f = files[i];
        if (!f.taken_over) continue;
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
        n += entry_header_bytes + entry_size_field_bytes + f.stream.size();
    return n;
}

bool write_installer(const std::string& output, const Bytes& stub,
                     const std::vector<InputFile>& files, bool check, std::string& error) {
    std::string temp;
    const int fd = create_temporary_beside(output, temp);
    if (fd < 0) {
        error = output + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    int failure = 0;
    auto write = [&](const Bytes& b) {
        if (failure == 0 && !write_all(fd, b.data(), b.size())) failure = errno;
    };
    write(stub);
    Bytes head(payload_marker_found, payload_marker_found + payload_marker_bytes);
    head.push_back(0x00); // then 0x00, the u32 and the u16 of the 12-byte preamble
    append_u32(head, std::uint32_t(payload_bytes(files)));
    append_u16(head, 1);
    write(head);
    for (const InputFile& f : files) {
        EntryHeader h{};
        std::snprintf(h.name, sizeof h.name, "%s", f.name.c_str());
        h.time = f.time;
        h.date = f.date;
        h.original_size = std::uint32_t(f.size);
        h.compressed_size = std::uint32_t(entry_size_field_bytes + f.stream.size());
        h.crc = f.crc;
        h.mode = f.mode;
        Bytes bytes(entry_header_bytes);
        encode_entry_header(h, bytes.data());
        append_u32(bytes, h.original_size);
        write(bytes);
        write(f.stream);
    }
    Bytes count;
    append_u16(count, std::uint16_t(files.size()));
    write(count);
    // The installer is a program: readable and runnable as far as the umask allows.
    const mode_t mask = umask(0);
    umask(mask);
    if (failure == 0 && fchmod(fd, 0777 & ~mask) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        error = output + ": writing failed: " + std::strerror(failure);
        std::remove(temp.c_str());
        return false;
    }
    if (check && !check_taken_over(temp, files, error)) {
        error += "; nothing written";
        std::remove(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), output.c_str()) != 0) {
        error = output + ": cannot be replaced: " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}
