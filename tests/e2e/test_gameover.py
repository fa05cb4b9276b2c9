"""The end of a game through meridoka-headless: which results enter the ranking and where, the
name typed, the date and time from the script's clock, the retry question, and rankings shared
by several copies of the game."""

import os
import shutil
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox, bound, clean_env, sjis  # noqa: E402
from score_helpers import BELOW_ZERO, FAST, GAME, ranking, rows_of, score_line, typed_name  # noqa: E402

CLOCK = "clock 1990-10-05 09:05:03"
FAREWELL = sjis("\u307e\u305f\u904a\u3093\u3067\u306d!")   # また遊んでね!


def one_game(name_keys, retry="n"):
    """From the high-score table's key to the end: one game, the name, the answer."""
    return "CR %s %s %s %s" % (GAME, CLOCK, name_keys, retry)


def release_when_ended(process, *fifos):
    process.wait()
    for fifo in fifos:
        try:
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass   # nobody is waiting on it


class GameOver(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox().__enter__()

    def tearDown(self):
        self.box.__exit__(None, None, None)

    def play(self, script, scores=None, args=()):
        if scores is not None:
            self.box.write("meridoka.scr", ranking(scores))
        status, out, err = self.box.run([*FAST, *args], script)
        self.assertEqual(status, 0, err)
        self.assertIn(FAREWELL, out)
        return out

    def test_a_result_equal_to_row_nine_does_not_enter(self):
        scores = [9, 8, 7, 6, 5, 4, 3, 2, 1, 0]
        self.play("CR %s n" % GAME, scores)
        self.assertEqual(self.box.read("meridoka.scr"), ranking(scores))

    def test_a_result_equal_to_row_three_becomes_row_four(self):
        scores = [30, 20, 10, 0, -1, -2, -3, -4, -5, -6]
        self.play(one_game(typed_name("abc")), scores)
        old = rows_of(ranking(scores))
        expected = old[:4] + [score_line(0, "ABC         ", "90/10/05", "09:05:03")] + old[4:9]
        self.assertEqual(rows_of(self.box.read("meridoka.scr")), expected)

    def test_the_name_as_typed(self):
        cases = [
            ("a b c BS d CR", "ABD         "),
            (typed_name("abcdefghijklm"), "ABCDEFGHIJKL"),   # the thirteenth is ignored
            ("BS x ESC [ y CR", "XY          "),
            ("CR", "            "),
        ]
        for keys, name in cases:
            with self.subTest(keys=keys):
                self.play(one_game(keys), BELOW_ZERO)
                self.assertEqual(rows_of(self.box.read("meridoka.scr"))[0],
                                 score_line(0, name, "90/10/05", "09:05:03"))

    def test_the_clock_is_read_when_the_result_is_recorded(self):
        cases = [("clock 1990-10-05 09:05:03", "90/10/05", "09:05:03"),
                 ("clock 2024-02-29 23:59:59", "24/02/29", "23:59:59")]
        for clock, date, time in cases:
            with self.subTest(clock=clock):
                self.play("CR %s %s CR n" % (GAME, clock), BELOW_ZERO)
                self.assertEqual(rows_of(self.box.read("meridoka.scr"))[0],
                                 score_line(0, " " * 12, date, time))

    def test_return_escape_and_space_do_not_answer_the_retry_question(self):
        # Ignored keys, then N: one game, one result.
        self.play(one_game("o n e CR", "CR ESC SPACE n"), BELOW_ZERO)
        rows = rows_of(self.box.read("meridoka.scr"))
        self.assertEqual(rows[0][:19], b"000000 ONE         ")
        self.assertEqual(rows[1], score_line(-1, "OLD0"))

        # Ignored keys, then Y: a second game follows and is recorded below the first.
        second = "%s %s t w o CR n" % (GAME, CLOCK)
        self.play(one_game("o n e CR", "CR ESC SPACE y ") + second, BELOW_ZERO)
        rows = rows_of(self.box.read("meridoka.scr"))
        self.assertEqual([r[:19] for r in rows[:3]],
                         [b"000000 ONE         ", b"000000 TWO         ", b"-00010         OLD0"])

    def test_w_saves_the_configuration_and_ends_as_after_n(self):
        before = self.box.read("meridoka.cfg")
        out = self.play("CR %s w y" % GAME, [9, 8, 7, 6, 5, 4, 3, 2, 1, 0])
        self.assertIn(b"Configuration file name:meridoka.cfg\n", out)
        self.assertNotEqual(self.box.read("meridoka.cfg"), before)
        self.assertIn(b"SPEED", self.box.read("meridoka.cfg"))

    def test_a_result_written_meanwhile_by_another_copy_is_kept_with_network_one_or_zero(self):
        # A second copy of the program beside the first shares its score file. The first copy is
        # held in the middle of its game (its plane dumps go to named pipes the test reads) while
        # the second copy plays a game and records it.
        shutil.copy2(self.box.program(), self.box.path("other-copy"))
        for network in (1, 0):
            with self.subTest(network=network):
                self.box.write("meridoka.scr", ranking(BELOW_ZERO))
                started, held = self.box.path("started.fifo"), self.box.path("held.fifo")
                for fifo in (started, held):
                    if os.path.exists(fifo):
                        os.unlink(fifo)
                    os.mkfifo(fifo)
                first = subprocess.Popen(
                    [self.box.program(), *FAST, "/NETWORK=%d" % network],
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    cwd=self.box.dir, env=clean_env())
                first.stdin.write(("CR planes %s planes %s %s %s m i n e CR n" % (
                    started, held, GAME, CLOCK)).encode())
                first.stdin.close()
                first.stdin = None   # already given its whole script
                # Should the first copy end early, the pipes are opened once from here, so that
                # the test fails on its checks instead of waiting for ever.
                watchdog = threading.Thread(target=release_when_ended, args=(first, started, held))
                watchdog.start()
                with open(started, "rb") as f:   # the first copy has read its score file
                    f.read()
                status, _, err = self.box.run([*FAST], one_game("o t h e r CR"), program="other-copy")
                self.assertEqual(status, 0, err)
                with open(held, "rb") as f:      # let the first copy go on
                    f.read()
                _, first_err = first.communicate(timeout=bound(120))
                watchdog.join()
                self.assertEqual(first.returncode, 0, first_err)
                # Both results are kept: the first copy's, equal in score, below the other's.
                # With NETWORK 1 the first copy read the file again before its name entry;
                # either way it ranks its result into the rows on the disk when it writes.
                names = [r[7:19] for r in rows_of(self.box.read("meridoka.scr"))]
                self.assertEqual(names[:3], [b"OTHER       ", b"MINE        ", b"        OLD0"])


if __name__ == "__main__":
    unittest.main()
