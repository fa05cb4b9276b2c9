#!/usr/bin/env python3
"""What an attacker does to the ranking server's connections, on loopback only, each bounded in
count and time: slow headers (slowloris), slow bodies and idle connections held at once,
pipelined requests, oversized uploads, and two memory floods (large ranking reads from 16
clients, 1 MB bodies from 64). While connections are held, a prober asks for /api/challenge
from 127.0.0.1 five times a second and times each answer. The held connections come from many
loopback addresses (127.0.1.1 and on, 20 each: one address may hold 32 at most).

    tests/server/load/attacks.py [--full] [--build build]

The test command runs the short form (tests/server/test_connections.py); --full runs the sizes
the server is made for (2,000 connections, 10,000 ranked rows) and prints the figures."""

import argparse
import http.client
import os
import re
import resource
import selectors
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REQUEST_SECONDS = 10  # the server's deadline for a whole request
PER_SOURCE = 20


def allow_open_files(count):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = min(hard, max(soft, count + 256))
    resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
    return wanted - 256


class RunningServer:
    """meridoka-server on a free loopback port, its log in a file."""

    def __init__(self, bin_dir, *args, data=None):
        self.data = data or tempfile.mkdtemp(prefix="meridoka-attacks-")
        self.log = os.path.join(self.data, "stderr")
        env = {k: v for k, v in os.environ.items() if k != "MERIDOKA"}
        with open(self.log, "ab") as log:
            self.process = subprocess.Popen(
                [os.path.join(bin_dir, "meridoka-server"), "--listen", "127.0.0.1:0", "--data", self.data, *args],
                stdout=subprocess.PIPE, stderr=log, env=env)
        line = self.process.stdout.readline().decode()
        found = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not found:
            self.process.wait(timeout=30)
            raise AssertionError("the server did not start: %s %s" % (line, self.said()))
        self.port = int(found.group(1))

    def said(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def digest(self):
        return re.search(r"data set default \(.*\) (sha256:[0-9a-f]{64})", self.said()).group(1)

    def rss(self):
        """The server's resident memory now and at its highest, in bytes."""
        with open("/proc/%d/status" % self.process.pid) as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
        return int(fields["VmRSS"].split()[0]) * 1024, int(fields["VmHWM"].split()[0]) * 1024

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=60)
        self.process.stdout.close()
        return self.process.returncode


def request(port, method, path, body=None, timeout=10, source=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout,
                                            source_address=(source, 0) if source else None)
    try:
        connection.request(method, path, body=body)
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


class Prober(threading.Thread):
    """Asks for /api/challenge five times a second until stopped; keeps each answer's time in
    seconds (None when it did not come within the timeout)."""

    def __init__(self, port, timeout=5):
        super().__init__(daemon=True)
        self.port, self.timeout = port, timeout
        self.times = []
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.wait(0.2):
            started = time.monotonic()
            try:
                status, _ = request(self.port, "GET", "/api/challenge", timeout=self.timeout)
                self.times.append(time.monotonic() - started if status == 200 else None)
            except OSError:
                self.times.append(None)

    def finish(self):
        self.stopping.set()
        self.join(timeout=30)
        return self.times


