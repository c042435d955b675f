// The kept listing of one directory.
#include "platform/drive_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/cp437.h"

Listing listing;

namespace {

constexpr std::size_t listing_bytes = std::size_t{8} << 20;
constexpr std::uint32_t bucket_count = std::uint32_t{1} << 16;
constexpr std::size_t listing_arena_bytes = listing_bytes + bucket_count * sizeof(std::uint32_t);
constexpr time_t racy_seconds = 3; // the coarsest stamps (FAT) step by 2 s

// The records, then the buckets. Zero-initialised like the drive table, so it costs the stub no
// file space, and the kernel gives its pages only as the names come (the buckets' 256 KB at the
// first reading).
alignas(std::uint32_t) char listing_records[listing_arena_bytes];

// The head of the chain a name belongs to.
std::uint32_t* bucket_of(const char* name) {
    std::uint32_t hash = 2166136261u;
    while (*name) hash = (hash ^ dos_fold(static_cast<std::uint8_t>(*name++))) * 16777619u;
    return reinterpret_cast<std::uint32_t*>(listing_records + listing_bytes) +
           (hash & (bucket_count - 1));
}

bool listing_add(const char* spelling, const char* host) {
    std::size_t spelling_bytes = std::strlen(spelling) + 1;
    std::size_t host_bytes = std::strlen(host) + 1;
    std::size_t bytes = 4 + spelling_bytes + host_bytes;
    if (listing_bytes - listing.used < bytes) return false;
    char* record = listing_records + listing.used;
    std::uint32_t* head = bucket_of(spelling);
    std::memcpy(record, head, 4);
    std::memcpy(record + 4, spelling, spelling_bytes);
    std::memcpy(record + 4 + spelling_bytes, host, host_bytes);
    *head = static_cast<std::uint32_t>(listing.used + 1);
    listing.used += bytes;
    return true;
}

// The status of the listing's directory, through the descriptor when there is one.
bool directory_status(int at, struct stat* info) {
    return fstatat(at, at == AT_FDCWD ? listing.directory : "", info, AT_EMPTY_PATH) == 0;
}

} // namespace

void listing_forget() {
    listing.valid = false;
}

bool listing_kept(const char* kept, const char* path, std::size_t length) {
    return listing.valid && kept[length] == 0 && std::memcmp(kept, path, length) == 0;
}

bool listing_holds(int at, const char* directory, std::size_t length) {
    // The identity and the stamps, compared as the two runs of bytes they are.
    static_assert(offsetof(struct stat, st_dev) == 0 &&
                  offsetof(struct stat, st_ino) == sizeof(dev_t));
    static_assert(offsetof(struct stat, st_ctim) ==
                  offsetof(struct stat, st_mtim) + sizeof(struct timespec));
    struct stat info;
    return listing_kept(listing.directory, directory, length) && directory_status(at, &info) &&
           std::memcmp(&info, &listing.info, sizeof(dev_t) + sizeof(ino_t)) == 0 &&
           std::memcmp(&info.st_mtim, &listing.info.st_mtim, 2 * sizeof(struct timespec)) == 0;
}

void listing_search(const char* component, NameMatch* match) {
    for (std::uint32_t at = *bucket_of(component); at != 0;) {
        const char* record = listing_records + at - 1;
        const char* spelling = record + 4;
        name_match_consider(match, component, spelling, spelling + std::strlen(spelling) + 1);
        std::memcpy(&at, record, 4);
    }
}

void listing_read(int at, const char* directory, const char* component, NameMatch* match,
                  bool keep) {
    int fd = openat(at, at == AT_FDCWD ? directory : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct timespec now;
    bool asked = keep;
    if (keep) {
        listing.valid = false;
        listing.used = 0;
        std::strcpy(listing.directory, directory); // a host path: it fits
        keep = fd >= 0 && syscall(SYS_clock_gettime, CLOCK_REALTIME, &now) == 0 &&
               fstat(fd, &listing.info) == 0;
        if (keep)
            std::memset(listing_records + listing_bytes, 0, listing_arena_bytes - listing_bytes);
    }
    if (fd < 0) return;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    char spelling[host_name_bytes];
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (utf8_to_cp437_text(name, spelling, sizeof spelling) < 0) continue;
        keep = keep && listing_add(spelling, name);
        name_match_consider(match, component, spelling, name);
        if (match->exact && !keep) break;
    }
    closedir(dir);
    if (!asked) return;
    listing.valid = keep;
    listing.racy = keep && listing.info.st_ctim.tv_sec + racy_seconds > now.tv_sec;
}

void listing_note(int at, const char* host, const char* dos, bool replaced) {
    const char* name = std::strrchr(host, '/') + 1;
    if (!listing_kept(listing.directory, host, static_cast<std::size_t>(name - host)))
        return; // another directory's, or one its stamps already void
    const char* backslash = std::strrchr(dos, '\\');
    bool named = replaced || (dos[0] && listing_add(backslash ? backslash + 1 : dos, name));
    listing.valid = named && directory_status(at, &listing.info);
    listing.racy = false;
}
