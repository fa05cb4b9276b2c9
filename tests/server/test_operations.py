"""The ranking server as its operator runs it: a stop answers the requests in flight and exits 0,
the access log has a line for every request, /healthz and /metrics say what they should, a
missing data set stops the start, a killed server's folders go at the next start, the web
folder serves its own regular files only, and forwarded addresses count only from trusted
proxies."""

import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from server_harness import BIN_DIR, Player, Postgres, Server, clean_env, make_data_set, postgres_bin  # noqa: E402

SERVER = os.path.join(BIN_DIR, "meridoka-server")


def wait_for(condition, limit=30, what="the condition"):
    ends = time.monotonic() + limit
    while not condition():
        if time.monotonic() > ends:
            raise AssertionError("%s did not come within %d s" % (what, limit))
        time.sleep(0.05)


def refused_connection(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
        return False
    except ConnectionRefusedError:
        return True


def raw(port, data, timeout=10):
    """What the server answers to these bytes, until it closes the connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        out = b""
        while True:
            piece = s.recv(65536)
            if not piece:
                return out
            out += piece


def get(server, path, method="GET", headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    try:
        connection.request(method, path, headers=headers or {})
        response = connection.getresponse()
        return response.status, response.getheader("Content-Type", ""), response.getheader(
            "Content-Length"), response.read()
    finally:
        connection.close()


class OperationsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="meridoka-operations-")
        cls.quick = make_data_set(os.path.join(cls.root, "quick"))
        cls.player = Player(cls.quick)
        cls.game = cls.player.play("OPS")

    @classmethod
    def tearDownClass(cls):
        cls.player.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def server(self, *args, env=None):
        server = Server("--dataset", self.quick, *args, env=env)
        self.addCleanup(shutil.rmtree, server.data, True)
        self.addCleanup(server.stop)
        return server

    def test_a_stop_answers_the_submission_in_flight_then_exits_0(self):
        server = self.server("--rate", "0")
        # A connection that was answered once and waits, kept alive, for its next request.
        idle = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
        self.addCleanup(idle.close)
        idle.request("GET", "/api/challenge")
        self.assertEqual(idle.getresponse().read()[:1], b"{")
        with socket.create_connection(("127.0.0.1", server.port), timeout=60) as s:
            s.sendall(b"POST /api/results HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                      b"Content-Length: %d\r\n\r\n" % len(self.game))
            self.assertTrue(s.recv(100).startswith(b"HTTP/1.1 100 "))  # its headers are read
            server.process.terminate()
            wait_for(lambda: refused_connection(server.port), what="the end of listening")
            self.assertEqual(idle.sock.recv(100), b"")  # a connection without a request is closed
            s.sendall(self.game)
            answer = b""
            while True:
                piece = s.recv(65536)
                if not piece:
                    break
                answer += piece
        self.assertRegex(answer, rb"^HTTP/1.1 201 ")
        self.assertRegex(answer, rb"(?i)\r\nconnection: close\r\n")
        self.assertEqual(server.process.wait(timeout=60), 0)

    def test_the_access_log_has_a_line_for_every_request(self):
        log = os.path.join(self.root, "access.log")
        server = self.server("--rate", "0", "--log", log)
        get(server, "/api/challenge")
        self.assertEqual(server.submit(self.game)[0], 201)
        self.assertEqual(server.submit(self.game)[0], 200)
        self.assertEqual(server.submit(b"not a recording")[0], 400)
        get(server, "/nowhere%20at%21all")
        server.stop()
        with open(log) as f:
            lines = f.read().splitlines()
        shape = r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1 %s %s %d \d+ [\d.]+ms%s$"
        for line, (method, path, status, verdict) in zip(lines, [
                ("GET", "/api/challenge", 200, ""), ("POST", "/api/results", 201, " ranked"),
                ("POST", "/api/results", 200, " duplicate"), ("POST", "/api/results", 400, " malformed"),
                ("GET", "/nowhere%20at%21all", 404, "")]):
            self.assertRegex(line, shape % (method, re.escape(path), status, verdict))
        self.assertEqual(len(lines), 5, lines)

    def test_a_hangup_opens_the_log_again_after_it_was_rotated(self):
        log = os.path.join(self.root, "rotated.log")
        server = self.server("--log", log)
        get(server, "/api/challenge")

        def logged(path, line):
            if not os.path.exists(path):
                return False
            with open(path) as f:
                return line in f.read()

        # A request's line is written just after its answer: it is in the file before the file
        # is rotated away.
        wait_for(lambda: logged(log, "GET /api/challenge 200"), what="the first line in the log")
        os.rename(log, log + ".1")
        server.process.send_signal(signal.SIGHUP)

        def logged_anew():
            get(server, "/healthz")
            return logged(log, "GET /healthz 200")

        wait_for(logged_anew, what="a line in the log opened again")
        with open(log + ".1") as f:
            self.assertIn("GET /api/challenge 200", f.read())
        self.assertIsNone(server.process.poll())

    def test_metrics_count_requests_and_checks(self):
        server = self.server("--rate", "0")
        self.assertEqual(server.submit(self.game)[0], 201)
        self.assertEqual(server.submit(b"not a recording")[0], 400)
        status, kind, _, body = get(server, "/metrics")
        self.assertEqual(status, 200)
        self.assertTrue(kind.startswith("text/plain; version=0.0.4"))
        text = body.decode()
        for line in ('meridoka_requests_total{status="201"} 1', 'meridoka_requests_total{status="400"} 1',
                     'meridoka_checks_total{verdict="held"} 1', "meridoka_check_seconds_count 1",
                     'meridoka_check_seconds_bucket{le="+Inf"} 1', "meridoka_check_queue_depth 0"):
            self.assertIn("\n" + line + "\n", text)

    def test_healthz_says_whether_the_database_answers(self):
        server = self.server()
        self.assertEqual(get(server, "/healthz")[::3], (200, b"ok\n"))
        if postgres_bin() is None:
            self.skipTest("PostgreSQL is not installed")
        database = Postgres()
        self.addCleanup(database.close)
        on_postgres = self.server("--database", database.url())
        self.assertEqual(get(on_postgres, "/healthz")[0], 200)
        database.stop()
        self.assertEqual(get(on_postgres, "/healthz")[0], 503)
        database.start()
        wait_for(lambda: get(on_postgres, "/healthz")[0] == 200, what="a healthy database again")

    def test_a_data_set_that_is_none_stops_the_start(self):
        empty = tempfile.mkdtemp(dir=self.root)
        for folder, said in ((os.path.join(self.root, "nonexistent"), "no such folder"),
                             (empty, "no configuration (meridoka.cfg)")):
            with self.subTest(folder):
                done = subprocess.run([SERVER, "--listen", "127.0.0.1:0", "--data", self.root,
                                       "--dataset", folder], capture_output=True, text=True,
                                      env=clean_env(), timeout=60)
                self.assertEqual(done.returncode, 1)
                self.assertIn("--dataset %s: %s" % (folder, said), done.stderr)

    def test_the_next_start_removes_the_folders_of_a_killed_servers_checks(self):
        tmp = tempfile.mkdtemp(dir=self.root)
        running = self.server(env={"TMPDIR": tmp})
        dead_pid = next(pid for pid in range(4000000, 4100000) if not os.path.exists("/proc/%d" % pid))
        left = os.path.join(tmp, "meridoka-check-%d-a1b2c3" % dead_pid)
        own = os.path.join(tmp, "meridoka-check-%d-d4e5f6" % running.process.pid)
        for folder in (left, own):
            os.makedirs(folder)
            with open(os.path.join(folder, "recording.replay"), "wb") as f:
                f.write(self.game)
        self.server(env={"TMPDIR": tmp})
        self.assertFalse(os.path.exists(left))
        self.assertTrue(os.path.exists(own))  # the running server's own

    def test_the_web_folder_serves_its_own_regular_files_only(self):
        web = tempfile.mkdtemp(dir=self.root)
        files = {"index.html": b"<!doctype html>", "page.js": b"1;", "meridoka.wasm": b"\0asm",
                 "sub/page.css": b"a{}", ".hidden": b"secret", "meridoka.data": b"\1\2"}
        for name, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(web, name)), exist_ok=True)
            with open(os.path.join(web, name), "wb") as f:
                f.write(data)
        os.symlink("/etc/passwd", os.path.join(web, "passwd"))
        os.symlink("/etc", os.path.join(web, "etc"))
        os.symlink("index.html", os.path.join(web, "again.html"))
        server = self.server("--web", web)
        for path, status, kind, body in (
                ("/play/", 200, "text/html", files["index.html"]),
                ("/play/index.html", 200, "text/html", files["index.html"]),
                ("/play/page.js", 200, "text/javascript", files["page.js"]),
                ("/play/meridoka.wasm", 200, "application/wasm", files["meridoka.wasm"]),
                ("/play/meridoka.data", 200, "application/octet-stream", files["meridoka.data"]),
                ("/play/sub/page.css", 200, "text/css", files["sub/page.css"]),
                ("/play/ranking-server.json", 200, "application/json", b'{"server":"/"}\n'),
                ("/play/.hidden", 404, "", None), ("/play/passwd", 404, "", None),
                ("/play/etc/passwd", 404, "", None), ("/play/again.html", 404, "", None),
                ("/play/sub", 404, "", None), ("/play/%2e%2e/play/index.html", 404, "", None),
                ("/play/sub/%2e%2e/index.html", 404, "", None)):
            with self.subTest(path):
                got = get(server, path)
                self.assertEqual(got[0], status, got)
                self.assertTrue(got[1].startswith(kind), got)
                if body is not None:
                    self.assertEqual(got[3], body)
        # A NUL cuts no path short.
        self.assertRegex(raw(server.port, b"GET /play/index.html%00.png HTTP/1.1\r\nHost: x\r\n"
                                          b"Connection: close\r\n\r\n"), rb"^HTTP/1.1 400 ")
        status, _, length, body = get(server, "/play/index.html", method="HEAD")
        self.assertEqual((status, int(length), body), (200, len(files["index.html"]), b""))
        self.assertEqual(get(server, "/play")[0], 301)

    def test_forwarded_addresses_count_only_from_trusted_proxies(self):
        def statuses(server, forwarded):
            return [server.request("POST", "/api/results", b"not a recording",
                                   headers={"X-Forwarded-For": f})[0] for f in forwarded]

        log = os.path.join(self.root, "proxied.log")
        proxied = self.server("--rate", "1", "--trusted-proxy", "127.0.0.0/8", "--log", log)
        self.assertEqual(statuses(proxied, ["198.51.100.1", "198.51.100.2", "198.51.100.1",
                                            # the client cannot choose what the proxy adds last
                                            "203.0.113.9, 198.51.100.2"]), [400, 400, 429, 429])
        def logged():
            # A line is written once its answer is sent: the last may come after the client read it.
            with open(log) as f:
                return re.findall(r"Z (\S+) POST", f.read())

        wait_for(lambda: len(logged()) == 4, what="four lines in the log")
        self.assertEqual(logged(), ["198.51.100.1", "198.51.100.2", "198.51.100.1", "198.51.100.2"])
        direct = self.server("--rate", "1")
        self.assertEqual(statuses(direct, ["198.51.100.3", "198.51.100.4"]), [400, 429])

    def test_the_recording_is_the_body_whatever_its_content_type(self):
        # curl --data-binary @game.replay sends a form's content type.
        server = self.server("--rate", "0")
        status, answer = server.request("POST", "/api/results", self.game,
                                        headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 201, answer)

    def test_version_and_help(self):
        done = subprocess.run([SERVER, "--version"], capture_output=True, text=True, env=clean_env())
        self.assertEqual(done.returncode, 0)
        self.assertRegex(done.stdout, r"^meridoka-server \d+\.\d+\nLinux edition \d+\.\d+\.\d+\n$")
        done = subprocess.run([SERVER, "--help"], capture_output=True, text=True, env=clean_env())
        for said in ("MERIDOKA_SERVER=URL", "--challenge URL", "/healthz", "/metrics", "--trusted-proxy"):
            self.assertIn(said, done.stdout)
        source = os.environ.get("MERIDOKA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
        with open(os.path.join(source, "dist", "meridoka-server.6.in")) as f:
            page = f.read()
        for said in ("MERIDOKA_SERVER=", r"meridoka \-\-challenge", "/healthz", r"\-\-trusted\-proxy"):
            self.assertIn(said, page)
        wrong = subprocess.run([SERVER, "--trusted-proxy", "10.0.0.0/33"], capture_output=True, text=True,
                               env=clean_env())
        self.assertEqual(wrong.returncode, 2)


if __name__ == "__main__":
    unittest.main()
