"""The window game shares its ranked results: with MERIDOKA_SERVER set, a result the local
ranking takes goes to the ranking server, which replays and ranks it, and the window's title
tells the answer; with the server away, the local result stands and the recording waits for the
next start, which sends it; a busy server's 429 keeps it queued and it goes again after the
Retry-After, in the same run. Without MERIDOKA_SERVER nothing is sent. --challenge URL starts
every game on the day's clock of that server.

Skipped, with a message, where Xvfb or xdotool is not installed."""

import glob
import http.client
import http.server
import os
import re
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from harness import Sandbox, bound  # noqa: E402
from server_harness import BELOW_ZERO, Server, make_data_set, ranking  # noqa: E402
from window_harness import WindowGame, Xvfb, wait_until, x_tools_missing  # noqa: E402

# The blocks drop fast and only large groups clear, so blind keys soon end a game; no title, no
# music. The score file's rows lie below zero: every game enters it.
WINDOW_SETTINGS = {"TITLE": "0", "SPEED": "8", "BGM": "0"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class BusyOnce:
    """A proxy on a free loopback port in front of a ranking server that answers the first result
    sent with 429 and Retry-After: 1, and passes everything else on; `results` lists the statuses
    it answered results with."""

    def __init__(self, port):
        self.results = []
        proxy = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def forward(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                if self.path.endswith("/api/results") and not proxy.results:
                    proxy.results.append(429)
                    self.send_response(429)
                    self.send_header("Retry-After", "1")
                    self.send_header("Content-Type", "application/json")
                    self.end_headers()
                    self.wfile.write(b'{"refused":"rate-limited","reason":"busy"}')
                    return
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
                connection.request(self.command, self.path, body=body,
                                   headers={"Content-Type": "text/plain"})
                answer = connection.getresponse()
                data = answer.read()
                connection.close()
                if self.path.endswith("/api/results"):
                    proxy.results.append(answer.status)
                self.send_response(answer.status)
                self.send_header("Content-Type", answer.getheader("Content-Type", "text/plain"))
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            do_GET = do_POST = forward

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.http.server_address[1]
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def close(self):
        self.http.shutdown()
        self.http.server_close()


@unittest.skipIf(x_tools_missing(), "needs " + ", ".join(x_tools_missing()))
class WindowSharing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="meridoka-window-sharing-")
        cls.data = make_data_set(os.path.join(cls.root, "window"), WINDOW_SETTINGS)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.x = Xvfb().__enter__()
        self.addCleanup(self.x.__exit__)
        self.box = Sandbox(programs=("meridoka",), data=False).__enter__()
        self.addCleanup(self.box.__exit__)
        for name in os.listdir(self.data):
            shutil.copy2(os.path.join(self.data, name), self.box.path(name))
        self.box.write("meridoka.scr", ranking(BELOW_ZERO))

    def server(self):
        server = Server("--dataset", self.data, "--rate", "0")
        self.addCleanup(server.stop)
        return server

    def play_until_ranked(self, url, args=(), retry=True):
        """Plays with blind keys until the local ranking keeps a recording; returns the game (still
        running: at the RETRY question without retry) and the recording's text."""
        game = WindowGame(self.box, self.x, args=args, env={"MERIDOKA_SERVER": url} if url else None)
        self.addCleanup(game.kill)
        game.keys("space")
        deadline = time.time() + bound(150)
        kept = []
        while not kept and time.time() < deadline:
            # As in the recording tests: drops fill the well, "a" goes on at the game over, "b"
            # and return enter the name; "y" answers RETRY, where every other key is ignored.
            game.keys("KP_2", "KP_4", "KP_2", "KP_6", "KP_6", "KP_2", "a", "b", "Return", "x",
                      *(("y",) if retry else ()))
            time.sleep(0.2)
            kept = glob.glob(self.box.path("meridoka-replays/*.replay"))
        if not kept:
            game.process.kill()
            raise AssertionError("no recording was kept beside the score file: " +
                                 game.process.stderr.read().decode(errors="replace")[-2000:])
        # Complete once it is there: it is written beside its name and renamed.
        with open(kept[0], "rb") as f:
            return game, f.read()

    def local_best(self):
        """The name and the points of the local ranking's first row."""
        with open(self.box.path("meridoka.scr"), "rb") as f:
            row = f.readline()
        # The first five characters hold the score in tens; the sixth is its written "0".
        return row[7:19].decode().rstrip(), int(row[:5]) * 10

    def title(self, game):
        return self.x.xdotool("getwindowname", game.window)

    def test_a_ranked_result_is_sent_replayed_and_told_in_the_title(self):
        server = self.server()
        game, recording = self.play_until_ranked("http://127.0.0.1:%d" % server.port)
        points = int(re.search(rb"^# result: (\d+)", recording, re.M).group(1))
        rows = wait_until(lambda: server.ranking("window"), "the server's ranking", timeout=bound(120))
        # The score file pads a name with blanks: a name of blanks reads there as none.
        self.assertEqual((rows[0]["name"].rstrip(), rows[0]["score"]), self.local_best())
        self.assertEqual(rows[0]["score"], points)
        # The game started from a clock the server dealt, and the title says so.
        self.assertRegex(recording, rb"(?m)^# ticket: 1\.")
        wait_until(lambda: "shared ranking: #1 (a game on a clock the server dealt)" in self.title(game),
                   "the title's news")
        status, kept = server.request("GET", rows[0]["recording"])
        self.assertEqual((status, kept), (200, recording))
        self.assertEqual(glob.glob(self.box.path("meridoka-replays/unshared/*")), [])

    def test_a_result_the_server_missed_waits_for_the_next_start(self):
        port = free_port()  # nothing listens there yet
        game, recording = self.play_until_ranked("http://127.0.0.1:%d" % port)
        waiting = wait_until(lambda: glob.glob(self.box.path("meridoka-replays/unshared/*.replay")),
                             "the queued recording")
        wait_until(lambda: "will try again" in self.title(game), "the title's news")
        with open(self.box.path("meridoka.scr"), "rb") as f:
            score_file = f.read()
        points = int(re.search(rb"^# result: (\d+)", recording, re.M).group(1))
        name, local_points = self.local_best()
        self.assertEqual(local_points, points)  # the local ranking took it all the same
        game.process.terminate()
        game.wait()

        server = self.server()
        # The next start of the game sends what waited, once the server is there.
        with open(waiting[0], "rb") as f:
            self.assertEqual(f.read(), recording)
        again = WindowGame(self.box, self.x, args=(),
                           env={"MERIDOKA_SERVER": "http://127.0.0.1:%d" % server.port})
        self.addCleanup(again.kill)
        rows = wait_until(lambda: server.ranking("window"), "the server's ranking", timeout=bound(120))
        self.assertEqual((rows[0]["name"].rstrip(), rows[0]["score"]), (name, points))
        wait_until(lambda: not glob.glob(self.box.path("meridoka-replays/unshared/*.replay")),
                   "the queue to empty")
        with open(self.box.path("meridoka.scr"), "rb") as f:
            self.assertEqual(f.read(), score_file)

    def test_a_busy_server_keeps_the_result_queued_and_it_goes_after_the_retry_after(self):
        server = self.server()
        proxy = BusyOnce(server.port)
        self.addCleanup(proxy.close)
        game, _ = self.play_until_ranked("http://127.0.0.1:%d" % proxy.port)
        rows = wait_until(lambda: server.ranking("window"), "the server's ranking", timeout=120)
        self.assertEqual((rows[0]["name"].rstrip(), rows[0]["score"]), self.local_best())
        self.assertEqual(proxy.results, [429, 201])
        wait_until(lambda: "shared ranking: #1" in self.title(game), "the title's news")
        wait_until(lambda: not glob.glob(self.box.path("meridoka-replays/unshared/*.replay")),
                   "the queue to empty")

    def test_without_a_server_named_nothing_is_queued_or_sent(self):
        server = self.server()
        game, _ = self.play_until_ranked(None)
        time.sleep(1)
        self.assertFalse(os.path.exists(self.box.path("meridoka-replays/unshared")))
        self.assertEqual(server.ranking("window"), [])
        self.assertNotIn("shared", self.title(game))

    def test_a_challenge_game_starts_on_the_days_clock_and_goes_to_the_days_table(self):
        server = self.server()
        url = "http://127.0.0.1:%d" % server.port
        _, challenge = server.request("GET", "/api/challenge")
        # No MERIDOKA_SERVER: the challenge's server takes the result by itself.
        game, recording = self.play_until_ranked(None, args=("--challenge", url), retry=False)
        self.assertIn("the day's challenge, " + challenge["day"], self.title(game))
        self.assertIn(b"\nclock " + challenge["clock"].encode() + b"\n", recording)
        self.assertNotIn(b"# argument:", recording)  # the option is the window's, not the game's
        rows = wait_until(lambda: server.ranking("window", day=challenge["day"]), "the day's ranking",
                          timeout=120)
        # The score file pads a name with blanks: a name of blanks reads there as none.
        self.assertEqual((rows[0]["name"].rstrip(), rows[0]["score"]), self.local_best())
        # The answer shows while the game still waits at RETRY, not one game later.
        wait_until(lambda: "shared ranking: #1" in self.title(game), "the title's news")
        self.assertIn("the day's challenge", self.title(game))
        game.process.terminate()
        _, _, said = game.wait()
        self.assertIn("meridoka: shared ranking: #1", said)  # the notice's line


if __name__ == "__main__":
    unittest.main()
