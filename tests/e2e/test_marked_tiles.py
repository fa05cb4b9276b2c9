"""The second set of cell patterns, marked.chr: every block colour's tile carries a mark of its
own, so that players who tell colours apart poorly can tell the blocks apart. The game takes it
with /CF=marked and draws its tiles."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import BIN_DIR, Sandbox  # noqa: E402
from window_harness import read_png  # noqa: E402

BLOCK_COLOURS = range(1, 8)


def patterns(path):
    """The twelve 16 x 16 patterns of a character file, as lists of 16 strings of digits."""
    with open(path) as f:
        lines = [line.rstrip("\r\n") for line in f]
    return [lines[k * 17 + 1:k * 17 + 17] for k in range(12)]


def mark(default, marked):
    """The pixels where the marked tile differs from the default one."""
    return frozenset((y, x) for y in range(16) for x in range(16) if default[y][x] != marked[y][x])


class MarkedTilesTest(unittest.TestCase):

    def test_every_block_colour_has_its_own_mark_and_nothing_else_changed(self):
        default = patterns(os.path.join(BIN_DIR, "meridoka.chr"))
        marked = patterns(os.path.join(BIN_DIR, "marked.chr"))
        marks = {code: mark(default[code], marked[code]) for code in BLOCK_COLOURS}
        for code, pixels in marks.items():
            self.assertGreaterEqual(len(pixels), 12, "block colour %d carries no mark" % code)
        shapes = set(marks.values())
        self.assertEqual(len(shapes), len(marks), "two block colours share a mark")
        # The empty well, the special character, walls, frames and the flash stay as they were.
        for code in (0, 8, 9, 10, 11):
            self.assertEqual(default[code], marked[code], "cell %d changed" % code)

    def test_the_game_draws_the_marked_tiles_with_cf(self):
        with Sandbox() as box:
            box.write("meridoka.scr", b"000000 ------------ 00/00/00 00:00:00\r\n" * 10)
            script = "x wait 3000 KP2 wait 300 shot marked.png KP2 wait 300 q"
            for chr_args, name in (([], "plain.png"), (["/CF=marked"], "marked.png")):
                status, out, err = box.run(["/TT=0", *chr_args], script=script.replace("marked.png", name))
                self.assertEqual(status, 1, err)
                self.assertNotIn(b"illigal", out)
            _, _, plain = read_png(box.path("plain.png"))
            _, _, marked = read_png(box.path("marked.png"))
            # The same game, the same landed block: only the marks on its tiles differ.
            self.assertNotEqual(plain, marked)
            self.assertIn(b"MARKED.CHR", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
