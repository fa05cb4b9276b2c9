"""The score file through meridoka-headless: one ranking per configuration beside the program
whatever the current directory, the create question, a merged file read by the game, and a
ranking that survives the program being killed at any moment while it writes."""

import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox, clean_env  # noqa: E402
from score_helpers import BELOW_ZERO, FAST, GAME, ranking, rows_of, score_line  # noqa: E402

CLOCK = "clock 1990-10-05 09:05:03"


class ScoreFiles(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(programs=("meridoka-headless", "scorecmp")).__enter__()

    def tearDown(self):
        self.box.__exit__(None, None, None)

    def test_each_configuration_keeps_its_ranking_beside_the_program(self):
        for name in ("hard", "easy"):
            shutil.copy(self.box.path("meridoka.cfg"), self.box.path(name + ".cfg"))
            self.box.write(name + ".scr", ranking(BELOW_ZERO))
        elsewhere = tempfile.mkdtemp(prefix="meridoka-cwd-")
        try:
            for name in ("hard", "easy", "hard"):
                script = "CR %s %s %s CR n" % (GAME, CLOCK, " ".join(name))
                status, _, err = self.box.run(["/CFG=" + name, *FAST], script, cwd=elsewhere)
                self.assertEqual(status, 0, err)
            self.assertEqual(os.listdir(elsewhere), [])
        finally:
            shutil.rmtree(elsewhere)
        hard = [r[7:19] for r in rows_of(self.box.read("hard.scr"))]
        easy = [r[7:19] for r in rows_of(self.box.read("easy.scr"))]
        self.assertEqual(hard[:3], [b"HARD        ", b"HARD        ", b"        OLD0"])
        self.assertEqual(easy[:2], [b"EASY        ", b"        OLD0"])
        self.assertFalse(os.path.exists(self.box.path("meridoka.scr")))

    def test_a_missing_score_file_asks_whether_to_create_it(self):
        path = self.box.path("meridoka.scr").encode()
        question = b"reading score file\nno '" + path + b"' . create?(y/n):\n"
        for answer in ("n", "x", "ESC"):
            with self.subTest(answer=answer):
                status, out, _ = self.box.run(FAST, answer)
                self.assertEqual(status, 1)
                self.assertIn(question + b"exit meridoka\n", out)
        # Yes: the game starts on ten default rows, and a game that does not enter them leaves
        # no file behind.
        for answer in ("y", "Y"):
            with self.subTest(answer=answer):
                status, out, err = self.box.run(FAST, "%s CR %s n" % (answer, GAME))
                self.assertEqual(status, 0, err)
                self.assertIn(question, out)
                self.assertFalse(os.path.exists(self.box.path("meridoka.scr")))

    def test_a_malformed_score_file_ends_the_start_with_status_1(self):
        self.box.write("meridoka.scr", ranking(BELOW_ZERO)[:39 * 9])
        status, out, _ = self.box.run(FAST, "CR")
        self.assertEqual(status, 1)
        self.assertIn(b"reading score file\nilligal file format of score file!\n", out)

    def test_a_file_written_by_the_merge_tool_is_read_by_the_game_unchanged(self):
        # Two files sharing their best result; the game reads the merged file, ranks a new result
        # into it and writes it back: every merged row comes back as the tool wrote it.
        best = score_line(5, "BEST", "90/01/01", "00:00:00")
        self.box.write("a.scr", best + b"".join(score_line(-1 - i, "A%d" % i) for i in range(9)))
        self.box.write("b.scr", best + b"".join(score_line(-11 - i, "B%d" % i) for i in range(9)))
        status, _, _ = self.box.run(script="a.scr\nb.scr\n\nmeridoka.scr\n", program="scorecmp")
        self.assertEqual(status, 0)
        merged = rows_of(self.box.read("meridoka.scr"))
        self.assertEqual(merged[0], best)
        status, _, err = self.box.run(FAST, "CR %s %s n e w CR n" % (GAME, CLOCK))
        self.assertEqual(status, 0, err)
        new = score_line(0, "NEW         ", "90/10/05", "09:05:03")
        self.assertEqual(rows_of(self.box.read("meridoka.scr")), merged[:1] + [new] + merged[1:9])

    def test_a_killed_run_leaves_the_old_or_the_new_ranking(self):
        # Ten games in a row, each entering a ranking of negative scores at the top and writing
        # the file; the program is killed at a random moment, again and again.
        names = "abcdefghij"
        script = "CR " + " ".join("%s %s CR y" % (GAME, c) for c in names[:-1])
        script += " %s %s CR n" % (GAME, names[-1])
        original = rows_of(ranking(BELOW_ZERO))
        states = []
        for k in range(len(names) + 1):
            states.append([c.upper().encode() for c in names[:k]] + [r[7:19].strip() for r in original[:10 - k]])
        # How long a whole run takes here, to spread the kills over it.
        self.box.write("meridoka.scr", ranking(BELOW_ZERO))
        start = time.monotonic()
        status, _, err = self.box.run(FAST, script)
        whole = time.monotonic() - start
        self.assertEqual(status, 0, err)
        self.assertEqual([r[7:19].strip() for r in rows_of(self.box.read("meridoka.scr"))], states[-1])

        chance = random.Random(1990)
        seen = set()
        for attempt in range(40):
            self.box.write("meridoka.scr", ranking(BELOW_ZERO))
            process = subprocess.Popen([self.box.program(), *FAST], stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       cwd=self.box.dir, env=clean_env())
            process.stdin.write(script.encode())
            process.stdin.close()
            time.sleep(chance.uniform(0, whole * 1.1))
            process.send_signal(signal.SIGKILL)
            process.wait()
            data = self.box.read("meridoka.scr")
            self.assertEqual(len(data), 390, data)
            names_now = [r[7:19].strip() for r in rows_of(data)]
            self.assertIn(names_now, states, attempt)
            seen.add(states.index(names_now))
            # Beside the ranking only its lock and, left by the kill, a temporary file.
            strays = {n for n in os.listdir(self.box.dir) if n.startswith("meridoka.scr.")}
            strays = {"meridoka.scr.tmp.*" if n.startswith("meridoka.scr.tmp.") else n
                      for n in strays}
            self.assertLessEqual(strays, {"meridoka.scr.lock", "meridoka.scr.tmp.*"})
        # The kills fell at different moments of the run, not all before or after it.
        self.assertGreater(len(seen), 1, seen)
        # The next write cleans up what a kill left.
        with open(self.box.path("meridoka.scr.tmp"), "wb") as f:
            f.write(b"left by a kill")
        status, _, err = self.box.run(FAST, "CR %s z CR n" % GAME)
        self.assertEqual(status, 0, err)
        strays = {n for n in os.listdir(self.box.dir) if n.startswith("meridoka.scr.")}
        self.assertEqual(strays, {"meridoka.scr.lock"})


if __name__ == "__main__":
    unittest.main()
