"""The race as the ranking shows it, with games recorded by the real game: the checker notes a
game's score over its clock (rising, bounded, ending at its score), the server keeps it with the
row and draws the top games' lines on the ranking page, where each line's last point, read
against the picture's axes, is the game's score. On SQLite and on PostgreSQL, a database of the
version before races were noted keeps its rows, which rank and show without a line.

The PostgreSQL tests are skipped, with a message, where initdb is not installed."""

import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(__file__))
from server_harness import (BIN_DIR, Player, Postgres, Server, bound, clean_env, game_keys,  # noqa: E402
                            make_data_set, postgres_bin)

SOURCE_DIR = os.environ.get("MERIDOKA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
SVG = "{http://www.w3.org/2000/svg}"
MAX_RACE_POINTS = 50  # platform/replay/race.h


def check(recording, data_set):
    """The checker's verdict line on a recording, as its fields."""
    folder = tempfile.mkdtemp(prefix="meridoka-race-check-")
    try:
        path = os.path.join(folder, "game.replay")
        with open(path, "wb") as f:
            f.write(recording)
        done = subprocess.run([os.path.join(BIN_DIR, "meridoka-server-check"), path], cwd=folder,
                              env=clean_env({"MERIDOKA": data_set, "HOME": folder}), capture_output=True,
                              timeout=bound(120))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    line = done.stdout.decode().strip().splitlines()[-1]
    words = line.split()
    assert words[0] == "verdict", line
    return words[1], dict(word.split("=", 1) for word in words[2:])


def race_of(text):
    return [tuple(int(n) for n in point.split(":")) for point in text.split(",")]


def pictures(page):
    """Every race picture of the ranking page, parsed as XML (so well-formed, or this fails)."""
    return [ElementTree.fromstring(svg) for svg in re.findall(r"<svg class=\"race\".*?</svg>", page, re.S)]


def read_line_ends(svg):
    """{title: (seconds, points)} of each line's last point, read against the axes' labels."""
    def axis(labels):
        (c0, v0), (c1, v1) = labels[0], labels[-1]
        return lambda c: v0 + (c - c0) * (v1 - v0) / (c1 - c0)
    groups = {g.get("class"): g for g in svg.iter(SVG + "g")}
    score = axis([(float(t.get("y")), int(t.text)) for t in groups["score"].iter(SVG + "text")])
    times = []
    for t in groups["time"].iter(SVG + "text"):
        found = re.fullmatch(r"(\d+):(\d\d)", t.text)
        if found:
            times.append((float(t.get("x")), int(found.group(1)) * 60 + int(found.group(2))))
    time = axis(times)
    ends = {}
    for line in svg.iter(SVG + "polyline"):
        x, y = (float(n) for n in line.get("points").split()[-1].split(","))
        ends[line.find(SVG + "title").text] = (time(x), score(y))
    return ends


class CheckerNotesTheRace(unittest.TestCase):
    def test_a_recorded_game_gives_a_rising_bounded_race_ending_at_its_score(self):
        root = tempfile.mkdtemp(prefix="meridoka-race-")
        self.addCleanup(shutil.rmtree, root, True)
        quick = make_data_set(os.path.join(root, "quick"))
        player = Player(quick)
        self.addCleanup(player.close)
        for keys in ("", game_keys(5)):
            outcome, fields = check(player.play("ABC", keys=keys), quick)
            self.assertEqual(outcome, "held", fields)
            race = race_of(fields["race"])
            self.assertLessEqual(len(race), MAX_RACE_POINTS)
            self.assertGreater(len(race), 2, race)  # a game of some seconds has a line, not a jump
            self.assertEqual(race[0], (0, 0))
            self.assertEqual(race[-1], (int(fields["ended"]), int(fields["reached"])))
            self.assertGreater(int(fields["reached"]), 0)
            for before, after in zip(race, race[1:]):
                self.assertLess(before[0], after[0], race)
                self.assertLessEqual(before[1], after[1], race)


class RankedRaces(unittest.TestCase):
    """The server on SQLite; OnPostgres runs every test again over a PostgreSQL of its own."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="meridoka-race-test-")
        cls.quick = make_data_set(os.path.join(cls.root, "quick"))
        player = Player(cls.quick)
        try:
            cls.games = {name: player.play(name, keys=game_keys(i)) for i, name in zip((0, 1), ("ONE", "TWO"))}
        finally:
            player.close()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def server(self, data=None):
        """A server over this class's kind of database (data: its folder, made beforehand)."""
        data = data or tempfile.mkdtemp(prefix="meridoka-race-server-", dir=self.root)
        server = Server("--dataset", self.quick, "--rate", "0", *self.database_options(), data=data)
        self.addCleanup(server.stop)
        return server

    def database_options(self):
        return ()

    def page(self, server):
        status, page = server.request("GET", "/?dataset=quick")
        self.assertEqual(status, 200)
        return page.decode()

    def test_a_ranked_games_line_ends_at_its_score_on_the_page(self):
        server = self.server()
        for game in self.games.values():
            status, body = server.submit(game)
            self.assertEqual(status, 201, body)
        rows = server.ranking("quick")
        self.assertEqual(len(rows), 2)
        for row in rows:
            race = row["race"]
            self.assertEqual(len(race["seconds"]), len(race["points"]))
            self.assertLessEqual(len(race["points"]), MAX_RACE_POINTS)
            self.assertEqual((race["seconds"][0], race["points"][0]), (0, 0))
            self.assertEqual(race["points"][-1], row["score"])
        page = self.page(server)
        # The open ranking has its picture, before its table; the day's challenge has none.
        found = pictures(page)
        self.assertEqual(len(found), 1)
        self.assertLess(page.index("<svg"), page.index("<table"))
        ends = read_line_ends(found[0])
        self.assertEqual(len(ends), 2, ends)
        for row in rows:
            title = "%d. %s: %d in " % (row["rank"], row["name"], row["score"])
            [(seconds, points)] = [end for name, end in ends.items() if name.startswith(title)]
            self.assertAlmostEqual(points, row["score"], delta=max(1, row["score"] / 200))
            self.assertAlmostEqual(seconds, row["race"]["seconds"][-1], delta=1)
        # The numbers are in the table still.
        for row in rows:
            self.assertIn('<td class="name">%s</td><td class="n">%d</td>' % (row["name"], row["score"]), page)

    def test_rows_from_before_races_rank_and_show_without_a_line(self):
        data = tempfile.mkdtemp(prefix="meridoka-race-old-", dir=self.root)
        self.make_version_3_database(data, self.digest())
        server = self.server(data)
        status, body = server.submit(self.games["ONE"])
        self.assertEqual(status, 201, body)
        rows = server.ranking("quick")
        self.assertEqual([r["name"] for r in rows], ["OLD", "ONE"])
        self.assertEqual(rows[0]["race"], {"seconds": [], "points": []})
        self.assertEqual(rows[1]["race"]["points"][-1], rows[1]["score"])
        page = self.page(server)
        [picture] = pictures(page)
        self.assertEqual([title.split(":")[0] for title in read_line_ends(picture)], ["2. ONE"])
        self.assertIn('<td class="name">OLD</td>', page)

    def digest(self):
        done = subprocess.run([os.path.join(BIN_DIR, "meridoka-server-check"), "--digest"], cwd=self.root,
                              env=clean_env({"MERIDOKA": self.quick}), capture_output=True, timeout=bound(60))
        return done.stdout.decode().split()[1]

    # What the server's migrations up to version 3 made, with one row ranked then.
    OLD_ROW = ("INSERT INTO recordings (sha256, body, size) VALUES ('%(sha)s', 'old', 3);"
               "INSERT INTO results (recording, dataset, challenge, name, score, level, played, seed,"
               " accepted_at, game) VALUES ('%(sha)s', '%(digest)s', '', 'OLD', 999999, 3,"
               " '2027-01-04 08:38 UTC', 5, 1799052000, '%(game)s');")

    def old_schema(self, dialect):
        folder = os.path.join(SOURCE_DIR, "src", "server", "migrations", dialect)
        files = sorted(f for f in os.listdir(folder) if int(f.split("_")[0]) <= 3)
        sql = ""
        for version, name in enumerate(files, 1):
            with open(os.path.join(folder, name)) as f:
                sql += f.read()
            sql += "INSERT INTO schema_migrations (version, applied_at) VALUES (%d, 0);" % version
        return sql, {"sha": "c" * 64, "game": "e" * 64}

    def make_version_3_database(self, data, digest):
        sql, names = self.old_schema("sqlite")
        database = sqlite3.connect(os.path.join(data, "meridoka-server.sqlite"))
        database.executescript("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY,"
                               " applied_at INTEGER NOT NULL);" + sql + self.OLD_ROW % dict(names, digest=digest))
        database.close()


@unittest.skipIf(postgres_bin() is None, "PostgreSQL's initdb is not installed")
class OnPostgres(RankedRaces):
    def setUp(self):
        self.pg = Postgres()
        self.addCleanup(self.pg.close)

    def database_options(self):
        return ("--database", self.pg.url())

    def make_version_3_database(self, data, digest):
        sql, names = self.old_schema("postgres")
        script = os.path.join(self.pg.dir, "old.sql")
        with open(script, "w") as f:
            f.write("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL);"
                    + sql + self.OLD_ROW % dict(names, digest=digest))
        os.chmod(script, 0o644)
        self.pg.run("psql", "-v", "ON_ERROR_STOP=1", "-q", "-h", self.pg.socket, "-U", "meridoka", "-d",
                    "postgres", "-f", script)


if __name__ == "__main__":
    unittest.main()
