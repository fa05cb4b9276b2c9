"""The turn of one block, played through meridoka-headless: the fall every SPEED polls, the
walls, turning, DOWN, DROP, pause, the panic key and Q. The well is read back from `planes`
dumps: a cell counts as filled when its 16 x 16 pixels differ from those of an empty cell."""

import collections
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox, sjis  # noqa: E402

ONE_CELL = "; one cell\n00000\n00000\n00100\n00000\n00000\n"
BAR = "; bar\n00100\n00100\n00100\n00100\n00100\n"
CLOCK = "clock 2024-03-04 05:06:07\n"


def settings(block_file, speed):
    return ["/TITLE=0", "/BGM=0", "/SPECIAL=0", "/CLEARBLOCK=50", "/BLOCKNAME=" + block_file,
            "/BLOCKNUM=1", "/SPEED=%d" % speed, "/SPEEDMIN=%d" % speed]


def cell(planes, column, row):
    """The bytes of board cell (column, row): screen cell (column + 13, row), three planes."""
    out = bytearray()
    for plane in range(3):
        for line in range(16):
            start = plane * 32000 + (row * 16 + line) * 80 + (column + 13) * 2
            out += planes[start:start + 2]
    return bytes(out)


def filled(planes):
    """The set of filled playable cells (column, row)."""
    cells = {(c, r): cell(planes, c, r) for c in range(1, 14) for r in range(24)}
    empty = collections.Counter(cells.values()).most_common(1)[0][0]
    return {pos for pos, data in cells.items() if data != empty}


def effect_tones(efs):
    """The tone sequences of an effect file, first effect first."""
    effects, current = [], []
    for line in efs.decode("cp932").splitlines():
        if line.strip().startswith(";"):
            continue
        for word in line.split():
            if int(word) == 0:
                effects.append(current)
                current = []
            else:
                current.append(int(word))
    return effects


def collapse(tones):
    """The tones as the beeper changes: a repeated tone is one change."""
    return [t for i, t in enumerate(tones) if i == 0 or tones[i - 1] != t]


