"""The window's processor time with and without a ghost beside the well: the window under Xvfb
(1280 x 720, so that the ghost fills the margin beside the picture at 1:1), a block falling at
the normal speed with no key, over the same seconds; with a ghost, the ghost's own process
(meridoka-headless --ghost) beside it, replaying a game without keys ("ghost") or one whose
block moves left and right four times a second ("moving"); and with the player's own block
moving so too ("keys, "), alone and with the moving ghost. Prints the figures, with the
wake-ups a second; --threads also each thread's.

usage: python3 bench/window_ghost.py [BUILD_DIR] [--seconds N] [--runs N] [--threads]
(needs Xvfb and xdotool, and the build's meridoka-record, which makes the ghost's recording)"""

import argparse
import itertools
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
    parser.add_argument("--threads", action="store_true", help="also each thread's share")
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
    # A game without keys, which outlasts the measured seconds: its block falls in step with the
    # player's. And one whose block moves four times a second besides: its pictures change when
    # the player's do not.
    ghosts = {"ghost": player.play(args=args, clock="2026-12-21 06:53:15"),
              "moving": player.play(args=args, clock="2026-12-21 06:53:15",
                                    keys=" ".join(["KP4 wait 75 KP6 wait 75"] * 40))}
    player.close()

    def children(pid):
        found = []
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(c) for c in f.read().split()]
        return found

    def by_thread(pid):
        """Processor nanoseconds and wake-ups of each of the process's threads, by name."""
        named = {}
        for task, counts in thread_counts(pid).items():
            try:
                with open("/proc/%d/task/%d/comm" % (pid, task)) as f:
                    name = f.read().strip()
            except (FileNotFoundError, ProcessLookupError):
                continue
            named[(name, task)] = counts
        return named

    def spent(before, after):
        """Per cent of one core and wake-ups a second, per thread name, between two readings."""
        out = {}
        for key, (ns, switches) in after.items():
            was = before.get(key, (0, 0))
            total = out.setdefault(key[0], [0.0, 0.0])
            total[0] += (ns - was[0]) / (options.seconds * 1e9) * 100
            total[1] += (switches - was[1]) / options.seconds
        return out

    def measure(with_ghost, player_moves):
        """with_ghost: None, or which of ghosts races; player_moves: the player's block moves
        left and right four times a second (keys through XTEST) while it falls."""
        with Xvfb() as x, Sandbox(programs=("meridoka", "meridoka-headless"), data=False) as box:
            for name in DATA_FILES:
                shutil.copy2(os.path.join(BIN_DIR, name), box.path(name))
            if with_ghost:
                box.write("ghost.replay", ghosts[with_ghost])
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
                processes = wait_until(lambda: children(game.pid), "the ghost's process") if with_ghost else []
                before = [by_thread(p) for p in [game.pid] + processes]
                end = time.monotonic() + options.seconds
                for press in itertools.count():
                    if not player_moves or time.monotonic() >= end:
                        break
                    x.xdotool("key", "Left" if press % 2 == 0 else "Right")
                    time.sleep(max(0, min(0.25, end - time.monotonic())))
                time.sleep(max(0, end - time.monotonic()))
                after = [by_thread(p) for p in [game.pid] + processes]
                window = spent(before[0], after[0])
                child = {}
                for was, now in zip(before[1:], after[1:]):
                    for name, (share, wakes) in spent(was, now).items():
                        child.setdefault(name, [0.0, 0.0])
                        child[name][0] += share
                        child[name][1] += wakes
                return window, child
            finally:
                game.kill()
                game.wait()

    total = lambda threads: sum(share for share, _ in threads.values())
    wakes = lambda threads: sum(w for _, w in threads.values())
    print("processor time over %g s, a block falling at the normal speed, in %% of one core"
          " (wake-ups a second)" % options.seconds)
    print("%-20s %18s %18s %10s" % ("", "window", "ghost process", "together"))
    details = []
    for run in range(options.runs):
        for player_moves, with_ghost in ((False, None), (False, "ghost"), (False, "moving"),
                                         (True, None), (True, "moving")):
            window, child = measure(with_ghost, player_moves)
            label = "run %d %s%s" % (run + 1, "keys, " if player_moves else "", with_ghost or "alone")
            print("%-20s %10.1f%% (%4.0f) %10.1f%% (%4.0f) %9.1f%%" % (
                label, total(window), wakes(window), total(child), wakes(child), total(window) + total(child)))
            details.append((label, window, child))
    if options.threads:
        print("\nby thread (names as the kernel shows them; llvmpipe's threads together):")
        for label, window, child in details:
            merged = {}
            for where, threads in (("window", window), ("ghost", child)):
                for name, (share, woke) in threads.items():
                    key = "%s %s" % (where, "llvmpipe-*" if name.startswith("llvmpipe") else name)
                    merged.setdefault(key, [0.0, 0.0])
                    merged[key][0] += share
                    merged[key][1] += woke
            shown = ", ".join("%s %.2f%% (%.0f)" % (k, v[0], v[1]) for k, v in sorted(merged.items())
                              if v[0] >= 0.01 or v[1] >= 1)
            print("%-20s %s" % (label, shown))
    data.__exit__(None, None, None)


if __name__ == "__main__":
    main()
