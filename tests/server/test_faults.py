"""The ranking server under faults: killed with SIGKILL while results pour in, it loses no result
it answered and ranks none twice after its restart; on PostgreSQL, a database stopped and started
under load gives 503 meanwhile, and the server recovers by itself. Two servers over one
PostgreSQL rank a recording sent to both at once only once. A full disk under the SQLite
database gives 507 and loses nothing it answered for.

The PostgreSQL tests are skipped, with a message, where initdb is not installed."""

import collections
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from server_harness import (Player, Postgres, Server, claimed, game_keys, make_data_set,  # noqa: E402
                            postgres_bin)
from harness import bound  # noqa: E402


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
            t.join(timeout=bound(600))

    def stop(self):
        self.stopping = True
        self.wait()


def wait_for(condition, what, timeout=120):
    deadline = time.monotonic() + bound(timeout)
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
            for index, name in enumerate(names(60)):
                cls.names[player.play(name, keys=game_keys(index))] = name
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


def tiny_filesystem(size):
    """A folder on a file system of its own of that size (a tmpfs), or None where mounting is
    not allowed here."""
    folder = tempfile.mkdtemp(prefix="meridoka-full-")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0700" % size, "tmpfs", folder],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    if not mounted:
        os.rmdir(folder)
        return None
    return folder


def fill(folder):
    """Fills folder's file system to its last byte."""
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
        block = b"\0" * 4096
        try:
            while True:
                f.write(block)
        except OSError:
            pass
        try:
            while True:
                f.write(b"\0")
        except OSError:
            pass


class FullDisk(unittest.TestCase):
    def test_a_full_disk_refuses_with_507_and_keeps_every_result_it_ranked(self):
        root = tempfile.mkdtemp(prefix="meridoka-full-games-")
        data = tiny_filesystem("2m")
        if data is None:
            shutil.rmtree(root, ignore_errors=True)
            self.skipTest("mounting a small file system is not allowed here")
        server = None
        try:
            quick = make_data_set(os.path.join(root, "quick"))
            player = Player(quick)
            try:
                games = {player.play(name, keys=game_keys(index)): name
                         for index, name in enumerate(names(24))}
            finally:
                player.close()
            recordings = list(games)
            server = Server("--dataset", quick, "--rate", "0", data=data)
            ranked = []
            for recording in recordings[:3]:
                status, body = server.submit(recording)
                self.assertEqual(status, 201, body)
                ranked.append(recording)
            fill(data)
            refused = []
            for recording in recordings[3:]:
                status, body = server.submit(recording)
                if status == 201:
                    ranked.append(recording)  # the database's own files still had room
                    continue
                self.assertEqual((status, body["refused"]), (507, "storage-full"), body)
                self.assertTrue(body["reason"] and "\n" not in body["reason"], body)
                refused.append(recording)
            self.assertTrue(refused, "no submission met the full disk")
            server.stop()

            # With room again, the database opens, holds exactly what was ranked, and takes
            # what was refused.
            os.remove(os.path.join(data, "filler"))
            db = sqlite3.connect(os.path.join(data, "meridoka-server.sqlite"))
            try:
                self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
            finally:
                db.close()
            server = Server("--dataset", quick, "--rate", "0", data=data)
            rows = server.ranking("quick")
            self.assertEqual(sorted(r["name"] for r in rows), sorted(games[r] for r in ranked))
            status, body = server.submit(refused[0])
            self.assertEqual(status, 201, body)
        finally:
            if server:
                server.stop()
            if subprocess.run(["umount", data]).returncode != 0:
                subprocess.run(["umount", "-l", data])
            os.rmdir(data)
            shutil.rmtree(root, ignore_errors=True)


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
                t.join(timeout=bound(300))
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
