#!/usr/bin/env python3
"""The game's window side by side with a bare SDL window (bench/bare_window.cpp), both 1280 x 800
under Xvfb, each in an X server of its own so that both have the focus at once.

Processor time: the game and the bare window run over the same seconds, and the game's share
of one core is given against the bare window's, in two cases of the game's (a block falling at
the normal speed with no key; the title picture, still, waiting for a key), each with a sound
device (SDL's dummy driver) and without one (no driver: the game plays without sound). The
bare window is measured in both of its forms: waiting for events only (what a still window
costs at least) and pumping events at the game's pace (as the game's window did before its
polls had a thread of their own). Wake-ups are the voluntary context switches of all threads.

Key to changed frame: a key press is sent through XTEST and the time until the X server reports
the window's contents changed (a DAMAGE event) is taken, moving the falling block left and right
(the fall is slowed so that only the keys change the picture); the bare window presents a new
frame for each key. The presses go to the game and the bare window in turn.

    python3 bench/window_latency.py [BUILD_DIR] [--seconds N] [--presses N]   (default: build)

Needs Xvfb, xdotool and the X libraries libX11, libXtst and libXdamage (present with Xvfb and
xdotool)."""

import argparse
import ctypes
import ctypes.util
import os
import random
import select
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DAMAGE_NOTIFY_OFFSET = 0  # XDamageNotify is the extension's first event
KEY_PRESS_TIMEOUT = 0.25  # seconds: a press that changes nothing by then is counted as lost
SETTLE = 4.0  # seconds after start before measuring: past the first second's kept-back keys and
              # the first start's notice, and long enough for a silent sound device to rest


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


class X:
    """Just enough of Xlib, XTEST and DAMAGE through ctypes."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.damage = ctypes.CDLL(ctypes.util.find_library("Xdamage"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for f in ("XFlush", "XPending", "XConnectionNumber", "XSync"):
            getattr(self.x11, f).argtypes = [ctypes.c_void_p] + ([ctypes.c_int] if f == "XSync" else [])
        self.x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                      ctypes.POINTER(ctypes.c_int)]
        self.damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.damage.XDamageCreate.restype = ctypes.c_ulong
        self.display = self.x11.XOpenDisplay(display.encode())
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not self.damage.XDamageQueryExtension(self.display, ctypes.byref(event_base),
                                                 ctypes.byref(error_base)):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.damage_event = event_base.value + DAMAGE_NOTIFY_OFFSET
        self.fd = self.x11.XConnectionNumber(self.display)

    def watch(self, window):
        self.damage.XDamageCreate(self.display, int(window), 0)  # every change reported
        self.x11.XSync(self.display, 0)

    def keycode(self, name):
        return self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))

    def key(self, code, down):
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.x11.XFlush(self.display)

    def drain(self):
        """Reads every event waiting; True if the window changed meanwhile."""
        changed = False
        event = XEvent()
        while self.x11.XPending(self.display):
            self.x11.XNextEvent(self.display, ctypes.byref(event))
            changed |= event.type == self.damage_event
        return changed

    def wait_for_change(self, deadline):
        while True:
            if self.drain():
                return time.monotonic()
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.fd], [], [], left)


def find_window(x, name, process):
    deadline = time.time() + 20
    while time.time() < deadline:
        if process.poll() is not None:
            raise RuntimeError(name + " ended early: " + (process.stderr.read().decode(errors="replace") if process.stderr else ""))
        found = x.xdotool("search", "--onlyvisible", "--name", "^" + name + "$").split()
        if found:
            return found[0]
        time.sleep(0.1)
    raise RuntimeError("no window " + name)


def latencies(targets, keys, presses):
    """Key-to-changed-frame times in milliseconds, and the presses that changed nothing, for each
    of the (X server, window) targets; the presses go to them in turn, so that all see the same
    moments of the machine's load."""
    watched = []
    for x, window in targets:
        xlib = X(x.display)
        xlib.watch(window)
        watched.append((xlib, [xlib.keycode(k) for k in keys]))
    results = [([], 0) for _ in targets]
    for i in range(presses):
        for n, (xlib, codes) in enumerate(watched):
            time.sleep(random.uniform(0.03, 0.06))  # presses fall anywhere in the refresh and poll
            xlib.drain()
            code = codes[i % len(codes)]
            start = time.monotonic()
            xlib.key(code, True)
            changed = xlib.wait_for_change(start + KEY_PRESS_TIMEOUT)
            xlib.key(code, False)
            times, lost = results[n]
            if changed is None:
                results[n] = (times, lost + 1)
            else:
                times.append((changed - start) * 1000)
    return results


def thread_counts(pid):
    """Processor nanoseconds and voluntary context switches of each of the process's threads."""
    counts = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                ns = int(f.read().split()[0])
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                switches = int(next(line for line in f if line.startswith("voluntary_ctxt_switches")).split()[1])
            counts[int(task)] = (ns, switches)
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return counts


