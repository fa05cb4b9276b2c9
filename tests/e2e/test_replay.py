"""Recordings: a game played in the window with real keys is written down as a script that the
scripted machine plays to the same picture; a ranked result keeps its recording beside the score
file, --verify agrees with its score and refuses a recording edited to another.

Skipped, with a message, where Xvfb or xdotool is not installed."""

import glob
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from expected_screens import recorded_arguments  # noqa: E402
from harness import BIN_DIR, Sandbox, bound, clean_env  # noqa: E402
from window_harness import WindowGame, Xvfb, png_complete, read_png, wait_until, x_tools_missing  # noqa: E402


RECORDINGS = os.path.join(os.path.dirname(__file__), "recordings")
# A game that plays itself (recordings/ranked.blk): one block, whose red pair clears as it lands
# while its other cells stack up under the entry until a block finds no room, falling a row a
# poll. The window plays it as the scripted machine does, whatever the timing of its keys.
SELF_PLAYING = ("/TT=0", "/BF=ranked", "/BN=1", "/CB=2", "/SS=0", "/SP=1")


# Screen boxes (left, top, right, bottom in pixels): the score's digits, the history panel.
SCORE = (48, 192, 144, 208)
HISTORY = (0, 240, 192, 400)


def region(rows, box):
    left, top, right, bottom = box
    return [row[3 * left:3 * right] for row in rows[top:bottom]]


def fixture(name):
    with open(os.path.join(RECORDINGS, name), "rb") as f:
        return f.read()


@unittest.skipIf(x_tools_missing(), "needs " + ", ".join(x_tools_missing()))
class ReplayTest(unittest.TestCase):

    def setUp(self):
        self.x = Xvfb().__enter__()
        self.addCleanup(self.x.__exit__)
        self.box = Sandbox(programs=("meridoka", "meridoka-headless")).__enter__()
        self.addCleanup(self.box.__exit__)

    def start(self, args, env=None):
        game = WindowGame(self.box, self.x, args=args, env=env)
        self.addCleanup(game.kill)
        return game

    def new_files(self, pattern, before):
        return sorted(set(glob.glob(self.box.path(pattern))) - before)

    def title_of(self, game):
        return self.x.xdotool("getwindowname", game.window)

    def test_a_saved_recording_plays_to_the_windows_own_screenshot(self):
        # A row every few seconds: nothing moves between F8 and F12 but what the keys move.
        game = self.start(("/TT=0", "/SP=2000"))
        # The game draws its blocks with a seed read from the clock when the first game starts,
        # a second later than the recording's start at the least.
        opened = int(time.time())
        wait_until(lambda: int(time.time()) > opened, "the clock to pass the second the window opened in")
        game.keys("space")  # <HIT ANY KEY>: the first block falls
        # The keys go to three blocks: each drop is seen (a new block at the top) before the
        # keys of the next block are pressed.
        for keys in (("KP_4", "KP_5", "KP_2"), ("KP_6", "KP_6", "KP_5", "KP_5", "KP_2"), ("Left", "Up")):
            before = read_png(game.screenshot())[2]
            game.keys(*keys)
            game.wait_for_screen(lambda rows: rows != before, "the keys " + " ".join(keys) + " at work")
        for stale in glob.glob(self.box.path("*.png")):
            os.remove(stale)
        shots, recordings = set(), set()
        # F8 and F12 in one go: the game cannot move between them.
        self.x.xdotool("key", "F8", "F12")
        shot = wait_until(lambda: [f for f in self.new_files("meridoka-*.png", shots) if png_complete(f)],
                          "the screenshot")[0]
        # A recording is renamed into place whole.
        recording = wait_until(lambda: self.new_files("meridoka-*.replay", recordings),
                               "the recording")[0]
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
            capture_output=True, timeout=bound(120))
        self.assertEqual(played.returncode, 255, played.stderr.decode(errors="replace"))
        _, _, window_rows = read_png(shot)
        _, _, replayed_rows = read_png(self.box.path("replayed.png"))
        differing = [y for y in range(400) if window_rows[y] != replayed_rows[y]]
        self.assertEqual(differing, [], "rows of the replay that differ from the window's shot")

        # Saved during the first game, it claims no result, and checking it ends where it ends.
        verify = subprocess.run([self.box.program("meridoka"), "--verify", recording],
                                cwd=self.box.dir, env=clean_env(), capture_output=True, timeout=bound(120))
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        self.assertIn(b"recorded score: none\nreplayed score: none", verify.stdout)

    def test_a_ranked_result_keeps_a_recording_that_replays_to_the_windows_screen(self):
        self.box.write("ranked.blk", fixture("ranked.blk"))
        with Sandbox() as reference:
            reference.write("ranked.blk", fixture("ranked.blk"))
            status, _, err = reference.run(SELF_PLAYING, "y x shot start.png wait 100000000 shot over.png a")
            self.assertEqual(status, 255, err)
            _, _, start = read_png(reference.path("start.png"))
            _, _, over = read_png(reference.path("over.png"))
        # Hours from the universal time the recording starts from: a replay shows the date and
        # time the player saw only when every reading of the local time is in the recording.
        game = self.start(SELF_PLAYING, env={"TZ": "MRD-5:30"})
        game.keys("space")
        # Once a clear has played its effect, a block moved left lands elsewhere: the recording
        # must place the key after the effect, as the window took it.
        game.wait_for_screen(lambda rows: region(rows, SCORE) != region(start, SCORE), "a first score")
        game.keys("KP_4")
        game.wait_for_screen(lambda rows: region(rows, HISTORY) == region(over, HISTORY),
                             "GAME OVER in the history panel")
        # GAME OVER goes on with "a", then the name "BC" (an "X" typed and taken back) ranks the
        # result; a key that came a poll too early in the replay would be lost in play, and the
        # name would be "C".
        game.keys("a", "b", "x", "BackSpace", "c", "Return")
        kept = wait_until(lambda: glob.glob(self.box.path("meridoka-replays/*.replay")),
                          "the recording kept beside the score file")
        self.assertRegex(os.path.basename(kept[0]), r"^\d{8}-\d{6}\.replay$")
        with open(kept[0], "rb") as f:
            recording = f.read()

        # Played on the scripted machine against the files as they were when the game began,
        # it ends on the window's screen: the ranking with the name, the date and the time.
        with Sandbox() as replay:
            replay.write("ranked.blk", fixture("ranked.blk"))
            status, _, err = replay.run(recorded_arguments(recording), recording + b"\nshot last.png\n")
            self.assertEqual(status, 255, err)
            _, _, last = read_png(replay.path("last.png"))
        game.wait_for_screen(lambda rows: rows == last, "the window at the replay's last screen")

        verify = subprocess.run([self.box.program("meridoka"), "--verify", kept[0]],
                                cwd=self.box.dir, env=clean_env(), capture_output=True, timeout=bound(120))
        out = verify.stdout.decode()
        self.assertEqual(verify.returncode, 0, out + verify.stderr.decode(errors="replace"))
        claimed = re.search(r"recorded score: (\d+)", out).group(1)
        self.assertIn("replayed score: " + claimed + "\n", out)
        self.assertNotEqual(claimed, "0")
        with open(self.box.path("meridoka.scr"), "rb") as f:
            self.assertTrue(f.read().startswith(b"%06d BC          " % int(claimed)))
        keep = os.environ.get("MERIDOKA_KEEP_RANKED_RECORDING")
        if keep:  # how recordings/ranked.replay is made anew
            shutil.copy(kept[0], keep)
        game.keys("n")
        status, _, err = game.wait()
        self.assertEqual(status, 0, err)


