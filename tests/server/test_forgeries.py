"""A cheater's table against the real server, with true recordings from the game's recorder on a
quick data set: every edited copy of one game (a comment, a trailing newline, DOS line ends, a
changed `# recorded:`, trailing input, other name keys, a forged date or time, a wait past the
replay's two days) is the row that game has already, or one clear refusal; an old clock behind a trailing idle wait and yesterday's challenge
sent today are refused; the game ranks exactly once. Games started from a clock the server dealt
carry its ticket: a forged ticket, one of another server's key and one used by another game are
each refused with their own reason, and a ticket from a second server over the same database
ranks."""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from server_harness import Player, Server, make_data_set, utc_clock  # noqa: E402

MAX_MINUTES = 5  # the longest game the server ranks: a day's challenge closes this long after the day


def day_start(seconds):
    return int(seconds) - int(seconds) % 86400


class Forgeries(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="meridoka-forgeries-")
        cls.quick = make_data_set(os.path.join(cls.root, "quick"))
        cls.player = Player(cls.quick)
        cls.data = os.path.join(cls.root, "server")
        cls.server = Server("--dataset", cls.quick, "--rate", "0", "--max-minutes", str(MAX_MINUTES),
                            data=cls.data)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.player.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def rows(self, day=None):
        return self.server.ranking("quick", day=day)

    def test_every_edited_copy_of_a_game_is_its_one_row(self):
        clock = utc_clock()
        game = self.player.play("ORIG", clock=clock, keys="KP4 KP4")
        status, first = self.server.submit(game)
        self.assertEqual(status, 201, first)
        self.assertEqual(first["kind"], "clock")
        before = len(self.rows())
        result = re.search(rb"^# result: (-?\d+) (\S+) (\S+)$", game, re.M)
        forged_date = game.replace(result.group(0), b"# result: %s 99/12/31 23:59:59" % result.group(1))
        forged_date = re.sub(rb"\nclock \S+ \S+\n$", b"\nclock 2099-12-31 23:59:59\n", forged_date)
        forged_time = game.replace(result.group(0), b"# result: %s %s 00:00:01" % result.group(1, 2))
        copies = {
            "a comment line": game.replace(b"\n", b"\n# just a comment\n", 1).replace(
                b"\nx\n", b"\n# and one more\nx\n"),
            "a trailing newline": game + b"\n",
            "DOS line ends": game.replace(b"\n", b"\r\n"),
            "a changed recorded line": re.sub(rb"^# recorded: .*$", b"# recorded: 2020-02-02 20:20:20",
                                              game, count=1, flags=re.M),
            "an unknown header line": game.replace(b"\n# data:", b"\n# player: somebody else\n# data:", 1),
            "a trailing wait": game + b"wait 100 x\n",
            "padding": game + (b"# " + b"p" * 1000 + b"\n") * 200,
            "other name keys": self.player.play("THIEF", clock=clock, keys="KP4 KP4"),
            "a forged date": forged_date,
        }
        for what, copy in copies.items():
            with self.subTest(what):
                status, answer = self.server.submit(copy)
                self.assertEqual(status, 200, answer)
                self.assertEqual((answer["duplicate"], answer["rank"], answer["name"]),
                                 (True, first["rank"], "ORIG"), answer)
        # A claimed row the replayed game did not write is no ranked result.
        status, answer = self.server.submit(forged_time)
        self.assertEqual((status, answer.get("refused")), (400, "malformed"), answer)
        # A wait past the two days a replay's clock may run is refused whole.
        status, answer = self.server.submit(game + b"wait 60000000 x\n")
        self.assertEqual((status, answer.get("refused")), (403, "too-long"), answer)
        rows = self.rows()
        self.assertEqual(len(rows), before, rows)
        mine = [r for r in rows if r["recording"] == first["recording"]]
        self.assertEqual(len(mine), 1, rows)
        # The date shown is the server's; the recording's claim is kept beside it.
        self.assertRegex(mine[0]["date"], r"^\d{4}-\d\d-\d\d \d\d:\d\d UTC$")
        self.assertEqual(mine[0]["claimed"], "%s %s" % (result.group(2).decode(), result.group(3).decode()))
        self.assertFalse([r for r in rows if "99/12/31" in r["date"] or "2099" in r["date"]], rows)
        # The recording kept is the game and nothing after it, whatever it was sent with.
        status, kept = self.server.request("GET", first["recording"])
        self.assertEqual(status, 200)
        self.assertLessEqual(len(kept), len(game))
        self.assertNotIn(b"comment", kept)
        # ... and replays to the same result on a server that never saw it.
        fresh = Server("--dataset", self.quick, "--rate", "0")
        try:
            status, again = fresh.submit(kept)
            self.assertEqual((status, again["score"], again["name"]), (201, first["score"], "ORIG"), again)
            self.assertEqual(again["recording"], first["recording"])
        finally:
            fresh.stop()
            shutil.rmtree(fresh.data, ignore_errors=True)

    def test_an_old_clock_behind_a_trailing_idle_wait_is_refused(self):
        # 40 hours old, and 41 hours of waiting after the name entry.
        old = self.player.play("OLD", clock=utc_clock(time.time() - 40 * 3600), keys="KP6")
        status, answer = self.server.submit(old + b"wait 45000000 x\n")
        self.assertEqual((status, answer.get("refused")), (412, "stale-clock"), answer)
        self.assertNotIn("OLD", [r["name"] for r in self.rows()])

    def test_yesterdays_challenge_is_over_today(self):
        now = time.time()
        if now - day_start(now) < MAX_MINUTES * 60 + 60:
            self.skipTest("yesterday's challenge is still open in the first minutes of the day")
        yesterday = day_start(now) - 86400
        game = self.player.play("LATE", clock=utc_clock(yesterday), keys="KP5")
        # As if the game had gone on idle for 13 hours after its name entry.
        status, answer = self.server.submit(game + b"wait 14000000 x\n")
        self.assertEqual((status, answer.get("refused")), (412, "challenge-over"), answer)
        self.assertEqual(self.rows(day=time.strftime("%Y-%m-%d", time.gmtime(yesterday))), [])


