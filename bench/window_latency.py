#!/usr/bin/env python3
"""Key to changed frame, and the processor's time, of the game's window under Xvfb, side by side
with a bare SDL window that presents at once (bench/bare_window.cpp).

A key press is sent through XTEST and the time until the X server reports the window's
contents changed (a DAMAGE event) is taken, many times, moving the falling block left and right
(the fall is slowed so that only the key changes the picture). The processor's time is that of
the game while a block falls at the normal speed with no key, against the bare window pumping
events at the game's pace, both over the same ten seconds (each in an X server of its own). It
is given in all and for the main thread alone (the one that pumps the events; the game's polls
run there, the bare window has no other): the game's other threads are its sound and the thread
that presents its frames, with the renderer's own (Mesa's software rasterizer under Xvfb starts
one per core).

    python3 bench/window_latency.py [BUILD_DIR]     (default: build)

Needs Xvfb, and the X libraries libX11, libXtst and libXdamage (present with Xvfb and xdotool)."""

import ctypes
import ctypes.util
import os
import random
import select
import statistics
import subprocess
import sys
import time

if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
    print(__doc__)
    sys.exit(0)
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
os.environ["MERIDOKA_BIN_DIR"] = os.path.join(BUILD, "bin")
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import Sandbox  # noqa: E402
from test_window import Xvfb  # noqa: E402

PRESSES = 200
CPU_SECONDS = 10.0
DAMAGE_NOTIFY_OFFSET = 0  # XDamageNotify is the extension's first event
KEY_PRESS_TIMEOUT = 0.25  # seconds: a press that changes nothing by then is counted as lost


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
        found = x.xdotool("search", "--name", "^" + name + "$").split()
        if found:
            return found[0]
        time.sleep(0.1)
    raise RuntimeError("no window " + name)


def latencies(x, window, keys):
    """Key-to-changed-frame times in milliseconds for PRESSES presses."""
    xlib = X(x.display)
    xlib.watch(window)
    codes = [xlib.keycode(k) for k in keys]
    times, lost = [], 0
    for i in range(PRESSES):
        time.sleep(random.uniform(0.03, 0.06))  # presses fall anywhere in the refresh and poll
        xlib.drain()
        code = codes[i % len(codes)]
        start = time.monotonic()
        xlib.key(code, True)
        changed = xlib.wait_for_change(start + KEY_PRESS_TIMEOUT)
        xlib.key(code, False)
        if changed is None:
            lost += 1
        else:
            times.append((changed - start) * 1000)
    return times, lost


def cpu_nanoseconds(pid):
    """The processor time of each of the process's threads, by thread id: (name, nanoseconds)."""
    times = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                name = f.read().strip()
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                times[int(task)] = (name, int(f.read().split()[0]))
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return times


def cpu_while(processes, seconds):
    """For each process, its processor time over the same span in per cent of one core: in all,
    of its main thread (the one that pumps the events; the game's polls run there) and of its
    sound thread. Measured side by side, the programs see the same load of the machine."""
    before = [cpu_nanoseconds(process.pid) for process in processes]
    time.sleep(seconds)
    figures = []
    for process, earlier in zip(processes, before):
        after = cpu_nanoseconds(process.pid)
        used = {tid: (name, ns - earlier.get(tid, (name, 0))[1]) for tid, (name, ns) in after.items()}
        per_cent = lambda ns: ns / (seconds * 1e9) * 100
        main = used.get(process.pid, ("", 0))[1]
        sound = sum(ns for name, ns in used.values() if name.startswith("SDLAudio"))
        figures.append((per_cent(sum(ns for _, ns in used.values())), per_cent(main), per_cent(sound)))
    return figures


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def report(name, times, lost, cpu):
    total, main, sound = cpu
    print("%-16s median %6.2f ms   p99 %6.2f ms   lost %3d of %d   CPU %5.2f %% (main thread %4.2f %%, "
          "sound thread %4.2f %%)" % (name, statistics.median(times), percentile(times, 99), lost,
                                      PRESSES, total, main, sound))


def start_game(box, x, speed):
    return subprocess.Popen(
        [box.program("meridoka"), "/TT=0", "/BG=0", "/SP=%d" % speed], cwd=box.dir,
        env={**os.environ, "DISPLAY": x.display, "SDL_AUDIODRIVER": "dummy",
             "XDG_CONFIG_HOME": box.path("config")},
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def start_bare(x):
    return subprocess.Popen([os.path.join(BUILD, "bench", "bare_window")],
                            env={**os.environ, "DISPLAY": x.display},
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    # Each program has an X server of its own, so that both have the focus at once.
    with Sandbox(programs=("meridoka",)) as box, Xvfb() as x, Xvfb() as bare_x:
        box.write("meridoka.scr", b"000000 ------------ 00/00/00 00:00:00\r\n" * 10)
        # The game, the block falling so slowly that only the keys change the picture.
        game = start_game(box, x, 30000)
        try:
            window = find_window(x, "meridoka", game)
            x.xdotool("windowfocus", "--sync", window)
            time.sleep(1.5)  # past the first second, when presses are kept back
            x.xdotool("key", "space")  # <HIT ANY KEY>: the first block falls
            time.sleep(1.0)
            times, lost = latencies(x, window, ["KP_4", "KP_6"])
        finally:
            game.kill()
            game.wait()
        # The game at its normal speed, a block falling, no key, beside the bare window.
        game = start_game(box, x, 300)
        bare = start_bare(bare_x)
        try:
            window = find_window(x, "meridoka", game)
            x.xdotool("windowfocus", "--sync", window)
            bare_window = find_window(bare_x, "bare", bare)
            bare_x.xdotool("windowfocus", "--sync", bare_window)
            time.sleep(1.5)
            x.xdotool("key", "space")
            time.sleep(1.0)
            game_cpu, bare_cpu = cpu_while([game, bare], CPU_SECONDS)
            game.kill()
            game.wait()
            bare_times, bare_lost = latencies(bare_x, bare_window, ["KP_4", "KP_6"])
        finally:
            for process in (game, bare):
                process.kill()
                process.wait()
        report("meridoka", times, lost, game_cpu)
        report("bare SDL window", bare_times, bare_lost, bare_cpu)
        print("processor while a block falls, meridoka against the bare window: %.2f times in all, "
              "%.2f times for the main thread" % (game_cpu[0] / bare_cpu[0], game_cpu[1] / bare_cpu[1]))


if __name__ == "__main__":
    main()
