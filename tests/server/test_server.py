"""The ranking server on SQLite with games recorded by the real game: a proven result is ranked
once however often it comes, every kind of refusal has its own status and reason, the page
escapes what players type, and hostile recordings never bring the server or checker down."""

import glob
import os
import re
import shutil
import socket
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from server_harness import (SANITIZED, Player, Server, claimed, make_data_set, utc_clock,  # noqa: E402
                            with_claim)

SOURCE_DIR = os.environ.get("MERIDOKA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))


def read_answer(connection):
    """The head and the body of one answer, read up to its Content-Length or until the server
    closes: an answer may come in as many pieces as the network likes."""
    data = b""
    while b"\r\n\r\n" not in data:
        piece = connection.recv(65536)
        if not piece:
            break
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    length = re.search(rb"(?i)\r\ncontent-length: *(\d+)", head)
    while length is None or len(body) < int(length.group(1)):
        piece = connection.recv(65536)
        if not piece:
            break
        body += piece
    return head, body


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="meridoka-server-test-")
        cls.quick = make_data_set(os.path.join(cls.root, "quick"))
        cls.player = Player(cls.quick)
        cls.tmp = os.path.join(cls.root, "tmp")
        os.mkdir(cls.tmp)
        cls.server = Server("--dataset", cls.quick, "--rate", "0", env={"TMPDIR": cls.tmp})
        cls.game = cls.player.play("ABC")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.player.close()
        shutil.rmtree(cls.root, ignore_errors=True)
        shutil.rmtree(cls.server.data, ignore_errors=True)

    def test_a_replayed_result_is_ranked_once_and_its_recording_kept(self):
        game = self.player.play("ONCE")
        status, first = self.server.submit(game)
        self.assertEqual(status, 201, first)
        self.assertEqual((first["name"], first["score"], first["duplicate"]), ("ONCE", claimed(game), False))
        status, again = self.server.submit(game)
        self.assertEqual(status, 200, again)
        self.assertEqual((again["rank"], again["duplicate"]), (first["rank"], True))
        rows = [r for r in self.server.ranking("quick") if r["name"] == "ONCE"]
        self.assertEqual(len(rows), 1, rows)
        self.assertEqual(rows[0]["score"], claimed(game))
        # The date is the server's, the recording's claim beside it.
        self.assertRegex(rows[0]["date"], r"^\d{4}-\d\d-\d\d \d\d:\d\d UTC$")
        self.assertRegex(rows[0]["claimed"], r"^\d\d/\d\d/\d\d \d\d:\d\d:\d\d$")
        self.assertGreaterEqual(rows[0]["level"], 1)
        # The recording is kept in its canonical form, which is the same game again.
        status, kept = self.server.request("GET", rows[0]["recording"])
        self.assertEqual(status, 200)
        self.assertLessEqual(len(kept), len(game))
        self.assertTrue(game.startswith(kept[:kept.index(b"\nclock ")]), kept)
        self.assertEqual(self.server.submit(kept)[1]["rank"], first["rank"])
        # By name or by digest, and the default data set's ranking stays empty.
        status, by_digest = self.server.request("GET", "/api/rankings/" +
                                                re.search(rb"# data: (\S+)", game).group(1).decode())
        self.assertEqual(status, 200)
        self.assertIn("ONCE", [r["name"] for r in by_digest["rows"]])
        self.assertEqual(self.server.ranking("default"), [])

    def test_results_are_ranked_best_first(self):
        # Different keys give different games; the ranking follows their scores.
        scores = {}
        for name, keys in (("LEFT", "KP4 KP4 KP4"), ("RIGHT", "KP6 KP6 KP6"), ("TURN", "KP5 KP5")):
            game = self.player.play(name, keys=keys)
            status, body = self.server.submit(game)
            self.assertEqual(status, 201, body)
            scores[name] = claimed(game)
        rows = self.server.ranking("quick")
        self.assertEqual([r["score"] for r in rows], sorted((r["score"] for r in rows), reverse=True))
        self.assertEqual([r["rank"] for r in rows], list(range(1, len(rows) + 1)))
        for name, score in scores.items():
            self.assertIn((name, score), [(r["name"], r["score"]) for r in rows])

    def test_each_refusal_has_its_own_status_and_one_line_reason(self):
        game = self.game
        old = re.sub(rb"^# data: .*\n", b"", game, flags=re.M)
        unknown = re.sub(rb"^# data: sha256:.", b"# data: sha256:0" if b"# data: sha256:f" in game
                         else b"# data: sha256:f", game, count=1, flags=re.M)
        default_digest = self.server.request("GET", "/api/rankings/default")[1]["digest"].encode()
        other_set = re.sub(rb"^# data: \S+", b"# data: " + default_digest, game, count=1, flags=re.M)
        stale = self.player.play("OLD", clock=utc_clock(time.time() - 3 * 86400 - 3600))
        with_items = self.player.play("ITEMS", args=("/SP=2",))
        cases = [
            ("a result one point higher", with_claim(game, claimed(game) + 10), 422, "score-differs"),
            ("a result one point lower", with_claim(game, claimed(game) - 10), 422, "score-differs"),
            ("no recording", b"hello, ranking\n", 400, "malformed"),
            ("a header without its result", re.sub(rb"^# result: .*\n", b"", game, flags=re.M), 400,
             "malformed"),
            ("a broken data line", re.sub(rb"^(# data: sha256:)\S+", rb"\1xyz", game, flags=re.M), 400,
             "malformed"),
            ("a recording from before data sets had digests", old, 409, "unknown-data-set"),
            ("a data set this server does not have", unknown, 409, "unknown-data-set"),
            ("another data set this server has", other_set, 409, "unknown-data-set"),
            ("a game whose clock is days old", stale, 412, "stale-clock"),
            ("a game started with its own items", with_items, 400, "malformed"),
            ("over a megabyte", game + b"#" * (1 << 20), 413, "too-large"),
        ]
        for what, body, status, code in cases:
            with self.subTest(what):
                got, answer = self.server.submit(body)
                self.assertEqual((got, answer.get("refused")), (status, code), answer)
                self.assertTrue(answer["reason"] and "\n" not in answer["reason"], answer)
        self.assertNotIn("OLD", [r["name"] for r in self.server.ranking("quick")])

    def test_a_game_longer_than_the_server_replays_is_refused(self):
        short = Server("--dataset", self.quick, "--max-minutes", "0")
        try:
            status, answer = short.submit(self.game)
            self.assertEqual((status, answer["refused"]), (403, "too-long"), answer)
        finally:
            short.stop()

    def test_a_body_over_the_limit_is_refused_before_it_is_read(self):
        # The answer comes whole, head and body, whether the client sent only its headers or
        # a first part of the body that the server never reads.
        for what, sent in (("the headers alone", b""), ("a first part of the body", b"#" * 200000)):
            with self.subTest(what), socket.create_connection(("127.0.0.1", self.server.port),
                                                              timeout=30) as s:
                s.sendall(b"POST /api/results HTTP/1.1\r\nHost: x\r\nContent-Length: 50000000\r\n\r\n"
                          + sent)
                head, body = read_answer(s)
                self.assertRegex(head, rb"^HTTP/1.1 413 ")
                self.assertIn(b'"refused":"too-large"', body)
                self.assertEqual(len(body),
                                 int(re.search(rb"(?i)\r\ncontent-length: *(\d+)", head).group(1)))

    def test_a_client_that_stops_sending_is_dropped(self):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=60) as s:
            s.sendall(b"POST /api/results HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n# meridoka")
            started = time.monotonic()
            rest = s.recv(4096)  # the server closes the connection on its read timeout
            self.assertIn(rest[:12], (b"", b"HTTP/1.1 400", b"HTTP/1.1 408"), rest)
            self.assertLess(time.monotonic() - started, 59)
        status, _ = self.server.request("GET", "/api/challenge")
        self.assertEqual(status, 200)

    def test_submissions_over_the_rate_are_refused_for_that_address(self):
        limited = Server("--dataset", self.quick, "--rate", "2")
        try:
            statuses = [limited.submit(b"not a recording")[0] for _ in range(4)]
            self.assertEqual(statuses[:2], [400, 400])
            self.assertEqual(statuses[2:], [429, 429])
            status, _ = limited.request("GET", "/api/rankings")
            self.assertEqual(status, 200)  # reading is not limited
        finally:
            limited.stop()

    def test_the_page_escapes_names_and_links_every_recording(self):
        game = self.player.play("<B>&'\"", keys="KP4 KP6")  # a game of its own
        status, answer = self.server.submit(game)
        self.assertIn(status, (200, 201), answer)
        status, page = self.server.request("GET", "/?dataset=quick")
        self.assertEqual(status, 200)
        self.assertIn(b"&lt;B&gt;&amp;&#39;&quot;", page)
        self.assertNotIn(b"<B>&", page)
        self.assertIn(b'name="viewport"', page)
        day = self.server.request("GET", "/api/challenge")[1]["day"]
        self.assertEqual(page.count(b'href="/recordings/'),
                         len(self.server.ranking("quick")) + len(self.server.ranking("quick", day=day)))

    def test_the_challenge_is_the_days_start_clock(self):
        status, challenge = self.server.request("GET", "/api/challenge")
        self.assertEqual(status, 200)
        now = time.time()
        self.assertEqual(challenge["seconds"] % 86400, 0)
        self.assertTrue(challenge["seconds"] <= now < challenge["seconds"] + 86400, challenge)
        self.assertEqual(challenge["clock"], utc_clock(challenge["seconds"]))
        # A game on the day's clock is ranked in the day's ranking, and not in the open one.
        game = self.player.play("DAY", clock=challenge["clock"])
        status, answer = self.server.submit(game)
        self.assertEqual((status, answer.get("challenge")), (201, challenge["day"]), answer)
        self.assertEqual([r["name"] for r in self.server.ranking("quick", day=challenge["day"])], ["DAY"])
        self.assertNotIn("DAY", [r["name"] for r in self.server.ranking("quick")])

    def test_hostile_recordings_never_bring_the_server_or_the_checker_down(self):
        digest_line = re.search(rb"^# data: .*\n", self.game, re.M).group(0)
        head = self.game[:self.game.index(b"\nclock ") + 1]
        seeds = sorted(glob.glob(os.path.join(SOURCE_DIR, "fuzz", "seeds", "headless_script", "*")))
        self.assertTrue(seeds)
        bodies = []
        for path in seeds:
            with open(path, "rb") as f:
                script = f.read()
            bodies += [script, head + script, digest_line + script]
        # Headers broken on purpose.
        bodies += [head.replace(b"# ranking: ", b"# ranking: %ZZ"), head + b"wait 999999999999 x\n",
                   head.replace(b"ranking-file: meridoka.scr", b"ranking-file: ../../etc/passwd"),
                   head + b"\x00" * 1000, head + b"key ff ff\n" * 1000]
        for body in bodies:
            status, answer = self.server.submit(body)
            self.assertIn(status, (200, 201, 400, 403, 409, 412, 422), (body[:200], answer))
            if status >= 400:
                self.assertNotEqual(answer["refused"], "check-failed", (body[:300], answer))
        self.assertIsNone(self.server.process.poll())
        status, _ = self.server.request("GET", "/api/rankings")
        self.assertEqual(status, 200)
        # Every check's private folder is gone with it.
        self.assertEqual(os.listdir(self.tmp), [])


class HelpTest(unittest.TestCase):
    def test_help_names_every_option(self):
        import subprocess
        from server_harness import BIN_DIR
        done = subprocess.run([os.path.join(BIN_DIR, "meridoka-server"), "--help"], capture_output=True,
                              timeout=30)
        self.assertEqual(done.returncode, 0)
        for option in ("--listen", "--data", "--database", "--dataset", "--web", "--margin", "--rate"):
            self.assertIn(option.encode(), done.stdout)


if __name__ == "__main__":
    unittest.main()
