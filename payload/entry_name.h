// The one rule for the names an installer run writes, shared by the stub, verify and extract.
//
// A payload entry's name is joined to the destination text and written as a file there, on DOS
// or through the drive layer that behaves like it. So a name is acceptable only when DOS would
// store it unchanged as one plain file directly inside the destination:
//   - DOS 8.3 form: 1 to 8 bytes, then optionally a dot and 1 to 3 bytes; no second dot. DOS
//     cuts longer parts silently, which would make two different names one file, and "." or
//     ".." (no name before the dot) would leave the destination.
//   - No byte DOS refuses in names (control codes, " * + , / : ; < = > ? [ \ ] |) and no space:
//     DOS pads names with spaces, so "A .TXT" would be the file "A.TXT".
//   - No device's name before the dot (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9): DOS
//     opens the device for it in any directory, whatever the extension, so NUL.TXT would
//     write nothing and CON.TXT would write over the screen.
//   Letters of either case, code page 437 bytes from 0x80 and 0x7F (the house picture) are
//   fine: DOS takes them, and names compare as DOS compares them, case-insensitively.
// Two entries of one payload whose names compare equal that way would be the same file: the
// second is damage, and it never replaces the file the first one left.
//
// The rule is the payload's own, not the platform's: the DOS build has no drive layer, and the
// stub, verify and extract must judge alike on every platform.
#pragma once

#include <cstdint>

#include "platform/dos.h"

constexpr int entry_name_stem_bytes = 8;
constexpr int entry_name_extension_bytes = 3;

// True when the zero-terminated code page 437 name may be written, by the rule above.
bool entry_name_acceptable(const char* name);

// True when two names are one file to DOS: ASCII letters and the code page 437 letters that
// have both cases in the page compared without their case, as the drive layer compares them.
bool entry_names_same(const char* a, const char* b);

// A 16-bit hash that two names DOS takes for one file always share (letters count without
// their case, the bytes from 0x80 not at all): a walk can keep two bytes a name and look at the
// names themselves only when a hash comes again.
std::uint16_t entry_name_hash(const char* name);

// Marks the name's hash in a bitmap of mask + 1 bits (a power of two; the hash's low bits when
// it has fewer than 65536) and returns whether it was marked already: whether an earlier name
// may be the same file. Constant time a name, so a walk's cost does not grow with its length.
bool mark_entry_name(std::uint8_t* bits, std::uint16_t mask, const char* name);

// Whether one of the count entries whose headers begin at first_header in the payload has a
// name DOS takes for name's; a header that cannot be read leaves that in doubt, which counts as
// yes. Reads the headers again, seeking from one to the next; the file position is left
// anywhere (the caller seeks back).
bool earlier_entry_named(DosHandle payload, std::uint32_t first_header, std::uint32_t count,
                         const char* name);