def sources(count):
    return ["127.0.%d.%d" % (1 + i // 250, 1 + i % 250) for i in range((count + PER_SOURCE - 1) // PER_SOURCE)]


SLOW_HEADER = (b"GET / HTTP/1.1\r\nHost: x\r\n", b"X")
SLOW_BODY = (b"POST /api/results HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n# meridoka", b"#")
IDLE = (b"", b"")


def hold(port, kinds, count, limit):
    """count connections, spread over the kinds ((first bytes, byte sent each second) pairs),
    held until the server closes each or `limit` seconds pass. Returns the number connected and,
    for each one the server closed, the seconds it was held."""
    allow_open_files(count + 64)
    selector = selectors.DefaultSelector()
    opened = {}
    addresses = sources(count)
    for i in range(count):
        first, _ = kinds[i % len(kinds)]
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(10)
        s.bind((addresses[i // PER_SOURCE], 0))
        try:
            s.connect(("127.0.0.1", port))
            if first:
                s.sendall(first)
        except OSError:
            s.close()
            continue
        s.setblocking(False)
        opened[s] = (time.monotonic(), kinds[i % len(kinds)][1])
        selector.register(s, selectors.EVENT_READ)
    connected = len(opened)
    held = []
    ends = time.monotonic() + limit
    next_drip = time.monotonic() + 1
    while opened and time.monotonic() < ends:
        for key, _ in selector.select(timeout=0.2):
            s = key.fileobj
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            if not data:
                held.append(time.monotonic() - opened.pop(s)[0])
                selector.unregister(s)
                s.close()
        if time.monotonic() >= next_drip:
            next_drip += 1
            for s, (_, drip) in list(opened.items()):
                if drip:
                    try:
                        s.send(drip)
                    except BlockingIOError:
                        pass
                    except OSError:
                        pass  # closed: the read above sees it
    for s in opened:
        s.close()
    selector.close()
    return connected, held


class Sampler(threading.Thread):
    """The server's highest resident memory while it runs, sampled 20 times a second."""

    def __init__(self, server):
        super().__init__(daemon=True)
        self.server = server
        self.peak = 0
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.wait(0.05):
            self.peak = max(self.peak, self.server.rss()[0])

    def finish(self):
        self.stopping.set()
        self.join(timeout=30)
        return max(self.peak, self.server.rss()[0])


def held_connections(server, count, kinds=(SLOW_HEADER, SLOW_BODY, IDLE)):
    """Slow headers, slow bodies and idle connections, count in all, held at once while the
    prober asks. Returns (connected, seconds each closed one was held, probe times, the
    server's peak memory)."""
    prober, sampler = Prober(server.port), Sampler(server)
    prober.start()
    sampler.start()
    connected, held = hold(server.port, list(kinds), count, REQUEST_SECONDS + 20)
    return connected, held, prober.finish(), sampler.finish()


def read_answers(s, count, timeout=10):
    """count answers read from one connection, in the order they came: (status, body)."""
    s.settimeout(timeout)
    data = b""
    answers = []
    while len(answers) < count:
        while b"\r\n\r\n" not in data:
            piece = s.recv(65536)
            if not piece:
                return answers
            data += piece
        head, _, rest = data.partition(b"\r\n\r\n")
        length = int(re.search(rb"(?i)\r\ncontent-length: *(\d+)", head).group(1))
        while len(rest) < length:
            piece = s.recv(65536)
            if not piece:
                return answers
            rest += piece
        answers.append((int(head.split(b" ")[1]), rest[:length]))
        data = rest[length:]
    return answers


def pipelined(port):
    """Three GETs and a POST sent at once on one connection: their answers, in order."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(b"GET /api/challenge HTTP/1.1\r\nHost: x\r\n\r\n"
                  b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"
                  b"POST /api/results HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
                  b"GET /api/rankings HTTP/1.1\r\nHost: x\r\n\r\n")
        return read_answers(s, 4)


def oversized(port, limit=1 << 20):
    """Each way of sending too much: the first line the server answered (or what happened)."""
    out = {}

    def first_line(head, body=b"", pause=False):
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(head)
            if body:
                try:
                    s.sendall(body)
                except OSError:
                    pass
            try:
                data = s.recv(4096)
            except socket.timeout:
                return "no answer within 5 s"
            return data.split(b"\r\n")[0].decode(errors="replace")

    big = b"POST /api/results HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n" % (50 * limit)
    out["expect 100-continue"] = first_line(big + b"Expect: 100-continue\r\n\r\n")
    out["stalled body"] = first_line(big + b"\r\n", b"#" * 1000)
    chunk = b"%x\r\n%s\r\n" % (256 * 1024, b"#" * 256 * 1024)
    out["chunked"] = first_line(b"POST /api/results HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
                                chunk * 5)
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(b"POST /api/results HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
                  b"Expect: 100-continue\r\n\r\n")
        first = s.recv(4096).split(b"\r\n")[0].decode(errors="replace")
        s.sendall(b"hello")
        answers = read_answers(s, 1, timeout=5)
        out["small with 100-continue"] = "%s, then %s" % (first, answers[0][0] if answers else "nothing")
    return out


def fill_ranking(data, digest, rows):
    """rows ranked results of the default data set, written straight into the server's SQLite
    file (a recording each: a ranking read takes them all the same), each with a race as long
    as a race gets (50 points, platform/replay/race.h), as a long game's row has it."""
    race = ",".join("%d:%d" % (i * 147, i * 1000) for i in range(50))
    db = sqlite3.connect(os.path.join(data, "meridoka-server.sqlite"))
    with db:
        for i in range(rows):
            sha = "%064x" % (i + 1)
            db.execute("INSERT INTO recordings (sha256, body, size) VALUES (?, ?, ?)", (sha, b"#", 1))
            db.execute("INSERT INTO results (recording, dataset, challenge, name, score, level, played,"
                       " seed, accepted_at, game, race) VALUES (?, ?, '', ?, ?, 1, '2027-01-04 10:00 UTC',"
                       " 0, 0, ?, ?)", (sha, digest, "P%07d" % i, i * 10, "game:" + sha, race))
    db.close()


def flood(server, clients, seconds, make):
    """clients threads, each sending make(i)'s request again and again for `seconds`; the
    server's memory sampled all along. Returns (answers by status, peak RSS)."""
    statuses = {}
    lock = threading.Lock()
    ends = time.monotonic() + seconds

    def client(i):
        method, path, body, source = make(i)
        while time.monotonic() < ends:
            try:
                status, _ = request(server.port, method, path, body=body, timeout=60, source=source)
            except OSError:
                status = "failed"
            with lock:
                statuses[status] = statuses.get(status, 0) + 1

    threads = [threading.Thread(target=client, args=(i,), daemon=True) for i in range(clients)]
    sampler = Sampler(server)
    sampler.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=seconds + 120)
    return statuses, sampler.finish()


def wait_until(condition, limit):
    """Waits for the condition, for `limit` seconds at most; raises when it never held."""
    ends = time.monotonic() + limit
    while not condition():
        if time.monotonic() > ends:
            raise AssertionError("the condition did not hold within %d s" % limit)
        time.sleep(0.05)


def settled_rss(server, below, limit=20):
    """The server's memory once it is below `below`, or after `limit` seconds."""
    ends = time.monotonic() + limit
    while True:
        rss = server.rss()[0]
        if rss < below or time.monotonic() > ends:
            return rss
        time.sleep(0.2)


def ranking_flood(server, clients, seconds):
    return flood(server, clients, seconds, lambda i: ("GET", "/api/rankings?limit=10000", None, None))


def upload_flood(server, clients, seconds, size=1 << 20):
    body = b"#" * size
    return flood(server, clients, seconds,
                 lambda i: ("POST", "/api/results", body, "127.0.2.%d" % (1 + i)))


def mb(n):
    return "%.1f MB" % (n / 1e6)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--full", action="store_true", help="the full sizes")
    parser.add_argument("--build", default=os.path.join(HERE, "../../../build"))
    options = parser.parse_args()
    bin_dir = os.path.join(os.path.abspath(options.build), "bin")
    count = 2000 if options.full else 300
    rows = 10000 if options.full else 2000
    seconds = 8 if options.full else 3

    server = RunningServer(bin_dir, "--rate", "0")
    try:
        for kinds, what in (((SLOW_HEADER, SLOW_BODY, IDLE), "slow headers, slow bodies, idle"),
                            ((IDLE,), "an idle burst")):
            base = server.rss()[0]
            connected, held, probes, peak = held_connections(server, count, kinds)
            answered = [t for t in probes if t is not None]
            print("held connections (%s): %d of %d connected, %d closed by the server, the last "
                  "after %.1f s; memory %s before, %s at most (%.1f kB a connection)" % (
                      what, connected, count, len(held), max(held or [0]), mb(base), mb(peak),
                      (peak - base) / 1e3 / max(1, connected)))
            print("  others meanwhile: %d of %d answered, slowest %.3f s" % (
                len(answered), len(probes), max(answered or [0])))
        print("pipelined: %s" % [status for status, _ in pipelined(server.port)])
        for case, line in oversized(server.port).items():
            print("oversized, %s: %s" % (case, line))
        server.stop()

        server = RunningServer(bin_dir, "--rate", "0", data=server.data)
        fill_ranking(server.data, server.digest(), rows)
        base = server.rss()[0]
        statuses, peak = ranking_flood(server, 16, seconds)
        after = settled_rss(server, base + 32e6)
        print("ranking flood (%d rows, limit=10000, 16 clients, %d s): %s; memory %s before, %s at "
              "most, %s after" % (rows, seconds, statuses, mb(base), mb(peak), mb(after)))
        base = server.rss()[0]
        statuses, peak = upload_flood(server, 64, seconds)
        after = settled_rss(server, base + 32e6)
        print("upload flood (1 MB bodies, 64 clients, %d s): %s; memory %s before, %s at most, %s after"
              % (seconds, statuses, mb(base), mb(peak), mb(after)))
    finally:
        server.stop()
        shutil.rmtree(server.data, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
