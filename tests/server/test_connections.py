"""The ranking server's connections under attack, the short form of tests/server/load/attacks.py
(which runs the full sizes and prints the figures): slow headers, slow bodies and idle
connections held at once never keep other requests from being answered, and each is closed by
the request's deadline; pipelined requests are answered in order; every oversized upload is
refused at once; floods of large reads and of 1 MB bodies stay under the memory bound and give
it back."""

import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "load"))
from server_harness import BIN_DIR, SANITIZED  # noqa: E402
import attacks  # noqa: E402

# What the server may hold at most in the floods below (README, "The ranking server").
MEMORY_BOUND = 400e6
# Time past the request deadline allowed for the closing to be seen (a loaded machine).
SLACK = 10


class ConnectionsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = attacks.RunningServer(BIN_DIR, "--rate", "0")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_slow_and_idle_connections_neither_starve_others_nor_stay(self):
        count = 300
        connected, held, probes, _ = attacks.held_connections(self.server, count)
        self.assertEqual(connected, count)
        # Every one closed by the server, a byte a second being no way to stay.
        self.assertEqual(len(held), count)
        self.assertLess(max(held), attacks.REQUEST_SECONDS + SLACK)
        # Others were answered all along (each probe waits 5 s at most).
        self.assertGreater(len(probes), 10)
        self.assertNotIn(None, probes)

    def test_one_address_holds_a_bounded_number_of_connections(self):
        limited = attacks.RunningServer(BIN_DIR, "--per-address", "4")
        self.addCleanup(limited.stop)
        held = [socket.create_connection(("127.0.0.1", limited.port), source_address=("127.0.3.1", 0))
                for _ in range(4)]
        self.addCleanup(lambda: [s.close() for s in held])
        with socket.create_connection(("127.0.0.1", limited.port), timeout=10,
                                      source_address=("127.0.3.1", 0)) as fifth:
            self.assertEqual(fifth.recv(100), b"")  # closed at once
        status, _ = attacks.request(limited.port, "GET", "/api/challenge", source="127.0.3.2")
        self.assertEqual(status, 200)

    def test_the_bodies_held_at_once_are_bounded(self):
        # 128 uploads of 1 MB each take the whole budget of bodies (128 MB) while they are read.
        head = (b"POST /api/results HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n"
                b"Expect: 100-continue\r\n\r\n")

        def upload(i):
            s = socket.create_connection(("127.0.0.1", self.server.port), timeout=10,
                                         source_address=("127.0.5.%d" % (1 + i // 20), 0))
            s.sendall(head)
            return s, s.recv(4096)

        uploads = [upload(i) for i in range(128)]
        try:
            self.assertEqual({said.split(b"\r\n")[0] for _, said in uploads}, {b"HTTP/1.1 100 Continue"})
            s, said = upload(200)
            s.close()
            self.assertRegex(said, rb"^HTTP/1.1 503 ")
            self.assertIn(b'"refused":"busy"', said)
        finally:
            for s, _ in uploads:
                s.close()
        # Their room is given back with their connections.
        def taken_again():
            s, said = upload(201)
            s.close()
            return said.startswith(b"HTTP/1.1 100 ")

        attacks.wait_until(taken_again, 30)

    def test_pipelined_requests_are_answered_in_order(self):
        answers = attacks.pipelined(self.server.port)
        self.assertEqual([status for status, _ in answers], [200, 200, 400, 200])
        self.assertIn(b'"day"', answers[0][1])
        self.assertEqual(answers[1][1], b"ok\n")
        self.assertIn(b'"refused":"malformed"', answers[2][1])
        self.assertIn(b'"rows"', answers[3][1])

    def test_every_oversized_upload_is_refused_at_once(self):
        lines = attacks.oversized(self.server.port)
        for case in ("expect 100-continue", "stalled body", "chunked"):
            with self.subTest(case):
                self.assertRegex(lines[case], r"^HTTP/1.1 413 ")
        # Within the limit, 100-continue is answered and the body reaches the rules.
        self.assertEqual(lines["small with 100-continue"], "HTTP/1.1 100 Continue, then 400")

    @unittest.skipIf(SANITIZED, "the sanitizers' own memory is not the server's")
    def test_floods_of_reads_and_uploads_stay_bounded_and_give_memory_back(self):
        server = attacks.RunningServer(BIN_DIR, "--rate", "0")
        self.addCleanup(server.stop)
        attacks.fill_ranking(server.data, server.digest(), 2000)
        base = server.rss()[0]
        for name, flood in (("ranking", attacks.ranking_flood), ("uploads", attacks.upload_flood)):
            with self.subTest(name):
                statuses, peak = flood(server, 16 if name == "ranking" else 64, 2)
                self.assertNotIn("failed", statuses)
                self.assertLess(peak, MEMORY_BOUND)
                self.assertLess(attacks.settled_rss(server, base + 40e6), base + 40e6)


if __name__ == "__main__":
    unittest.main()
