#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (all but decode_stream's, which has its own).

Usage: python3 fuzz/make_seeds.py   (rewrites the generated seeds under fuzz/corpus/)

Each seed is small and shows one shape of input the target must take: sound installers and
archives from the independent archiver's fixtures (tests/fixtures/lh5/), and the damaged,
hostile and edge forms around them. Regression inputs found by the campaign are added beside
these by hand and are never rewritten here.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "lh5")


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


class Bits:
    """MSB-first bit writer, as the stream is read."""

    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc, self.n = 0, 0

    def finish(self):
        if self.n:
            self.put(0, 8 - self.n)
        return bytes(self.out)


def literal_stream(data):
    """Every byte a literal with an 8-bit code; single-symbol code-length and offset codes."""
    w = Bits()
    for at in range(0, len(data), 65536):
        piece = data[at:at + 65536]
        w.put(len(piece) & 0xFFFF, 16)
        w.put(0, 5)
        w.put(10, 5)
        w.put(256, 9)
        w.put(0, 4)
        w.put(0, 4)
        for b in piece:
            w.put(b, 8)
    return w.finish()


def stub(n=64):
    return b"MZ" + b"M" * (n - 2)


PREAMBLE = bytes([0x01, 0x56, 0x54, 0x51, 0x01, 0x00, 0, 0, 0, 0, 1, 0])


def entry(name, data=b"", stream=None, original=None, block_size=None, csize=None, crc=None,
          time=0x4BD5, date=0x52CF):
    if stream is None:
        stream = literal_stream(data) if data else b""
    original = len(data) if original is None else original
    block_size = len(data) if block_size is None else block_size
    csize = 4 + len(stream) if csize is None else csize
    crc = crc16(data) if crc is None else crc
    raw = name.encode("latin-1")[:13].ljust(13, b"\0")
    header = raw + struct.pack("<HHIIH", time, date, original, csize, crc) + bytes(12)
    return header + struct.pack("<I", block_size) + stream


def installer(entries, count=None, stub_bytes=None):
    body = b"".join(entries)
    count = len(entries) if count is None else count
    return (stub() if stub_bytes is None else stub_bytes) + PREAMBLE + body + struct.pack("<H", count)


def fixture_entry(name, stream_name, original_name):
    data = fixture(original_name)
    return entry(name, data, stream=fixture(stream_name))


def installers():
    hello = b"Hello, world!\r\n"
    two = [entry("HELLO.TXT", hello), fixture_entry("EXACT8K.TXT", "EXACT8K.lh5", "EXACT8K.TXT")]
    sound = installer(two)
    first = len(stub()) + len(PREAMBLE)
    cases = {
        "sound_two": sound,
        "sound_runs": installer([fixture_entry("RUNS.BIN", "RUNS.lh5", "RUNS.BIN")]),
        "empty_entry": installer([entry("EMPTY.DAT"), entry("A.TXT", b"a")]),
        "no_entries": installer([]),
        "no_marker": stub(200),
        "count_disagrees": installer(two, count=7),
        "crc_wrong": installer([entry("HELLO.TXT", hello, crc=0x1234)]),
        "csize_below_4": installer([entry("A.TXT", b"abc", csize=2), entry("B.TXT", b"b")]),
        "csize_near_4g": installer([entry("A.TXT", b"abc", csize=0xFFFFFFF0)]),
        "original_near_4g": installer([entry("A.TXT", b"abc", original=0xFFFFFFFE)]),
        "block_size_lies": installer([entry("A.TXT", b"abcdef", block_size=3)]),
        "dotdot_name": installer([entry("..", b"x"), entry("OK.TXT", b"ok")]),
        "separator_names": installer([entry("..\\EVIL.TXT", b"x"), entry("A/B", b"y"),
                                      entry("C:X", b"z"), entry("OK.TXT", b"ok")]),
        "control_name": installer([entry("A\x01\x1b.TXT", b"x")]),
        "thirteen_name": installer([entry("ABCDEFGHIJKLM", b"x")]),
        "same_name_twice": installer([entry("A.TXT", b"first"), entry("a.txt", b"second")]),
        "cut_in_header": sound[:first + 20],
        "cut_in_block": sound[:first + 39 + 10],
        "cut_in_trailer": sound[:-1],
    }
    return cases


