"""The window's own surroundings under a private Xvfb server: the scale modes of F10 on a
laptop-sized screen, the state the window keeps between runs and the signs in its title. (Keys held down
as the window opens are tried in the SDL unit tests: Xvfb's key repeat of a key held through
XTEST does not reliably reach a new window.)

Skipped, with a message, where Xvfb, xdotool or ImageMagick's import is not installed."""

import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox  # noqa: E402
from test_window import WAIT, WindowGame, Xvfb, read_png, x_tools_missing  # noqa: E402

MISSING = x_tools_missing() + ([] if shutil.which("import") else ["ImageMagick's import"])


class LaptopXvfb(Xvfb):
    """A 1366 x 768 screen, as on a small laptop."""
    size = "1366x768x24"

    def __enter__(self):
        original = subprocess.Popen

        def popen(args, *rest, **kw):
            args = [self.size if a == "1280x1024x24" else a for a in args]
            return original(args, *rest, **kw)
        subprocess.Popen = popen
        try:
            return super().__enter__()
        finally:
            subprocess.Popen = original


def until(condition, what):
    deadline = time.time() + WAIT
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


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

    def title(self, game):
        return self.x.xdotool("getwindowname", game.window)

    def screen(self, name):
        """The whole X screen as rows of RGB bytes."""
        path = self.box.path(name)
        subprocess.run(["import", "-display", self.x.display, "-window", "root", "-depth", "8",
                        "-define", "png:color-type=2", path], check=True, timeout=WAIT)
        return read_png(path)

    def picture_extent(self, name):
        """The box (left, top, width, height) of everything on screen that is not black."""
        width, height, rows = self.screen(name)
        lit_rows = [y for y, row in enumerate(rows) if any(row)]
        lit_columns = [x for x in range(width)
                       if any(rows[y][3 * x:3 * x + 3] != b"\0\0\0" for y in lit_rows[::8])]
        return (lit_columns[0], lit_rows[0], lit_columns[-1] - lit_columns[0] + 1,
                lit_rows[-1] - lit_rows[0] + 1)

    def end(self, game):
        game.process.send_signal(signal.SIGTERM)
        status, _, err = game.wait()
        self.assertEqual(status, 255, err)

    def test_f10_cycles_the_scale_modes_and_the_mode_is_kept(self):
        game = self.start()
        # On a 1366 x 768 screen the window opens at the largest whole scale that fits: 1.
        geometry = self.x.xdotool("getwindowgeometry", game.window)
        self.assertIn("640x400", geometry)
        # Filled to the whole screen, integer scaling still shows the picture 1:1, centred.
        self.x.xdotool("windowsize", "--sync", game.window, "1366", "768")
        self.x.xdotool("windowmove", "--sync", game.window, "0", "0")
        time.sleep(0.5)
        shots = {}
        for mode, expected in (("integer", (363, 184, 640, 400)), ("fit", None),
                               ("4:3", None), ("integer again", (363, 184, 640, 400))):
            with self.subTest(mode=mode):
                extent = self.picture_extent(mode.replace(" ", "-").replace(":", "x") + ".png")
                shots[mode] = extent
                if expected:
                    self.assertEqual(extent, expected)
            game.keys("F10", pause=0.5)
        # Sharp fit fills the height at square pixels; 4:3 fills it at the old monitors' shape.
        left, top, width, height = shots["fit"]
        self.assertEqual(height, 768)
        self.assertAlmostEqual(width, 768 * 640 / 400, delta=2)
        left, top, width, height = shots["4:3"]
        self.assertEqual(height, 768)
        self.assertAlmostEqual(width, 1024, delta=2)
        # The fourth press left the window in fit mode, which is kept.
        self.end(game)

        with open(self.state) as f:
            state = f.read().split("\n")
        self.assertIn("scale fit", state)
        self.assertIn("size 1366 768", state)
        # The next run opens as the last one closed, in the same mode.
        game = self.start()
        self.assertIn("1366x768", self.x.xdotool("getwindowgeometry", game.window))
        time.sleep(0.5)
        self.assertEqual(self.picture_extent("again.png")[3], 768)
        self.end(game)

    def test_the_title_says_when_the_sound_is_off_and_the_state_keeps_it(self):
        game = self.start()
        game.keys("F9", pause=0.3)
        until(lambda: "sound off" in self.title(game), "the sign of the sound off")
        game.keys("F9", pause=0.3)
        until(lambda: self.title(game) == "meridoka", "the plain title")
        game.keys("F9", pause=0.3)
        self.end(game)
        with open(self.state) as f:
            self.assertIn("mute 1", f.read().split("\n"))
        # Started again, the sound is still off, and the title says so from the start.
        process = subprocess.Popen(
            [self.box.program("meridoka"), "/TT=0"], cwd=self.box.dir,
            env={**os.environ, "DISPLAY": self.x.display, "SDL_AUDIODRIVER": "dummy",
                 "XDG_CONFIG_HOME": self.box.path("config"), "ASAN_OPTIONS": "detect_leaks=0"},
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(process.kill)
        found = until(lambda: self.x.xdotool("search", "--name", "sound off").split(),
                      "the window with the sound off")
        self.assertTrue(found)
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=WAIT), 255)

    def test_the_title_says_when_the_game_stands_still_without_the_focus(self):
        game = self.start()
        game.keys("space", pause=0.3)  # the first block falls
        # The keyboard's focus goes to no window at all: the game's window loses it.
        self.x.xdotool("windowfocus", "0")
        until(lambda: "standing still" in self.title(game), "the sign of the standstill")
        self.x.xdotool("windowfocus", "--sync", game.window)
        until(lambda: self.title(game) == "meridoka", "the plain title")
        game.keys("q")
        status, _, err = game.wait()
        self.assertEqual(status, 1, err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
