"""How the window program starts and fails to: the game's help pages print without a display,
a missing display is told in one line, a refused argument points to the help, a score file
that does not read is explained in the window of a desktop start, naming the file and its
backup, and a start that waits for a score file another copy holds shows its lines and the
waiting notice in the window, and ends as a forced exit when the window is closed."""

import os
import re
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import BIN_DIR, Sandbox, clean_env  # noqa: E402
from window_harness import (WAIT, WindowGame, Xvfb, ask_window_to_close, read_png,  # noqa: E402
                            wait_until)
from test_window_desktop import MISSING, Desktop, notice_shows, unifont  # noqa: E402
from test_score_store import Holder  # noqa: E402
from score_helpers import BELOW_ZERO, ranking  # noqa: E402

NO_DISPLAY = {"DISPLAY": "", "WAYLAND_DISPLAY": "", "XDG_RUNTIME_DIR": ""}
# What the terminal side of the window program leaves out of the game's bytes: escapes.
ESCAPES = re.compile(rb"\x1b\[[0-9;>]*[A-Za-z]")


def without(env, names):
    return {k: v for k, v in env.items() if k not in names}


@unittest.skipUnless(os.path.exists(os.path.join(BIN_DIR, "meridoka")), "meridoka is not built")
class StartTest(unittest.TestCase):

    def setUp(self):
        self.box = Sandbox(programs=("meridoka", "meridoka-headless")).__enter__()
        self.addCleanup(self.box.__exit__)

    def run_window_program(self, args, stdin, env):
        environment = without(clean_env(), ("SDL_VIDEODRIVER", "SDL_AUDIODRIVER"))
        environment.update(env)
        environment = {k: v for k, v in environment.items() if v != ""}
        done = subprocess.run([self.box.program("meridoka"), *args], input=stdin,
                              capture_output=True, cwd=self.box.dir, env=environment,
                              timeout=WAIT)
        return done.returncode, done.stdout, done.stderr.decode(errors="replace")

    def test_the_help_pages_print_without_a_display(self):
        # The same pages the scripted machine prints, converted for the terminal.
        status, pages, err = self.box.run(["/?"], script="x x x x")
        self.assertEqual(status, 1, err)
        expected = pages.decode("cp932").encode()
        for stdin in (b"xxxx", b""):
            with self.subTest(keys=stdin):
                status, out, err = self.run_window_program(["/?"], stdin, NO_DISPLAY)
                self.assertEqual(status, 1, err)
                self.assertEqual(err, "")
                self.assertEqual(ESCAPES.sub(b"", out), ESCAPES.sub(b"", expected))
                self.assertIn("SPECIALHIGHT(SH)".encode(), out)

    def test_without_a_display_one_line_says_so(self):
        # No runtime folder either (as after su): the sound and video libraries add nothing.
        status, out, err = self.run_window_program(["/TT=0"], b"y", NO_DISPLAY)
        self.assertEqual(status, 1, err)
        self.assertEqual(out, b"")
        self.assertRegex(err, r"\Ameridoka: no display to open the window on \([^\n]*\)\n\Z")
        self.assertIn("is DISPLAY or WAYLAND_DISPLAY set?", err)  # what a player can do about it

    def test_a_refused_argument_points_to_the_help(self):
        for argument in ("--fast", "/SPEEED=10"):
            with self.subTest(argument=argument):
                status, out, err = self.run_window_program(
                    [argument], b"y", {"SDL_VIDEODRIVER": "offscreen"})
                self.assertEqual(status, 1, err)
                # The game's own message, then the window program's hint.
                self.assertIn(("command line parameter error!! '%s'" % argument).encode(), out)
                self.assertIn("meridoka: '%s' is no setting: meridoka /? lists the game's "
                              "settings, meridoka --help the rest\n" % argument, err)


@unittest.skipIf(MISSING, "needs " + ", ".join(MISSING))
class DesktopStartTest(unittest.TestCase):

    def test_a_score_file_that_does_not_read_is_explained_in_the_window(self):
        desktop = Desktop(1280, 1024).__enter__()
        self.addCleanup(desktop.__exit__)
        box = Sandbox(programs=("meridoka", "meridoka-headless")).__enter__()
        self.addCleanup(box.__exit__)
        desktop.directory = box.dir
        # A backup that read would be read in the file's place: this one is spoilt too.
        box.write("meridoka.scr", b"this is no ranking\r\n" * 10)
        box.write("meridoka.scr.bak", b"nor is this\r\n" * 10)
        game = WindowGame(box, desktop.x, args=("--window", "/TT=0"), wait_for_window=False)
        self.addCleanup(game.kill)
        game.window = game.find_window()
        wait_until(lambda: notice_shows(desktop.capture(game.window),
                                        "The score file does not read as one:", lines=5),
                   "the notice naming the score file")
        # It stays with the game's message until a key.
        desktop.x.xdotool("windowfocus", game.window)
        wait_until(lambda: game.keys("space") or game.process.poll() is not None,
                   "the end after a key")
        status, _, err = game.wait()
        self.assertEqual(status, 1, err)
        scores = box.path("meridoka.scr")
        self.assertIn("meridoka: The score file does not read as one:\n%s\n" % scores, err)
        self.assertIn("Nor does its backup, from before its last write:\n%s.bak\n" % scores, err)

    def test_a_start_waiting_for_the_score_file_shows_its_lines_and_ends_when_closed(self):
        desktop = Desktop(1280, 1024).__enter__()
        self.addCleanup(desktop.__exit__)
        box = Sandbox(programs=("meridoka", "meridoka-headless")).__enter__()
        self.addCleanup(box.__exit__)
        desktop.directory = box.dir
        box.write("meridoka.scr", ranking(BELOW_ZERO))
        holder = Holder(box.path("meridoka.scr.lock"))   # another copy, stopped while it writes
        self.addCleanup(holder.release)
        game = WindowGame(box, desktop.x, args=("--window", "/TT=0"), wait_for_window=False)
        self.addCleanup(game.kill)
        game.window = game.find_window()
        game.wait_for_screen(
            lambda rows: text_line_shows(rows, "reading score file") and text_line_shows(
                rows, "(another copy of meridoka holds the score file: waiting)"),
            "the start-up's lines and the waiting notice")
        sent = ask_window_to_close(desktop.x.display, game.window)
        if sent is False:
            self.skipTest("libX11 is needed to ask the window to close")
        status, _, err = game.wait()
        self.assertEqual(status, 255, err)


def text_line_shows(rows, text):
    """Whether a line of the text screen (80 columns of 8 x 16 cells in the window's 640 x 400
    picture) begins with the text, lit where the font's glyphs are and dark elsewhere."""
    glyphs = unifont()
    for top in range(0, len(rows) - 15, 16):
        if all(glyph_at(rows, top, 8 * i, glyphs[c]) for i, c in enumerate(text)):
            return True
    return False


def glyph_at(rows, top, left, glyph):
    for y, bits in enumerate(glyph):
        row = rows[top + y]
        for x in range(8):
            lit = max(row[3 * (left + x):3 * (left + x) + 3]) > 100
            if lit != bool(bits & (0x80 >> x)):
                return False
    return True


if __name__ == "__main__":
    unittest.main(verbosity=2)
