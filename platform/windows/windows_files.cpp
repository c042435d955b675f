// dos.h on Win32. Windows resolves DOS paths itself (drive letters, names matched without regard
// to case); this unit adds what DOS had and Windows keeps only for its command shell, a current
// directory per drive, and what the installer promises on every system: no device is opened at
// a name, and no long path passes a link on its way or writes through one at its last name.
//
// Handles 0-2 are the standard ones; a file opened here is 3 and up, an index into a small table
// of system handles.
#include <windows.h>

#include <cstring>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/dos_time.h"
#include "platform/windows/windows_platform.h"

namespace {

constexpr int first_file = 3;
constexpr int most_files = 8;
HANDLE files[most_files];

// The files dos_create made, by handle, until their close: where each is written, and its
// target's name. The one not yet whole (windows_platform.h) is the one of partial_handle.
struct Writing {
    wchar_t temporary[win_path_chars];
    wchar_t target[win_path_chars];
};
Writing writing[most_files];
DosHandle partial_handle = dos_no_handle;

// Folders held open to be dated once their files are written (dos_open_folder), one a depth;
// their handles come after the files'.
constexpr int first_folder = first_file + most_files;
constexpr int most_folders = 20;
HANDLE folders[most_folders];

// Why the last create or making of a directory failed, from the system's error right after it.
DosCreateFailure create_failure;
int make_dir_error = dos_error_path_not_found;

// The current directory each drive had when the run last left it, as DOS keeps one per drive;
// empty for a drive not yet visited (its root).
constexpr int drive_count = 26;
constexpr std::size_t drive_dir_chars = 264;
wchar_t drive_dir[drive_count][drive_dir_chars];

HANDLE handle_of(DosHandle h) {
    int at = h - first_file;
    return at >= 0 && at < most_files && files[at] ? files[at] : INVALID_HANDLE_VALUE;
}

DosHandle keep_handle(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) return dos_no_handle;
    for (int at = 0; at < most_files; ++at)
        if (!files[at]) {
            files[at] = handle;
            return at + first_file;
        }
    CloseHandle(handle);
    return dos_no_handle;
}

wchar_t upper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c;
}

