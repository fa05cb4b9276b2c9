"""The window on a desktop: a private Xvfb server with a window manager (openbox) that draws
frames and places windows as a player's desktop does. The window must open where it was closed,
fit a screen smaller than the one it was last used on, show the largest sharp picture on the
first start, and tell what its keys did in a notice over the picture (never in a screenshot).

Skipped, with a message, where Xvfb, xdotool, openbox, xwininfo or ImageMagick's import is not
installed."""

import os
import re
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox  # noqa: E402
from window_harness import WAIT, WindowGame, Xvfb, lit_extent, wait_until, x_tools_missing  # noqa: E402

MISSING = x_tools_missing() + [tool for tool in ("openbox", "xwininfo", "xprop", "import")
                               if shutil.which(tool) is None]


class Desktop:
    """An X server of the given size with openbox managing its windows."""

    def __init__(self, width, height):
        self.size = (width, height)

    def __enter__(self):
        server = Xvfb()
        server.screen = "%dx%dx24" % self.size
        self.x = server.__enter__()
        self.manager = subprocess.Popen(["openbox", "--sm-disable"],
                                        env={**os.environ, "DISPLAY": self.x.display},
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The manager is there once it has put its mark on the root window.
        wait_until(lambda: "window id" in self.x_command("xprop", "-root",
                                                         "_NET_SUPPORTING_WM_CHECK"),
                   "openbox to manage the screen")
        return self

    def __exit__(self, *exc):
        self.manager.kill()
        self.manager.wait()
        self.x.__exit__(*exc)

    def x_command(self, *args):
        done = subprocess.run(args, capture_output=True, timeout=WAIT,
                              env={**os.environ, "DISPLAY": self.x.display})
        return done.stdout.decode(errors="replace")

    def client(self, window):
        """The window's inside (without the frame): (x, y, width, height) on the screen."""
        info = self.x_command("xwininfo", "-id", window)
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def frame(self, window):
        """The window with the manager's frame: (x, y, width, height)."""
        x, y, width, height = self.client(window)
        extents = self.x_command("xprop", "-id", window, "_NET_FRAME_EXTENTS")
        left, right, top, bottom = map(int, re.findall(r"\d+", extents.split("=")[-1]))
        return (x - left, y - top, width + left + right, height + top + bottom)

    def picture(self, window):
        """The box (left, top, width, height) of what is not black inside the window."""
        return lit_extent(self.x.display, window, os.path.join(self.directory, "window.png"))


@unittest.skipIf(MISSING, "needs " + ", ".join(MISSING))
class DesktopWindowTest(unittest.TestCase):

    def open_desktop(self, width, height):
        desktop = Desktop(width, height).__enter__()
        self.addCleanup(desktop.__exit__)
        self.box = Sandbox(programs=("meridoka", "meridoka-headless")).__enter__()
        self.addCleanup(self.box.__exit__)
        desktop.directory = self.box.dir
        # A ranking already there: the game asks nothing on the terminal.
        self.box.write("meridoka.scr", b"000000 ------------ 00/00/00 00:00:00\r\n" * 10)
        self.state = self.box.path("config/meridoka/window.state")
        return desktop

    def start(self, desktop):
        game = WindowGame(self.box, desktop.x)
        self.addCleanup(game.kill)
        # The manager has framed the window once it says how wide the frame is.
        wait_until(lambda: "=" in desktop.x_command("xprop", "-id", game.window,
                                                   "_NET_FRAME_EXTENTS"), "the window's frame")
        return game

    def end(self, game):
        game.process.send_signal(signal.SIGTERM)
        status, _, err = game.wait()
        self.assertEqual(status, 255, err)
        return err

    def saved_state(self):
        with open(self.state) as f:
            return f.read().split("\n")

    def test_the_window_opens_where_it_was_closed(self):
        desktop = self.open_desktop(1280, 1024)
        game = self.start(desktop)
        desktop.x_command("xdotool", "windowsize", "--sync", game.window, "800", "500")
        desktop.x_command("xdotool", "windowmove", "--sync", game.window, "100", "120")
        moved = wait_until(lambda: (lambda f: f if f[:2] == (100, 120) else None)(
            desktop.frame(game.window)), "the frame at its new place")
        inside = desktop.client(game.window)
        self.end(game)
        # The place kept is the frame's, where the next window's frame goes.
        self.assertIn("place 100 120", self.saved_state())
        self.assertIn("size 800 500", self.saved_state())
        for start in range(2):
            with self.subTest(start=start + 2):
                game = self.start(desktop)
                wait_until(lambda: desktop.frame(game.window) == moved,
                           "the frame where it was, not a step further on")
                self.assertEqual(desktop.client(game.window), inside)
                self.end(game)

    def test_a_window_kept_on_a_larger_screen_fits_a_smaller_one(self):
        desktop = self.open_desktop(1366, 768)
        # As a 1080p desktop left it: 2x, low on the screen.
        os.makedirs(os.path.dirname(self.state))
        with open(self.state, "w") as f:
            f.write("size 1280 800\nplace 300 200\nscale integer\n")
        game = self.start(desktop)

        def on_screen():
            x, y, width, height = desktop.frame(game.window)
            return x >= 0 and y >= 0 and x + width <= 1366 and y + height <= 768
        wait_until(on_screen, "the whole frame on the screen")
        _, _, width, height = desktop.client(game.window)
        self.assertEqual(width, 1280)  # as wide as it was: that fits
        self.assertGreater(height, 700)  # as tall as the screen lets it be
        self.end(game)


if __name__ == "__main__":
    unittest.main(verbosity=2)
