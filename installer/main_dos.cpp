// The DOS stub's entry. Without arguments it is the full-screen run; with them, the installer's
// command line (installer/command_line.h), in the Linux spellings and in the DOS forms a DOS
// user types: /? (or /H), /L, /C, /T:DIR (or /T DIR), /O, /S, /Q, in either case. DOS gives a
// program its arguments as one text, the command tail in the PSP (a length byte at 80h, the
// text behind it ended by CR); the program's own path is in the environment block, and a DOS
// path is at most 128 bytes.
#include <cstring>

#include "installer/command_line.h"
#include "installer/run.h"
#include "platform/dos.h"
#include "platform/dos/dos_machine.h"

namespace {

constexpr std::uint32_t tail_length_at = 0x80;
constexpr int tail_bytes = 127;
constexpr int most_arguments = tail_bytes / 2 + 2; // every other byte a word, /T:DIR two

// The words of the tail: copied out, each ended by a zero, the DOS forms turned into the Linux
// spellings. The words a switch stands for, in the order of its letters in `letters`.
char tail[tail_bytes + 1];
const char* arguments[most_arguments];

const char letters[] = "?HLCTOSQ";
const char* const spellings[] = {"--help",   "--help",      "--list",          "--check",
                                 "--target", "--overwrite", "--skip-existing", "--quiet"};

char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// A switch "/X" or "/T:DIR" as the Linux words; anything else as it is (an unknown switch is
// then named as typed).
int add_word(char* word, int count) {
    const char* letter = nullptr;
    for (const char* l = letters; word[0] == '/' && *l && !letter; ++l)
        if (*l == upper(word[1])) letter = l;
    bool alone = letter && word[2] == 0;
    bool with_value = letter && *letter == 'T' && word[2] == ':';
    if (word[0] == '-')
        for (char* c = word; *c; ++c) *c = c[0] >= 'A' && c[0] <= 'Z' ? char(*c - 'A' + 'a') : *c;
    if (!alone && !with_value) {
        arguments[count++] = word;
        return count;
    }
    arguments[count++] = spellings[letter - letters];
    if (with_value) arguments[count++] = word + 3;
    return count;
}

int split_command_tail() {
    int length = far_read_byte(dos_psp_segment, tail_length_at);
    if (length > tail_bytes) length = tail_bytes;
    int count = 0;
    for (int at = 0; at < length;) {
        char c = char(far_read_byte(dos_psp_segment, tail_length_at + 1 + std::uint32_t(at)));
        if (c == '\r') break;
        tail[at++] = c == ' ' || c == '\t' ? 0 : c;
    }
    for (int at = 0; at < length; ++at)
        if (tail[at] && (at == 0 || !tail[at - 1])) count = add_word(tail + at, count);
    return count;
}

} // namespace

int main() {
    static char program_path[128];
    if (dos_program_path(program_path, sizeof program_path) < 0) program_path[0] = 0;
    int count = split_command_tail();
    if (count == 0) return run_installer(program_path);
    const char* name = std::strrchr(program_path, '\\');
    return run_command_line(program_path, name ? name + 1 : "SETUP.EXE", count, arguments);
}