@unittest.skipUnless(os.path.exists(os.path.join(BIN_DIR, "meridoka")),
                     "needs the meridoka program (built with MERIDOKA_SDL)")
class CommittedRecordingTest(unittest.TestCase):
    """recordings/ranked.replay, kept by the window of a ranked result of the self-playing game
    (its screen at the end is the reviewed tests/expected/ranked.png, checked by
    test_expected_screens): --verify reaches its result, and refuses it claiming another, or
    with a dump or a saving of settings added."""

    def setUp(self):
        self.box = Sandbox(programs=("meridoka",)).__enter__()
        self.addCleanup(self.box.__exit__)
        self.box.write("ranked.blk", fixture("ranked.blk"))
        self.recording = fixture("ranked.replay")

    def verify(self, name, recording):
        self.box.write(name, recording)
        done = subprocess.run([self.box.program("meridoka"), "--verify", name], cwd=self.box.dir,
                              env=clean_env({"DISPLAY": "", "WAYLAND_DISPLAY": ""}),
                              capture_output=True, timeout=bound(120))
        return done.returncode, done.stdout.decode() + done.stderr.decode(errors="replace")

    def test_verify_reaches_the_recorded_result(self):
        claimed = int(re.search(rb"# result: (\d+)", self.recording).group(1))
        self.assertGreater(claimed, 0)
        status, out = self.verify("ranked.replay", self.recording)
        self.assertEqual(status, 0, out)
        self.assertIn("recorded score: %d\nreplayed score: %d\n" % (claimed, claimed), out)
        # The check plays against a private copy of the ranking: none is written here.
        self.assertFalse(os.path.exists(self.box.path("meridoka.scr")))

    def test_a_result_claimed_higher_or_lower_is_refused(self):
        for change in (10, -10):
            forged = re.sub(rb"# result: (\d+)", lambda m: b"# result: %d" % (int(m.group(1)) + change),
                            self.recording, count=1)
            status, out = self.verify("forged.replay", forged)
            self.assertEqual(status, 1, out)
            self.assertIn("refused", out)

    def test_a_recording_can_neither_dump_files_nor_save_settings(self):
        with open(self.box.path("meridoka.cfg"), "rb") as f:
            settings = f.read()
        for name, tail in (("dumps.replay", b"\nshot dumped.png\n"), ("saves.replay", b"\nn\n")):
            status, out = self.verify(name, self.recording + tail)
            self.assertFalse(os.path.exists(self.box.path("dumped.png")), name)
            with open(self.box.path("meridoka.cfg"), "rb") as f:
                self.assertEqual(f.read(), settings, name)
        self.assertEqual(status, 0, out)  # the result still holds after a W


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
