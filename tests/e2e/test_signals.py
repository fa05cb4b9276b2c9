"""The interrupt and termination signals always end the program through the forced exit: SIGINT
and SIGTERM, each sent 100 times at a random moment (while a large data file loads, at the
terminal's questions, while a game plays on the headless machine and in a window), give the
forced-exit farewell and status 255 every time, and a terminal is left in the mode it was found
in. The runs go in parallel, so the whole test takes well under a minute."""

import concurrent.futures
import os
import pty
import random
import shutil
import signal
import subprocess
import sys
import termios
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import BIN_DIR, SANITIZED, Sandbox, clean_env  # noqa: E402
from window_harness import Xvfb  # noqa: E402

RUNS_PER_SIGNAL = 100
WAIT = 60  # seconds for anything one run waits on (sanitised builds under load are slow)
# Seconds the program has to end once the signal is sent. A program that ignores signals fails
# its run at this bound, and the first failure stops the runs not yet started, so a fault that
# hangs every run ends the test in a few minutes at most, never at CTest's own limit.
AFTER_SIGNAL = 20
FAREWELL = "強制終了しました。"
QUESTION = b"create?(y/n):"
PAGE_BREAK = b"[hit any key]"
HAVE_WINDOW_PROGRAM = os.path.exists(os.path.join(BIN_DIR, "meridoka"))
HAVE_XVFB = shutil.which("Xvfb") is not None

# A signal bit in /proc/PID/status's SigCgt: set once the game has its own handler for it.
CAUGHT_MASK = (1 << (signal.SIGINT - 1)) | (1 << (signal.SIGTERM - 1))


def catches_signals(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16) & CAUGHT_MASK == CAUGHT_MASK
    except OSError:
        pass
    return False


class Output:
    """Collects what a program writes to a pipe or pseudo-terminal, on a thread of its own."""

    def __init__(self, fd):
        self.fd = fd
        self.data = b""
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:  # a pseudo-terminal whose program has ended
                chunk = b""
            with self.changed:
                self.data += chunk
                self.changed.notify_all()
            if not chunk:
                return

    def wait_for(self, text, timeout=WAIT):
        with self.changed:
            return self.changed.wait_for(lambda: text in self.data, timeout)

    def finish(self):
        self.thread.join(WAIT)
        os.close(self.fd)
        return self.data


class Scenario:
    """One kind of moment to send a signal at. ready: the text the program prints when it has
    reached the moment (None: as soon as it catches the signals); answer: what is typed then,
    a chunk at a time, each chunk once the text before it has appeared; latest: the random
    delay before the signal is up to this many seconds."""

    def __init__(self, name, program, args, latest, terminal=False, ready=None, answer=(),
                 script=None, env=None):
        self.name = name
        self.program = program
        self.args = args
        self.latest = latest
        self.terminal = terminal
        self.ready = ready
        self.answer = answer
        self.script = script
        self.env = env or {}


def big_configuration(box):
    """The default configuration with 20 MB of comment lines after it: a load that lasts a
    while. The score file of that configuration does not exist, so its question follows."""
    base = box.read("meridoka.cfg")
    box.write("big.cfg", base + (b";" + b"x" * 70 + b"\n") * 300000)


def big_effect_file(box):
    """The default effect file after 20 MB of comment lines."""
    base = box.read("meridoka.efs")
    box.write("big.efs", (b";" + b"x" * 70 + b"\n") * 300000 + base)


def signal_at_random(process, scenario, signal_number, output, typing, rng):
    """Waits for the scenario's moment, types its answers, sends the signal after a random
    delay and returns the exit status, or what went wrong as a text."""
    deadline = time.time() + WAIT
    while not catches_signals(process.pid):
        if process.poll() is not None or time.time() > deadline:
            return "ended or hung before catching the signals"
        time.sleep(0.002)
    if scenario.ready is not None and not output.wait_for(scenario.ready):
        return "never reached %r" % scenario.ready
    for text, keys in scenario.answer:
        if not output.wait_for(text):
            return "never printed %r" % text
        if typing is not None:
            os.write(typing, keys)
        else:
            process.stdin.write(keys)
            process.stdin.flush()
    time.sleep(rng.uniform(0.0, scenario.latest))
    process.send_signal(signal_number)
    try:
        return process.wait(timeout=AFTER_SIGNAL)
    except subprocess.TimeoutExpired:
        return "did not end within %d s of the signal" % AFTER_SIGNAL


