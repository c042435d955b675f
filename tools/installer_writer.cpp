#include "tools/installer_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
            error = f.label + " is damaged: its -lh5- stream of " + std::to_string(f.stream_bytes) +
                    " bytes ends long before the " + std::to_string(f.size) +
                    " bytes its header says";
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
             (f.folder ? 0
                       : entry_size_field_bytes +
                             std::max<std::uint64_t>(f.stream.size(), f.stream_bytes));
    return n;
}

namespace {

constexpr std::uint64_t most_installer_bytes = 0xFFFFFFFFull; // its offsets are 32-bit

Bytes preamble(std::uint64_t payload) {
    Bytes head(payload_marker_found, payload_marker_found + payload_marker_bytes);
    head.push_back(0x00); // then 0x00, the u32 and the u16 of the 12-byte preamble
    append_u32(head, std::uint32_t(payload));
    append_u16(head, 1);
    return head;
}

// The entry's header, long name and size copy, with the stream's size as far as it is out.
Bytes entry_head(const InputFile& f) {
    EntryHeader h{};
    std::snprintf(h.name, sizeof h.name, "%s", f.name.c_str());
    h.time = f.time;
    h.date = f.date;
    h.original_size = std::uint32_t(f.size);
    // A folder's data block is its long name alone.
    h.compressed_size = std::uint32_t(f.long_name.size() +
                                      (f.folder ? 0 : entry_size_field_bytes + f.stream_bytes));
    h.crc = f.folder ? 0 : f.crc;
    h.mode = f.mode;
    h.flags = f.folder ? entry_flag_folder : 0;
    h.depth = f.depth;
    h.long_name_bytes = std::uint8_t(f.long_name.size());
    Bytes bytes(entry_header_bytes);
    encode_entry_header(h, bytes.data());
    bytes.insert(bytes.end(), f.long_name.begin(), f.long_name.end());
    if (!f.folder) append_u32(bytes, h.original_size);
    return bytes;
}

// Where the installer's bytes go: the temporary file, whose earlier bytes can be written again,
// or, for a target written in place, memory until the whole is known.
struct Destination {
    int fd = -1; // -1: into memory
    Bytes memory;
    std::uint64_t at = 0; // bytes written
    int failure = 0;      // errno of the first failed write
    bool too_large = false;
};

bool put(Destination& d, const std::uint8_t* bytes, std::size_t n) {
    if (d.failure != 0 || d.too_large) return false;
    if (d.at + n > most_installer_bytes) {
        d.too_large = true;
        return false;
    }
    if (d.fd < 0)
        d.memory.insert(d.memory.end(), bytes, bytes + n);
    else if (!write_all(d.fd, bytes, n))
        d.failure = errno;
    d.at += n;
    return d.failure == 0;
}

bool put_at(Destination& d, std::uint64_t at, const Bytes& bytes) {
    if (d.failure != 0) return false;
    if (d.fd < 0) {
        std::copy(bytes.begin(), bytes.end(), d.memory.begin() + std::ptrdiff_t(at));
        return true;
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = pwrite(d.fd, bytes.data() + done, bytes.size() - done, off_t(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            d.failure = n < 0 ? errno : EIO;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

} // namespace

bool write_installer(const std::string& output, const Bytes& stub, std::vector<InputFile>& files,
                     bool check, const CodeStreams& code, std::string& error) {
    // The installer is a program: readable and runnable as far as the umask allows.
    ReplacingFile out;
    if (!begin_replacing(output, 0777, &out, &error)) return false;
    Destination d;
    d.fd = out.temporary.empty() ? -1 : out.fd;
    put(d, stub.data(), stub.size());
    const Bytes head = preamble(0);
    put(d, head.data(), head.size());
    std::size_t written = 0; // entries complete
    std::uint64_t head_at = 0;
    bool started = false;
    code([&](std::size_t i, const std::uint8_t* bytes, std::size_t n, bool last) {
        const InputFile& f = files[i];
        if (!started) {
            head_at = d.at;
            const Bytes h = entry_head(f);
            put(d, h.data(), h.size());
            started = true;
        }
        put(d, bytes, n);
        if (last) {
            put_at(d, head_at, entry_head(f));
            started = false;
            ++written;
        }
        return d.failure == 0 && !d.too_large;
    });
    Bytes count;
    append_u16(count, std::uint16_t(files.size()));
    put(d, count.data(), count.size());
    put_at(d, stub.size(), preamble(d.at - stub.size()));
    auto cancel = [&](const std::string& why) {
        finish_replacing(&out, ECANCELED, &error); // removes the temporary
        error = why + "; nothing written";
        return false;
    };
    for (const InputFile& f : files)
        if (!f.error.empty()) return cancel(f.error);
    if (d.too_large)
        return cancel("the installer would be over " + std::to_string(most_installer_bytes) +
                      " bytes; its offsets are 32-bit");
    if (d.failure == 0 && written != files.size()) d.failure = EIO;
    if (d.failure == 0 && check) {
        std::string why;
        const bool sound = d.fd < 0
                               ? check_taken_over(parse_installer(d.memory, output), files, why)
                               : check_taken_over(open_installer(out.temporary), files, why);
        if (!sound) return cancel(why);
    }
    if (d.failure == 0 && d.fd < 0 && !write_all(out.fd, d.memory.data(), d.memory.size()))
        d.failure = errno;
    return finish_replacing(&out, d.failure, &error);
}