def installer_run_seeds():
    default_keys = bytes([0, 0, 0])
    for name, data in installers().items():
        write("installer_run", name, default_keys + data)
    sound = installers()["sound_two"]
    # Scripted keys: title, a new destination typed, Enter; overwrite questions answered.
    keys = [(ord("x"), 0x2D)] + [(0, 0x4F)] + [(8, 0x0E)] * 3 + [(ord(c), 0) for c in "NEW"]
    keys += [(13, 0x1C), (ord("Y"), 0x15), (ord("N"), 0x31), (ord("y"), 0x15)]
    script = bytes([4, 0, len(keys)]) + b"".join(bytes(k) for k in keys)
    write("installer_run", "typed_destination", script + sound)
    write("installer_run", "esc_at_title", bytes([4, 0, 1, 27, 1]) + sound)
    write("installer_run", "disk_fills", bytes([1 << 3, 40, 0]) + sound)
    write("installer_run", "file_limit", bytes([2 << 3, 1, 0]) + sound)
    write("installer_run", "create_fails", bytes([3 << 3, 1, 0]) + sound)
    write("installer_run", "stop_on_damage", bytes([1, 0, 0]) + installers()["crc_wrong"])
    write("installer_run", "overwrite_silently", bytes([2, 0, 0]) + installers()["same_name_twice"])


def inspect_seeds():
    for i, (name, data) in enumerate(installers().items()):
        write("inspect_installer", name, bytes([i & 0x1F]) + data)


def code_table_seeds():
    windows = bytes(range(256))
    # The literal code with a sound incomplete set (all 9 bits), and a complete one.
    write("code_table", "literal_nines", bytes([0, 0]) + bytes([9] * 510) + windows)
    lengths = [8] * 255 + [9] * 2 + [0] * 253
    write("code_table", "literal_complete", bytes([0, 0]) + bytes(lengths) + windows)
    write("code_table", "literal_long_codes", bytes([0, 0]) + bytes([1] + [16] * 509) + windows)
    # The code-length code: a complete set of 19, one above 16, an over-full one.
    write("code_table", "length_code", bytes([1, 0]) + bytes([4] * 13 + [5] * 6) + windows)
    write("code_table", "length_code_17", bytes([1, 0]) + bytes([3, 17] + [4] * 17) + windows)
    write("code_table", "length_code_overfull", bytes([1, 0]) + bytes([1, 1, 1] + [0] * 16) + windows)
    write("code_table", "offset_one_symbol", bytes([2, 0]) + bytes([0] * 5 + [1] + [0] * 8) + windows)
    # Incomplete, with more long codes than a complete set's node range would need.
    write("code_table", "offset_incomplete_long", bytes([2, 0]) + bytes([13] * 14) + windows)
    write("code_table", "any_shape", bytes([7, 40]) + bytes([12, 13, 14, 15, 16, 2, 3]) + windows)


def uncrunch_seeds():
    with open(os.path.join(ROOT, "assets", "main.crn"), "rb") as f:
        main = f.read()
    at = lambda cell: struct.pack("<H", cell + 8000)
    write("uncrunch_screen", "main_image", at(0) + main)
    write("uncrunch_screen", "main_image_low", at(1900) + main)
    write("uncrunch_screen", "before_grid", at(-100) + main[:200])
    write("uncrunch_screen", "every_op", at(0) + bytes([0x0E, 0x14, 0x41, 0x18, 0x19, 5, 0x1A, 3,
                                                          0xB1, 0x1B, 0x42, 0x1C, 0x1F]))
    write("uncrunch_screen", "cut_run", at(1990) + bytes([0x1A, 200]))
    write("uncrunch_screen", "long_runs", at(0) + bytes([0x1A, 255, 0xDB]) * 12 + bytes([0x18]) * 30)


