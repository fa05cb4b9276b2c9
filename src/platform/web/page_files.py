#!/usr/bin/env python3
"""Builds the two files the page reads beside its data set, from the build machine's own:

  cp932.map  the code point of every Shift-JIS (CP932) character, as the C library's converter
             of the build machine gives it: 65536 little-endian 32-bit words, one per code
             (single bytes at their own value, a double byte at lead * 256 + trail), 0 for a code
             that converts to nothing. The page's C library has no CP932 converter, and its
             Shift-JIS one differs in many places, so the page looks characters up here and
             finds the same ones as every other host.
  glyphs.hex the lines of the Unifont hex file for exactly those code points, since no other
             glyph can ever be drawn.

    page_files.py UNIFONT_HEX OUT_FOLDER
"""

import ctypes
import os
import struct
import sys


def code_points():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.iconv_open.restype = ctypes.c_void_p
    libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    libc.iconv.restype = ctypes.c_size_t
    libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                           ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                           ctypes.POINTER(ctypes.c_size_t)]
    handle = libc.iconv_open(b"UTF-32LE", b"CP932")
    if handle in (None, ctypes.c_void_p(-1).value):
        sys.exit("page_files.py: this machine's iconv has no CP932")
    table = [0] * 0x10000
    failed = ctypes.c_size_t(-1).value
    for code in range(0x10000):
        if code <= 0xFF:
            source = bytes([code])
        elif (code & 0xFF) == 0:
            continue
        else:
            source = bytes([code >> 8, code & 0xFF])
        libc.iconv(handle, None, None, None, None)
        in_buffer = ctypes.create_string_buffer(source, len(source))
        out_buffer = ctypes.create_string_buffer(16)
        in_pointer = ctypes.c_char_p(ctypes.addressof(in_buffer))
        out_pointer = ctypes.c_char_p(ctypes.addressof(out_buffer))
        in_left = ctypes.c_size_t(len(source))
        out_left = ctypes.c_size_t(16)
        result = libc.iconv(handle, ctypes.byref(in_pointer), ctypes.byref(in_left),
                            ctypes.byref(out_pointer), ctypes.byref(out_left))
        if result == failed or in_left.value != 0 or 16 - out_left.value != 4:
            continue
        table[code] = struct.unpack("<I", out_buffer.raw[:4])[0]
    return table


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    unifont, folder = sys.argv[1], sys.argv[2]
    table = code_points()
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "cp932.map"), "wb") as out:
        out.write(struct.pack("<65536I", *table))
    wanted = {point for point in table if point != 0}
    kept = []
    with open(unifont, encoding="ascii", errors="replace") as hex_file:
        for line in hex_file:
            point = line.split(":", 1)[0]
            try:
                if int(point, 16) in wanted:
                    kept.append(line if line.endswith("\n") else line + "\n")
            except ValueError:
                continue
    with open(os.path.join(folder, "glyphs.hex"), "w", encoding="ascii") as out:
        out.writelines(kept)


if __name__ == "__main__":
    main()
