#!/usr/bin/env python3
"""The screens a player sees, kept as reviewed pictures and text under tests/expected/: the title,
the high-score table, the game after a scripted opening, the panic screen, the help pages, and
the last screen of the committed recording of a ranked result (recordings/ranked.replay).

Run as a command, it plays the same scripts on the built meridoka-headless, writes what they
show into tests/expected/ (so that `git diff` lists the screens that changed) and, for every
screen whose picture changed, a picture of the old one, the new one and their difference side by
side into build/expected-diff/. Look at those before committing the new expected files.

    tests/e2e/expected_screens.py [--bin build/bin] [--diff-dir build/expected-diff]

test_expected_screens.py checks the same screens against the files."""

import argparse
import difflib
import os
import re
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from harness import SOURCE_DIR, Sandbox  # noqa: E402

EXPECTED_DIR = os.path.join(SOURCE_DIR, "tests", "expected")

WIDTH, HEIGHT = 640, 400
PLANE = WIDTH * HEIGHT // 8
# The eight colours of the machine, by colour number (blue 1, red 2... as the planes add up:
# blue plane bit 1, green plane bit 2, red plane bit 4).
PALETTE = [(0, 0, 0), (0, 0, 255), (0, 255, 0), (0, 255, 255),
           (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255)]

# A ranking with names in it, so that the table shows rows, dates and scores.
SCORE_FILE = b"".join(b"%05d0 %12s %8s %8s\r\n" % (score, name, b"89/01/0%d" % (i + 1), b"12:3%d:00" % i)
                      for i, (score, name) in enumerate(
                          [(4210, b"ACE"), (3075, b"MERI"), (1500, b"DOKA"), (320, b"PLAYER")]))
SCORE_FILE += b"000000 ------------ 00/00/00 00:00:00\r\n" * 6

# One run from the title to the panic screen and back: each `planes` / `text` names a screen.
# The opening moves, turns and drops three blocks, then lets the fourth fall a while.
PLAY_SCRIPT = """
clock 2024-03-04 05:06:07
wait 3 planes title.planes text title.txt
x
wait 3 planes scores.planes text scores.txt
x
wait 5 KP4 KP4 KP5 KP2
wait 2 KP6 KP6 KP6 KP0 KP2
wait 2 KP5 KP5 KP4 KP4 KP4 KP4 KP2
wait 2 KP6 wait 900 planes game.planes text game.txt
CR text panic.txt
x wait 2 Q
"""

# The usage and help pages, one dump at each wait for a key.
HELP_SCRIPT = "text help1.txt a text help2.txt b text help3.txt c text help4.txt d"

RECORDINGS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "recordings")

# (screen name, has a picture): in the order a player meets them; the recording's last.
SCREENS = [("title", True), ("scores", True), ("game", True), ("panic", False),
           ("help1", False), ("help2", False), ("help3", False), ("help4", False),
           ("ranked", True)]


def recorded_arguments(recording):
    """The command line a recording's header gives (its `# argument:` lines, %XX undone)."""
    return [re.sub(r"%([0-9A-F]{2})", lambda m: chr(int(m.group(1), 16)), line[len("# argument: "):])
            for line in recording.decode().splitlines() if line.startswith("# argument: ")]


def play_recording(box, name):
    """Plays recordings/NAME.replay against the files beside it as the game found them (no
    ranking, the block file of the recordings), then dumps the screen it ends on."""
    for fixture in ("ranked.blk", name + ".replay"):
        with open(os.path.join(RECORDINGS, fixture), "rb") as f:
            box.write(fixture, f.read())
    recording = box.read(name + ".replay")
    dumps = ("\nplanes %s.planes text %s.txt\n" % (name, name)).encode()
    status, _, err = box.run(recorded_arguments(recording), recording + dumps)
    if status != 255:
        raise AssertionError("the recording %s ended with status %d: %s" % (name, status, err))


def play():
    """Runs both scripts; returns {name: (text, colour numbers or None)}."""
    shown = {}
    with Sandbox() as box:
        box.write("meridoka.scr", SCORE_FILE)
        status, _, err = box.run(["/TITLE=1"], PLAY_SCRIPT)
        if status != 1:
            raise AssertionError("the play script ended with status %d: %s" % (status, err))
        status, _, err = box.run(["/?"], HELP_SCRIPT)
        if status != 1:
            raise AssertionError("the help script ended with status %d: %s" % (status, err))
        with Sandbox() as replay:
            play_recording(replay, "ranked")
            for name in ("ranked.txt", "ranked.planes"):
                box.write(name, replay.read(name))
        for name, picture in SCREENS:
            text = box.read(name + ".txt").decode("utf-8")
            pixels = colour_numbers(box.read(name + ".planes")) if picture else None
            shown[name] = (text, pixels)
    return shown


