"""Recordings: a game played in the window with real keys is written down as a script that the
scripted machine plays to the same picture; a ranked result keeps its recording beside the score
file, --verify agrees with its score and refuses a recording edited to another.

Skipped, with a message, where Xvfb or xdotool is not installed."""

import glob
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox, clean_env  # noqa: E402
from test_window import WindowGame, Xvfb, read_png, wait_until, x_tools_missing  # noqa: E402


def recorded_arguments(recording):
    return [re.sub(r"%([0-9A-F]{2})", lambda m: chr(int(m.group(1), 16)), line[len("# argument: "):])
            for line in recording.decode().splitlines() if line.startswith("# argument: ")]


@unittest.skipIf(x_tools_missing(), "needs " + ", ".join(x_tools_missing()))
class ReplayTest(unittest.TestCase):

    def setUp(self):
        self.x = Xvfb().__enter__()
        self.addCleanup(self.x.__exit__)
        self.box = Sandbox(programs=("meridoka", "meridoka-headless")).__enter__()
        self.addCleanup(self.box.__exit__)

    def start(self, args):
        game = WindowGame(self.box, self.x, args=args)
        self.addCleanup(game.kill)
        return game

    def new_files(self, pattern, before):
        return sorted(set(glob.glob(self.box.path(pattern))) - before)

    def title_of(self, game):
        return self.x.xdotool("getwindowname", game.window)

    def test_a_saved_recording_plays_to_the_windows_own_screenshot(self):
        # A row every few seconds: nothing moves between F8 and F12 but what the keys move.
        game = self.start(("/TT=0", "/SP=2000"))
        game.keys("space")  # <HIT ANY KEY>: the first block falls
        for key in ("KP_4", "KP_5", "KP_2", "KP_6", "KP_6", "KP_5", "KP_5", "KP_2", "Left", "Up"):
            game.keys(key)
            time.sleep(0.2)  # the keys spread over several blocks
        shots, recordings = set(glob.glob(self.box.path("*.png"))), set()
        # F8 and F12 in one go: the game cannot move between them.
        self.x.xdotool("key", "F8", "F12")
        shot = wait_until(lambda: self.new_files("meridoka-*.png", shots), "the screenshot")[0]
        recording = wait_until(lambda: self.new_files("meridoka-*.replay", recordings),
                             "the recording")[0]
        time.sleep(0.3)  # let both writers finish
        with open(recording, "rb") as f:
            script = f.read()
        self.assertTrue(script.startswith(b"# meridoka 1.56 recording"), script[:80])
        self.assertRegex(script, rb"\sKP5\n")  # the turns are in it

        game.process.terminate()
        game.wait()
        # The same program started the same way, on the scripted machine, as fast as it goes.
        played = subprocess.run(
            [self.box.program("meridoka-headless"), *recorded_arguments(script)],
            input=script + b"\nshot replayed.png\n", cwd=self.box.dir, env=clean_env(),
            capture_output=True, timeout=120)
        self.assertEqual(played.returncode, 255, played.stderr.decode(errors="replace"))
        _, _, window_rows = read_png(shot)
        _, _, replayed_rows = read_png(self.box.path("replayed.png"))
        differing = [y for y in range(400) if window_rows[y] != replayed_rows[y]]
        self.assertEqual(differing, [], "rows of the replay that differ from the window's shot")

        # Saved during the first game, it claims no result, and checking it ends where it ends.
        verify = subprocess.run([self.box.program("meridoka"), "--verify", recording],
                                cwd=self.box.dir, env=clean_env(), capture_output=True, timeout=120)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        self.assertIn(b"recorded score: none\nreplayed score: none", verify.stdout)

    def test_a_ranked_result_keeps_its_recording_and_verify_checks_it(self):
        # Groups of four clear, so blocks dropped at once soon score.
        game = self.start(("/TT=0", "/CB=4", "/SP=8", "/BG=0"))
        game.keys("space")
        deadline = time.time() + 150
        kept = []
        while not kept and time.time() < deadline:
            # Blind keys that do something on every screen: in play the drops fill the well
            # (return shows the panic screen, x leaves it); at GAME OVER "a" goes on, a result
            # above 0 takes the name "B" ended by return; at RETRY? "y" plays again, so a game
            # that ended without points is followed by another.
            game.keys("KP_2", "KP_4", "KP_2", "KP_6", "KP_6", "KP_2", "a", "b", "Return", "x", "y")
            time.sleep(0.2)
            kept = glob.glob(self.box.path("meridoka-replays/*.replay"))
        self.assertTrue(kept, "no recording was kept beside the score file")
        self.assertRegex(os.path.basename(kept[0]), r"^\d{8}-\d{6}\.replay$")
        game.process.terminate()
        game.wait()

        verify = subprocess.run([self.box.program("meridoka"), "--verify", kept[0]],
                                cwd=self.box.dir, env=clean_env(), capture_output=True, timeout=120)
        out = verify.stdout.decode()
        self.assertEqual(verify.returncode, 0, out + verify.stderr.decode(errors="replace"))
        claimed = re.search(r"recorded score: (\d+)", out).group(1)
        self.assertIn("replayed score: " + claimed, out)
        self.assertNotEqual(claimed, "0")
        with open(self.box.path("meridoka.scr"), "rb") as f:
            self.assertTrue(f.read().startswith(b"%06d " % int(claimed)))

        # The same recording claiming ten points more is refused.
        with open(kept[0], "rb") as f:
            text = f.read()
        forged = re.sub(rb"# result: (\d+)", lambda m: b"# result: %d" % (int(m.group(1)) + 10),
                        text, count=1)
        self.box.write("forged.replay", forged)
        refused = subprocess.run([self.box.program("meridoka"), "--verify", "forged.replay"],
                                 cwd=self.box.dir, env=clean_env(), capture_output=True,
                                 timeout=120)
        self.assertEqual(refused.returncode, 1, refused.stdout.decode())
        self.assertIn("refused", refused.stdout.decode())

        # A recording comes from anyone: it can neither dump files nor save settings.
        with open(self.box.path("meridoka.cfg"), "rb") as f:
            settings = f.read()
        for name, tail in (("dumps.replay", b"\nshot dumped.png\n"), ("saves.replay", b"\nW y\n")):
            self.box.write(name, text + tail)
            run = subprocess.run([self.box.program("meridoka"), "--verify", name], cwd=self.box.dir,
                                 env=clean_env(), capture_output=True, timeout=120)
            self.assertFalse(os.path.exists(self.box.path("dumped.png")), name)
            with open(self.box.path("meridoka.cfg"), "rb") as f:
                self.assertEqual(f.read(), settings, name)
        self.assertEqual(run.returncode, 0, run.stdout)  # the result still holds after a W


class RecordingOptionTest(unittest.TestCase):
    """--replay and --verify without their one file say so at once, before any display is looked
    for and before the game reads a setting."""

    def test_a_missing_or_extra_file_is_refused_with_a_usage_line(self):
        no_display = {"DISPLAY": "", "WAYLAND_DISPLAY": "", "SDL_AUDIODRIVER": "dummy"}
        with Sandbox(programs=("meridoka",)) as box:
            for args in (["--replay"], ["--verify"], ["--replay", "a", "b"], ["--verify", "a", "b"]):
                with self.subTest(args=args):
                    status, out, err = box.run(args, program="meridoka", env=no_display)
                    self.assertEqual(status, 1, err)
                    self.assertIn("meridoka: %s takes one recording file" % args[0], err)
                    self.assertEqual(out, b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