def run_once(box, scenario, signal_number, seed):
    """One run: starts the program, sends the signal at a random moment of the scenario, and
    returns a description of what went wrong, or None."""
    env = clean_env(scenario.env)
    if scenario.terminal:
        master, slave = pty.openpty()
        found_mode = termios.tcgetattr(slave)
        stdin = stdout = slave
    else:
        read_end, write_end = os.pipe()
        stdin = subprocess.PIPE
        stdout = write_end
    process = subprocess.Popen([box.program(scenario.program), *scenario.args], cwd=box.dir,
                               env=env, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL)
    if scenario.terminal:
        os.close(slave)
        output = Output(master)
        typing = master
    else:
        os.close(write_end)
        output = Output(read_end)
        typing = None
        if scenario.script is not None:
            # The headless machine reads its whole script before the game starts.
            process.stdin.write(scenario.script.encode())
            process.stdin.close()
    try:
        status = signal_at_random(process, scenario, signal_number, output, typing,
                                  random.Random(seed))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        # Only now is stdin closed: its end must not answer a question before the signal does.
        if process.stdin is not None and not process.stdin.closed:
            process.stdin.close()
    mode_kept = not scenario.terminal or termios.tcgetattr(master)[3] == found_mode[3]
    data = output.finish()
    if isinstance(status, str):
        return status
    if not mode_kept:
        return "left the terminal's mode changed"
    farewell = FAREWELL.encode("cp932" if scenario.program == "meridoka-headless" else "utf-8")
    if status != 255 or farewell not in data:
        return "status %d, farewell %s; output ends %r" % (
            status, "printed" if farewell in data else "missing", data[-160:])
    return None


class SignalTest(unittest.TestCase):

    def scenarios(self, display):
        # Without the title the return key passes the high scores, and with /CB=1 the game
        # never ends by itself: it plays until the signal.
        headless_play = "y CR wait 1000000000000 x"
        found = [
            Scenario("headless: loading and play", "meridoka-headless", ["/CB=1", "/TT=0"], 0.5,
                     script=headless_play),
            Scenario("headless: a large configuration file loading", "meridoka-headless",
                     ["/CFG=big.cfg", "/CB=1", "/TT=0"], 0.3, script=headless_play),
        ]
        if not HAVE_WINDOW_PROGRAM:
            return found
        # These end before any window opens; the program first makes sure one could, and SDL's
        # offscreen driver, asked for by name, stands in for a display.
        before_window = {"SDL_VIDEODRIVER": "offscreen"}
        found += [
            Scenario("terminal: a large configuration file loading", "meridoka",
                     ["/CFG=big.cfg"], 0.3, env=before_window),
            Scenario("terminal: a large effect file loading", "meridoka",
                     ["/EF=big.efs"], 0.3, terminal=True, env=before_window),
            Scenario("terminal: the score file's question", "meridoka", [], 0.02, terminal=True,
                     ready=QUESTION, env=before_window),
            Scenario("piped input: the score file's question", "meridoka", [], 0.02,
                     ready=QUESTION, env=before_window),
            Scenario("terminal: the usage pages", "meridoka", ["/?"], 0.02, terminal=True,
                     ready=PAGE_BREAK, answer=[(PAGE_BREAK, b" ")], env=before_window),
        ]
        if display is not None:
            window_env = {"DISPLAY": display, "SDL_AUDIODRIVER": "dummy"}
            if SANITIZED:
                # The desktop libraries SDL loads for a window keep a few allocations to the end.
                window_env["ASAN_OPTIONS"] = "detect_leaks=0"
            # The space typed while the rest loads passes the high-score screen, so the game
            # plays in the window when it comes.
            found.append(Scenario("window: the high scores and play", "meridoka", ["/TT=0"], 1.5,
                                  terminal=True,
                                  answer=[(QUESTION, b"y"), (b"reading MERIDOKA.CHR", b" ")],
                                  env=window_env))
        return found

    def test_every_signal_at_any_moment_is_the_forced_exit(self):
        with Sandbox(programs=("meridoka", "meridoka-headless") if HAVE_WINDOW_PROGRAM
                     else ("meridoka-headless",)) as box:
            big_configuration(box)
            big_effect_file(box)
            if HAVE_WINDOW_PROGRAM and HAVE_XVFB:
                with Xvfb() as x:
                    self.run_all(box, x.display)
            else:
                self.run_all(box, None)

    def run_all(self, box, display):
        scenarios = self.scenarios(display)
        runs = []
        # SIGHUP: the terminal closed, or the session logged out.
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for i in range(RUNS_PER_SIGNAL):
                seed = signal_number * 1000 + i
                runs.append((scenarios[i % len(scenarios)], signal_number, seed))
        workers = max(2, min(8, (os.cpu_count() or 2) // 2))
        failures = []
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            futures = {pool.submit(run_once, box, s, n, seed): (s, n) for s, n, seed in runs}
            for future in concurrent.futures.as_completed(futures):
                if future.cancelled():
                    continue
                scenario, signal_number = futures[future]
                problem = future.result()
                if problem is not None:
                    failures.append("%s, %s: %s" % (signal.Signals(signal_number).name,
                                                    scenario.name, problem))
                    # One failure is enough to see the fault: the runs that wait for a worker
                    # are not started, the ones under way end at their own bounds.
                    for pending in futures:
                        pending.cancel()
        self.assertEqual(failures, [], "\n".join(failures))


if __name__ == "__main__":
    unittest.main(verbosity=2)
