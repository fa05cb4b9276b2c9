"""The score merge tool through its dialogue: answers typed into the real program through a pipe,
and what it prints compared byte for byte, with the files it writes."""

import os
import resource
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox, bound, clean_env  # noqa: E402

HEADER = b"\x1b[2Jmeridoka score file compare manager version 1.10\n\n"
ASK = b"input meridoka score file (null enter=end):"
ASK_WRITE = b"\nwrite file name? (null return=exit):"
BAD = b"illigal file format of score file !\n"

DEFAULT = (0, "------------", "00/00/00", "00:00:00")
EMPTY = (0, "", "", "")


def score_line(row, end="\r\n"):
    score, name, date, time = row
    return b"%05d0 %12s %8s %8s" % (score, name.encode(), date.encode(), time.encode()) + end.encode()


def score_file(rows, end="\r\n"):
    return b"".join(score_line(r, end) for r in rows)


def listing(rows):
    """The ten lines of the result; rows are (score, name, date, time, file)."""
    out = b""
    for i, (score, name, date, time, fname) in enumerate(rows):
        out += b"no:%2d sc:%05d0 name:%12s dt:%8s tm:%8s fname:%s\n" % (
            i + 1, score, name.encode(), date.encode(), time.encode(), fname.encode())
    return out


def row(score, name, file, date="90/10/05", time="09:05:03"):
    return (score, name, date, time, file)


def typed(*lines):
    return "".join(line + "\n" for line in lines)


