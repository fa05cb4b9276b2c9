"""The ghost in the window, under Xvfb: a recording races beside the player's game. In a 16:9
window it fills the margin beside the picture (the picture moves aside), its caption under it
says its score and level and, at its game's end, "finished"; in a window of the picture's own
shape it is an inset in the picture's corner that F7 hides and shows again. An F12 screenshot
is the game's own picture, without the ghost.

Skipped, with a message, where Xvfb, xdotool, ImageMagick's import or the font is missing."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from harness import Sandbox  # noqa: E402
from server_harness import BELOW_ZERO, Player, make_data_set, ranking  # noqa: E402
from window_harness import (WindowGame, Xvfb, capture, is_game_screen, read_png,  # noqa: E402
                            wait_until, x_tools_missing)

UNIFONT = "/usr/share/unifont/unifont_jp.hex"
MISSING = x_tools_missing() + (["import"] if shutil.which("import") is None else []) + (
    [] if os.path.exists(UNIFONT) else ["unifont"])
# Blocks that fall at once, no title and no music: a game without keys lasts some ten seconds.
SETTINGS = {"TITLE": "0", "SPEED": "1", "CLEARBLOCK": "4", "BGM": "0"}
CLOCK = "2026-12-21 06:53:15"
GREY = b"\x80\x80\x80"  # the inset's edge


def glyphs():
    found = {}
    with open(UNIFONT) as f:
        for line in f:
            code, _, bits = line.strip().partition(":")
            if len(bits) == 32 and int(code, 16) < 0x80:
                found[chr(int(code, 16))] = [int(bits[i:i + 2], 16) for i in range(0, 32, 2)]
    return found


def text_at(picture, left, top, text, scale):
    """Whether the picture shows the text there in the font's glyphs, white, each glyph pixel
    enlarged `scale` times."""
    _, _, rows = picture
    font = glyphs()
    for i, character in enumerate(text):
        for y, bits in enumerate(font[character]):
            row = rows[top + y * scale]
            for x in range(8):
                px = left + (8 * i + x) * scale
                white = row[3 * px:3 * px + 3] == b"\xff\xff\xff"
                if white != bool(bits & (0x80 >> x)):
                    return False
    return True


def region(picture, left, top, width, height):
    _, _, rows = picture
    return [rows[top + y][3 * left:3 * (left + width)] for y in range(height)]


@unittest.skipIf(MISSING, "needs " + ", ".join(MISSING))
class WindowGhost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="meridoka-window-ghost-")
        cls.data = make_data_set(os.path.join(cls.root, "data"), SETTINGS)
        player = Player(cls.data)
        try:
            # A game that drops every block ends sooner than the player's game without keys.
            cls.ghost = player.play(clock=CLOCK, keys=" ".join(["KP2 wait 2"] * 60))
        finally:
            player.close()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def start(self, width, height, args=()):
        """The window of that size, the ghost named, the game started."""
        self.x = Xvfb().__enter__()
        self.addCleanup(self.x.__exit__)
        self.box = Sandbox(programs=("meridoka", "meridoka-headless"), data=False).__enter__()
        self.addCleanup(self.box.__exit__)
        for name in os.listdir(self.data):
            shutil.copy2(os.path.join(self.data, name), self.box.path(name))
        self.box.write("meridoka.scr", ranking(BELOW_ZERO))
        self.box.write("ghost.replay", self.ghost)
        os.makedirs(self.box.path("config/meridoka"))
        self.box.write("config/meridoka/window.state", "size %d %d\nscale integer\n" % (width, height))
        game = WindowGame(self.box, self.x, args=("--ghost", self.box.path("ghost.replay"), *args))
        self.addCleanup(game.kill)
        self.x.xdotool("windowsize", "--sync", game.window, str(width), str(height))
        wait_until(lambda: self.capture(game)[:2] == (width, height), "the window's size")
        game.keys("space")
        wait_until(lambda: is_game_screen(read_png(game.screenshot())[2]), "the game to start")
        return game

    def capture(self, game):
        return capture(self.x.display, game.window, self.box.path("window.png"))

    def test_in_a_wide_window_the_ghost_races_in_the_margin_and_finishes(self):
        # The player's blocks fall three times slower than the ghost's: the ghost finishes first
        # however far a busy machine lets it fall behind.
        game = self.start(1280, 720, args=("/SP=3",))
        # Integer mode: the picture at 1:1 on the left, the ghost at 1:1 in the margin beside
        # it, its caption at twice the font's size under it.
        ghost_left, ghost_top = 640, 160
        picture = wait_until(
            lambda: (lambda p: p if is_game_screen(region(p, ghost_left, ghost_top, 640, 400))
                     else None)(self.capture(game)), "the ghost's well in the margin")
        self.assertTrue(is_game_screen(region(picture, 0, 160, 640, 400)))
        wait_until(lambda: text_at(self.capture(game), ghost_left, ghost_top + 400, "ghost ", 2),
                   "the ghost's caption")
        points = int(self.ghost.split(b"# result: ")[1].split()[0])
        wait_until(lambda: text_at(self.capture(game), ghost_left, ghost_top + 400 + 32, "finished", 2),
                   "the ghost to finish", timeout=60)
        self.assertTrue(text_at(self.capture(game), ghost_left, ghost_top + 400,
                                "ghost %d pts" % points, 2))
        # The screenshot is the game's own picture.
        width, height, rows = read_png(game.screenshot())
        self.assertEqual((width, height), (640, 400))
        self.assertTrue(is_game_screen(rows))

    def test_in_a_window_of_the_pictures_shape_the_ghost_is_an_inset_f7_hides(self):
        game = self.start(1280, 800)
        # Integer mode, twice: the inset is a quarter of the picture in its top left corner; its
        # edge's right side is looked at.
        inset_left = 320 - 1
        wait_until(lambda: self.capture(game)[2][100][3 * inset_left:3 * inset_left + 3] == GREY,
                   "the inset's edge")
        game.keys("F7")
        wait_until(lambda: self.capture(game)[2][100][3 * inset_left:3 * inset_left + 3] != GREY,
                   "the inset hidden")
        game.keys("F7")
        wait_until(lambda: self.capture(game)[2][100][3 * inset_left:3 * inset_left + 3] == GREY,
                   "the inset shown again")


if __name__ == "__main__":
    unittest.main()