def usage_while(processes, seconds):
    """For each process, over the same span: its processor time in per cent of one core and
    its wake-ups a second (all threads)."""
    before = [thread_counts(p.pid) for p in processes]
    time.sleep(seconds)
    figures = []
    for process, earlier in zip(processes, before):
        after = thread_counts(process.pid)
        ns = sum(n - earlier.get(t, (0, 0))[0] for t, (n, _) in after.items())
        switches = sum(s - earlier.get(t, (0, 0))[1] for t, (_, s) in after.items())
        figures.append((ns / (seconds * 1e9) * 100, switches / seconds))
    return figures


class Bench:
    def __init__(self, build, box, xvfb):
        self.build = build
        self.box = box
        self.xvfb = xvfb

    def start_game(self, x, args, sound):
        env = {**os.environ, "DISPLAY": x.display, "XDG_CONFIG_HOME": self.box.path("config"),
               "SDL_AUDIODRIVER": "dummy" if sound else "none"}
        game = subprocess.Popen([self.box.program("meridoka"), "/BG=0", *args], cwd=self.box.dir,
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        window = find_window(x, "meridoka", game)
        x.xdotool("windowfocus", "--sync", window)
        return game, window

    def start_bare(self, x, pump):
        bare = subprocess.Popen([os.path.join(self.build, "bench", "bare_window")] + (["--pump"] if pump else []),
                                env={**os.environ, "DISPLAY": x.display},
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        window = find_window(x, "bare", bare)
        x.xdotool("windowfocus", "--sync", window)
        return bare, window

    def usage(self, case, args, sound, seconds):
        """The game in one case beside both bare windows, over the same seconds."""
        with self.xvfb() as gx, self.xvfb() as wx, self.xvfb() as px:
            processes = []
            try:
                game, _ = self.start_game(gx, args, sound)
                processes.append(game)
                processes.append(self.start_bare(wx, pump=False)[0])
                processes.append(self.start_bare(px, pump=True)[0])
                if case == "a block falling":
                    time.sleep(1.5)  # past the first second, when presses are kept back
                    gx.xdotool("key", "space")  # <HIT ANY KEY>: the first block falls
                time.sleep(SETTLE)
                return usage_while(processes, seconds)
            finally:
                for process in processes:
                    process.kill()
                    process.wait()

    def latency(self, presses):
        """The game, its block falling so slowly that only the keys change the picture, and the
        bare window, waiting for events, pressed in turn."""
        with self.xvfb() as gx, self.xvfb() as bx:
            processes = []
            try:
                game, game_window = self.start_game(gx, ["/TT=0", "/SP=30000"], sound=True)
                processes.append(game)
                bare, bare_window = self.start_bare(bx, pump=False)
                processes.append(bare)
                time.sleep(1.5)  # past the first second, when presses are kept back
                gx.xdotool("key", "space")  # <HIT ANY KEY>: the first block falls
                time.sleep(1.0)
                return latencies([(gx, game_window), (bx, bare_window)], ["KP_4", "KP_6"], presses)
            finally:
                for process in processes:
                    process.kill()
                    process.wait()


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--seconds", type=float, default=10.0, help="seconds of each measurement")
    parser.add_argument("--presses", type=int, default=200, help="key presses for the latency")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    os.environ["MERIDOKA_BIN_DIR"] = os.path.join(build, "bin")
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
    from harness import Sandbox  # noqa: E402
    from window_harness import Xvfb  # noqa: E402 (1280 x 1024: the game's window is 1280 x 800)

    with Sandbox(programs=("meridoka",)) as box:
        box.write("meridoka.scr", b"000000 ------------ 00/00/00 00:00:00\r\n" * 10)
        # The game's window at 1280 x 800, the picture at twice its size (as the bare window is).
        os.makedirs(box.path("config/meridoka"), exist_ok=True)
        box.write("config/meridoka/window.state", b"size 1280 800\nfullscreen 0\nscale integer\nmute 0\n")
        bench = Bench(build, box, Xvfb)
        print("processor time over the same %g s, in %% of one core (wake-ups a second):" % options.seconds)
        print("%-32s %16s %16s %16s %10s %10s" % ("", "meridoka", "bare, waiting", "bare, pumping",
                                                  "x waiting", "x pumping"))
        for case, args in (("a block falling", ["/TT=0"]), ("the title, still", ["/TT=1"])):
            for sound in (True, False):
                (game, gw), (wait, ww), (pump, pw) = bench.usage(case, args, sound, options.seconds)
                name = "%s, %s" % (case, "sound device" if sound else "no sound device")
                print("%-32s %7.3f (%6.1f) %7.3f (%6.1f) %7.3f (%6.1f) %10.2f %10.2f" % (
                    name, game, gw, wait, ww, pump, pw, game / wait if wait else float("inf"),
                    game / pump if pump else float("inf")))
        (times, lost), (bare_times, bare_lost) = bench.latency(options.presses)
        print("key to changed frame:")
        for name, t, n in (("meridoka", times, lost), ("bare, waiting", bare_times, bare_lost)):
            print("%-16s median %6.2f ms   p99 %6.2f ms   lost %3d of %d" % (
                name, statistics.median(t), percentile(t, 99), n, options.presses))
        print("median difference: %+.2f ms" % (statistics.median(times) - statistics.median(bare_times)))


if __name__ == "__main__":
    main()
