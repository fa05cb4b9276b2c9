"""The regression corpus: every recording of corpus.tar.xz replayed through the checking host
must reach the outcome, score, level, polls and final screen of expected.txt; replayed again on
planes that draw nothing (as the checker and --verify replay), it must reach the same outcome,
score, level and polls, which shows that no rule reads the planes back. When a rule changes on
purpose, make the corpus anew with make_corpus.py and read the change of expected.txt."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import corpus  # noqa: E402

BIN_DIR = os.environ.get("MERIDOKA_BIN_DIR", os.path.join(HERE, "..", "..", "build", "bin"))
# Two cores in the test command's machine.
JOBS = 2


class Corpus(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="meridoka-corpus-test-")
        with open(os.path.join(HERE, "corpus.tar.xz"), "rb") as archive:
            cls.entries = corpus.unpack(BIN_DIR, archive, cls.dir)
        cls.expected = corpus.read_expected(os.path.join(HERE, "expected.txt"))
        cls.drawn = corpus.replay(BIN_DIR, cls.entries, JOBS, discard=False)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_the_archive_and_the_expected_results_name_the_same_recordings(self):
        self.assertEqual(sorted(name for name, _, _ in self.entries), sorted(self.expected))
        self.assertGreaterEqual(len(self.expected), 1000)

    def test_every_recording_reaches_its_expected_result_and_screen(self):
        wrong = []
        for name, (data_set, outcome, score, level, polls, screen) in sorted(self.expected.items()):
            got = self.drawn.get(name)
            if got is None:
                wrong.append("%s: no result" % name)
                continue
            found = (got["outcome"], got["reached"], got["level"], got["polls"], got["screen"][:16])
            if found != (outcome, score, level, polls, screen):
                wrong.append("%s (%s): expected %s, replayed %s" % (
                    name, data_set, (outcome, score, level, polls, screen), found))
        self.assertEqual(wrong[:20], [], "%d of %d recordings changed" % (len(wrong), len(self.expected)))

    def test_replays_that_draw_nothing_reach_the_same_results(self):
        discarded = corpus.replay(BIN_DIR, self.entries, JOBS, discard=True)
        differ = []
        for name, got in sorted(self.drawn.items()):
            other = discarded.get(name, {})
            keys = ("outcome", "reached", "level", "polls")
            if tuple(got[k] for k in keys) != tuple(other.get(k) for k in keys):
                differ.append("%s: drawn %s, not drawn %s" % (name, got, other))
        self.assertEqual(len(discarded), len(self.drawn))
        self.assertEqual(differ[:20], [])


if __name__ == "__main__":
    unittest.main()
