"""Whole games through meridoka-headless, as far as the rules go: landed cells clear when a group
is complete, a special character clears its code, and a game without keys runs until the stack
reaches the entry and then ends the same way every time for one clock."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox  # noqa: E402
from test_turn import CLOCK, ONE_CELL, cell, filled  # noqa: E402


def quiet(*extra):
    return ["/TITLE=0", "/BGM=0", *extra]


def pattern_masks(chr_text):
    """For each pattern of a character file, the 16 x 16 pixels that are not black, row by row."""
    masks, rows = [], []
    for line in chr_text.decode("cp932").splitlines():
        line = line.strip()
        if not line or line.startswith(";"):
            continue
        rows.append(tuple(ch != "0" for ch in line[:16]))
        if len(rows) == 16:
            masks.append(tuple(rows))
            rows = []
    return masks


def lit(cell_bytes):
    """The same mask from the bytes of one cell of a planes dump (three planes of 16 lines of 2 bytes)."""
    rows = []
    for line in range(16):
        bits = 0
        for plane in range(3):
            start = plane * 32 + line * 2
            bits |= cell_bytes[start] << 8 | cell_bytes[start + 1]
        rows.append(tuple(bool(bits & (0x8000 >> x)) for x in range(16)))
    return tuple(rows)


class GameTest(unittest.TestCase):
    def run_game(self, args, keys, dumps, block=None, statuses=(1,)):
        with Sandbox() as sb:
            if block is not None:
                sb.write("TEST.BLK", block)
                args = args + ["/BLOCKNAME=TEST.BLK", "/BLOCKNUM=1"]
            status, out, err = sb.run(args, CLOCK + "y x wait 5 " + keys)
            self.assertIn(status, statuses, err)
            return {name: sb.read(name) for name in dumps}

    def test_four_in_a_row_clear_in_play(self):
        keys = ("KP4 KP4 KP2 wait 2 KP4 KP2 wait 2 planes three KP2 wait 2 planes before KP6 KP2 "
                "wait 2 planes after wait 2 Q")
        dumps = self.run_game(quiet("/CLEARBLOCK=4", "/SPECIAL=0", "/SPEED=1000", "/SPEEDMIN=1000"), keys,
                              ["three", "before", "after"], block=ONE_CELL)
        self.assertEqual(filled(dumps["three"]), {(5, 23), (6, 23), (7, 2)})
        self.assertEqual(filled(dumps["before"]), {(5, 23), (6, 23), (7, 23), (7, 2)})
        # The fourth cell completes the group: the well holds only the next block.
        self.assertEqual(filled(dumps["after"]), {(7, 2)})

    def test_cleared_cells_flash_while_the_clear_sound_plays(self):
        # With CLEARBLOCK 1 the dropped cell clears at once. A dump taken one poll after the drop
        # falls inside the clear effect's wait: the cell shows the clearing pattern, and once the
        # effect is over it is gone.
        with Sandbox() as sb:
            sb.write("TEST.BLK", ONE_CELL)
            patterns = pattern_masks(sb.read("meridoka.chr"))
            status, _, err = sb.run(quiet("/BGM=1", "/CLEARBLOCK=1", "/SPECIAL=0", "/SPEED=1000", "/SPEEDMIN=1000",
                                          "/BLOCKNAME=TEST.BLK", "/BLOCKNUM=1"),
                                    CLOCK + "y x wait 5 KP2 wait 1 planes during wait 400 planes after wait 2 Q")
            self.assertEqual(status, 1, err)
            during, after = sb.read("during"), sb.read("after")
        self.assertNotEqual(patterns[11], patterns[1])
        self.assertEqual(lit(cell(during, 7, 23)), patterns[11])
        self.assertEqual(filled(after), {(7, 2)})

    def test_special_character_clears_its_code(self):
        # Three cells in a row clear and score 3 (tens); with SPECIALPT 20 points (2 tens) the
        # block chosen at the start of the next turn is special, so the fifth block is.
        five_left = "KP4 KP4 KP4 KP4 KP4 "
        keys = ("KP4 KP4 KP2 wait 2 KP4 KP2 wait 2 KP2 wait 2 planes t4 " + five_left + "KP2 wait 2 planes t5 " +
                five_left + "KP2 wait 2 planes t6 wait 2 Q")
        dumps = self.run_game(quiet("/CLEARBLOCK=3", "/SPECIAL=1", "/SPECIALPT=20", "/SPECIALRATE=0",
                                    "/SPEED=1000", "/SPEEDMIN=1000"), keys, ["t4", "t5", "t6"], block=ONE_CELL)
        self.assertEqual(filled(dumps["t4"]), {(7, 2)})
        # The special character waits at the entry, in a look of its own.
        self.assertEqual(filled(dumps["t5"]), {(2, 23), (7, 2)})
        self.assertNotEqual(cell(dumps["t5"], 7, 2), cell(dumps["t4"], 7, 2))
        # Dropped onto the cell of code 1 it clears every code-1 cell and leaves nothing behind;
        # the next block is an ordinary one again.
        self.assertEqual(filled(dumps["t6"]), {(7, 2)})
        self.assertEqual(cell(dumps["t6"], 7, 2), cell(dumps["t4"], 7, 2))

    def test_a_game_without_keys_ends_at_the_entry_and_repeats(self):
        results = []
        for _ in range(2):
            dumps = self.run_game(quiet(), "wait 100000000 planes end", ["end"], statuses=(255,))
            results.append(dumps["end"])
        self.assertEqual(results[0], results[1])
        well = filled(results[0])
        # Every block fell at the entry columns: the stack stands in columns 5 to 9 and reaches
        # the top rows, and nothing lies beside it.
        self.assertTrue(any(r <= 4 for _, r in well), sorted(well))
        self.assertTrue(all(5 <= c <= 9 for c, _ in well), sorted(well))
        self.assertTrue(any((c, 23) in well for c in range(5, 10)), sorted(well))


if __name__ == "__main__":
    unittest.main()