class Tickets(unittest.TestCase):
    """Server A ranks the quick data set; B shares A's database (and so its key) but not the data
    set, so a game that takes its ticket from B is not ranked by B's own sending; C has a database
    and a key of its own."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="meridoka-tickets-")
        cls.quick = make_data_set(os.path.join(cls.root, "quick"))
        cls.player = Player(cls.quick)
        shared = os.path.join(cls.root, "shared")
        cls.a = Server("--dataset", cls.quick, "--rate", "0", "--margin", "0", data=shared)
        cls.b = Server("--rate", "0", data=shared)
        cls.c = Server("--rate", "0", data=os.path.join(cls.root, "other"))

    @classmethod
    def tearDownClass(cls):
        for server in (cls.a, cls.b, cls.c):
            server.stop()
        cls.player.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def dealt_by(self, server, name, keys):
        game = self.player.play(name, keys=keys, env={"MERIDOKA_SERVER": "http://127.0.0.1:%d" % server.port})
        ticket = re.search(rb"^# ticket: (\S+)$", game, re.M)
        self.assertIsNotNone(ticket, game[:600])
        return game, ticket.group(1)

    def test_a_dealt_game_ranks_and_each_bad_ticket_has_its_own_refusal(self):
        game, ticket = self.dealt_by(self.b, "TICK", "KP4")
        clock = int(ticket.split(b".")[2])
        self.assertLessEqual(abs(clock - time.time()), 120)

        forged = game.replace(ticket, ticket[:-1] + (b"0" if ticket[-1:] != b"0" else b"1"))
        status, answer = self.a.submit(forged)
        self.assertEqual((status, answer.get("refused")), (403, "forged-ticket"), answer)

        foreign, _ = self.dealt_by(self.c, "ALIEN", "KP6")
        status, answer = self.a.submit(foreign)
        self.assertEqual((status, answer.get("refused")), (403, "foreign-ticket"), answer)

        status, answer = self.a.submit(game)
        self.assertEqual(status, 201, answer)
        self.assertEqual(answer["kind"], "ticket")
        self.assertEqual(answer["date"], time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(clock)))

        # Another game from the same clock, played offline with other keys and given the ticket:
        # a player who tries many games from one ticket to send the best.
        other = self.player.play("TICK", keys="KP6", clock=utc_clock(clock))
        other = re.sub(rb"^(# data: .*\n)", lambda m: m.group(1) + b"# ticket: " + ticket + b"\n", other,
                       count=1, flags=re.M)
        self.assertIn(b"# ticket: " + ticket, other)
        self.assertNotEqual(other, game)
        status, answer = self.a.submit(other)
        self.assertEqual((status, answer.get("refused")), (409, "reused-ticket"), answer)
        self.assertEqual([r["name"] for r in self.a.ranking("quick")], ["TICK"])


if __name__ == "__main__":
    unittest.main()
