"""Shared pieces of the end-to-end tests: where the built programs are, a sandbox directory
holding a private copy of a program and the default data set (the score file lies beside the
program, so every test gets its own), and running a program with a script or typed input."""

import atexit
import os
import shutil
import subprocess
import tempfile
import time

BIN_DIR = os.environ.get("MERIDOKA_BIN_DIR", os.path.join(os.path.dirname(__file__), "../../build/bin"))
SOURCE_DIR = os.environ.get("MERIDOKA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
SANITIZED = os.environ.get("MERIDOKA_SANITIZED", "0") in ("1", "ON", "TRUE", "true")


def usable_cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


# The bounds of the tests' waits are written for a machine of eight cores or more; on fewer
# they grow in proportion (four times on two cores), and MERIDOKA_TIME_SCALE sets the factor
# for a machine slower still. A test on a small or busy machine waits longer before it gives
# up; what it waits for stays a condition.
TIME_SCALE = float(os.environ.get("MERIDOKA_TIME_SCALE") or max(1.0, 8 / usable_cores()))


def bound(seconds):
    """A bound of the tests' waits, in seconds, scaled to this machine."""
    return seconds * TIME_SCALE

DATA_FILES = ["meridoka.cfg", "meridoka.blk", "meridoka.chr", "marked.chr", "meridoka.fnt", "meridoka.efs",
              "meridoka.pnc", "meridoka.g1", "meridoka.b1", "meridoka.r1"]


def make_data_set(folder, settings, bin_dir=None):
    """The built default data set (of bin_dir, BIN_DIR unless named) copied into folder, its
    configuration's settings changed and those it lacks added at its end; returns folder."""
    os.makedirs(folder, exist_ok=True)
    for name in DATA_FILES:
        shutil.copy2(os.path.join(bin_dir or BIN_DIR, name), os.path.join(folder, name))
    path = os.path.join(folder, "meridoka.cfg")
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    out, seen = [], set()
    for line in lines:
        key = line.strip().split(b"=")[0].strip().decode(errors="replace")
        if key in settings:
            seen.add(key)
            out.append(("\t%s=%s" % (key, settings[key])).encode())
        else:
            out.append(line)
    out += [("\t%s=%s" % (k, v)).encode() for k, v in sorted(settings.items()) if k not in seen]
    with open(path, "wb") as f:
        f.write(b"\n".join(out))
    return folder


# The player's own folder of every program a test starts, unless the test names one: results a
# game keeps there must never reach the real home's folder, nor come from it.
PLAYER_DATA_HOME = tempfile.mkdtemp(prefix="meridoka-e2e-home-")
atexit.register(shutil.rmtree, PLAYER_DATA_HOME, True)


def clean_env(extra=None):
    """An environment without MERIDOKA, with a PATH that holds no data files and a player's own
    folder of the tests' own."""
    env = {k: v for k, v in os.environ.items() if k != "MERIDOKA"}
    env["PATH"] = "/usr/bin:/bin"
    env.setdefault("LANG", "C.UTF-8")
    env["XDG_DATA_HOME"] = PLAYER_DATA_HOME
    if extra:
        env.update(extra)
    return env


class Sandbox:
    """A temporary directory with copies of programs (and, unless data=False, the default data
    set). Use as a context manager; .dir is the directory, .program(name) a program's path."""

    def __init__(self, programs=("meridoka-headless",), data=True):
        self.programs = programs
        self.data = data

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="meridoka-e2e-")
        for name in self.programs:
            shutil.copy2(os.path.join(BIN_DIR, name), os.path.join(self.dir, name))
        if self.data:
            for name in DATA_FILES:
                shutil.copy2(os.path.join(BIN_DIR, name), os.path.join(self.dir, name))
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)

    def program(self, name="meridoka-headless"):
        return os.path.join(self.dir, name)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(self.path(name), mode) as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run(self, args=(), script="", program="meridoka-headless", cwd=None, env=None, timeout=120):
        """Runs a program with the script (or typed input) on stdin. Returns
        (status, stdout bytes, stderr text)."""
        stdin = script.encode() if isinstance(script, str) else script
        done = subprocess.run([self.program(program), *args], input=stdin, capture_output=True,
                              cwd=cwd or self.dir, env=clean_env(env), timeout=bound(timeout))
        return done.returncode, done.stdout, done.stderr.decode(errors="replace")


def wait_for(condition, what, timeout=60):
    """What condition() gives once it gives something, looked at every 10 ms; fails after
    timeout seconds (scaled to the machine)."""
    end = time.monotonic() + bound(timeout)
    while time.monotonic() < end:
        found = condition()
        if found:
            return found
        time.sleep(0.01)
    raise AssertionError("no " + what + " within %d s" % bound(timeout))


def sjis(text):
    """The Shift-JIS bytes of a text, as the game prints it."""
    return text.encode("cp932")
