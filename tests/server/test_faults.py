"""The ranking server under faults: killed with SIGKILL while results pour in, it loses no result
it answered and ranks none twice after its restart; on PostgreSQL, a database stopped and started
under load gives 503 meanwhile, and the server recovers by itself. Two servers over one
PostgreSQL rank a recording sent to both at once only once.

The PostgreSQL tests are skipped, with a message, where initdb is not installed."""

import collections
import os
import shutil
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from server_harness import Player, Postgres, Server, claimed, make_data_set, postgres_bin  # noqa: E402


def names(count):
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    return ["%s%s%s" % (letters[i // 26 // 26 % 26], letters[i // 26 % 26], letters[i % 26])
            for i in range(count)]


class Load:
    """Clients sending each recording once, in turn, until all are sent or stop() is called; every
    answer is kept by recording."""

    def __init__(self, server, recordings, clients=8):
        self.server = server
        self.queue = collections.deque(recordings)
        self.answers = {}
        self.lock = threading.Lock()
        self.stopping = False
        self.threads = [threading.Thread(target=self.client) for _ in range(clients)]
        for t in self.threads:
            t.start()

    def client(self):
        while not self.stopping:
            with self.lock:
                if not self.queue:
                    return
                recording = self.queue.popleft()
            try:
                status, body = self.server.submit(recording)
            except OSError:
                status, body = None, None  # the server went away before it answered
            with self.lock:
                self.answers[recording] = (status, body)

    def answered(self, statuses):
        with self.lock:
            return [r for r, (s, _) in self.answers.items() if s in statuses]

    def wait(self):
        for t in self.threads:
            t.join(timeout=600)

    def stop(self):
        self.stopping = True
        self.wait()


def wait_for(condition, what, timeout=120):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


class Faults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="meridoka-faults-")
        cls.quick = make_data_set(os.path.join(cls.root, "quick"))
        player = Player(cls.quick)
        try:
            cls.names = {}
            for name in names(60):
                cls.names[player.play(name)] = name
            cls.games = list(cls.names)
        finally:
            player.close()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def assertRankedOnce(self, server, recordings):
        rows = server.ranking("quick")
        by_name = collections.Counter(r["name"] for r in rows)
        expected = {self.names[r] for r in recordings}
        self.assertEqual({n for n in expected if by_name[n] != 1}, set(), by_name)
        return by_name

    def test_sigkill_under_load_loses_no_answered_result_and_ranks_none_twice(self):
        data = tempfile.mkdtemp(prefix="meridoka-kill-")
        server = Server("--dataset", self.quick, "--rate", "0", data=data)
        try:
            load = Load(server, self.games, clients=8)
            wait_for(lambda: len(load.answered((201,))) >= 15, "15 ranked results")
            server.kill()
            load.stop()
            answered = load.answered((200, 201))
            self.assertGreaterEqual(len(answered), 15)

            server.start()
            by_name = self.assertRankedOnce(server, answered)
            # Everything again: what was ranked comes back as itself, the rest is ranked now, once.
            for recording in self.games:
                status, body = server.submit(recording)
                self.assertIn(status, (200, 201), body)
                if recording in answered:
                    self.assertEqual((status, body["duplicate"]), (200, True))
            by_name = self.assertRankedOnce(server, self.games)
            self.assertEqual(sum(by_name.values()), len(self.games))
        finally:
            server.stop()
            shutil.rmtree(data, ignore_errors=True)


@unittest.skipIf(postgres_bin() is None, "PostgreSQL's initdb is not installed")
class OnPostgres(Faults):
    def setUp(self):
        self.pg = Postgres()
        self.addCleanup(self.pg.close)

    def test_sigkill_under_load_loses_no_answered_result_and_ranks_none_twice(self):
        data = tempfile.mkdtemp(prefix="meridoka-kill-")
        server = Server("--dataset", self.quick, "--rate", "0", "--database", self.pg.url(), data=data)
        try:
            load = Load(server, self.games, clients=8)
            wait_for(lambda: len(load.answered((201,))) >= 15, "15 ranked results")
            server.kill()
            load.stop()
            answered = load.answered((200, 201))
            server.start()
            self.assertRankedOnce(server, answered)
        finally:
            server.stop()
            shutil.rmtree(data, ignore_errors=True)

    def test_a_database_stopped_under_load_gives_503_and_the_server_recovers_by_itself(self):
        server = Server("--dataset", self.quick, "--rate", "0", "--database", self.pg.url())
        try:
            load = Load(server, self.games[:40], clients=4)
            wait_for(lambda: len(load.answered((201,))) >= 5, "5 ranked results")
            self.pg.stop("fast")
            wait_for(lambda: len(load.answered((503,))) >= 3, "answers of 503")
            status, body = server.request("GET", "/api/rankings")
            self.assertEqual((status, body["refused"]), (503, "unavailable"))
            self.pg.start()
            load.wait()
            statuses = collections.Counter(s for s, _ in load.answers.values())
            self.assertEqual(set(statuses) - {201, 503}, set(), statuses)
            # Without a restart: what was refused with 503 is taken now.
            for recording in load.answered((503,)):
                status, body = server.submit(recording)
                self.assertEqual(status, 201, body)
            self.assertRankedOnce(server, self.games[:40])
        finally:
            server.stop()

    def test_two_servers_over_one_database_rank_a_recording_sent_to_both_once(self):
        first = Server("--dataset", self.quick, "--rate", "0", "--database", self.pg.url())
        second = Server("--dataset", self.quick, "--rate", "0", "--database", self.pg.url())
        try:
            answers = []
            lock = threading.Lock()

            def send(server, recording):
                got = server.submit(recording)
                with lock:
                    answers.append(got)

            threads = [threading.Thread(target=send, args=(s, r))
                       for r in self.games[:10] for s in (first, second)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(timeout=300)
            self.assertEqual(sorted(s for s, _ in answers), [200] * 10 + [201] * 10)
            self.assertRankedOnce(first, self.games[:10])
            self.assertEqual(first.ranking("quick"), second.ranking("quick"))
            self.assertEqual(sum(claimed(r) for r in self.games[:10]),
                             sum(r["score"] for r in second.ranking("quick")))
        finally:
            first.stop()
            second.stop()


if __name__ == "__main__":
    unittest.main()
