"""The window's own surroundings under a private Xvfb server: the scale modes of F10 on a
laptop-sized screen, the sharp fit drawn where the picture changed, the state the window keeps
between runs and the signs in its title.
(Keys held down as the window opens are tried in the SDL unit tests: the key repeat of a key
held through XTEST does not reliably reach a new window under Xvfb.)

Skipped, with a message, where Xvfb, xdotool or ImageMagick's import is not installed."""

import os
import re
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox  # noqa: E402
from window_harness import WAIT, WindowGame, Xvfb, capture, lit_box, wait_until, x_tools_missing  # noqa: E402
from test_window_desktop import UNIFONT, notice_shows  # noqa: E402

MISSING = x_tools_missing() + ([] if shutil.which("import") else ["ImageMagick's import"]) + (
    [] if os.path.exists(UNIFONT) else ["unifont"])
LAPTOP = (1366, 768)


class LaptopXvfb(Xvfb):
    """A 1366 x 768 screen, as on a small laptop."""
    screen = "%dx%dx24" % LAPTOP


@unittest.skipIf(MISSING, "needs " + ", ".join(MISSING))
class WindowHostTest(unittest.TestCase):

    def setUp(self):
        self.x = LaptopXvfb().__enter__()
        self.addCleanup(self.x.__exit__)
        self.box = Sandbox(programs=("meridoka", "meridoka-headless")).__enter__()
        self.addCleanup(self.box.__exit__)
        # A ranking already there: the game asks nothing on the terminal.
        self.box.write("meridoka.scr", b"000000 ------------ 00/00/00 00:00:00\r\n" * 10)
        self.state = self.box.path("config/meridoka/window.state")

    def start(self):
        game = WindowGame(self.box, self.x)
        self.addCleanup(game.kill)
        return game

    def picture_extent(self):
        """The box (left, top, width, height) of everything on the X screen that is not black
        (its width told above the foot, where the notices of the window's keys are drawn)."""
        path = self.box.path("screen.png")
        return lit_box(capture(self.x.display, "root", path), foot=48)

    def wait_for_extent(self, accepts, what):
        return wait_until(lambda: (lambda e: e if e and accepts(e) else None)(self.picture_extent()), what)

    def end(self, game):
        game.process.send_signal(signal.SIGTERM)
        status, _, err = game.wait()
        self.assertEqual(status, 255, err)

    def test_f10_cycles_the_scale_modes_and_the_mode_is_kept(self):
        game = self.start()
        # On a 1366 x 768 screen 1x would leave half the height unused: the first window
        # opens at the sharp fit, as tall as the screen allows, the picture filling it.
        wait_until(lambda: re.search(r"Geometry: 11\d\dx7[0-6]\d\b",
                                     self.x.xdotool("getwindowgeometry", game.window)),
                   "the window at the sharp fit")
        # Filling the whole screen, the fit fills its height at square pixels.
        self.x.xdotool("windowsize", "--sync", game.window, *map(str, LAPTOP))
        self.x.xdotool("windowmove", "--sync", game.window, "0", "0")
        _, _, width, _ = self.wait_for_extent(lambda e: e[3] == 768 and e[2] > 1100, "the fit")
        self.assertAlmostEqual(width, 768 * 640 / 400, delta=2)
        # One press: the same height at the old monitors' 4:3.
        game.keys("F10")
        _, _, width, _ = self.wait_for_extent(lambda e: e[3] == 768 and e[2] < 1100, "the 4:3")
        self.assertAlmostEqual(width, 1024, delta=2)
        # Two: whole scaling shows the picture 1:1, centred.
        game.keys("F10")
        centred = (363, 184, 640, 400)
        self.wait_for_extent(lambda e: e == centred, "the picture 1:1 in the middle")
        # Three: fit again, which is kept.
        game.keys("F10")
        self.wait_for_extent(lambda e: e[3] == 768 and e[2] > 1100, "the fit again")
        self.end(game)

        with open(self.state) as f:
            state = f.read().split("\n")
        self.assertIn("scale fit", state)
        self.assertIn("size 1366 768", state)
        # The next run opens as the last one closed, in the same mode.
        game = self.start()
        wait_until(lambda: "1366x768" in self.x.xdotool("getwindowgeometry", game.window),
                   "the window at its last size")
        self.wait_for_extent(lambda e: e[3] == 768 and e[2] > 1100, "the fit after a new start")
        self.end(game)

    def window_pixels(self, window):
        """What the window shows now: (width, height, RGB rows), read raw (fast to compare)."""
        path = self.box.path("window.rgb")
        geometry = self.x.xdotool("getwindowgeometry", window)
        width, height = map(int, re.search(r"Geometry: (\d+)x(\d+)", geometry).groups())
        subprocess.run(["import", "-display", self.x.display, "-window", window, "-depth", "8",
                        "rgb:" + path], check=True, timeout=WAIT)
        with open(path, "rb") as f:
            data = f.read()
        stride = 3 * width
        return width, height, [data[y * stride:(y + 1) * stride] for y in range(height)]

    def test_the_fit_drawn_where_the_picture_changed_shows_what_the_whole_fit_shows(self):
        # A row every half minute: only the keys move the block.
        game = WindowGame(self.box, self.x, args=("/TT=0", "/SP=30000"))
        self.addCleanup(game.kill)
        wait_until(lambda: re.search(r"Geometry: 11\d\dx7[0-6]\d\b",
                                     self.x.xdotool("getwindowgeometry", game.window)),
                   "the window at the sharp fit")
        game.keys("space")  # the first block falls
        # Every frame is drawn whole while a notice is over the picture (the first start's, then
        # the screenshots' of the window taking keys).
        wait_until(lambda: not notice_shows(self.window_pixels(game.window), "Screen saved to "),
                   "the notices to go")
        before = self.window_pixels(game.window)

        def moved():
            now = self.window_pixels(game.window)
            return now != before and now == self.window_pixels(game.window) and now
        game.keys("KP_4", "KP_4", "KP_6")  # left, left and back: each frame drawn in part
        in_parts = wait_until(moved, "the block moved, and still")
        # Round the scale modes back to the fit: the picture scaled and drawn anew, whole, when
        # the notice naming the mode goes.
        game.keys("F10", "F10", "F10")
        wait_until(lambda: notice_shows(self.window_pixels(game.window), "Scale: fit (F10)"),
                   "the fit again")

        def without_notice():
            now = self.window_pixels(game.window)
            return not notice_shows(now, "Scale: fit") and now
        whole = wait_until(without_notice, "the notice to go")
        differing = [y for y in range(whole[1]) if whole[2][y] != in_parts[2][y]]
        self.assertEqual(differing, [], "rows drawn in part unlike the whole picture's")
        game.kill()

    def test_the_title_says_when_the_sound_is_off_and_the_state_keeps_it(self):
        game = self.start()
        game.keys("F9")
        wait_until(lambda: "sound off" in game.title(), "the sign of the sound off")
        game.keys("F9")
        wait_until(lambda: game.title() == "meridoka", "the plain title")
        game.keys("F9")
        wait_until(lambda: "sound off" in game.title(), "the sign again")
        self.end(game)
        with open(self.state) as f:
            self.assertIn("mute 1", f.read().split("\n"))
        # Started again, the sound is still off, and the title says so from the start.
        game = WindowGame(self.box, self.x, wait_for_window=False)
        self.addCleanup(game.kill)
        # (--all: the window must be the game's and have that title, not either of them.)
        wait_until(lambda: self.x.xdotool("search", "--all", "--pid", str(game.process.pid),
                                          "--name", "sound off"), "the window with the sound off")
        self.end(game)

    def test_the_title_says_when_the_game_stands_still_without_the_focus(self):
        game = self.start()
        game.keys("space")  # the first block falls
        # The keyboard's focus goes to no window at all: the game's window loses it.
        self.x.xdotool("windowfocus", "0")
        wait_until(lambda: "standing still" in game.title(), "the sign of the standstill")
        self.x.xdotool("windowfocus", "--sync", game.window)
        wait_until(lambda: game.title() == "meridoka", "the plain title")
        game.keys("q")
        status, _, err = game.wait()
        self.assertEqual(status, 1, err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