def colour_numbers(planes):
    """The colour number of every pixel of a 96000-byte plane dump, row by row."""
    blue, green, red = planes[:PLANE], planes[PLANE:2 * PLANE], planes[2 * PLANE:]
    out = bytearray(WIDTH * HEIGHT)
    for i in range(PLANE):
        b, g, r = blue[i], green[i], red[i]
        for bit in range(8):
            mask = 0x80 >> bit
            out[i * 8 + bit] = (1 if b & mask else 0) | (2 if g & mask else 0) | (4 if r & mask else 0)
    return bytes(out)


# ---- PNG: eight-colour pictures (palette) for the expected files, RGB for the differences ----

def _chunk(tag, body):
    return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)


def _png(width, height, colour_type, rows, extra=b""):
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + extra +
            _chunk(b"IDAT", zlib.compress(raw, 9)) + _chunk(b"IEND", b""))


def palette_png(pixels):
    palette = _chunk(b"PLTE", bytes(c for rgb in PALETTE for c in rgb))
    rows = [pixels[y * WIDTH:(y + 1) * WIDTH] for y in range(HEIGHT)]
    return _png(WIDTH, HEIGHT, 3, rows, palette)


def read_palette_png(data):
    """The colour numbers of a picture palette_png wrote."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            assert struct.unpack(">IIBB", body[:10]) == (WIDTH, HEIGHT, 8, 3), "not an expected picture"
        elif tag == b"PLTE":
            assert body == bytes(c for rgb in PALETTE for c in rgb), "another palette"
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = WIDTH + 1
    assert all(raw[y * stride] == 0 for y in range(HEIGHT)), "filtered rows"
    return b"".join(raw[y * stride + 1:(y + 1) * stride] for y in range(HEIGHT))


def difference_png(old, new):
    """Old and new side by side, then the difference: changed pixels in magenta over a dimmed old."""
    gap = 8
    rows = []
    for y in range(HEIGHT):
        row = bytearray()
        line_old = old[y * WIDTH:(y + 1) * WIDTH]
        line_new = new[y * WIDTH:(y + 1) * WIDTH]
        for picture in (line_old, line_new):
            row += bytes(c for n in picture for c in PALETTE[n])
            row += b"\x60\x60\x60" * gap
        for a, b in zip(line_old, line_new):
            row += b"\xff\x00\xff" if a != b else bytes(c // 4 for c in PALETTE[a])
        rows.append(bytes(row))
    return _png(3 * WIDTH + 2 * gap, HEIGHT, 2, rows)


# ---- The expected files ----

def expected_path(name, picture):
    return os.path.join(EXPECTED_DIR, name + (".png" if picture else ".txt"))


def read_expected(name, picture):
    with open(expected_path(name, picture), "rb") as f:
        data = f.read()
    return read_palette_png(data) if picture else data.decode("utf-8")


def regenerate(diff_dir):
    shown = play()
    os.makedirs(EXPECTED_DIR, exist_ok=True)
    changed = 0
    for name, picture in SCREENS:
        text, pixels = shown[name]
        old_text = read_expected(name, False) if os.path.exists(expected_path(name, False)) else ""
        if old_text != text:
            changed += 1
            sys.stdout.writelines(difflib.unified_diff(old_text.splitlines(True), text.splitlines(True),
                                                       name + ".txt (expected)", name + ".txt (now)"))
            with open(expected_path(name, False), "w", encoding="utf-8") as f:
                f.write(text)
        if picture:
            old = read_expected(name, True) if os.path.exists(expected_path(name, True)) else bytes(len(pixels))
            if old != pixels:
                changed += 1
                os.makedirs(diff_dir, exist_ok=True)
                where = os.path.join(diff_dir, name + ".png")
                with open(where, "wb") as f:
                    f.write(difference_png(old, pixels))
                print("%s.png changed: %d pixels; old, new and difference in %s" %
                      (name, sum(a != b for a, b in zip(old, pixels)), where))
                with open(expected_path(name, True), "wb") as f:
                    f.write(palette_png(pixels))
    print("%s: %s" % (EXPECTED_DIR, "updated; review the pictures and `git diff` before committing"
                      if changed else "every screen as expected"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", default=os.path.join(SOURCE_DIR, "build", "bin"),
                        help="the folder of the built programs (default build/bin)")
    parser.add_argument("--diff-dir", default=os.path.join(SOURCE_DIR, "build", "expected-diff"),
                        help="where the difference pictures go (default build/expected-diff)")
    args = parser.parse_args()
    harness.BIN_DIR = os.path.abspath(args.bin)
    regenerate(args.diff_dir)


if __name__ == "__main__":
    main()
