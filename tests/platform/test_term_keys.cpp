// The terminal key decoder: byte sequences of the common terminals to PC key pairs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/term_keys.h"

namespace {

// The defaults stand for a UTF-8 terminal from which more bytes may still come. With at_end set,
// the decoder is told that nothing follows, so it has to settle on an answer.
TermKey decode(const std::string& bytes, bool utf8 = true, bool at_end = false) {
    // The size goes along with the pointer, so a zero byte counts as input like any other; the
    // Ctrl-@ case depends on it.
    return term_decode_key(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                           {utf8, at_end});
}

// Makes a sequence readable in a failure message: the bytes of Up come out as \x1B[A.
std::string shown(const std::string& bytes) {
    std::string out;
    // Read as unsigned char, 0xC3 prints as \xC3; a negative char would be widened to \xFFFFFFC3,
    // which does not fit the buffer.
    for (unsigned char c : bytes) {
        char hex[8];
        // The range starts above the space, so a space shows as \x20 instead of vanishing in the
        // message.
        if (c >= 0x21 && c < 0x7F) {
            out += char(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// One keystroke and the pair it must give. Keys that have no character keep a low byte of zero, as
// Up does with 0x4800.
struct KeyCase {
    const char* what;
    // Converting a literal stops at its first zero byte, so a case holding one must be built by
    // count, as Ctrl-@ is.
    std::string bytes;
    // For the letter a: scan code 0x1E << 8 | character 0x61 = 0x1E61.
    std::uint16_t key; // character code | scan code << 8
};

// Whole keystrokes: every byte of the sequence is consumed and gives the PC pair.
const KeyCase key_cases[] = {
    // Plain characters keep their code and carry the scan code of their key.
    {"letter", "a", 0x1E61},
    {"capital", "A", 0x1E41},
    {"digit", "1", 0x0231},
    {"space", " ", 0x3920},
    {"backslash", "\\", 0x2B5C},
    {"colon", ":", 0x273A},
    {"full stop", ".", 0x342E},
    {"Enter", "\r", 0x1C0D},
    {"Tab", "\t", 0x0F09},
    {"Backspace as DEL", "\x7F", 0x0E08},
    {"Backspace as ^H", "\x08", 0x0E08},
    {"Ctrl-C", "\x03", 0x2E03},
    {"Ctrl-Z", "\x1A", 0x2C1A},
    {"Ctrl-backslash", "\x1C", 0x2B1C},
    {"Ctrl-@", std::string(1, '\0'), 0x0300},
    // Cursor keys, normal (CSI) and application (SS3) mode.
    {"Up", "\x1B[A", 0x4800},
    {"Down", "\x1B[B", 0x5000},
    {"Right", "\x1B[C", 0x4D00},
    {"Left", "\x1B[D", 0x4B00},
    {"Up, application", "\x1BOA", 0x4800},
    {"Left, application", "\x1BOD", 0x4B00},
    // Home and End in every form: xterm CSI and SS3, VT220/tmux/screen/Linux 1~ 4~, rxvt 7~ 8~.
    {"Home, xterm", "\x1B[H", 0x4700},
    {"End, xterm", "\x1B[F", 0x4F00},
    {"Home, application", "\x1BOH", 0x4700},
    {"End, application", "\x1BOF", 0x4F00},
    {"Home, VT220", "\x1B[1~", 0x4700},
    {"End, VT220", "\x1B[4~", 0x4F00},
    {"Home, rxvt", "\x1B[7~", 0x4700},
    {"End, rxvt", "\x1B[8~", 0x4F00},
    {"Ins", "\x1B[2~", 0x5200},
    {"Del", "\x1B[3~", 0x5300},
    {"PgUp", "\x1B[5~", 0x4900},
    {"PgDn", "\x1B[6~", 0x5100},
    // Function keys.
    {"F1, SS3", "\x1BOP", 0x3B00},
    {"F4, SS3", "\x1BOS", 0x3E00},
    {"F1, VT220", "\x1B[11~", 0x3B00},
    {"F1, Linux console", "\x1B[[A", 0x3B00},
    {"F5, Linux console", "\x1B[[E", 0x3F00},
    {"F5", "\x1B[15~", 0x3F00},
    {"F6", "\x1B[17~", 0x4000},
    {"F10", "\x1B[21~", 0x4400},
    {"F11", "\x1B[23~", 0x8500},
    {"F12", "\x1B[24~", 0x8600},
    // Modifiers: xterm's parameter, rxvt's finals.
    {"Ctrl-Left", "\x1B[1;5D", 0x7300},
    {"Ctrl-Right", "\x1B[1;5C", 0x7400},
    {"Shift-Up is Up", "\x1B[1;2A", 0x4800},
    {"Alt-Up", "\x1B[1;3A", 0x9800},
    {"Ctrl-Del", "\x1B[3;5~", 0x9300},
    {"Ctrl-F1", "\x1B[1;5P", 0x5E00},
    {"Shift-F5", "\x1B[15;2~", 0x5800},
    {"Alt-F12", "\x1B[24;3~", 0x8C00},
    {"Ctrl-PgUp, rxvt", "\x1B[5^", 0x8400},
    {"Shift-Ins, rxvt", "\x1B[2$", 0x5200},
    {"Ctrl-Left, rxvt", "\x1BOd", 0x7300},
    {"Shift-Up, rxvt", "\x1B[a", 0x4800},
    {"Shift-F3, rxvt", "\x1B[25~", 0x5600},
    {"Shift-Tab", "\x1B[Z", 0x0F00},
    // The keypad in application mode.
    {"keypad Enter", "\x1BOM", 0x1C0D},
    {"keypad 0", "\x1BOp", 0x5230},
    {"keypad 8", "\x1BOx", 0x4838},
    {"keypad minus", "\x1BOm", 0x4A2D},
    // Alt with a key: ESC first, no character code.
    {"Alt-x", "\x1Bx", 0x2D00},
    {"Alt-X", "\x1BX", 0x2D00},
    {"Alt-1",
     "\x1B"
     "1",
     0x7800},
    {"Alt-0",
     "\x1B"
     "0",
     0x8100},
    // Typed UTF-8 characters with a code page 437 form arrive as that code.
    {"e acute", "\xC3\xA9", 0x0082},
    {"a umlaut", "\xC3\xA4", 0x0084},
    {"light shade", "\xE2\x96\x91", 0x00B0},
    {"smiley", "\xE2\x98\xBA", 0x0001},
    {"no-break space", "\xC2\xA0", 0x00FF},
};

// at_end stays false here, so these cases also prove that a complete sequence is answered at once,
// without waiting for a timeout.
TEST(TermKeys, DecodesWholeKeystrokes) {
    for (const KeyCase& c : key_cases) {
        TermKey k = decode(c.bytes);
        EXPECT_EQ(k.status, TermKeyStatus::key) << c.what << " " << shown(c.bytes);
        // A shorter length would leave the tail of the sequence to be decoded as typed characters.
        EXPECT_EQ(k.length, c.bytes.size()) << c.what << " " << shown(c.bytes);
        EXPECT_EQ(k.key, c.key) << c.what << " " << shown(c.bytes) << " gave 0x" << std::hex
                                << k.key;
    }
}

TEST(TermKeys, EveryPrintableCharacterKeepsItsCodeAndHasAScanCode) {
    // 0x7F is left out: it arrives for Backspace and changes its code to 0x08, as the table above
    // expects.
    for (int c = 0x20; c < 0x7F; ++c) {
        TermKey k = decode(std::string(1, char(c)));
        ASSERT_EQ(k.status, TermKeyStatus::key) << c;
        EXPECT_EQ(k.key & 0xFF, c) << char(c);
        EXPECT_NE(k.key >> 8, 0) << "no scan code for " << char(c);
    }
}

TEST(TermKeys, EveryCtrlLetterIsAKeyWithItsLettersScanCode) {
    for (int c = 1; c <= 26; ++c) {
        // Code 1 pairs with 'a' and 26 with 'z'; for c = 3 this is 'a' + 2 = 'c'.
        TermKey letter = decode(std::string(1, char('a' + c - 1)));
        TermKey k = decode(std::string(1, char(c)));
        ASSERT_EQ(k.status, TermKeyStatus::key) << c;
        EXPECT_EQ(k.key & 0xFF, c);
        // ^H, ^I, ^M are Backspace, Tab and Enter with those keys' scan codes.
        if (c != 8 && c != 9 && c != 13) {
            // Ctrl-C gives 0x2E03 and c gives 0x2E63: the low bytes differ, the scan code 0x2E is
            // shared.
            EXPECT_EQ(k.key >> 8, letter.key >> 8) << c;
        }
    }
}

// An unfinished sequence and how it resolves at the end of input. The answer before that is
// need_more for every case, so it is not stored.
struct PartialCase {
    const char* what;
    std::string bytes;
    TermKeyStatus at_end_status; // once no more bytes come
    // May be less than the bytes given: for ESC [ 1 ; 5 it is 2, so 1;5 stays in the input and is
    // decoded next as typed characters.
    std::size_t at_end_length;
    // Zero where the bytes are dropped as unknown; the test compares it in those cases too.
    std::uint16_t at_end_key;
};

// Beginnings of longer sequences: the decoder asks for more, and once the timeout says nothing
// follows, resolves them without losing the bytes after the Esc.
const PartialCase partial_cases[] = {
    {"lone Esc", "\x1B", TermKeyStatus::key, 1, 0x011B},
    {"CSI opener is Alt-[", "\x1B[", TermKeyStatus::key, 2, 0x1A00},
    {"SS3 opener is Alt-O", "\x1BO", TermKeyStatus::key, 2, 0x1800},
    {"CSI cut in the parameters", "\x1B[1;5", TermKeyStatus::key, 2, 0x1A00},
    {"Linux console opener", "\x1B[[", TermKeyStatus::key, 2, 0x1A00},
    {"first byte of a UTF-8 pair", "\xC3", TermKeyStatus::unknown, 1, 0},
    {"two bytes of a UTF-8 triple", "\xE2\x96", TermKeyStatus::unknown, 2, 0},
    {"private CSI cut short", "\x1B[?1;2", TermKeyStatus::unknown, 6, 0},
};

// Both calls get the same bytes and differ only in at_end, so the flag alone turns waiting into an
// answer.
TEST(TermKeys, WaitsForTheRestOfASequenceThenResolvesIt) {
    for (const PartialCase& c : partial_cases) {
        TermKey waiting = decode(c.bytes);
        EXPECT_EQ(waiting.status, TermKeyStatus::need_more) << c.what;
        TermKey k = decode(c.bytes, true, true);
        EXPECT_EQ(k.status, c.at_end_status) << c.what;
        EXPECT_EQ(k.length, c.at_end_length) << c.what;
        EXPECT_EQ(k.key, c.at_end_key) << c.what << " gave 0x" << std::hex << k.key;
    }
}

// Input that must give no key, with the number of bytes the caller has to skip to get past it.
struct UnknownCase {
    const char* what;
    std::string bytes;
    std::size_t length; // bytes dropped
};

// Reports are dropped whole, or their tails would turn into typed text. A broken UTF-8 pair loses
// only its first byte: after 0xC3 the "(" is still a key of its own.
const UnknownCase unknown_cases[] = {
    {"device attributes report", "\x1B[?1;2c", 7},
    {"focus event", "\x1B[I", 3},
    {"unknown tilde number", "\x1B[99~", 5},
    {"SGR mouse report", "\x1B[<0;10;5M", 10},
    {"modifyOtherKeys", "\x1B[27;5;13~", 10},
    {"character without a code page 437 form", "\xE2\x82\xAC", 3},
    {"emoji", "\xF0\x9F\x98\x80", 4},
    {"stray continuation byte", "\x80", 1},
    {"overlong slash", "\xC0\xAF", 1},
    {"broken pair", "\xC3(", 1},
    {"encoded surrogate", "\xED\xA0\x80", 3},
};

// at_end is false here as well, so unknown must be the answer straight away, not need_more.
TEST(TermKeys, DropsWhatIsNoKey) {
    for (const UnknownCase& c : unknown_cases) {
        TermKey k = decode(c.bytes);
        EXPECT_EQ(k.status, TermKeyStatus::unknown) << c.what;
        EXPECT_EQ(k.length, c.length) << c.what;
    }
}

// Neither string has a final byte, so by the usual rule the decoder would ask for more. Past some
// length it must give up, or a caller with a full buffer could never move on.
TEST(TermKeys, NeverWaitsForMoreThanItCanHold) {
    std::string endless = "\x1B[" + std::string(40, '1');
    TermKey k = decode(endless);
    EXPECT_EQ(k.status, TermKeyStatus::unknown);
    // All 42 bytes go, the two of the opener and the 40 digits, so none of the digits comes back
    // as a key.
    EXPECT_EQ(k.length, endless.size());
    std::string endless_ss3 = "\x1BO" + std::string(40, '5');
    EXPECT_EQ(decode(endless_ss3).status, TermKeyStatus::unknown);
}

// The second Esc settles the first without at_end, whereas a lone Esc has to wait. Only one byte
// is taken, which leaves ESC [ A to be read as Up by the next call.
TEST(TermKeys, EscBeforeAnotherSequenceStandsAlone) {
    TermKey k = decode("\x1B\x1B[A");
    EXPECT_EQ(k.status, TermKeyStatus::key);
    EXPECT_EQ(k.length, 1u);
    EXPECT_EQ(k.key, 0x011B);
}

TEST(TermKeys, LatinOneBytesWhenTheLocaleIsNotUtf8) {
    // 0xE9 is e acute in Latin-1 and gives the same 0x0082 as the pair C3 A9 does in UTF-8. In
    // UTF-8 it would be the first byte of a triple.
    TermKey k = decode("\xE9", false);
    EXPECT_EQ(k.status, TermKeyStatus::key);
    EXPECT_EQ(k.length, 1u);
    EXPECT_EQ(k.key, 0x0082);
    EXPECT_EQ(decode("\x80", false).status, TermKeyStatus::unknown);
}

// Keys typed ahead arrive in one read; each is decoded in turn and none is lost or merged.
TEST(TermKeys, TypedAheadKeysDecodeOneAfterAnother) {
    // Up, a, b, Del, e acute, a device attributes report, Enter and Home, with nothing between
    // them.
    std::string input = "\x1B[Aab\x1B[3~\xC3\xA9\x1B[?1;2c\r\x1BOH";
    std::vector<std::uint16_t> keys;
    std::size_t at = 0;
    while (at < input.size()) {
        // The whole remainder is passed with at_end set, so the decoder must still prefer a
        // complete sequence over a lone Esc when more bytes stand behind it.
        TermKey k = decode(input.substr(at), true, true);
        ASSERT_NE(k.status, TermKeyStatus::need_more);
        // A length of zero would keep the loop at the same place for ever.
        ASSERT_GT(k.length, 0u);
        if (k.status == TermKeyStatus::key) keys.push_back(k.key);
        // Unknown input advances too; that is how the report is skipped without ending the loop.
        at += k.length;
    }
    // Seven keys from eight sequences: the report between e acute and Enter leaves no entry.
    std::vector<std::uint16_t> expected = {0x4800, 0x1E61, 0x3062, 0x5300, 0x0082, 0x1C0D, 0x4700};
    EXPECT_EQ(keys, expected);
}

} // namespace