class ScoreMergeTool(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(programs=("scorecmp",), data=False).__enter__()

    def tearDown(self):
        self.box.__exit__(None, None, None)

    def run_tool(self, answers):
        return self.box.run(script=answers, program="scorecmp")

    def assert_run(self, answers, expected_out, expected_status=0):
        status, out, err = self.run_tool(answers)
        self.assertEqual(out, expected_out)
        self.assertEqual(status, expected_status, err)

    # ---- Ending the dialogue -----------------------------------------------------------------

    def test_an_empty_first_line_or_no_input_at_all_ends_at_once(self):
        for answers in ("\n", "", "\nmore.scr\n"):
            with self.subTest(answers=answers):
                self.assert_run(answers, HEADER + ASK)

    def test_end_of_input_at_the_write_prompt_ends_without_writing(self):
        self.box.write("a.scr", score_file([DEFAULT] * 10))
        status, out, _ = self.run_tool("a.scr")   # no line end, then the end of input
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith(HEADER + ASK + ASK + b"no: 1 "), out)
        self.assertTrue(out.endswith(ASK_WRITE))
        self.assertEqual(sorted(os.listdir(self.box.dir)), ["a.scr", "scorecmp"])

    # ---- Reading -----------------------------------------------------------------------------

    def test_a_descending_file_alone_is_listed_in_its_own_order_and_written_back(self):
        rows = [(900, "FIRST       ", "90/10/05", "21:07:45"), (500, "SAME  SCORE ", "90/10/06", "01:02:03"),
                (500, "SAME  SCORE ", "90/10/06", "01:02:03"), (500, "OTHER       ", "91/01/01", "00:00:00"),
                (300, "   LEADING  ", "92/02/02", "02:02:02")] + [DEFAULT] * 5
        self.box.write("my.scr", score_file(rows, end="\n"))   # LF only, read like CR LF
        expected = HEADER + ASK + ASK + listing([r + ("my.scr",) for r in rows]) + ASK_WRITE
        self.assert_run(typed("my.scr", "", "out.scr"), expected)
        self.assertEqual(self.box.read("out.scr"), score_file(rows))

    def test_the_same_name_twice_is_refused_and_another_spelling_is_read_again(self):
        rows = [(500, "ALICE       ", "90/10/05", "09:05:03")] + [DEFAULT] * 9
        self.box.write("a.scr", score_file(rows))
        # The copy of ALICE from ./a.scr follows her first copy and is dropped; the default rows
        # of ./a.scr never follow a default row of a.scr after the sort, so a.scr's nine are kept
        # (eight of them, then the one the sort carried down).
        expected = (HEADER + ASK + ASK + b"can't open 'a.scr'\n" + ASK + ASK
                    + listing([rows[0] + ("a.scr",)] + [DEFAULT + ("a.scr",)] * 9) + ASK_WRITE)
        self.assert_run(typed("a.scr", "a.scr", "./a.scr", ""), expected)

    def test_a_missing_file_is_refused_and_the_rows_read_stay(self):
        rows = [(100 - i, "ROW%d" % i, "90/10/05", "09:05:03") for i in range(10)]
        self.box.write("a.scr", score_file(rows))
        os.mkdir(self.box.path("folder.scr"))   # a directory cannot be read as a score file
        for missing in ("nothere.scr", "folder.scr"):
            with self.subTest(missing=missing):
                expected = (HEADER + ASK + ASK + b"can't open '%s'\n" % missing.encode() + ASK
                            + listing([r + ("a.scr",) for r in rows]) + ASK_WRITE)
                self.assert_run(typed("a.scr", missing, ""), expected)

    def test_two_files_sharing_their_best_result_list_it_once(self):
        bob = (800, "BOB         ", "90/10/05", "09:05:03")
        self.box.write("a.scr", score_file([bob, (300, "CAROL       ", "90/10/04", "10:00:00")] + [DEFAULT] * 8))
        self.box.write("b.scr", score_file([bob, (400, "DAVE        ", "90/10/03", "11:00:00")] + [DEFAULT] * 8))
        for first, second in (("a.scr", "b.scr"), ("b.scr", "a.scr")):
            with self.subTest(first=first):
                expected = (HEADER + ASK + ASK + ASK + listing(
                    [bob + (first,), (400, "DAVE        ", "90/10/03", "11:00:00", "b.scr"),
                     (300, "CAROL       ", "90/10/04", "10:00:00", "a.scr")]
                    + [DEFAULT + (first,)] * 7) + ASK_WRITE)
                self.assert_run(typed(first, second, ""), expected)

    def test_results_that_differ_in_one_field_are_both_kept(self):
        # A copy of a result is the same score, name, date and time: a row that differs in any
        # one of them from the row before it is another result, even from another file.
        bob = (800, "BOB         ", "90/10/05", "09:05:03")
        others = {"name": (800, "BOB2        ", "90/10/05", "09:05:03"),
                  "date": (800, "BOB         ", "90/10/06", "09:05:03"),
                  "time": (800, "BOB         ", "90/10/05", "09:05:04")}
        for field, other in others.items():
            with self.subTest(differs_in=field):
                self.box.write("a.scr", score_file([bob] + [DEFAULT] * 9))
                self.box.write("b.scr", score_file([other] + [DEFAULT] * 9))
                expected = (HEADER + ASK + ASK + ASK + listing(
                    [bob + ("a.scr",), other + ("b.scr",)] + [DEFAULT + ("a.scr",)] * 8)
                    + ASK_WRITE)
                self.assert_run(typed("a.scr", "b.scr", ""), expected)

    def test_equal_scores_come_out_in_the_exchange_order(self):
        # 5 (A), 5 (B) and 7 (C) come out as 7, 5 (B), 5 (A); the fillers below are all different.
        self.box.write("A", score_file([(5, "FROM A", "90/10/05", "09:05:03")]
                                       + [(-10 - i, "A%d" % i, "", "") for i in range(9)]))
        self.box.write("B", score_file([(5, "FROM B", "90/10/05", "09:05:03")]
                                       + [(-20 - i, "B%d" % i, "", "") for i in range(9)]))
        self.box.write("C", score_file([(7, "FROM C", "90/10/05", "09:05:03")]
                                       + [(-30 - i, "C%d" % i, "", "") for i in range(9)]))
        top = [row(7, "FROM C", "C"), row(5, "FROM B", "B"), row(5, "FROM A", "A")]
        fillers = [(-10 - i, "A%d" % i, "", "", "A") for i in range(7)]
        expected = HEADER + ASK * 4 + listing(top + fillers) + ASK_WRITE
        self.assert_run(typed("A", "B", "C", ""), expected)

    def test_fewer_than_ten_rows_survive_when_the_sort_interleaves_equal_rows(self):
        x = (5, "XXXX", "90/01/01", "00:00:00")
        self.box.write("a.scr", score_file([x] + [DEFAULT] * 9))
        self.box.write("b.scr", score_file([DEFAULT] + [x] * 9))
        # After the sort: x of a, nine x of b, the default of b, nine defaults of a. Each run of
        # copies from the other file is dropped.
        rows = [x + ("a.scr",), DEFAULT + ("b.scr",)] + [EMPTY + ("",)] * 8
        expected = HEADER + ASK * 3 + listing(rows) + ASK_WRITE
        self.assert_run(typed("a.scr", "b.scr", "", "merged.scr"), expected)
        self.assertEqual(self.box.read("merged.scr"), score_file([x, DEFAULT] + [EMPTY] * 8))

    # ---- Malformed files ---------------------------------------------------------------------

    def test_a_malformed_file_ends_with_status_1_even_after_good_files(self):
        good = score_file([DEFAULT] * 10)
        line = bytearray(score_line(DEFAULT))
        cases = {"nine lines": good[:39 * 9], "empty": b""}
        for position in (5, 6, 19, 28):
            bad = bytearray(good)
            bad[39 * 4 + position] = ord("x")
            cases["character %d" % position] = bytes(bad)
        cases["a line split at 79 characters"] = bytes(line[:37]) + b"y" * 60 + b"\r\n" + good[39:]
        self.box.write("good.scr", good)
        for what, data in cases.items():
            with self.subTest(what=what):
                self.box.write("bad.scr", data)
                self.assert_run(typed("good.scr", "bad.scr", "", "out.scr"), HEADER + ASK * 2 + BAD, 1)
                self.assertFalse(os.path.exists(self.box.path("out.scr")))

    # ---- Writing -----------------------------------------------------------------------------

    def test_an_output_file_that_cannot_be_opened_asks_again(self):
        rows = [(100 - i, "ROW%d" % i, "90/10/05", "09:05:03") for i in range(10)]
        self.box.write("a.scr", score_file(rows))
        expected = (HEADER + ASK * 2 + listing([r + ("a.scr",) for r in rows])
                    + ASK_WRITE + b"why?\n" + ASK_WRITE)
        self.assert_run(typed("a.scr", "", "no/such/dir/out.scr", "out.scr"), expected)
        self.assertEqual(self.box.read("out.scr"), score_file(rows))

    def test_a_write_that_fails_leaves_the_old_file_whole_and_asks_again(self):
        # A file size limit below a ranking's 390 bytes stands for a full disk. The old file is
        # private (replaced through a temporary file) or has a second link (rewritten in place
        # after a backup): either way it stays as it was and nothing is left beside it.
        rows = [(100 - i, "ROW%d" % i, "90/10/05", "09:05:03") for i in range(10)]
        good = score_file([(5, "GOOD", "89/01/01", "12:00:00")] + [DEFAULT] * 9)
        expected = (HEADER + ASK * 2 + listing([r + ("a.scr",) for r in rows])
                    + ASK_WRITE + b"why?\n" + ASK_WRITE)

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (200, 200))

        for linked in (False, True):
            with self.subTest(linked=linked):
                self.box.write("a.scr", score_file(rows))
                self.box.write("out.scr", good)
                if linked:
                    os.link(self.box.path("out.scr"), self.box.path("link.scr"))
                done = subprocess.run([self.box.program("scorecmp")], cwd=self.box.dir,
                                      input=typed("a.scr", "", "out.scr").encode(),
                                      capture_output=True, env=clean_env(), preexec_fn=limited,
                                      timeout=bound(60))
                self.assertEqual(done.stdout, expected)
                self.assertEqual(self.box.read("out.scr"), good)
                names = sorted(os.listdir(self.box.dir))
                self.assertEqual(names, ["a.scr"] + (["link.scr"] if linked else [])
                                 + ["out.scr", "scorecmp"])

    def test_a_device_or_a_read_only_folder_is_no_place_to_write(self):
        rows = [(100 - i, "ROW%d" % i, "90/10/05", "09:05:03") for i in range(10)]
        self.box.write("a.scr", score_file(rows))
        expected = (HEADER + ASK * 2 + listing([r + ("a.scr",) for r in rows])
                    + ASK_WRITE + b"why?\n" + ASK_WRITE)
        self.assert_run(typed("a.scr", "", "/dev/full"), expected)
        # Permissions do not bind the superuser, who plays another user for this.
        as_user = []
        if os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                return
            as_user = ["setpriv", "--reuid=64001", "--regid=64001", "--clear-groups"]
            os.chmod(self.box.dir, 0o755)
        os.mkdir(self.box.path("ro"), 0o555)
        done = subprocess.run([*as_user, self.box.program("scorecmp")], cwd=self.box.dir,
                              input=typed("a.scr", "", "ro/out.scr").encode(),
                              capture_output=True, env=clean_env(), timeout=bound(60))
        self.assertEqual(done.stdout, expected)
        self.assertEqual(os.listdir(self.box.path("ro")), [])

    # ---- Choices of this tool ----------------------------------------------------------------

    def test_a_thirteenth_file_is_refused_and_the_twelve_are_merged(self):
        names = []
        for f in range(13):
            name = "f%02d.scr" % f
            names.append(name)
            self.box.write(name, score_file([(1000 - 10 * f - i, "F%dR%d" % (f, i), "", "") for i in range(10)]))
        refusal = b"can't read 'f12.scr': twelve files at most\n"
        top = [(1000 - i, "F0R%d" % i, "", "", "f00.scr") for i in range(10)]
        expected = HEADER + ASK * 13 + refusal + ASK + listing(top) + ASK_WRITE
        self.assert_run(typed(*names, ""), expected)

    def test_a_name_too_long_is_refused_and_asked_again(self):
        self.box.write("a" * 78, score_file([DEFAULT] * 10))
        too_long = b"file name too long (78 characters at most)\n"
        expected = (HEADER + ASK + too_long + ASK + ASK
                    + listing([DEFAULT + ("a" * 78,)] * 10) + ASK_WRITE + too_long + ASK_WRITE)
        self.assert_run(typed("b" * 79, "a" * 78, "", "c" * 200), expected)
        self.assertFalse(os.path.exists(self.box.path("c" * 78)))

    def test_control_characters_from_a_file_are_shown_as_question_marks(self):
        rows = [(10, "\x1b[31mRED\x07 ", "\x1b[2J\x01\x02", "\x7f\x01\x02\x03")] + [DEFAULT] * 9
        self.box.write("evil.scr", score_file(rows))
        shown = [(10, "?[31mRED? ", "?[2J??", "????", "evil.scr")] + [DEFAULT + ("evil.scr",)] * 9
        expected = HEADER + ASK * 2 + listing(shown) + ASK_WRITE
        self.assert_run(typed("evil.scr", "", "copy.scr"), expected)
        # The file written keeps the texts as they were read.
        self.assertEqual(self.box.read("copy.scr"), score_file(rows))

    def test_shift_jis_names_pass_unchanged(self):
        name = "\u3081\u308a\u3069\u304b".encode("cp932")   # めりどか
        data = b"012340     " + name + b" 90/10/05 09:05:03\r\n" + score_file([DEFAULT] * 9)
        self.box.write("jp.scr", data)
        status, out, _ = self.run_tool(typed("jp.scr", "", "out.scr"))
        self.assertEqual(status, 0)
        self.assertIn(b"no: 1 sc:012340 name:    " + name + b" dt:90/10/05", out)
        self.assertEqual(self.box.read("out.scr"), data)


if __name__ == "__main__":
    unittest.main()