class TurnTest(unittest.TestCase):
    def play(self, keys, block=ONE_CELL, speed=1000, dumps=(), extra=(), lead="wait 5"):
        """Runs one game on a one-block table with the keys, then Q. The keys come after "y"
        (the game may create its score file), the key that leaves the high-score table and five
        polls, so that the keys are not among those discarded before each turn (keys that come
        while a block lands are discarded too: after a landing a script waits a poll or two). Returns (status, stdout, {dump name: planes})."""
        with Sandbox() as sb:
            sb.write("TEST.BLK", block)
            script = CLOCK + "y x " + lead + "\n" + keys + "\nwait 2 Q\n"
            status, out, err = sb.run(settings("TEST.BLK", speed) + list(extra), script)
            self.assertIn(status, (1,), err)
            return status, out, {name: sb.read(name) for name in dumps}

    def test_block_falls_every_speed_polls(self):
        speed = 10
        offsets = list(range(4, 3 * speed + 4))
        keys = " ".join("wait 1 planes d%d" % o for o in offsets)
        keys = "wait 3 planes d3 " + keys
        _, _, dumps = self.play(keys, speed=speed, dumps=["d%d" % o for o in [3] + offsets], lead="")
        falls = [o for o in offsets if dumps["d%d" % o] != dumps["d%d" % (o - 1)]]
        # Nothing but the block changes on the screen, and it moves only on its fall steps.
        self.assertEqual(len(falls), 3, falls)
        self.assertEqual(falls[1] - falls[0], speed)
        self.assertEqual(falls[2] - falls[1], speed)
        # Counted from the key that started the game; the discarding of waiting keys before the
        # first turn may take a poll of its own.
        self.assertIn(falls[0] - speed, (0, 1, 2))
        rows = [min(r for _, r in filled(dumps["d%d" % (o - 1)])) for o in falls]
        self.assertEqual(rows, [2, 3, 4])

    def test_walls_stop_the_block(self):
        cases = [("KP4 " * 8, (1, 23)), ("KP6 " * 8, (13, 23)), ("LEFT " * 3, (4, 23)), ("RIGHT RIGHT", (9, 23))]
        for keys, where in cases:
            with self.subTest(keys=keys):
                _, _, dumps = self.play(keys + " KP2 wait 2 planes p", dumps=["p"])
                self.assertIn(where, filled(dumps["p"]))
                self.assertEqual(filled(dumps["p"]) - {(7, 2)}, {where})

    def test_ring_turns_and_is_refused_at_the_wall(self):
        cases = [
            ("KP5 KP2", {(c, 23) for c in range(5, 10)}),
            ("KP4 KP4 KP4 KP4 KP4 KP4 KP5 KP2", {(1, r) for r in range(19, 24)}),
            ("KP6 KP6 KP6 KP6 KP6 KP6 KP5 KP2", {(13, r) for r in range(19, 24)}),
            ("KP5 KP5 KP2", {(7, r) for r in range(19, 24)}),
        ]
        for keys, cells in cases:
            with self.subTest(keys=keys):
                _, _, dumps = self.play(keys + " wait 2 planes p", block=BAR, dumps=["p"])
                # The next bar has entered at the top: rows 0 to 4 of column 7.
                self.assertEqual(filled(dumps["p"]) - {(7, r) for r in range(5)}, cells)

    def test_down_never_lands(self):
        speed = 100
        keys = "KP0 " * 30 + "planes a wait %d planes b wait 20 planes c" % (speed - 40)
        _, _, dumps = self.play(keys, speed=speed, dumps=["a", "b", "c"])
        # After 30 DOWNs the cell rests on the floor, still falling; only the fall step after
        # SPEED polls lands it, and the next block enters.
        self.assertEqual(filled(dumps["a"]), {(7, 23)})
        self.assertEqual(dumps["a"], dumps["b"])
        self.assertEqual(filled(dumps["c"]), {(7, 23), (7, 2)})

    def test_drop_lands_on_the_stack(self):
        _, _, dumps = self.play("KP2 wait 2 planes a SPACE wait 2 planes b KP4 KP4 KP2 wait 2 planes c", dumps=["a", "b", "c"])
        self.assertEqual(filled(dumps["a"]), {(7, 23), (7, 2)})
        self.assertEqual(filled(dumps["b"]), {(7, 23), (7, 22), (7, 2)})
        self.assertEqual(filled(dumps["c"]), {(7, 23), (7, 22), (5, 23), (7, 2)})

    def test_keys_pressed_while_a_block_lands_are_lost(self):
        # Keys that arrive before the next block has entered are thrown away; once it is in
        # play, the same keys move it.
        cases = [("KP2 KP4 KP4", (7, 2)), ("KP2 wait 2 KP4 KP4", (5, 2))]
        for keys, next_block in cases:
            with self.subTest(keys=keys):
                _, _, dumps = self.play(keys + " wait 2 planes p", dumps=["p"])
                self.assertEqual(filled(dumps["p"]), {(7, 23), next_block})

    def test_drop_without_demo_draws_nothing_on_the_way(self):
        # The same drop with and without BLOCKDEMO ends on the same screen.
        results = []
        for demo in (0, 1):
            _, _, dumps = self.play("KP4 KP2 wait 2 planes p", dumps=["p"], extra=["/BLOCKDEMO=%d" % demo])
            results.append(dumps["p"])
        self.assertEqual(results[0], results[1])
        self.assertEqual(filled(results[0]), {(6, 23), (7, 2)})

    def test_pause_writes_its_line_and_eats_the_key_that_ends_it(self):
        _, _, plain = self.play("planes before KP2 wait 2 planes p", dumps=["before", "p"])
        _, _, paused = self.play("ESC planes during wait 500 KP4 planes after KP2 wait 2 planes p",
                                 dumps=["during", "after", "p"])
        # The key press took the block off the screen; it is drawn again after the pause.
        self.assertEqual(filled(paused["during"]), set())
        # The key that ended the pause did not move the block, nor did the pause let it fall.
        self.assertEqual(filled(paused["after"]), {(7, 2)})
        self.assertEqual(filled(plain["before"]), {(7, 2)})
        # The same well, but the pause line stands in the history panel.
        self.assertNotEqual(paused["after"], plain["before"])
        self.assertEqual(filled(paused["p"]), {(7, 23), (7, 2)})

    def test_panic_screen_and_back(self):
        _, _, dumps = self.play("planes before text t0 CR text t1 wait 10 y planes after KP2 wait 2 planes p",
                                dumps=["before", "after", "p", "t0", "t1"])
        self.assertNotEqual(dumps["t1"].strip(), dumps["t0"].strip())
        self.assertEqual(dumps["after"], dumps["before"])
        self.assertEqual(filled(dumps["p"]), {(7, 23), (7, 2)})

    def test_moves_play_their_effects(self):
        cases = [
            ("free LEFT", ONE_CELL, "", "KP4", 4),
            ("free RIGHT", ONE_CELL, "", "KP6", 4),
            ("free DOWN", ONE_CELL, "", "KP0", 4),
            ("LEFT against the wall", ONE_CELL, "KP4 " * 6, "KP4", 3),
            ("RING", ONE_CELL, "", "KP5", 1),
            ("RING refused at the wall", BAR, "KP4 " * 6, "KP5", 3),
            ("DROP", ONE_CELL, "", "KP2", 2),
            ("DOWN on the floor", ONE_CELL, "KP0 " * 21, "KP0", None),
        ]
        for name, block, setup, key, effect in cases:
            with self.subTest(name):
                with Sandbox() as sb:
                    sb.write("TEST.BLK", block)
                    effects = effect_tones(sb.read("meridoka.efs"))
                    script = CLOCK + "y x wait 5 %s wait 100 beeps b.txt %s wait 100 planes p wait 2 Q" % (setup, key)
                    status, _, err = sb.run(settings("TEST.BLK", 1000) + ["/BGM=1"], script)
                    self.assertEqual(status, 1, err)
                    heard = [int(line.split()[1]) for line in sb.read("b.txt").decode().splitlines()]
                expected = [] if effect is None else collapse(effects[effect - 1])
                self.assertEqual(collapse([hz for hz in heard if hz != 0]), expected)

    def test_q_ends_with_status_1_and_no_score(self):
        with Sandbox() as sb:
            sb.write("TEST.BLK", ONE_CELL)
            # Q mid-game, after a landing that scored (every landing clears with CLEARBLOCK 1).
            status, out, err = sb.run(settings("TEST.BLK", 50) + ["/CLEARBLOCK=1"],
                                      CLOCK + "y x wait 5 KP2 wait 2 KP4 Q")
            self.assertEqual(status, 1, err)
            self.assertIn(b"\x1b[>1l", out)
            self.assertNotIn(sjis("強制終了しました。"), out)
            self.assertFalse([n for n in os.listdir(sb.dir) if n.lower().endswith(".scr")])

    def test_same_script_and_clock_give_the_same_planes(self):
        keys = "KP4 KP5 wait 333 KP6 KP2 wait 777 KP5 KP0 KP0 KP2 wait 20 KP4 wait 2000 planes p"
        runs = []
        for _ in range(2):
            with Sandbox() as sb:
                status, out, err = sb.run(["/TITLE=0", "/BGM=0", "/SPEED=40"], CLOCK + "y x wait 5 " + keys + " Q")
                self.assertEqual(status, 1, err)
                runs.append((out.replace(sb.dir.encode(), b"DIR"), sb.read("p")))
        self.assertEqual(runs[0], runs[1])


if __name__ == "__main__":
    unittest.main()