// Whether a component names one of the devices Windows finds in every folder (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9, CONIN$, CONOUT$), whatever its extension and trailing blanks.
bool names_device(const wchar_t* name, std::size_t length) {
    std::size_t base = 0;
    while (base < length && name[base] != L'.') ++base;
    while (base > 0 && name[base - 1] == L' ') --base;
    wchar_t u[8] = {};
    if (base < 3 || base > 7) return false;
    for (std::size_t i = 0; i < base; ++i) u[i] = upper(name[i]);
    static const wchar_t* const three[] = {L"CON", L"PRN", L"AUX", L"NUL"};
    if (base == 3)
        for (const wchar_t* d : three)
            if (std::memcmp(u, d, 3 * sizeof(wchar_t)) == 0) return true;
    bool numbered = (std::memcmp(u, L"COM", 3 * sizeof(wchar_t)) == 0 ||
                     std::memcmp(u, L"LPT", 3 * sizeof(wchar_t)) == 0);
    if (base == 4 && numbered && u[3] >= L'1' && u[3] <= L'9') return true;
    return (base == 5 && std::memcmp(u, L"CONIN", 5 * sizeof(wchar_t)) == 0) ||
           (base == 6 && std::memcmp(u, L"CONOUT", 6 * sizeof(wchar_t)) == 0);
}

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// A DOS path as the system takes it: code page 437 translated, refused when a component is a
// device's name or holds a character no Windows name may hold.
int dos_wide_path(const char* path, wchar_t* out) {
    int length = win_wide_from_cp437(path, out, win_path_chars);
    if (length <= 0) return -1;
    int start = length >= 2 && out[1] == L':' ? 2 : 0;
    for (int at = start; at <= length; ++at) {
        wchar_t c = out[at];
        if (c < 0x20 && c != 0) return -1;
        if (c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' || c == L'*')
            return -1;
        if (c != 0 && !is_separator(c)) continue;
        if (names_device(out + start, std::size_t(at - start))) {
            create_failure = DosCreateFailure::device_name;
            return -1;
        }
        start = at + 1;
    }
    return 0;
}

bool is_reparse_point(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A long path (dos.h) below the current directory, with the "\\?\" prefix so that every name
// is taken as it is: exact names from UTF-8, DOS names from code page 437 (Windows matches
// those without regard to case, as DOS would). No component may be empty, "." or "..", and
// none before the last may be a link (a symbolic link or a junction): the path is refused.
int long_wide_path(const char* path, wchar_t* out) {
    static const wchar_t prefix[] = L"\\\\?\\";
    std::size_t used = 4;
    std::memcpy(out, prefix, sizeof prefix);
    DWORD length = GetCurrentDirectoryW(DWORD(win_path_chars - used), out + used);
    if (length == 0 || length >= win_path_chars - used) return -1;
    if (out[used] == L'\\') return -1; // a share's folder: not one the installer writes to
    used += length;
    if (out[used - 1] == L'\\') --used;
    const char* at = path + 1;
    while (*at) {
        char kind = *at++;
        const char* end = at;
        while (*end && *end != '/' && *end != '\\') ++end;
        std::size_t bytes = std::size_t(end - at);
        if (bytes == 0 || (bytes == 1 && at[0] == '.') ||
            (bytes == 2 && at[0] == '.' && at[1] == '.'))
            return -1;
        char name[1024];
        if (bytes >= sizeof name) return -1;
        std::memcpy(name, at, bytes);
        name[bytes] = 0;
        out[used] = 0;
        if (used > 4 + std::size_t(length) && is_reparse_point(out)) return -1;
        out[used++] = L'\\';
        int made = kind == '/' ? win_wide_from_utf8(name, out + used, win_path_chars - used)
                               : win_wide_from_cp437(name, out + used, win_path_chars - used);
        if (made <= 0) return -1;
        for (int i = 0; i < made; ++i)
            if (out[used + std::size_t(i)] < 0x20 || is_separator(out[used + std::size_t(i)]))
                return -1;
        used += std::size_t(made);
        at = end;
    }
    return used > 4 + std::size_t(length) ? 0 : -1;
}

// Removes the name itself, whatever it is: a link is opened as the link (a plain DeleteFileW
// under wine follows a symbolic link and removes the file it leads to).
bool remove_name(const wchar_t* path) {
    HANDLE name = CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS |
                                  FILE_FLAG_DELETE_ON_CLOSE,
                              nullptr);
    return name != INVALID_HANDLE_VALUE && CloseHandle(name);
}

bool is_long(const char* path) {
    return path[0] == dos_long_path_mark;
}

int wide_path(const char* path, wchar_t* out) {
    return is_long(path) ? long_wide_path(path, out) : dos_wide_path(path, out);
}

int current_drive_letter() {
    wchar_t dir[drive_dir_chars];
    DWORD length = GetCurrentDirectoryW(drive_dir_chars, dir);
    if (length < 2 || length >= drive_dir_chars || dir[1] != L':') return -1;
    return upper(dir[0]) - L'A';
}

void remember_current_dir() {
    int drive = current_drive_letter();
    if (drive >= 0) GetCurrentDirectoryW(drive_dir_chars, drive_dir[drive]);
}

// Whether a drive is one Windows has, with a file system behind it.
bool drive_present(int drive) {
    if (drive < 0 || drive >= drive_count || !(GetLogicalDrives() >> drive & 1)) return false;
    wchar_t root[] = {wchar_t(L'A' + drive), L':', L'\\', 0};
    UINT type = GetDriveTypeW(root);
    return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
}

// DOS words read as local time on the day they name: the zone's rule for that day (summer time
// or not) turns them into the system's time, not the offset in force now.
bool system_time_of(std::uint16_t time, std::uint16_t date, FILETIME* out) {
    struct tm checked;
    if (!dos_stamp_to_tm(time, date, &checked)) return false;
    FILETIME local_file;
    SYSTEMTIME local, utc;
    return DosDateTimeToFileTime(date, time, &local_file) &&
           FileTimeToSystemTime(&local_file, &local) &&
           TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) &&
           SystemTimeToFileTime(&utc, out);
}

DosCreateFailure failure_of(DWORD error) {
    switch (error) {
    case ERROR_WRITE_PROTECT:
        return DosCreateFailure::write_protected;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return DosCreateFailure::disk_full;
    case ERROR_CANNOT_MAKE:
        return DosCreateFailure::folder_full; // a FAT root without an entry
    default:
        return DosCreateFailure::other;
    }
}

} // namespace

