"""The screens of a whole run through meridoka-headless with the default data set: the title
picture with its credits, the high-score table, the game screen and the panic screen, checked in
the plane dumps, the text dumps and the bytes the game prints."""

import os
import struct
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox, sjis  # noqa: E402

PLANE = 32000
LINE = 80

# From the start: answer the score file's create question, look at the title, pass it, look at
# the high-score table, pass it, look at the game, open the panic screen, leave it, look at the
# game again, quit.
SCRIPT = """
y
wait 3 planes title.raw
x
wait 3 planes scores.raw
x
wait 5 planes game.raw
CR
x
wait 2 planes back.raw
Q
"""

# The same way as the player sees it: screenshots of every screen and the panic screen's text.
SHOT_SCRIPT = """
y
wait 3 shot title.png
x
wait 3 shot scores.png
x
wait 5 shot game.png planes game.raw
CR text panic.txt shot panic.png
x
shot back.png planes back.raw
Q
"""

PALETTE = [b"\x00\x00\x00", b"\x00\x00\xff", b"\x00\xff\x00", b"\x00\xff\xff",
           b"\xff\x00\x00", b"\xff\x00\xff", b"\xff\xff\x00", b"\xff\xff\xff"]


def planes_of(data):
    """blue, green, red planes of a 96000-byte dump."""
    return data[0:PLANE], data[PLANE:2 * PLANE], data[2 * PLANE:3 * PLANE]


def png_rows(data):
    """The pixel rows of an 8-bit RGB PNG, each as bytes of R, G, B triples."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
            assert (depth, colour_type) == (8, 2)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows = zlib.decompress(idat), width * 3, []
    prev, pos = bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0
            b = prev[x]
            c = prev[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return rows


def planes_as_rows(data):
    """The RGB pixel rows the three planes of a dump show through the fixed palette."""
    blue, green, red = planes_of(data)
    rows = []
    for y in range(400):
        out = bytearray()
        for x in range(640):
            i, bit = y * LINE + x // 8, 0x80 >> (x % 8)
            out += PALETTE[(1 if blue[i] & bit else 0) | (2 if green[i] & bit else 0) | (4 if red[i] & bit else 0)]
        rows.append(bytes(out))
    return rows


def cell(plane, column, row):
    """The 32 bytes of a 16 x 16 cell in one plane, line by line."""
    out = b""
    for k in range(16):
        start = (row * 16 + k) * LINE + 2 * column
        out += plane[start:start + 2]
    return out


class ScreensRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.box = Sandbox().__enter__()
        cls.status, cls.out, cls.err = cls.box.run(["/TITLE=1"], SCRIPT)

    @classmethod
    def tearDownClass(cls):
        cls.box.__exit__(None, None, None)

    def test_run_ends_by_q(self):
        self.assertEqual(self.status, 1, self.err)

    def test_title_is_the_picture_with_credits_over_it(self):
        shown = planes_of(self.box.read("title.raw"))
        files = [self.box.read("meridoka.b1"), self.box.read("meridoka.g1"), self.box.read("meridoka.r1")]
        credits_changed = False
        for plane, picture in zip(shown, files):
            self.assertEqual(len(picture), PLANE)
            # Above the credits, and right of them, the picture is as the files hold it.
            self.assertEqual(plane[:224 * LINE], picture[:224 * LINE])
            for y in range(224, 400):
                self.assertEqual(plane[y * LINE + 33:(y + 1) * LINE], picture[y * LINE + 33:(y + 1) * LINE])
                if plane[y * LINE + 2:y * LINE + 32] != picture[y * LINE + 2:y * LINE + 32]:
                    credits_changed = True
        self.assertTrue(credits_changed)

    def test_title_wait_message_goes_before_the_picture_shows(self):
        wait = b"\x1b[33m\x1b[14;31H" + sjis("ちょっとまってネ☆") + b"\n"
        start = self.out.find(wait)
        self.assertGreaterEqual(start, 0)
        self.assertGreater(self.out.find(b"\x1b[37m\x1b[2J", start), start)

    def test_high_score_screen_has_its_bars(self):
        blue, green, red = planes_of(self.box.read("scores.raw"))
        # The bottom row is a solid reverse bar in (0xFF, 0xFF, 0xAA).
        for k in range(16):
            line = slice((384 + k) * LINE, (385 + k) * LINE)
            self.assertEqual(red[line], b"\xff" * LINE)
            self.assertEqual(green[line], b"\xff" * LINE)
            self.assertEqual(blue[line], (b"\xaa" if k % 2 else b"\x55") * LINE)
        # Rows 19 to 21 are left free for the caller's prompt (row 22 holds "<HIT ANY KEY>").
        for plane in (blue, green, red):
            self.assertEqual(plane[19 * 16 * LINE:22 * 16 * LINE], bytes(3 * 16 * LINE))

    def test_game_screen_has_the_well_between_black_gaps(self):
        blue, green, red = planes_of(self.box.read("game.raw"))
        for plane in (blue, green, red):
            wall = cell(plane, 13, 0)
            for row in range(25):
                self.assertEqual(cell(plane, 13, row), wall)
                self.assertEqual(cell(plane, 27, row), wall)
                self.assertEqual(cell(plane, 12, row), bytes(32))
                self.assertEqual(cell(plane, 28, row), bytes(32))
            for column in range(14, 28):
                self.assertEqual(cell(plane, column, 24), wall)
        self.assertTrue(any(cell(p, 13, 0) != bytes(32) for p in (blue, green, red)))

    def test_game_comes_back_from_the_panic_screen_as_it_was(self):
        # The walls and the panels are unchanged (the falling block may have moved on since, the
        # next-block box changes with every block).
        game = planes_of(self.box.read("game.raw"))
        back = planes_of(self.box.read("back.raw"))
        for before, after in zip(game, back):
            for row in range(25):
                for column in list(range(0, 13)) + [13, 27] + list(range(29, 40)):
                    if column >= 29 and row <= 9:
                        continue
                    self.assertEqual(cell(before, column, row), cell(after, column, row), (column, row))


class ScreensAsSeen(unittest.TestCase):
    def test_screenshots_and_panic_text(self):
        with Sandbox() as box:
            status, _, err = box.run(["/TITLE=1"], SHOT_SCRIPT)
            self.assertEqual(status, 1, err)
            for name in ("title.png", "scores.png"):
                with self.subTest(name=name):
                    self.assertTrue(box.read(name).startswith(b"\x89PNG"))
            # During play the text screen is blank: the player sees the planes as they are, and
            # again after the panic screen.
            for shot, dump in (("game.png", "game.raw"), ("back.png", "back.raw")):
                self.assertEqual(png_rows(box.read(shot)), planes_as_rows(box.read(dump)), shot)
            # The panic screen hides the game: only its white text on black is seen.
            panic = png_rows(box.read("panic.png"))
            colours = {row[x:x + 3] for row in panic for x in range(0, len(row), 3)}
            self.assertEqual(colours, {PALETTE[0], PALETTE[7]})
            with open(box.path("panic.txt"), encoding="utf-8") as f:
                shown = f.read().split("\n")
            with open(box.path("meridoka.pnc"), "rb") as f:
                lines = f.read().decode("cp932").replace("\r\n", "\n").split("\n")[:25]
            for i, line in enumerate(lines):
                self.assertEqual(shown[i].rstrip(), line.rstrip(), i)


if __name__ == "__main__":
    unittest.main()
