// Where the installation goes: the destination question and the creation of its directories.
//
// The destination lives in the destination slot of the settings block (settings.h) and is
// edited there in place. Once choose_destination returns, it ends in exactly one backslash,
// so a target path is the destination followed by a name; the current drive and directory are
// left at it for the rest of the process.
#pragma once

#include <cstdint>

struct PayloadWalk;

// Asks until a destination can be made a directory on a drive with the room the payload's
// entries take there (space_needed). Returns 1 when one was accepted, 0 when the user pressed
// Esc (the slot is still given its trailing backslash and the current directory follows it
// when it exists). Without a walk, only the settings' required free bytes count.
int choose_destination(const PayloadWalk* walk = nullptr);

// The free bytes a drive (0 = the current one, 1 = A:) must have for the payload: what its
// entries take there, each file in whole clusters of the drive (payload/walk.h), and never
// less than the settings' required free bytes. A drive whose cluster size cannot be had counts
// in 32 KB clusters, the largest a FAT volume's files usually get.
std::uint64_t space_needed(const PayloadWalk* walk, int drive);

// The destination question with the text in its field, as choose_destination shows it before
// the first key, over the main screen; draws only. The field edits at most
// destination_field_max characters of a text, and shows no more.
void draw_destination_field(const char* destination);

// Why a destination cannot be made a directory, in the order of their texts.
enum class PathFault : std::uint8_t { invalid, denied, file, no_drive, floppy, too_long };
// The last fault make_destination_path (or the command line's target) met.
extern PathFault destination_fault;
// The fault's text, one line under the message and after the command line's ": ".
const char* path_fault_text(PathFault fault);
// The fault a dos_last_error code stands for.
PathFault path_fault_of(int dos_error);

// Makes every directory of a DOS destination path exist, selecting the drive it names. Returns
// 0 when the whole path is a directory afterwards (or names only a drive), -1 otherwise, with
// destination_fault saying why: a drive that cannot be selected, a directory on A: or B:, a
// file in the way, a directory that cannot be made. Directories made before a failure stay,
// and so does the drive change.
int make_destination_path(const char* destination);
// Removes the directories the last make_destination_path made, deepest first, while they are
// empty; on the current drive and directory that it ran on. A refused destination leaves no
// folder of the installer's own behind, and never touches one that was there.
void unmake_destination_path();

// "120 bytes free, 4000 needed": the line under the message of a drive without room, and the
// command line's reason.
const char* free_space_text(std::uint64_t free, std::uint64_t needed);

// Free bytes on the current drive, 0 when the drive cannot be asked.
std::uint64_t free_disk_bytes();