int dos_program_path(char* out, std::size_t capacity) {
    static wchar_t own[win_path_chars];
    DWORD length = GetModuleFileNameW(nullptr, own, win_path_chars);
    if (length == 0 || length >= win_path_chars || capacity < 2) return -1;
    out[0] = '/';
    return win_utf8_from_wide(own, out + 1, capacity - 1) < 0 ? -1 : 0;
}

DosHandle dos_open_read(const char* path) {
    wchar_t wide[win_path_chars];
    bool own = path[0] == '/';
    if (own ? win_wide_from_utf8(path + 1, wide, win_path_chars) < 0 : wide_path(path, wide) < 0)
        return dos_no_handle;
    // The name itself, never what a link there leads to; and only a plain file.
    DWORD flags = own ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE file = CreateFileW(wide, GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE && own)
        file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return dos_no_handle;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(file);
        return dos_no_handle;
    }
    return keep_handle(file);
}

std::int32_t dos_read(DosHandle h, void* buffer, std::uint32_t count) {
    DWORD done = 0;
    if (!ReadFile(handle_of(h), buffer, count, &done, nullptr)) return -1;
    return std::int32_t(done);
}

std::int64_t dos_seek(DosHandle h, std::int64_t offset, DosSeek origin) {
    LARGE_INTEGER move, now;
    move.QuadPart = offset;
    DWORD from = origin == DosSeek::from_start ? FILE_BEGIN : FILE_CURRENT;
    if (!SetFilePointerEx(handle_of(h), move, &now, from)) return -1;
    return now.QuadPart;
}

std::int64_t dos_file_length(DosHandle h) {
    LARGE_INTEGER size;
    return GetFileSizeEx(handle_of(h), &size) ? size.QuadPart : -1;
}

// A file dos_create made is written under a name of its own beside its target and takes the
// target's name at its close (windows_platform.h).
int dos_close(DosHandle h) {
    HANDLE file = handle_of(h);
    if (file == INVALID_HANDLE_VALUE) return dos_close_failed;
    int at = h - first_file;
    if (h == partial_handle) partial_handle = dos_no_handle;
    files[at] = nullptr;
    bool closed = CloseHandle(file);
    Writing& w = writing[at];
    if (!w.target[0]) return closed ? 0 : dos_close_failed;
    bool renamed = closed && MoveFileExW(w.temporary, w.target, MOVEFILE_REPLACE_EXISTING);
    w.target[0] = 0;
    if (renamed) return 0;
    DeleteFileW(w.temporary);
    return dos_close_failed;
}

