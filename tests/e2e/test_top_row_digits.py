"""The top row's digits 4, 6, 5, 0 and 2 play as the keypad's that the game screen's legend
names, on the scripted machine and in the window; in the name entry they type digits."""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox  # noqa: E402
from score_helpers import BELOW_ZERO, FAST, GAME, ranking, rows_of  # noqa: E402
from window_harness import (WindowGame, Xvfb, cell_pixels, is_game_screen, read_png,  # noqa: E402
                            wait_until, x_tools_missing)

# Blocks that fall only every 100 seconds: nothing moves but what the keys move.
STILL = ["/TT=0", "/SP=30000", "/SM=30000"]
CLOCK = "clock 1990-10-05 09:05:03"


def named_row(box):
    """The name in the score file's first row."""
    return rows_of(box.read("meridoka.scr"))[0][7:19].decode()


class HeadlessTopRowTest(unittest.TestCase):

    def setUp(self):
        self.box = Sandbox().__enter__()
        self.addCleanup(self.box.__exit__)

    def screen_after(self, key):
        """The screen after the key, pressed as the first block comes."""
        status, _, err = self.box.run(STILL, "y x %s shot after.png" % key)
        self.assertEqual(status, 255, err)
        return read_png(self.box.path("after.png"))

    def test_the_legends_digits_move_the_block_as_the_keypads_do(self):
        untouched = self.screen_after("z")
        for digit in "46502":
            with self.subTest(digit=digit):
                moved = self.screen_after(digit)
                self.assertEqual(moved, self.screen_after("KP" + digit))
                self.assertNotEqual(moved, untouched)
        # The shifted sign on the 4 key is no digit: it does nothing.
        self.assertEqual(self.screen_after("$"), untouched)

    def test_in_the_name_entry_they_type_digits(self):
        self.box.write("meridoka.scr", ranking(BELOW_ZERO))
        status, _, err = self.box.run(FAST, "CR %s %s 4 6 5 0 2 CR n" % (GAME, CLOCK))
        self.assertEqual(status, 0, err)
        self.assertEqual(named_row(self.box), "46502       ")


MISSING = x_tools_missing()

# The first rows of the well, where a new block comes, in screen cells.
WELL_COLUMNS = range(14, 27)
ENTRY_ROWS = range(0, 5)


@unittest.skipIf(MISSING, "needs " + ", ".join(MISSING))
class WindowTopRowTest(unittest.TestCase):

    def setUp(self):
        self.x = Xvfb().__enter__()
        self.addCleanup(self.x.__exit__)
        self.box = Sandbox(programs=("meridoka", "meridoka-headless")).__enter__()
        self.addCleanup(self.box.__exit__)

    def start(self, args):
        game = WindowGame(self.box, self.x, args=args)
        self.addCleanup(game.kill)
        return game

    def test_top_row_4_moves_the_block_left_in_the_window(self):
        game = self.start(STILL)
        game.keys("space")  # <HIT ANY KEY>
        first = game.wait_for_screen(is_game_screen, "the game screen")

        def moved_left(rows):
            return all(cell_pixels(rows, column, row) == cell_pixels(first, column + 1, row)
                       for row in ENTRY_ROWS for column in WELL_COLUMNS[:-1])
        self.assertFalse(moved_left(first))
        game.keys("4")
        game.wait_for_screen(moved_left, "the block one cell to the left")
        game.keys("q")
        status, _, err = game.wait()
        self.assertEqual(status, 1, err)

    def test_top_row_4_types_4_in_the_name_entry_of_the_window(self):
        self.box.write("meridoka.scr", ranking(BELOW_ZERO))
        # The game's end and the name entry's prompt, as the scripted machine shows them.
        status, _, err = self.box.run(FAST, "CR wait 200000 shot over.png x shot prompt.png CR n")
        self.assertEqual(status, 0, err)
        over = read_png(self.box.path("over.png"))[2]
        prompt = read_png(self.box.path("prompt.png"))[2]

        def cells(rows, columns, lines):
            return [cell_pixels(rows, column, line) for column in columns for line in lines]

        def history(rows):
            return cells(rows, range(1, 11), range(18, 23))

        def prompt_row(rows):
            return cells(rows, range(5, 21), [21])
        self.assertNotEqual(prompt_row(over), prompt_row(prompt))
        self.box.write("meridoka.scr", ranking(BELOW_ZERO))  # as before the scripted game
        game = self.start(FAST)
        game.keys("Return")  # <HIT ANY KEY>; the game ends by itself in a moment
        game.wait_for_screen(lambda rows: history(rows) == history(over), "the game's end")
        game.keys("x")
        game.wait_for_screen(lambda rows: prompt_row(rows) == prompt_row(prompt), "the prompt")
        game.keys("4", "Return", "n")
        status, _, err = game.wait()
        self.assertEqual(status, 0, err)
        self.assertEqual(named_row(self.box), "4           ")

if __name__ == "__main__":
    unittest.main(verbosity=2)
