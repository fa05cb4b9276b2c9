"""The ghost: another game's recording replayed beside the player's game, in its own process, a
poll at a time as the player's game goes. Played through the window's recorder (meridoka-record,
whose chain of hosts is the window's): a game raced against a ghost records exactly the same
recording as the same game without one; the ghost comes from a file, a ranking server's
/recordings/SHA, or on the day's challenge the day's best; a recording that is no recording, of
another data set or of another day's clock is refused with a reason and the game goes on."""

import os
import glob
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from server_harness import (BIN_DIR, Player, Server, bound, clean_env, make_data_set,  # noqa: E402
                            ranking, utc_clock)

CLOCK = "2026-12-21 06:53:15"


class GhostPlayer(Player):
    """A player whose folder holds meridoka-headless too: the ghost's process runs beside the
    program, on the same data set."""

    def __init__(self, data_set):
        super().__init__(data_set)
        shutil.copy2(os.path.join(BIN_DIR, "meridoka-headless"), self.dir)

    def race(self, ghost_args, **play):
        """(recording, stderr) of one game played with the ghost options."""
        self.stderr = b""
        original = __import__("subprocess").run

        def run(*args, **kwargs):
            done = original(*args, **kwargs)
            self.stderr = done.stderr
            return done

        import subprocess
        subprocess.run = run
        try:
            recording = self.play(args=ghost_args, **play)
        finally:
            subprocess.run = original
        return recording, self.stderr.decode(errors="replace")


def ghost_report(stderr):
    """(polls the ghost made, polls the player's game made, the caption) at the program's end."""
    found = re.search(r"ghost at (\d+) of (\d+) polls, (.*)", stderr, re.S)
    return (int(found.group(1)), int(found.group(2)), found.group(3)) if found else None


def without_wall_clock(recording):
    """The recording less what the recorder takes from the wall clock, which differs between any
    two runs: the "# recorded:" line (the program's start), and the waits before the keys that
    the game takes without a poll (at <HIT ANY KEY>, the name entry, the retry question), which
    count the time the player took. The game's own timeline (its polls, keys during play, effect
    ends and clock readings) stays whole."""
    out = []
    for line in recording.split(b"\n"):
        if line.startswith(b"# recorded: "):
            continue
        token = line.split()[-1] if line.split() else b""
        if line.startswith(b"wait ") and not (token.startswith(b"KP") or token == b"aftereffect"
                                              or b" clock " in line):
            line = token
        out.append(line)
    return b"\n".join(out)


class GhostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="meridoka-ghost-test-")
        cls.data = make_data_set(os.path.join(cls.tmp, "data"))
        cls.player = GhostPlayer(cls.data)
        # The ghost: a game with moves of its own that ends sooner than one without keys (every
        # block dropped), on the same clock as the player's games.
        cls.ghost = cls.player.play(clock=CLOCK, keys=" ".join(["KP2 wait 2"] * 60))
        cls.ghost_points = int(re.search(rb"^# result: (\d+)", cls.ghost, re.M).group(1))
        cls.ghost_file = cls.write("ghost.replay", cls.ghost)
        cls.server = Server("--dataset", cls.data, "--rate", "0", env={"TMPDIR": cls.tmp})

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.player.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def write(cls, name, data):
        path = os.path.join(cls.tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def url(self):
        return "http://127.0.0.1:%d" % self.server.port

    def test_a_game_raced_against_a_ghost_records_the_same_recording(self):
        # A game longer than the ghost's (no keys): it sees the ghost finish.
        keys = ""
        alone, stderr = self.player.race([], clock=CLOCK, keys=keys)
        self.assertIsNone(ghost_report(stderr))
        raced, stderr = self.player.race(["--ghost", self.ghost_file], clock=CLOCK, keys=keys)
        report = ghost_report(stderr)
        self.assertIsNotNone(report, stderr)
        ghost_polls, player_polls, caption = report
        self.assertLess(ghost_polls, player_polls, stderr)
        self.assertGreater(ghost_polls, 100, stderr)
        self.assertEqual(caption.strip(), "ghost %d pts\nfinished" % self.ghost_points)
        self.assertEqual(without_wall_clock(raced), without_wall_clock(alone))

    def test_a_ghost_that_outlasts_the_game_stands_where_the_game_ended(self):
        # A game without keys outlasts one that drops every block.
        long_ghost = self.write("long.replay", self.player.play(clock=CLOCK))
        short = " ".join(["KP2 wait 2"] * 60)
        _, stderr = self.player.race(["--ghost", long_ghost], clock=CLOCK, keys=short)
        ghost_polls, player_polls, caption = ghost_report(stderr)
        self.assertEqual(ghost_polls, player_polls, stderr)
        self.assertRegex(caption, r"^ghost \d+ pts\nlevel \d+", stderr)

    def test_a_recording_on_the_ranking_server_races_by_its_address(self):
        status, answer = self.server.submit(self.player.play(clock=utc_clock(), keys="KP2"))
        self.assertEqual(status, 201, answer)
        address = self.url() + answer["recording"]
        _, stderr = self.player.race(["--ghost", address], clock=CLOCK, keys="KP6 wait 9 KP6")
        self.assertIsNotNone(ghost_report(stderr), stderr)
        _, stderr = self.player.race(["--ghost", self.url() + "/recordings/" + "0" * 64], clock=CLOCK)
        self.assertIn("No ghost: ", stderr)
        self.assertIn("404", stderr)

    def test_the_ranking_pages_race_link_names_what_the_window_takes(self):
        status, answer = self.server.submit(self.player.play(clock=utc_clock(), keys="KP2 wait 5 KP4"))
        self.assertEqual(status, 201, answer)
        sha = answer["recording"].split("/")[-1]
        status, page = self.server.request("GET", "/?dataset=data")
        self.assertEqual(status, 200)
        self.assertIn(b'<a href="/race/%s">race</a>' % sha.encode(), page)
        status, race = self.server.request("GET", "/race/" + sha)
        self.assertEqual(status, 200)
        command = re.search(rb"<code>meridoka --ghost (\S+)</code>", race)
        self.assertEqual(command.group(1).decode(), "%s/recordings/%s" % (self.url(), sha))
        _, stderr = self.player.race(["--ghost", command.group(1).decode()], clock=CLOCK, keys="KP6")
        self.assertIsNotNone(ghost_report(stderr), stderr)
        status, _ = self.server.request("GET", "/race/" + "0" * 64)
        self.assertEqual(status, 404)
        # A Host header that is no plain address is not written into the page.
        status, race = self.server.request("GET", "/race/" + sha, headers={"Host": "<b>x</b>"})
        self.assertEqual(status, 200)
        self.assertNotIn(b"<b>x", race)

    def test_the_days_challenge_races_the_days_best_by_default(self):
        _, challenge = self.server.request("GET", "/api/challenge")
        _, stderr = self.player.race(["--challenge", self.url()], keys="KP6")
        self.assertIn("nobody has played today's challenge yet", stderr)
        best = self.player.play(clock=challenge["clock"], keys=" ".join(["KP4 wait 3 KP0 wait 2"] * 40))
        status, answer = self.server.submit(best)
        self.assertEqual((status, answer.get("challenge")), (201, challenge["day"]), answer)
        _, stderr = self.player.race(["--challenge", self.url()], keys="KP6 wait 9 KP6")
        self.assertIsNotNone(ghost_report(stderr), stderr)
        self.assertNotIn("refused", stderr)
        _, stderr = self.player.race(["--challenge", self.url(), "--ghost", "none"], keys="KP6")
        self.assertIsNone(ghost_report(stderr), stderr)
        # Another day's game is refused on today's challenge: its blocks are not today's.
        _, stderr = self.player.race(["--challenge", self.url(), "--ghost", self.ghost_file], keys="KP6")
        self.assertIn("Ghost refused: the recording's game started from another clock", stderr)

    def test_a_ghost_that_cannot_race_is_refused_and_the_game_goes_on(self):
        other = GhostPlayer(make_data_set(os.path.join(self.tmp, "other"),
                                          {"TITLE": "0", "SPEED": "1", "CLEARBLOCK": "3"}))
        try:
            foreign = other.play(clock=CLOCK, keys="KP0")
        finally:
            other.close()
        head = self.ghost[:self.ghost.index(b"\nclock ") + 1]
        cases = [
            ("no recording", b"wait 3 KP4\n", "Ghost refused: "),
            ("another data set", foreign, "Ghost refused: the recording was made with another data set"),
            ("no game", head + b"clock 2026-12-21 06:53:15\n", "Ghost refused: the recording plays no game"),
            ("too large", b"#" * (1024 * 1024 + 1), "No ghost: "),
            ("missing", None, "No ghost: "),
        ]
        alone, _ = self.player.race([], clock=CLOCK, keys="KP6")
        for name, data, said in cases:
            with self.subTest(name):
                path = self.write(name + ".replay", data) if data is not None else "/nonexistent.replay"
                raced, stderr = self.player.race(["--ghost", path], clock=CLOCK, keys="KP6")
                self.assertIn(said, stderr)
                self.assertIsNone(ghost_report(stderr), stderr)
                self.assertEqual(without_wall_clock(raced), without_wall_clock(alone))


def points_of(recording):
    return int(re.search(rb"^# result: (\d+)", recording, re.M).group(1))


# Games that drop every block, each its own way, so each is shorter than a game without keys
# (the player's game in a race, which so sees the ghost finish) and scores its own points.
SHORT_GAMES = [" ".join([move + "KP2 wait 2"] * 60) for move in ("", "KP4 wait 1 ", "KP6 wait 1 ")]


class GhostChoiceTest(unittest.TestCase):
    """--ghost best|above|mine on a server of its own, whose day's ranking the test fills: the
    day's best, the game just above the player's own best of the day, the player's own best
    (of the day; of the data set off the challenge), and the choices that find no game. The
    races themselves rank nowhere (the player's table is full of better rows), so the player's
    own games are only those the test played as such."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="meridoka-ghost-choice-")
        cls.data = make_data_set(os.path.join(cls.tmp, "data"))
        cls.server = Server("--dataset", cls.data, "--rate", "0", env={"TMPDIR": cls.tmp})
        cls.url = "http://127.0.0.1:%d" % cls.server.port
        _, cls.challenge = cls.server.request("GET", "/api/challenge")
        # The short games on the day's blocks, by their points: low, middle, high.
        other = Player(cls.data)
        try:
            games = [(keys, other.play(clock=cls.challenge["clock"], keys=keys, name="OTH")) for keys in SHORT_GAMES]
            cls.games = sorted((points_of(game), keys, game) for keys, game in games)
        finally:
            other.close()
        assert len({points for points, _, _ in cls.games}) == 3, cls.games

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def race(self, player, ghost_args, clock=CLOCK):
        """A game without keys raced with the ghost options, ranked nowhere: the final points of
        the ghost it saw finish, or the line that said why there was none."""
        with open(os.path.join(player.dir, "meridoka.scr"), "wb") as f:
            f.write(ranking([99999 - i for i in range(10)]))
        kept = sorted(glob.glob(os.path.join(player.dir, "meridoka-replays", "*.replay")))
        done = subprocess.run([os.path.join(player.dir, "meridoka-record"), *ghost_args],
                              input=("clock %s CR wait 200000 x n" % clock).encode(), cwd=player.dir,
                              env=clean_env(), capture_output=True, timeout=bound(300))
        stderr = done.stderr.decode(errors="replace")
        self.assertEqual(done.returncode, 0, stderr)  # the game went on to its end
        self.assertEqual(sorted(glob.glob(os.path.join(player.dir, "meridoka-replays", "*.replay"))), kept)
        report = ghost_report(stderr)
        if report is None:
            said = re.findall(r"(?:meridoka-record|meridoka): (No ghost: .*|no ghost: .*)", stderr)
            self.assertEqual(len(said), 1, stderr)
            return said[0]
        found = re.fullmatch(r"ghost (\d+) pts\nfinished", report[2].strip())
        self.assertIsNotNone(found, stderr)
        return int(found.group(1))

    def test_on_the_challenge_the_best_the_game_above_yours_and_your_own(self):
        (low, _, low_game), (middle, middle_keys, _), (high, _, high_game) = self.games
        day = ["--challenge", self.url]
        player = GhostPlayer(self.data)
        try:
            for choice in ("above", "mine"):
                self.assertEqual(self.race(player, day + ["--ghost", choice]),
                                 "No ghost: no game of yours on today's challenge yet")
            # The player's own game of the day, the middle one, alone in the day's ranking.
            own = player.play(args=day, keys=middle_keys)
            self.assertEqual(points_of(own), middle)
            self.assertIn(self.server.submit(own)[0], (200, 201))
            self.assertEqual(self.race(player, day + ["--ghost", "above"]),
                             "No ghost: you are first on today's challenge: no game above yours")
            self.assertEqual(self.race(player, day + ["--ghost", "mine"]), middle)
            # Other players' games above and below it.
            for game in (high_game, low_game):
                self.assertEqual(self.server.submit(game)[0], 201)
            self.assertEqual(self.race(player, day + ["--ghost", "above"]), high)
            self.assertEqual(self.race(player, day), high)  # the day's best, by default
            self.assertEqual(self.race(player, day + ["--ghost", "best"]), high)
            self.assertEqual(self.race(player, day + ["--ghost", "mine"]), middle)
        finally:
            player.close()

    def test_off_the_challenge_your_own_best_on_this_data_set(self):
        player = GhostPlayer(self.data)
        try:
            self.assertEqual(self.race(player, ["--ghost", "mine"]),
                             "No ghost: no game of yours kept on this data set yet")
            own = [points_of(player.play(clock=CLOCK, keys=keys, keep=i > 0))
                   for i, (_, keys, _) in enumerate(self.games)]
            self.assertEqual(self.race(player, ["--ghost", "mine"]), max(own))
            # The day's choices need the day's challenge: said, and the game goes on.
            for choice in ("best", "above"):
                self.assertEqual(self.race(player, ["--ghost", choice]),
                                 "no ghost: --ghost %s races on the day's challenge "
                                 "(--challenge URL) only" % choice)
        finally:
            player.close()

if __name__ == "__main__":
    unittest.main()
