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
from window_harness import (WAIT, WindowGame, Xvfb, capture, lit_box, read_png,  # noqa: E402
                            wait_until, x_tools_missing)

UNIFONT = "/usr/share/unifont/unifont_jp.hex"
MISSING = x_tools_missing() + [tool for tool in ("openbox", "xwininfo", "xprop", "import")
                               if shutil.which(tool) is None] + (
                                   [] if os.path.exists(UNIFONT) else ["unifont"])


class Desktop:
    """An X server of the given size with openbox managing its windows."""

    def __init__(self, width, height):
        self.size = (width, height)

    def __enter__(self):
        server = Xvfb()
        server.screen = "%dx%dx24" % self.size
        self.x = server.__enter__()
        self.start_manager()

        # The manager is there once it has put its mark on the root window; one that ended
        # before it got there starts again.
        def managed():
            if self.manager.poll() is not None:
                self.start_manager()
            return "window id" in self.x_command("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
        wait_until(managed, "openbox to manage the screen")
        return self

    def start_manager(self):
        self.manager = subprocess.Popen(["openbox", "--sm-disable"],
                                        env={**os.environ, "DISPLAY": self.x.display},
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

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

    def capture(self, window):
        """What the window shows now, as the screen has it: (width, height, RGB rows)."""
        path = os.path.join(self.directory, "window.png")
        return capture(self.x.display, window, path)

    def picture(self, window):
        """The box (left, top, width, height) of what is not black inside the window."""
        return lit_box(self.capture(window))


def unifont():
    """The 8 x 16 glyphs of the text screen's font by character: 16 rows of 8 bits."""
    glyphs = {}
    with open(UNIFONT) as f:
        for line in f:
            code, _, bits = line.strip().partition(":")
            if len(bits) == 32 and int(code, 16) < 0x80:
                glyphs[chr(int(code, 16))] = [int(bits[i:i + 2], 16) for i in range(0, 32, 2)]
    return glyphs


def notice_shows(capture, text, lines=1):
    """Whether the window's capture shows a notice of so many lines whose first line begins
    with the text, in the font's glyphs, white on its dark box at the foot of the window (8
    pixels in, 4 of them the box's edge; the windows here are too small for a notice at more
    than 1:1)."""
    width, height, rows = capture
    glyphs = unifont()
    top, left = height - 8 - (16 * lines + 8) + 4, 8 + 4
    for i, character in enumerate(text):
        for y, bits in enumerate(glyphs[character]):
            row = rows[top + y]
            for x in range(8):
                pixel = row[3 * (left + 8 * i + x):3 * (left + 8 * i + x) + 3]
                ink = bits & (0x80 >> x)
                if (pixel == b"\xff\xff\xff") != bool(ink) or (not ink and max(pixel) > 100):
                    return False
    return True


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

    def start(self, desktop, focus=True, **kwargs):
        """Starts the game; with focus, waits until the window takes keys (its screenshots
        show that, and their notices take the place of the one the window opened with)."""
        game = WindowGame(self.box, desktop.x, wait_for_window=False, **kwargs)
        self.addCleanup(game.kill)
        game.window = game.find_window()
        if focus:
            game.focus()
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

    def test_the_first_window_shows_the_largest_sharp_picture_and_names_its_mode(self):
        for size in ((1366, 768), (1280, 1024)):
            with self.subTest(screen=size):
                desktop = self.open_desktop(*size)
                game = self.start(desktop, focus=False)
                _, _, width, height = desktop.client(game.window)
                # The picture fills the window, and the window nearly the screen: at 1x
                # half the laptop's height, and the width of the square screen, stayed empty.
                wait_until(lambda: desktop.picture(game.window) == (0, 0, width, height),
                           "the picture filling the window")
                self.assertEqual(width * 10, height * 16)
                if size == (1366, 768):
                    self.assertGreater(height, 768 - 60)
                else:
                    self.assertGreater(width, 1280 - 16)
                wait_until(lambda: notice_shows(desktop.capture(game.window),
                                                "Scale: fit (F10 changes it)"),
                           "the notice naming the mode chosen")
                game.focus()
                game.keys("F10")
                wait_until(lambda: notice_shows(desktop.capture(game.window), "Scale: 4:3 (F10)"),
                           "the notice naming the next mode")
                err = self.end(game)
                self.assertIn("meridoka: Scale: fit (F10 changes it)\n", err)
                self.assertIn("meridoka: Scale: 4:3 (F10)\n", err)
                self.assertIn("scale 4:3", self.saved_state())
                self.doCleanups()

    def test_a_notice_says_what_a_key_did_and_is_in_no_screenshot(self):
        desktop = self.open_desktop(1366, 768)
        status, _, err = self.box.run(["/TT=0"], script="shot headless.png x")
        self.assertEqual(status, 255, err)
        headless = read_png(self.box.path("headless.png"))
        game = self.start(desktop)
        game.keys("F9")
        wait_until(lambda: notice_shows(desktop.capture(game.window), "Sound off (F9)"),
                   "the notice of the sound off")
        # Taken while the notice is up, the screenshot shows only the game's picture.
        shot = game.screenshot()
        self.assertEqual(read_png(shot), headless)
        wait_until(lambda: notice_shows(desktop.capture(game.window), "Screen saved to " + shot),
                   "the notice naming the screenshot's file")
        # A moment later the notice is gone and the picture is whole again.
        wait_until(lambda: not notice_shows(desktop.capture(game.window), "Screen saved to "),
                   "the notice to go")
        err = self.end(game)
        self.assertIn("meridoka: Screen saved to %s\n" % shot, err)

    def test_a_failed_save_is_told_on_the_screen(self):
        desktop = self.open_desktop(1366, 768)
        # The screenshot goes into the current folder, which is gone by the time of F12.
        gone = self.box.path("gone")
        os.mkdir(gone)
        game = self.start(desktop, focus=False, cwd=gone)
        os.rmdir(gone)
        desktop.x.xdotool("windowfocus", game.window)
        # Keys reach the window a moment after it has the focus: F12 until one is taken.
        wait_until(lambda: game.keys("F12") or notice_shows(desktop.capture(game.window),
                                                            "Could not save the screen"),
                   "the notice of the failed save")
        err = self.end(game)
        self.assertRegex(err, r"meridoka: Could not save the screen to \S*meridoka-\d{8}-\d{6}\.png\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
