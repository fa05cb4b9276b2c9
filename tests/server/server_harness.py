"""Shared pieces of the ranking server's tests: a quick data set, games recorded by the real game
through the window's recorder (meridoka-record), the real server on a free loopback port, a real
PostgreSQL in a temporary folder, and HTTP without any proxy in between."""

import datetime
import glob
import http.client
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
import harness  # noqa: E402
from harness import BIN_DIR, SANITIZED, bound, clean_env  # noqa: E402,F401
from score_helpers import BELOW_ZERO, ranking  # noqa: E402

# The quick data set: no title, blocks falling at once, small groups clearing, so a game
# without keys ends within seconds of play and with points.
QUICK_SETTINGS = {"TITLE": "0", "SPEED": "1", "CLEARBLOCK": "4"}


def make_data_set(folder, settings=QUICK_SETTINGS):
    """A data set: the default files, its configuration changed by settings."""
    return harness.make_data_set(folder, settings)


def utc_clock(seconds=None):
    moment = datetime.datetime.fromtimestamp(time.time() if seconds is None else seconds,
                                             datetime.timezone.utc)
    return moment.strftime("%Y-%m-%d %H:%M:%S")


def game_keys(index):
    """Moves that make the index's game a game of its own (one of 4 ** 6): a row is one game, and
    games that differ only in their names are one."""
    moves = ("KP4", "KP6", "KP5", "KP0")
    return " ".join(moves[index // 4 ** i % 4] for i in range(6))


def typed(name):
    return " ".join(name) + " CR"


class Player:
    """A folder with the game's data set (a copy of data_set) and meridoka-record, whose score
    file starts with ten rows below zero: every finished game enters the ranking."""

    def __init__(self, data_set):
        self.dir = tempfile.mkdtemp(prefix="meridoka-player-")
        for name in os.listdir(data_set):
            shutil.copy2(os.path.join(data_set, name), os.path.join(self.dir, name))
        shutil.copy2(os.path.join(BIN_DIR, "meridoka-record"), self.dir)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def play(self, name="ABC", clock=None, args=(), keys="", wait=200000, env=None, keep=False):
        """Plays one game to its end and enters the name; returns the ranked result's recording.
        env: more of the environment (MERIDOKA_SERVER: the server that deals the game's clock).
        keep: the score file and the recordings kept with it stay as earlier games left them."""
        kept_before = set(glob.glob(os.path.join(self.dir, "meridoka-replays", "*.replay")))
        if not keep:
            kept_before = set()
            with open(os.path.join(self.dir, "meridoka.scr"), "wb") as f:
                f.write(ranking(BELOW_ZERO))
            for old in glob.glob(os.path.join(self.dir, "meridoka-replays", "*")):
                if os.path.isdir(old):
                    shutil.rmtree(old)  # the queue of results a named server has not taken
                else:
                    os.remove(old)
        script = "clock %s CR %s wait %d x %s n" % (clock or utc_clock(), keys, wait, typed(name))
        done = subprocess.run([os.path.join(self.dir, "meridoka-record"), *args], input=script.encode(),
                              cwd=self.dir, env=clean_env(env), capture_output=True, timeout=bound(300))
        assert done.returncode == 0, (done.returncode, done.stderr)
        kept = [f for f in glob.glob(os.path.join(self.dir, "meridoka-replays", "*.replay"))
                if f not in kept_before]
        assert len(kept) == 1, kept
        with open(kept[0], "rb") as f:
            return f.read()


def claimed(recording):
    return int(re.search(rb"^# result: (-?\d+)", recording, re.M).group(1))


def with_claim(recording, points):
    return re.sub(rb"^# result: -?\d+", b"# result: %d" % points, recording, count=1, flags=re.M)


class Server:
    """meridoka-server on a free loopback port; stop() ends it, kill() as with kill -9."""

    def __init__(self, *args, data=None, env=None):
        self.data = data or tempfile.mkdtemp(prefix="meridoka-server-")
        self.args = args
        self.env = env
        self.start()

    def start(self):
        self.process = subprocess.Popen(
            [os.path.join(BIN_DIR, "meridoka-server"), "--listen", "127.0.0.1:0", "--data", self.data,
             *self.args],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=clean_env(self.env))
        line = self.process.stdout.readline().decode()
        found = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not found:
            self.process.wait(timeout=bound(30))
            raise AssertionError("the server did not start: %s" % line)
        self.port = int(found.group(1))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=bound(30))
        self.process.stdout.close()

    def kill(self):
        self.process.kill()
        self.process.wait(timeout=bound(30))
        self.process.stdout.close()

    def request(self, method, path, body=None, timeout=120, headers=None):
        """(status, parsed JSON or text) of one request."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=bound(timeout))
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            data = response.read()
        finally:
            connection.close()
        kind = response.getheader("Content-Type", "")
        return response.status, json.loads(data) if kind.startswith("application/json") else data

    def submit(self, recording):
        return self.request("POST", "/api/results", recording)

    def ranking(self, data_set="default", day=None):
        status, body = self.request("GET", "/api/rankings/%s%s" % (data_set, "?day=" + day if day else ""))
        assert status == 200, body
        return body["rows"]


def postgres_bin():
    """The folder of PostgreSQL's initdb and pg_ctl, or None."""
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
    return os.path.dirname(found[-1]) if found else None


class Postgres:
    """A PostgreSQL of its own in a temporary folder, listening on a Unix socket only. As root it
    runs as the postgres user (initdb refuses root)."""

    def __init__(self):
        self.bin = postgres_bin()
        self.dir = tempfile.mkdtemp(prefix="meridoka-pg-")
        os.chmod(self.dir, 0o755)
        self.data = os.path.join(self.dir, "data")
        self.socket = os.path.join(self.dir, "socket")
        os.mkdir(self.socket)
        self.user = None
        if os.getuid() == 0:
            self.user = "postgres"
            entry = pwd.getpwnam(self.user)
            for path in (self.dir, self.socket):
                os.chown(path, entry.pw_uid, entry.pw_gid)
        self.run("initdb", "-D", self.data, "-A", "trust", "-U", "meridoka", "--no-sync")
        self.start()

    def run(self, program, *args):
        command = [os.path.join(self.bin, program), *args]
        if self.user:
            command = ["runuser", "-u", self.user, "--", *command]
        done = subprocess.run(command, capture_output=True, timeout=bound(120), cwd=self.dir)
        assert done.returncode == 0, done.stdout + done.stderr

    def start(self):
        self.run("pg_ctl", "-D", self.data, "-w", "-l", os.path.join(self.dir, "log"), "-o",
                 "-k %s -c listen_addresses='' -c fsync=on" % self.socket, "start")

    def stop(self, mode="fast"):
        self.run("pg_ctl", "-D", self.data, "-w", "-m", mode, "stop")

    def url(self):
        return "postgresql:///postgres?host=%s&user=meridoka" % self.socket

    def close(self):
        try:
            self.stop("immediate")
        except AssertionError:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)