// A folder at the name fails the create; anything else there is replaced at the close by a
// rename, which takes the name itself: a link (to a file or a folder) is not followed, and a
// file that is one of several hard links to its data leaves the others alone. (Windows can
// remove a link by its name; wine's calls that remove a name follow a symbolic link there and
// remove the file it leads to, and only the rename does not.)
DosHandle dos_create(const char* path, std::uint16_t) {
    static wchar_t target[win_path_chars];
    create_failure = DosCreateFailure::other;
    if (wide_path(path, target) < 0) return dos_no_handle;
    DWORD attributes = GetFileAttributesW(target);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        bool link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !link) return dos_no_handle;
        if (link && !remove_name(target)) return dos_no_handle;
        if (!link && (attributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesW(target, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    }
    std::size_t length = 0;
    while (target[length]) ++length;
    if (length + 8 >= win_path_chars) return dos_no_handle;
    static unsigned made;
    for (int attempt = 0; attempt < 16; ++attempt) {
        static wchar_t temporary[win_path_chars];
        std::memcpy(temporary, target, length * sizeof(wchar_t));
        unsigned mark = GetCurrentProcessId() * 16 + (made++ & 15);
        wchar_t* end = temporary + length;
        *end++ = L'.';
        *end++ = L'~';
        for (int digit = 0; digit < 5; ++digit, mark >>= 4) *end++ = wchar_t(L'a' + (mark & 15));
        *end = 0;
        HANDLE file = CreateFileW(temporary, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
        if (file == INVALID_HANDLE_VALUE) create_failure = failure_of(GetLastError());
        DosHandle h = keep_handle(file);
        if (h == dos_no_handle) {
            if (file != INVALID_HANDLE_VALUE) DeleteFileW(temporary);
            return dos_no_handle;
        }
        Writing& w = writing[h - first_file];
        std::memcpy(w.temporary, temporary, sizeof temporary);
        std::memcpy(w.target, target, (length + 1) * sizeof(wchar_t));
        partial_handle = h;
        return h;
    }
    return dos_no_handle;
}

// Windows closes at once, as DOS does: the ticket is the result.
int dos_close_later(DosHandle h) {
    return dos_close(h);
}

int dos_close_result(int ticket) {
    return ticket;
}

DosCreateFailure dos_create_failure() {
    return create_failure;
}

std::int32_t dos_write(DosHandle h, const void* buffer, std::uint32_t count) {
    if (h == 1 || h == 2) return win_write_standard(h, buffer, count, false);
    DWORD done = 0;
    if (WriteFile(handle_of(h), buffer, count, &done, nullptr)) return std::int32_t(done);
    DWORD error = GetLastError();
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? std::int32_t(done) : -1;
}

void dos_file_complete(DosHandle h) {
    if (h == partial_handle) partial_handle = dos_no_handle;
}

void win_remove_partial_file() {
    DosHandle h = partial_handle;
    if (h == dos_no_handle) return;
    partial_handle = dos_no_handle;
    const wchar_t* partial_path = writing[h - first_file].target;
    if (!DeleteFileW(writing[h - first_file].temporary)) return;
    static const char removed[] = "Removed the incomplete file ";
    static char line[win_path_chars * 3 + sizeof removed + 2];
    std::memcpy(line, removed, sizeof removed - 1);
    std::size_t at = sizeof removed - 1;
    const wchar_t* shown =
        partial_path[0] == L'\\' && partial_path[2] == L'?' ? partial_path + 4 : partial_path;
    int bytes = win_utf8_from_wide(shown, line + at, sizeof line - at - 2);
    if (bytes < 0) return;
    at += std::size_t(bytes);
    line[at++] = '\r';
    line[at++] = '\n';
    win_write_standard(2, line, std::uint32_t(at), false);
}

int dos_delete(const char* path) {
    wchar_t wide[win_path_chars];
    return wide_path(path, wide) == 0 && DeleteFileW(wide) ? 0 : -1;
}

// A link at a long path's name is no folder to go into: it reads as a plain file there, so that
// no folder of the tree is made through it. A DOS path (the destination) follows links, the
// user's own way to where the files go.
int dos_get_attributes(const char* path) {
    wchar_t wide[win_path_chars];
    if (wide_path(path, wide) < 0) return -1;
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
    if (is_long(path) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
    return int(attributes & 0x37);
}

// A Windows folder has no permission bits: it takes its parent's access, and the mode is left.
int dos_make_dir(const char* path, std::uint16_t) {
    wchar_t wide[win_path_chars];
    make_dir_error = dos_error_path_not_found;
    if (wide_path(path, wide) < 0) return -1;
    if (CreateDirectoryW(wide, nullptr)) return 0;
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
        make_dir_error = dos_error_access_denied;
    else if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        make_dir_error = dos_error_file_exists;
    return -1;
}

int dos_remove_dir(const char* path) {
    wchar_t wide[win_path_chars];
    return wide_path(path, wide) == 0 && RemoveDirectoryW(wide) ? 0 : -1;
}

int dos_last_error() {
    return make_dir_error;
}

// The folder itself, never a link at its name: opened for its attributes only, which
// FILE_FLAG_BACKUP_SEMANTICS allows on a directory.
DosHandle dos_open_folder(const char* path) {
    wchar_t wide[win_path_chars];
    if (wide_path(path, wide) < 0) return dos_no_handle;
    HANDLE folder = CreateFileW(
        wide, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return dos_no_handle;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(folder, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
            FILE_ATTRIBUTE_DIRECTORY)
        for (int at = 0; at < most_folders; ++at)
            if (!folders[at]) {
                folders[at] = folder;
                return at + first_folder;
            }
    CloseHandle(folder);
    return dos_no_handle;
}

int dos_stamp_folder(DosHandle h, std::uint16_t time, std::uint16_t date) {
    int at = h - first_folder;
    if (at < 0 || at >= most_folders || !folders[at]) return -1;
    HANDLE folder = folders[at];
    folders[at] = nullptr;
    FILETIME when;
    bool stamped =
        system_time_of(time, date, &when) && SetFileTime(folder, nullptr, nullptr, &when);
    CloseHandle(folder);
    return stamped ? 0 : -1;
}

// Each component's name as the folder stores it (FindFirstFileW), which may differ in case from
// the one asked for.
int dos_found_path(const char* long_path, char* out, std::size_t capacity) {
    static wchar_t wide[win_path_chars];
    if (!is_long(long_path) || long_wide_path(long_path, wide) < 0) return -1;
    std::size_t at = 4 + GetCurrentDirectoryW(0, nullptr) - 1; // the current directory's end
    if (wide[at - 1] == L'\\') --at;
    std::size_t used = 0;
    while (wide[at] == L'\\') {
        std::size_t end = at + 1;
        while (wide[end] && wide[end] != L'\\') ++end;
        wchar_t kept = wide[end];
        wide[end] = 0;
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW(wide, &found);
        wide[end] = kept;
        if (find == INVALID_HANDLE_VALUE) return -1;
        FindClose(find);
        if (used) {
            if (used + 1 >= capacity) return -1;
            out[used++] = '/';
        }
        int bytes = win_utf8_from_wide(found.cFileName, out + used, capacity - used);
        if (bytes < 0) return -1;
        used += std::size_t(bytes);
        at = end;
    }
    return used ? 0 : -1;
}

// A drive's unit of room: sectors per cluster times bytes per sector.
std::int32_t dos_cluster_bytes(int drive) {
    wchar_t root[] = {wchar_t(L'A' + drive - 1), L':', L'\\', 0};
    if (drive != 0 && !drive_present(drive - 1)) return -1;
    DWORD sectors, bytes, free_clusters, clusters;
    if (!GetDiskFreeSpaceW(drive == 0 ? nullptr : root, &sectors, &bytes, &free_clusters,
                           &clusters))
        return -1;
    return std::int32_t(sectors * bytes);
}

// As on DOS, a path on another drive changes that drive's current directory, and the current
// drive stays.
int dos_change_dir(const char* path) {
    wchar_t wide[win_path_chars];
    if (is_long(path) || dos_wide_path(path, wide) < 0) return -1;
    int current = current_drive_letter();
    int drive = wide[1] == L':' ? upper(wide[0]) - L'A' : current;
    if (drive == current) return SetCurrentDirectoryW(wide) ? 0 : -1;
    remember_current_dir();
    wchar_t back[drive_dir_chars];
    GetCurrentDirectoryW(drive_dir_chars, back);
    int result = -1;
    if (drive >= 0 && drive < drive_count && SetCurrentDirectoryW(wide)) {
        GetCurrentDirectoryW(drive_dir_chars, drive_dir[drive]);
        result = 0;
    }
    SetCurrentDirectoryW(back);
    return result;
}

int dos_current_dir(char* out, std::size_t capacity) {
    wchar_t dir[win_path_chars];
    DWORD length = GetCurrentDirectoryW(win_path_chars, dir);
    if (length < 3 || length >= win_path_chars || dir[1] != L':') return -1;
    char utf8[win_path_chars * 3];
    if (win_utf8_from_wide(dir + 3, utf8, sizeof utf8) < 0) return -1;
    std::size_t end = std::strlen(utf8);
    if (end > 0 && utf8[end - 1] == '\\') utf8[end - 1] = 0;
    return utf8_to_cp437_text(utf8, out, capacity) < 0 ? -1 : 0;
}

void dos_select_drive(int drive) {
    if (drive == current_drive_letter() || !drive_present(drive)) return;
    remember_current_dir();
    if (drive_dir[drive][0] && SetCurrentDirectoryW(drive_dir[drive])) return;
    wchar_t root[] = {wchar_t(L'A' + drive), L':', L'\\', 0};
    SetCurrentDirectoryW(root);
}

int dos_current_drive() {
    return current_drive_letter();
}

// The current drive's free space is the current directory's volume's, where the next files go.
std::int64_t dos_free_bytes(int drive) {
    wchar_t root[] = {wchar_t(L'A' + drive - 1), L':', L'\\', 0};
    if (drive != 0 && !drive_present(drive - 1)) return -1;
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(drive == 0 ? nullptr : root, &available, nullptr, nullptr)) return -1;
    return std::int64_t(available.QuadPart);
}

int dos_set_file_time(DosHandle h, std::uint16_t time, std::uint16_t date) {
    FILETIME when;
    return system_time_of(time, date, &when) && SetFileTime(handle_of(h), nullptr, nullptr, &when)
               ? 0
               : -1;
}
