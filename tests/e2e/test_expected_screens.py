"""The screens a player sees, against the reviewed pictures and text in tests/expected/. When
drawing changes on purpose, tests/e2e/expected_screens.py writes the new files and pictures of
old, new and their difference side by side to look at before committing them."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from expected_screens import SCREENS, WIDTH, play, read_expected  # noqa: E402

HOW_TO_SEE = "; tests/e2e/expected_screens.py shows the difference as pictures"


class ExpectedScreens(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.shown = play()

    def test_every_screen_is_as_reviewed(self):
        for name, picture in SCREENS:
            text, pixels = self.shown[name]
            with self.subTest(screen=name):
                self.assertEqual(text, read_expected(name, False), name + ".txt" + HOW_TO_SEE)
                if picture:
                    expected = read_expected(name, True)
                    self.assertEqual(len(expected), len(pixels))
                    differing = [i for i, (a, b) in enumerate(zip(expected, pixels)) if a != b]
                    if differing:
                        self.fail("%s.png: %d pixels differ, the first at (%d, %d)%s" % (
                            name, len(differing), differing[0] % WIDTH, differing[0] // WIDTH, HOW_TO_SEE))

if __name__ == "__main__":
    unittest.main()
