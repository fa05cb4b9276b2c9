"""The window's processor time with and without a ghost beside the well: the window under Xvfb
(1280 x 720, so that the ghost fills the margin beside the picture at 1:1), a block falling at
the normal speed with no key, over the same seconds; with a ghost, the ghost's own process
(meridoka-headless --ghost, replaying a game without keys) beside it. Prints the figures.

usage: python3 bench/window_ghost.py [BUILD_DIR] [--seconds N] [--runs N]
(needs Xvfb and xdotool, and the build's meridoka-record, which makes the ghost's recording)"""

import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    os.environ["MERIDOKA_BIN_DIR"] = os.path.join(os.path.abspath(options.build), "bin")
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "server"))
    sys.path.insert(0, HERE)
    from harness import DATA_FILES, Sandbox
    from server_harness import BIN_DIR, Player
    from window_harness import Xvfb, wait_until
    from window_latency import find_window, thread_counts

    args = ("/TT=0", "/BG=0")
    data = Sandbox(programs=(), data=True).__enter__()
    player = Player(data.dir)
    # A game without keys: it outlasts the measured seconds.
    ghost = player.play(args=args, clock="2026-12-21 06:53:15")
    player.close()

    def children(pid):
        found = []
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(c) for c in f.read().split()]
        return found

    def cpu_ns(pid):
        return sum(ns for ns, _ in thread_counts(pid).values())

    def measure(with_ghost):
        with Xvfb() as x, Sandbox(programs=("meridoka", "meridoka-headless"), data=False) as box:
            for name in DATA_FILES:
                shutil.copy2(os.path.join(BIN_DIR, name), box.path(name))
            box.write("ghost.replay", ghost)
            os.makedirs(box.path("config/meridoka"))
            box.write("config/meridoka/window.state", "size 1280 720\nscale integer\n")
            command = [box.program("meridoka"), *args] + (["--ghost", box.path("ghost.replay")] if with_ghost else [])
            env = {**os.environ, "DISPLAY": x.display, "XDG_CONFIG_HOME": box.path("config"),
                   "SDL_AUDIODRIVER": "dummy"}
            game = subprocess.Popen(command, cwd=box.dir, env=env, stdin=subprocess.PIPE,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            game.stdin.write(b"y")  # a fresh score file
            game.stdin.close()
            try:
                window = find_window(x, "meridoka", game)
                x.xdotool("windowfocus", "--sync", window)
                x.xdotool("windowsize", "--sync", window, "1280", "720")
                time.sleep(1.5)  # past the first second, when presses are kept back
                x.xdotool("key", "space")  # <HIT ANY KEY>: the first block falls
                time.sleep(2)
                ghosts = wait_until(lambda: children(game.pid), "the ghost's process") if with_ghost else []
                before = (cpu_ns(game.pid), [cpu_ns(g) for g in ghosts])
                time.sleep(options.seconds)
                after = (cpu_ns(game.pid), [cpu_ns(g) for g in ghosts])
                share = lambda ns: ns / (options.seconds * 1e9) * 100
                return share(after[0] - before[0]), share(sum(after[1]) - sum(before[1]))
            finally:
                game.kill()
                game.wait()

    print("processor time over %g s, a block falling at the normal speed, in %% of one core" % options.seconds)
    print("%-14s %12s %14s %10s" % ("", "window", "ghost process", "together"))
    for run in range(options.runs):
        for with_ghost in (False, True):
            window, child = measure(with_ghost)
            print("%-14s %11.1f%% %13.1f%% %9.1f%%" % ("run %d %s" % (run + 1, "ghost" if with_ghost else "alone"),
                                                   window, child, window + child))
    data.__exit__(None, None, None)


if __name__ == "__main__":
    main()