def field_seeds():
    def keys(*pairs):
        return b"".join(bytes(p) for p in pairs)
    text = b"C:\\SFXDEMO"
    head = bytes([62, 9, 12, 0x17, len(text)]) + text
    write("edit_field", "destination_enter", head + keys((13, 0x1C)))
    edits = keys((0, 0x47), (0, 0x4D), (0, 0x53), (ord("x"), 0x2D), (0, 0x52), (ord("y"), 0x15),
                 (0, 0x4F), (8, 0x0E), (0, 0x4B), (ord("*"), 0), (ord("z"), 0x2C), (13, 0x1C))
    write("edit_field", "destination_edits", head + edits)
    full = bytes([6, 0, 0, 0x70, 5]) + b"ABCDE" + keys(*[(ord("q"), 0)] * 8) + keys((27, 1))
    write("edit_field", "narrow_full", full)
    write("edit_field", "width_one", bytes([1, 40, 24, 0x07, 3]) + b"XYZ" + keys((ord("a"), 0),
                                                                                (13, 0x1C)))
    write("edit_field", "wide_field", bytes([255, 0, 0, 0x1F, 0]) + keys(*[(ord("w"), 0)] * 90))
    write("edit_field", "width_zero", bytes([0, 0, 0, 0x07, 0, 13, 0x1C]))


def ansi_seeds():
    write("ansi_art", "plain", b"Hello, world" * 20)
    write("ansi_art", "colours", b"\x1b[0;1;33;44mTitle\x1b[0m\r\n\x1b[5;31;47mBlink\x1b[27;7mRev"
                                 b"\x1b[90;100mBright\x1b[39;49m")
    write("ansi_art", "moves", b"\x1b[2J\x1b[10;20HX\x1b[3AY\x1b[5BZ\x1b[2CW\x1b[4DV\x1b[s\x1b[1;1H"
                               b"\x1b[KQ\x1b[uR\x1b[25;80Hend\ttab\x1b[?7h")
    block = b"\xdb\xb1\xb0" * 700 + b"\r\n" * 30
    sauce = b"SAUCE00" + b"T" * 121
    write("ansi_art", "sauce", block + b"\x1a" + b"COMNT" + b"c" * 64 + sauce)
    write("ansi_art", "eof_byte", b"seen\x1anot seen")


def lzh_seeds():
    for name in ["EMPTY.l0.lzh", "ONEBYTE.l0.lzh", "EXACT8K.l0.lzh", "OVER8K.l0.lzh",
                 "LICENSES.l1.lzh", "LICENSES.l2.lzh"]:
        write("lzh_archive", name.replace(".", "_"), fixture(name))
    archive = fixture("EXACT8K.l0.lzh")
    write("lzh_archive", "cut_header", archive[:15])
    write("lzh_archive", "cut_data", archive[:200])
    bad = bytearray(archive)
    bad[1] ^= 0xFF
    write("lzh_archive", "bad_checksum", bytes(bad))
    # A level-0 member with the DOS directory attribute (byte 19), its checksum made good.
    folder = bytearray(fixture("ONEBYTE.l0.lzh"))
    folder[19] = 0x10
    folder[1] = sum(folder[2:2 + folder[0]]) & 0xFF
    write("lzh_archive", "directory_attribute", bytes(folder))


def toml_seeds():
    write("toml_settings", "all_fields", b'exit_text = "Bye"\ncompletion_text = "Done!"\n'
          b'destination = "C:\\\\GAMES\\\\NEW"\ntitle_text = " Game 1.0 "\n'
          b'contact_text = "Call 555-0100"\nrequired_free = 500000\nstop_on_damage = true\n'
          b'overwrite = false\n')
    write("toml_settings", "too_long", b'title_text = "' + b"x" * 80 + b'"\n')
    write("toml_settings", "wrong_type", b"required_free = \"lots\"\n")
    write("toml_settings", "unknown_key", b"colour = 3\n")
    write("toml_settings", "negative_free", b"required_free = -5\n")
    write("toml_settings", "huge_free", b"required_free = 9999999999999\n")
    write("toml_settings", "unicode", "contact_text = \"Müller ☺ ░▒▓\"\n".encode())
    write("toml_settings", "image", b'title_image = "missing.ans"\n')
    write("toml_settings", "broken", b"[table\nx = ")


if __name__ == "__main__":
    installer_run_seeds()
    inspect_seeds()
    code_table_seeds()
    uncrunch_seeds()
    field_seeds()
    ansi_seeds()
    lzh_seeds()
    toml_seeds()
