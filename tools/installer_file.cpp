#include "tools/installer_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "payload/entry_name.h"
#include "payload/extract.h"
#include "payload/little_endian.h"
#include "payload/walk.h"
#include "platform/cp437.h"
#include "tools/cp437_text.h"
#include "tools/host_file.h"

// The installer's bytes: an open file, read in place, or bytes in memory.
struct InstallerBytes {
    // A negative fd means that the bytes are in memory; otherwise memory stays empty and reads go
    // to the file. size is the bound for both.
    int fd = -1;
    std::vector<std::uint8_t> memory;
    std::uint64_t size = 0;

    InstallerBytes() = default;
    // A copy would close the same descriptor a second time, so the object is shared through a
    // pointer instead.
    InstallerBytes(const InstallerBytes&) = delete;
    InstallerBytes& operator=(const InstallerBytes&) = delete;
    ~InstallerBytes() {
        if (fd >= 0) ::close(fd);
    }

    // Gives all n bytes or false, after which out may be partly written. pread takes its own
    // position and leaves the descriptor's alone, so several threads can read through one object.
    bool read(std::uint64_t at, std::uint32_t n, std::uint8_t* out) const {
        // Written as a subtraction because at + n could wrap round for a huge at. With size 100,
        // at 90 and n 20, 20 is more than the 10 left and the read is refused.
        if (at > size || n > size - at) return false;
        if (n == 0) return true; // an empty installer's memory has no data pointer
        if (fd < 0) {
            std::memcpy(out, memory.data() + at, n);
            return true;
        }
        // pread may deliver less than was asked for, so the loop goes on from where it stopped. A
        // signal is retried; 0 bytes means the file has become shorter since it was opened, which
        // counts as a failure.
        while (n > 0) {
            ssize_t got = ::pread(fd, out, n, off_t(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            out += got;
            at += std::uint64_t(got);
            n -= std::uint32_t(got);
        }
        return true;
    }
};

namespace {

// The count at the very end of the file. It is not part of the entries, so the walk stops this
// many bytes early.
constexpr std::size_t trailer_bytes = 2;

// Reads the headers in blocks: most entries of an installer are small, so one read brings in
// the headers of many.
struct HeaderReader {
    const InstallerBytes* bytes;
    std::vector<std::uint8_t> block;
    std::uint64_t block_at = 0;

    // Serves n bytes from the held block, or replaces the block with one that begins at at. n must
    // not exceed the block size of 64 KiB, since a fresh block holds no more than that.
    bool get(std::uint64_t at, std::uint32_t n, std::uint8_t* out) {
        if (at >= block_at && at + n <= block_at + block.size()) {
            std::memcpy(out, block.data() + (at - block_at), n);
            return true;
        }
        constexpr std::uint64_t block_bytes = 64 * 1024;
        // Near the end of the file the block is made shorter, down to nothing when at lies past
        // the end, so that read is not asked for bytes that do not exist.
        std::uint64_t left = bytes->size > at ? bytes->size - at : 0;
        block.resize(std::size_t(left < block_bytes ? left : block_bytes));
        block_at = at;
        if (block.size() < n || !bytes->read(at, std::uint32_t(block.size()), block.data())) {
            // Emptied so that a later call cannot take the bytes of a failed read for the file's
            // contents.
            block.clear();
            return false;
        }
        std::memcpy(out, block.data(), n);
        return true;
    }
};

bool read_headers(void* source, std::uint64_t at, std::uint8_t* out, std::uint32_t n) {
    return static_cast<HeaderReader*>(source)->get(at, n, out);
}

// Code page 437 bytes as UTF-8 (the bytes themselves when they cannot be turned).
std::string cp437_utf8(const std::string& cp437) {
    std::vector<char> out(cp437.size() * cp437_utf8_max + 1);
    if (cp437_to_utf8_text(cp437.c_str(), out.data(), out.size()) < 0) return cp437;
    return out.data();
}

// The path as DOS compares it: letters of two cases as capitals.
std::string dos_folded(const std::string& path) {
    std::string folded = path;
    for (char& c : folded) c = char(entry_name_capital(std::uint8_t(c)));
    return folded;
}

std::string parent_of(const std::string& path, char separator) {
    std::size_t at = path.rfind(separator);
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

// Whole paths met so far on one side (0: DOS paths folded, 1: host paths as they are): the
// first file and the first folder of each, and the folders that could not be made there.
struct PathsMet {
    std::unordered_map<std::string, std::uint32_t> files, folders;
    std::unordered_set<std::string> clashed;
};

// Compares the placed entry's paths with those of the entries before it, on both sides.
void compare_paths(PathsMet sides[2], InstallerEntry* entry, std::uint32_t number) {
    const std::string keys[2] = {dos_folded(entry->dos_path), entry->host_path};
    const char separators[2] = {'\\', '/'};
    const bool folder = entry->folder();
    for (int s = 0; s < 2; ++s) {
        PathsMet& met = sides[s];
        if (met.clashed.count(parent_of(keys[s], separators[s]))) entry->in_clashed_folder = true;
        auto& other = folder ? met.files : met.folders;
        auto found = other.find(keys[s]);
        if (found != other.end() && entry->clash_with == 0) entry->clash_with = found->second;
    }
    if (entry->in_clashed_folder || entry->clash_with) {
        if (folder)
            for (int s = 0; s < 2; ++s) sides[s].clashed.insert(keys[s]);
        return;
    }
    for (int s = 0; s < 2; ++s) {
        auto& same = folder ? sides[s].folders : sides[s].files;
        auto [at, added] = same.emplace(keys[s], number);
        if (added || folder) continue;
        (s == 0 ? entry->same_file_as : entry->same_host_as) = at->second;
    }
}

// The payload's walk (payload/walk.h) over the header reader, each entry kept; the faults in
// the tool's words.
void walk_entries(const InstallerBytes& bytes, InstallerFile* file) {
    HeaderReader reader{&bytes, {}, 0};
    std::uint64_t entries_end = bytes.size - trailer_bytes;
    std::uint64_t at = std::uint64_t(file->marker_at) + payload_preamble_bytes;
    std::uint8_t preamble[payload_preamble_bytes];
    if (at > entries_end || !reader.get(file->marker_at, payload_preamble_bytes, preamble)) {
        file->faults.push_back("the payload preamble is cut short (truncated file?)");
        return;
    }
    file->preamble_value = get_u32(&preamble[6]);
    file->preamble_count = get_u16(&preamble[10]);
    PayloadWalk walk;
    walk_start(&walk, read_headers, &reader, std::int64_t(bytes.size), at);
    std::vector<char> long_paths(long_path_most_bytes);
    walk_keep_long_paths(&walk, long_paths.data());
    PathsMet sides[2];
    std::string host_folders[tree_folder_slots]; // the host path of the folder open at each depth
    for (bool whole = true; whole;) {
        whole = walk_next(&walk);
        if (!whole && walk.fault != WalkFault::block_cut) break;
        InstallerEntry entry;
        entry.header = walk.header;
        entry.header_at = walk.next_header - walk.header.compressed_size - entry_header_bytes;
        entry.data_at = walk.data_at;
        entry.complete = whole;
        entry.place = walk.place;
        // The long name as the walk read it: not at all from a block too short for it.
        std::uint32_t name_bytes = walk.header.long_name_bytes;
        if (!whole || walk.header.compressed_size < name_bytes) name_bytes = 0;
        entry.long_name.assign(walk.long_name, name_bytes);
        char dos[dos_path_buffer_bytes], full[long_path_buffer_bytes];
        if (whole && walk.place == PlaceFault::none && walk_dos_path(&walk, dos, sizeof dos) &&
            walk_long_path(&walk, full, sizeof full)) {
            entry.dos_path = dos;
            entry.long_path = full;
            const int depth = entry.header.depth;
            std::string own =
                entry.header.long_name_bytes ? entry.long_name : cp437_utf8(entry.header.name);
            entry.host_path = depth ? host_folders[depth - 1] + "/" + own : own;
            if (entry.folder()) host_folders[depth] = entry.host_path;
            compare_paths(sides, &entry, walk.count);
        }
        std::uint8_t size[entry_size_field_bytes];
        entry.block_original_size = !entry.folder() && entry.data_at + 4 <= entries_end &&
                                            reader.get(entry.data_at, 4, size)
                                        ? get_u32(size)
                                        : 0;
        // What the installer lets it decode, with the slack the entries before it left.
        entry.decode_bound = walk_decode_bound(&walk);
        walk_take_slack(&walk, entry.block_original_size < entry.decode_bound
                                   ? entry.block_original_size
                                   : entry.decode_bound);
        file->entries.push_back(entry);
    }
    if (walk.fault == WalkFault::none) return;
    const InstallerEntry* last = file->entries.empty() ? nullptr : &file->entries.back();
    std::string label = last ? entry_label(file->entries.size() - 1, *last) : "";
    std::uint32_t compressed = last ? last->header.compressed_size : 0;
    switch (walk.fault) {
    case WalkFault::unreadable:
        file->faults.push_back(file->path + " cannot be read at byte " +
                               std::to_string(walk.next_header));
        break;
    case WalkFault::block_cut:
        if (compressed < entry_size_field_bytes)
            file->faults.push_back(label + ": compressed size " + std::to_string(compressed) +
                                   " is below 4, no room for the data block's size");
        else
            file->faults.push_back(label + ": its data block of " + std::to_string(compressed) +
                                   " bytes runs " +
                                   std::to_string(last->data_at + compressed - entries_end) +
                                   " bytes past the end of the payload (truncated, or an "
                                   "impossible size)");
        break;
    default: // cut_short (too_large is refused before the walk)
        file->faults.push_back(std::to_string(entries_end - walk.next_header) +
                               " bytes after the last entry are too few for an entry header "
                               "(truncated file?)");
    }
}

InstallerFile parse_bytes(const std::shared_ptr<const InstallerBytes>& bytes,
                          const std::string& path) {
    InstallerFile file;
    file.path = path;
    file.size = bytes->size;
    file.bytes = bytes;
    std::uint32_t searched =
        bytes->size < payload_search_bytes ? std::uint32_t(bytes->size) : payload_search_bytes;
    std::vector<std::uint8_t> head(searched);
    if (!bytes->read(0, searched, head.data())) {
        file.error = path + ": cannot be read";
        return file;
    }
    file.marker_at = find_marker(payload_marker_found, head.data(), searched);
    if (file.marker_at == 0) {
        file.error = path + ": no payload marker in the first " +
                     std::to_string(payload_search_bytes) + " bytes: not an installer";
        return file;
    }
    if (bytes->size > payload_most_bytes) {
        file.error = path + ": " + std::to_string(bytes->size) +
                     " bytes, larger than the 4 GiB an installer can be (its sizes and positions "
                     "are 32-bit): not an installer";
        return file;
    }
    std::uint8_t trailer[trailer_bytes];
    if (bytes->size < file.marker_at + trailer_bytes) {
        file.error = path + ": too short for an installer";
        return file;
    }
    if (!bytes->read(bytes->size - trailer_bytes, trailer_bytes, trailer)) {
        file.error = path + ": cannot be read";
        return file;
    }
    file.trailer_count = get_u16(trailer);
    walk_entries(*bytes, &file);
    return file;
}

// A data block's bytes as the decoder's source, read in place from the file. A large block is
// read ahead in pieces of read_ahead_bytes, from which the fills are handed out where they lie:
// a few large reads instead of one per 16000 bytes. A fill is never cut short at the end of a
// piece (a short fill ends the input), so the bytes not yet handed out move to the front
// before the next read.
constexpr std::uint32_t read_ahead_bytes = 256 * 1024;
// When fewer bytes than one fill are kept at the front, twice the decoder's buffer still leaves
// room for a whole further fill behind them.
static_assert(read_ahead_bytes >= 2 * lh5::input_buffer_bytes);

// at is the next byte to read from the file, not the next one to hand out: with read-ahead, the
// bytes from ahead_at to ahead_end have been read but not yet given to the decoder. failed tells a
// read error from the end of the data.
struct FileRange {
    const InstallerBytes* bytes;
    std::uint64_t at;
    std::uint64_t end;
    bool failed;
    std::vector<std::uint8_t> ahead; // empty: each fill is read into the decoder's buffer
    std::uint32_t ahead_at = 0, ahead_end = 0;
};

// Returns the number of bytes supplied, 0 at the end and -1 on a read error. With read-ahead it
// points *bytes into the piece; without it, it fills buffer and leaves *bytes alone.
std::int32_t read_range(void* context, std::uint8_t* buffer, std::uint32_t most,
                        const std::uint8_t** bytes) {
    auto* range = static_cast<FileRange*>(context);
    std::uint64_t left = range->end - range->at;
    if (!range->ahead.empty()) {
        std::uint8_t* ahead = range->ahead.data();
        // For fills of 16000 bytes, 16 of them use 256000 of the 262144 held and leave 6144. Those
        // move to the front, and the next 256000 are read behind them. The move overwrites bytes
        // handed out earlier, so the decoder must have finished with its previous fill when it
        // asks for another.
        if (range->ahead_end - range->ahead_at < most && left != 0) {
            std::uint32_t kept = range->ahead_end - range->ahead_at;
            std::memmove(ahead, ahead + range->ahead_at, kept);
            std::uint64_t room = range->ahead.size() - kept;
            std::uint32_t n = std::uint32_t(left < room ? left : room);
            if (!range->bytes->read(range->at, n, ahead + kept)) {
                range->failed = true;
                return -1;
            }
            range->at += n;
            range->ahead_at = 0;
            range->ahead_end = kept + n;
        }
        // Less than most is left here only when the file range is used up, so a short or empty
        // fill truly marks the end.
        std::uint32_t held = range->ahead_end - range->ahead_at;
        std::uint32_t n = held < most ? held : most;
        *bytes = ahead + range->ahead_at;
        range->ahead_at += n;
        return std::int32_t(n);
    }
    // The path for blocks without read-ahead: the read is capped at the range's end so that it
    // does not run into the next entry's header.
    std::uint32_t n = left < most ? std::uint32_t(left) : most;
    if (!range->bytes->read(range->at, n, buffer)) {
        range->failed = true;
        return -1;
    }
    range->at += n;
    return std::int32_t(n);
}

} // namespace

// The bytes are copied, so the result stays usable after the caller's vector is gone.
InstallerFile parse_installer(const std::vector<std::uint8_t>& bytes, const std::string& path) {
    auto held = std::make_shared<InstallerBytes>();
    held->memory = bytes;
    held->size = bytes.size();
    return parse_bytes(held, path);
}

InstallerFile open_installer(const std::string& path) {
    auto held = std::make_shared<InstallerBytes>();
    InstallerFile file;
    file.path = path;
    const std::string shown = shown_host_text(path);
    // The descriptor belongs to held at once, so each early return below closes it. On success it
    // stays open as long as an InstallerFile shares it, and reads keep going to this file even if
    // the path is replaced meanwhile.
    held->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (held->fd < 0 || ::fstat(held->fd, &st) != 0) {
        file.error = shown + ": cannot be opened: " + std::strerror(errno);
        return file;
    }
    if (S_ISDIR(st.st_mode)) {
        file.error = shown + ": is a folder; give an installer file";
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.error = shown + ": cannot be read: not a regular file";
        return file;
    }
    // The size is fixed at this moment: bytes appended later are not seen, and a file cut short
    // later makes reads fail.
    held->size = std::uint64_t(st.st_size);
    return parse_bytes(held, path);
}

bool read_installer_bytes(const InstallerFile& file, std::uint64_t at, std::uint32_t n,
                          std::uint8_t* out) {
    return file.bytes && file.bytes->read(at, n, out);
}

// The buffer allows the longest UTF-8 form for each byte of the name plus the terminator. If the
// conversion fails, the name's raw bytes are returned instead.
std::string entry_name_utf8(const InstallerEntry& entry) {
    char out[entry_name_bytes * cp437_utf8_max + 1];
    if (cp437_to_utf8_text(entry.header.name, out, sizeof out) < 0) return entry.header.name;
    return out;
}

std::string entry_dos_path_utf8(const InstallerEntry& entry) {
    return entry.dos_path.empty() ? entry_name_utf8(entry) : cp437_utf8(entry.dos_path);
}

bool entry_paths_differ(const InstallerEntry& entry) {
    if (entry.dos_path.empty()) return false;
    std::string dos = entry_dos_path_utf8(entry);
    for (char& c : dos)
        if (c == '\\') c = '/';
    return dos != entry.host_path;
}

std::string entry_label(std::size_t index, const InstallerEntry& entry) {
    std::string shown = entry.dos_path.empty() ? entry_name_utf8(entry) : entry.host_path;
    if (entry_paths_differ(entry)) shown += "; DOS: " + entry_dos_path_utf8(entry);
    return "entry " + std::to_string(index + 1) + " (" + shown + ")";
}

// Returns null for an acceptable name, otherwise a string literal that the caller must not free.
const char* entry_name_problem(const char* name) {
    if (entry_name_acceptable(name)) return nullptr;
    // The rule has refused it; this only finds the words for why.
    if (name[0] == 0) return "the name is empty";
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return "the name is a directory reference";
    // The first offending character from the left picks the message: "A:/B" is reported for its
    // colon, not its slash.
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\\') return "the name holds a path separator";
        if (c == ':') return "the name holds a drive colon";
        if (c < 0x20) return "the name holds a control byte";
        if (c == ' ' || std::strchr("\"*+,;<=>?[]|", c))
            return "the name holds a space or a character DOS does not allow in names";
    }
    // Which DOS 8.3 rule fails is not told apart here: a device's name passes the form.
    return "the name is not a DOS 8.3 file name (1 to 8 characters, then a dot and 1 to 3 "
           "more; not a device such as NUL or CON)";
}

std::string entry_refusal(const InstallerFile& file, std::size_t index) {
    const InstallerEntry& entry = file.entries[index];
    const char* problem = entry_name_problem(entry.header.name);
    if (problem) return problem;
    if (entry.place != PlaceFault::none) return place_fault_text(entry.place);
    if (entry.in_clashed_folder) return "in a folder that cannot be made";
    if (entry.clash_with == 0) return "";
    const std::string earlier =
        entry_label(entry.clash_with - 1, file.entries[entry.clash_with - 1]);
    return entry.folder() ? "its path is that of " + earlier + ", a file"
                          : "its path is that of " + earlier + ", a folder";
}

std::string entry_same_file(const InstallerFile& file, std::size_t index) {
    const InstallerEntry& entry = file.entries[index];
    std::uint32_t earlier = entry.same_file_as ? entry.same_file_as : entry.same_host_as;
    if (earlier == 0) return "";
    return std::string(entry.header.depth ? "the path" : "the name") + " is that of " +
           entry_label(earlier - 1, file.entries[earlier - 1]) + " again, the same file " +
           (entry.same_file_as ? "to DOS" : "on Linux");
}

EntryDecode decode_installer_entry(const InstallerFile& file, const InstallerEntry& entry,
                                   Decoder* decoder, ChunkSink sink, void* context) {
    EntryDecode result;
    if (!entry.complete) {
        result.error = "its data block is cut short";
        return result;
    }
    if (!file.bytes) {
        result.error = "the payload cannot be read";
        return result;
    }
    // A folder has nothing to decode: its place says whether it is sound.
    if (entry.header.flags & entry_flag_folder) {
        result.sound = true;
        return result;
    }
    Decoder own{};
    Decoder* d = decoder != nullptr ? decoder : &own;
    if (!prepare_decoder(d)) {
        result.error = "no memory for the decoder";
        return result;
    }
    struct Relay {
        ChunkSink sink;
        void* context;
        bool stopped;
    } relay{sink, context, false};
    auto forward = [](void* c, const std::uint8_t* bytes, std::uint32_t n) -> bool {
        auto* r = static_cast<Relay*>(c);
        if (!r->sink || r->sink(r->context, bytes, n)) return true;
        r->stopped = true;
        return false;
    };
    const InstallerBytes& bytes = *file.bytes;
    const std::uint32_t compressed = entry_coded_bytes(entry.header);
    FileRange range{&bytes, entry.data_at, entry.data_at + compressed, false, {}};
    if (bytes.fd >= 0 && compressed > read_ahead_bytes) range.ahead.resize(read_ahead_bytes);
    ByteSpan span{nullptr, 0};
    ByteSource source{read_range, &range};
    if (bytes.fd < 0) {
        span = ByteSpan{bytes.memory.data() + entry.data_at, compressed};
        source = ByteSource{read_span, &span};
    }
    EntryDecoded decoded = decode_entry(d, source, compressed, forward, &relay, entry.decode_bound);
    if (d == &own) release_decoder(&own);
    result.crc = decoded.crc;
    result.decoded = decoded.decoded;
    if (range.failed) {
        result.error = "the payload cannot be read";
        return result;
    }
    // The size copy bounds the decoding, but the header bounds it too: a copy that says more than
    // the header and the slack ends there, as in the installer.
    if (!relay.stopped && result.decoded == entry.decode_bound &&
        entry.decode_bound < entry.block_original_size) {
        result.error = "damaged: its data block says " + std::to_string(entry.block_original_size) +
                       " bytes, more than the " + std::to_string(entry.header.original_size) +
                       " of its header; decoding stopped after " + std::to_string(result.decoded);
        return result;
    }
    // And the decoder stops where the stream has run out: a copy that says more than the stream
    // holds (a flipped high bit says 2 GiB) ends there.
    if (!relay.stopped && result.decoded != entry.block_original_size) {
        result.error = "damaged: its data block says " + std::to_string(entry.block_original_size) +
                       " bytes, but its stream of " +
                       std::to_string(compressed - entry_size_field_bytes) + " bytes ends after " +
                       std::to_string(result.decoded);
        return result;
    }
    result.sink_stopped = relay.stopped;
    // The header's size may differ from the copy: the CRC-16 of the whole copy decides.
    result.sound = !relay.stopped && result.crc == entry.header.crc;
    return result;
}
