// DOS paths and their resolution onto the host, the rules every file operation shares.
//
// Data model:
//   DrivePath   a resolved path:
//     drive       0 = A:;
//     exists      every component was found (the last one as the kept listing knows it);
//     host        its host path (UTF-8), for what is said about it;
//     dos         its DOS form below the root, as a current directory is kept (drive_table.h),
//                 in the stored spelling of the components found;
//     at, below   where the operations reach it: the name host + below, relative to the
//                 directory descriptor at. A path through the drive's current directory is
//                 reached from that directory's descriptor (below it, each directory on the way
//                 is opened in turn, and at is the last one's); any other path is reached by its
//                 host path (at AT_FDCWD, below 0). at is -1 once a directory on the way is
//                 missing or cannot be entered: nothing below it exists. A descriptor the
//                 resolution opened stays valid until the next resolution.
//
// Resolution of a DOS path:
//   - "X:" in front names drive X (either case), otherwise the current drive; an absent drive
//     fails. A leading backslash starts at the root, anything else at the drive's current
//     directory. "X:" alone is that drive's current directory; an empty path fails.
//   - Empty components (doubled, leading or trailing backslashes) and "." are skipped, ".."
//     drops the previous component and never climbs above the root.
//   - A component holding a byte DOS refuses in names (control codes 0x00-0x1F and
//     " * + , / : ; < = > ? [ \ ] |) fails the whole resolution, as on DOS.
//   - Each component is looked up in its host directory case-insensitively (platform/
//     dos_names.h). Once a component does not exist, it and the rest are taken as given,
//     translated from code page 437 to UTF-8, which is how new names are created.
//   - A path beginning with '/' is no DOS path ('/' is refused in names): host paths reach only
//     drive_open_read, so no destination or target can ever name a place outside the drives.
//   - Links: the directories on a path by its host path are followed wherever they lead, since
//     they are the user's own way to the drive's current directory. Below the current
//     directory, a directory on the way that is a link is entered only by a resolution that
//     follows (DriveWalk::following: the directory calls, which make and choose a
//     destination); the calls that open, create or remove files never pass one there.
//   - A long path (dos.h: its mark, then each component after '/' for an exact UTF-8 name or
//     '\\' for a DOS one) starts at the current drive's current directory, by its descriptor,
//     with no lexical work: an empty component, "." or ".." fails it. An exact name is looked up
//     as it is; its dos form is only the last name's code page 437 spelling ("" where it has
//     none). It enters no link on its way, whichever walk is asked for.
#pragma once

#include "platform/drive_table.h"

enum class DriveWalk { pinned, following };

struct DrivePath {
    int drive;
    bool exists;
    int at;
    std::size_t below;
    char host[drive_host_path_bytes];
    char dos[drive_dos_path_bytes];
};

// Resolves a DOS path by the rules above. Returns 0, or -1 when it cannot be resolved.
int drive_resolve(const char* path, DrivePath* out, DriveWalk walk = DriveWalk::pinned);
// The name of a resolved path relative to its at.
inline const char* drive_path_name(const DrivePath& path) {
    return path.host + path.below;
}
