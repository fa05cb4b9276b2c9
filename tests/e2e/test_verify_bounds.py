"""meridoka --verify takes recordings from anyone: one whose game never ends, one far too large,
one whose tokens are escape sequences, and a signal in the middle of a check all end within
seconds, refused or with the forced exit's 255, leaving nothing in $TMPDIR and creating nothing
in the player's home."""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import SANITIZED, Sandbox, bound, clean_env, wait_for  # noqa: E402


def recording(script, arguments=("/TITLE=0",), result="100"):
    head = ["# meridoka 1.56 recording: a meridoka-headless script",
            "# recorded: 1990-10-05 09:05:03"]
    head += ["# argument: " + a for a in arguments]
    head += ["# settings: TITLE=0", "# result: " + result, "# ranking-file: meridoka.scr",
             "# ranking: none", "clock 1990-10-05 09:05:03"]
    return ("\n".join(head) + "\n" + script + "\n").encode()


# With /CB=1 every cell clears at once, so the game never ends; the wait of a trillion polls
# keeps its key from coming in any lifetime.
NEVER_ENDING = recording("y CR wait 1000000000000 CR", ("/TITLE=0", "/CB=1"))
# The wall-clock bound of a check is 60 s; a sanitizer build polls some ten times slower.
BOUND = bound(120 if SANITIZED else 30)



class VerifyBounds(unittest.TestCase):

    def setUp(self):
        self.box = Sandbox(programs=("meridoka",)).__enter__()
        self.addCleanup(self.box.__exit__)
        self.tmp = tempfile.mkdtemp(prefix="meridoka-verify-tmp-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.tmp]))
        self.env = {"TMPDIR": self.tmp}

    def leftovers(self):
        return sorted(os.listdir(self.tmp))

    def verify(self, data, env=None, program=None, cwd=None):
        self.box.write("r.replay", data)
        done = subprocess.run([program or self.box.program("meridoka"), "--verify",
                               self.box.path("r.replay")], cwd=cwd or self.box.dir, env=clean_env({**self.env, **(env or {})}),
                              capture_output=True, timeout=BOUND + 60)
        return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(
            errors="replace")

    def test_never_ending_and_oversized_recordings_are_refused_at_once(self):
        # A sanitizer build polls so slowly that the bound on the check's time may come first.
        never_said = "the check took longer than" if SANITIZED else "polled more than"
        cases = [
            ("never ending", NEVER_ENDING, never_said),
            ("50 MB", recording("y CR " + "wait 1 " * (50 * 1024 * 1024 // 7)), "larger than"),
            ("1 MB and a byte", NEVER_ENDING + b"#" * (1024 * 1024 + 1 - len(NEVER_ENDING)),
             "larger than 1048576 bytes"),
        ]
        for name, data, said in cases:
            with self.subTest(name):
                started = time.monotonic()
                status, out, err = self.verify(data)
                self.assertLess(time.monotonic() - started, BOUND)
                self.assertEqual(status, 1, out + err)
                if SANITIZED and said == never_said:
                    self.assertRegex(err, "polled more than|took longer than")
                else:
                    self.assertIn(said, err)
                self.assertIn("refused", err)
                self.assertNotIn("holds", out)
                self.assertEqual(self.leftovers(), [])

    def test_a_recording_just_under_the_limit_is_checked(self):
        # The game ends as the keys run out: the claim "none" holds.
        data = recording("y CR q", result="none")
        data += b"#" * (1024 * 1024 - len(data) - 1) + b"\n"
        status, out, err = self.verify(data)
        self.assertEqual(status, 0, out + err)
        self.assertIn("the recording holds its result", out)

    def test_a_signal_ends_the_check_with_255_and_no_verdict(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=signal.Signals(number).name):
                self.box.write("r.replay", NEVER_ENDING)
                process = subprocess.Popen(
                    [self.box.program("meridoka"), "--verify", "r.replay"], cwd=self.box.dir,
                    env=clean_env(self.env), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                wait_for(self.leftovers, "check folder")  # the check is running
                process.send_signal(number)
                out, err = process.communicate(timeout=bound(10))
                self.assertEqual(process.returncode, 255, err)
                self.assertEqual(out, b"")
                self.assertNotIn(b"refused", err)
                self.assertEqual(self.leftovers(), [])

    def test_the_folder_of_a_killed_check_is_removed_by_the_next(self):
        self.box.write("r.replay", NEVER_ENDING)
        process = subprocess.Popen([self.box.program("meridoka"), "--verify", "r.replay"],
                                   cwd=self.box.dir, env=clean_env(self.env),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        stale = wait_for(self.leftovers, "check folder")
        process.kill()
        process.wait()
        # Its child goes with it.
        wait_for(lambda: subprocess.run(["pgrep", "-f", self.box.program("meridoka")],
                                        capture_output=True).returncode != 0, "end of the child")
        self.assertEqual(self.leftovers(), stale)
        status, out, err = self.verify(recording("y CR q", result="none"))
        self.assertEqual(status, 0, out + err)
        self.assertEqual(self.leftovers(), [])

    def test_bad_tokens_are_shown_escaped(self):
        status, out, err = self.verify(recording("y CR \x1b]0;owned\x07 CR"))
        self.assertEqual(status, 1, out + err)
        self.assertNotIn("\x1b", err)
        self.assertNotIn("\x07", err)
        self.assertIn("\\x1B]0;owned\\x07", err)

    def test_an_installed_copys_check_creates_nothing_in_the_home(self):
        with Sandbox(programs=(), data=False) as install:
            os.makedirs(install.path("bin"))
            os.makedirs(install.path("share/meridoka"))
            os.makedirs(install.path("home"))
            program = install.path("bin/meridoka")
            subprocess.run(["cp", self.box.program("meridoka"), program], check=True)
            for name in os.listdir(self.box.dir):
                if name.startswith("meridoka.") or name == "marked.chr":
                    subprocess.run(["cp", self.box.path(name), install.path("share/meridoka")],
                                   check=True)
            home = install.path("home")
            # A game of 0 points ranked, then W (save the settings) at the retry question.
            script = "y CR wait 200000 x CR W Y"
            status, out, err = self.verify(
                recording(script, ("/TITLE=0", "/SP=1"), result="0"),
                env={"HOME": home, "XDG_CONFIG_HOME": "", "XDG_DATA_HOME": ""}, program=program,
                cwd=home)
            self.assertIn(status, (0, 1), out + err)
            self.assertIn("replayed score: 0", out)
            self.assertEqual(os.listdir(home), [])
            self.assertEqual(self.leftovers(), [])


if __name__ == "__main__":
    unittest.main()
