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
// Two entries of one payload whose names compare equal that way are the same file: the later
// one meets the earlier one's file as it would meet any file already there (replaced, or the
// user asked), and the inspecting commands warn of it (payload/name_set.h finds them).
//
// The rule is the payload's own, not the platform's: the DOS build has no drive layer, and the
// stub, verify and extract must judge alike on every platform.
#pragma once

#include <cstdint>

constexpr int entry_name_stem_bytes = 8;
constexpr int entry_name_extension_bytes = 3;

// True when the zero-terminated code page 437 name may be written, by the rule above.
bool entry_name_acceptable(const char* name);

// True when two names are one file to DOS: ASCII letters and the code page 437 letters that
// have both cases in the page compared without their case, as the drive layer compares them.
bool entry_names_same(const char* a, const char* b);

// The byte as DOS takes it when it compares names: ASCII letters and the code page 437 letters
// that have both cases in the page as their capitals, every other byte as it is.
std::uint8_t entry_name_capital(std::uint8_t c);
