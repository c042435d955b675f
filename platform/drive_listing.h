// The kept listing: the names of the last host directory a file was looked up in.
//
// An installation resolves every name it writes several times in one directory, and reading
// the directory each time would cost the square of its size. So the layer keeps that
// directory's names, found through a hash of their folded spelling (a lookup costs the same in
// a folder of ten names and of a hundred thousand). The way there needs no walk: the files go
// to the drive's current directory, which the resolution starts from (drive_paths.h).
//
// Data model:
//   Listing     valid while the directory's identity (device, inode) and stamps (modification
//               and change time) are the ones seen when it was read, or when this layer last
//               changed it (adding the names it made, keeping those it replaced): one stat
//               tells whether it still answers, since the stamps move with every name made,
//               removed or renamed there. A directory changed within a few seconds before the
//               reading may change again without new stamps, so such a listing ("racy") serves
//               only the lookup that read it, until the layer's own next change stamps it.
//     directory  its host path, with its trailing slash.
//   the records {next, spelling, 0, host name, 0} in one arena of 8 MB, chained from 65536
//               buckets by the hash (offset + 1 of a chain's first record, 0 when empty).
//   at          every call names the directory by a descriptor of it, or by its path with
//               AT_FDCWD: a directory reached through a descriptor is read and checked through
//               it, never again by a path someone may have changed since.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "platform/dos_names.h"
#include "platform/drive_table.h"

struct Listing {
    std::size_t used;
    bool valid;
    bool racy;
    struct stat info;
    char directory[drive_host_path_bytes];
};

extern Listing listing;

void listing_forget();
// True when the listing is valid and kept (its directory) is the first length bytes of path.
bool listing_kept(const char* kept, const char* path, std::size_t length);
// True when the listing is of the directory (the first length bytes of directory, up to and with
// the slash) and nothing but this layer has changed it since.
bool listing_holds(int at, const char* directory, std::size_t length);
// Every name of the component's chain is weighed.
void listing_search(const char* component, NameMatch* match);
// Reads the directory, weighing every name, and keeps its listing when asked to and the names
// fit (else this is the plain scan it always was, and the kept listing stays as it was).
void listing_read(int at, const char* directory, const char* component, NameMatch* match,
                  bool keep);
// After this layer made host (whose DOS form is dos) right after resolving it: a new name
// joins the listing of its directory, a replaced one is in it already; the directory's new
// stamps are the ones it holds for. The resolution has just looked the name up there, so the
// stamps were freshly checked (or read) when the listing is of that directory.
void listing_note(int at, const char* host, const char* dos, bool replaced);
