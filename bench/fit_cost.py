#!/usr/bin/env python3
"""What the sharp fit costs: the game's window as a first start on a 1920 x 1080 screen opens it
(1656 x 1035, the fit), against the same window showing the integer picture, and against the
least a window does to show the same pictures (bench/falling_window.cpp), each under a private
Xvfb of 1920 x 1080.

Processor time: a block falling at the normal speed with no key, the three windows over the same
seconds, in per cent of one core (all threads), in rounds. Key to changed frame: the game's fit
(its fall slowed so that only the keys change the picture) and the least window, pressed in
turn. Sharpness: the title in the fit, taken from the X server (ImageMagick's import), this
build's against another build's (--other), pixel by pixel.

    python3 bench/fit_cost.py [BUILD_DIR] [--other OTHER_BUILD_DIR] [--seconds N] [--rounds N]
                              [--presses N]

Needs what window_latency.py needs, and ImageMagick for the pictures."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_latency import SETTLE, find_window, latencies, percentile, usage_while  # noqa: E402

WIDTH, HEIGHT = 1656, 1035  # the first start's window on a 1920 x 1080 screen


def start_game(program, box, x, config, args):
    env = {**os.environ, "DISPLAY": x.display, "XDG_CONFIG_HOME": config, "SDL_AUDIODRIVER": "dummy"}
    game = subprocess.Popen([program, "/BG=0", *args], cwd=box.dir, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    window = find_window(x, "meridoka", game)
    x.xdotool("windowfocus", "--sync", window)
    return game, window


def start_least(build, x, period):
    least = subprocess.Popen([os.path.join(build, "bench", "falling_window"), str(WIDTH), str(HEIGHT), str(period)],
                             env={**os.environ, "DISPLAY": x.display}, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    window = find_window(x, "falling", least)
    x.xdotool("windowfocus", "--sync", window)
    return least, window


def configs(box):
    """A configuration folder for each scale mode, with its window's state."""
    folders = {}
    for mode in ("fit", "integer"):
        folder = box.path("config-" + mode)
        os.makedirs(os.path.join(folder, "meridoka"), exist_ok=True)
        with open(os.path.join(folder, "meridoka", "window.state"), "w") as f:
            f.write("size %d %d\nfullscreen 0\nscale %s\nmute 0\n" % (WIDTH, HEIGHT, mode))
        folders[mode] = folder
    return folders


def stop(processes):
    for process in processes:
        process.kill()
        process.wait()


def title_picture(program, box, xvfb, config, out):
    """The title in the game's window, as the X server holds it."""
    with xvfb() as x:
        game, window = start_game(program, box, x, config, ["/TT=1"])
        try:
            time.sleep(SETTLE)
            subprocess.run(["import", "-display", x.display, "-window", window, out], check=True,
                           capture_output=True, timeout=60)
        finally:
            stop([game])


def compare(a, b):
    """Pixels that differ, and the largest difference in any channel."""
    done = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, timeout=60)
    differing = int(float(done.stderr.split()[0]))
    peak = subprocess.run(["compare", "-metric", "PAE", a, b, "null:"], capture_output=True, timeout=60)
    return differing, peak.stderr.decode().split()[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--other", help="another build, whose fit this build's is compared with")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--presses", type=int, default=200)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    os.environ["MERIDOKA_BIN_DIR"] = os.path.join(build, "bin")
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
    from harness import Sandbox  # noqa: E402
    from window_harness import Xvfb  # noqa: E402

    class Screen(Xvfb):
        screen = "1920x1080x24"

    with Sandbox(programs=("meridoka",)) as box:
        box.write("meridoka.scr", b"000000 ------------ 00/00/00 00:00:00\r\n" * 10)
        folders = configs(box)
        program = box.program("meridoka")

        print("processor time while a block falls, %g s a round, in %% of one core:" % options.seconds)
        figures = {"fit": [], "integer": [], "least": []}
        for round_ in range(options.rounds):
            with Screen() as fx, Screen() as ix, Screen() as lx:
                processes = []
                try:
                    for mode, x in (("fit", fx), ("integer", ix)):
                        processes.append(start_game(program, box, x, folders[mode], ["/TT=0"])[0])
                    processes.append(start_least(build, lx, 1000)[0])
                    time.sleep(1.5)  # past the first second, when presses are kept back
                    for x in (fx, ix):
                        x.xdotool("key", "space")  # <HIT ANY KEY>: the first block falls
                    time.sleep(SETTLE)
                    used = usage_while(processes, options.seconds)
                finally:
                    stop(processes)
            for name, (cpu, _) in zip(("fit", "integer", "least"), used):
                figures[name].append(cpu)
            print("  round %d: fit %.3f %%  integer %.3f %%  least window %.3f %%" % (
                round_ + 1, used[0][0], used[1][0], used[2][0]))
        fit, integer, least = (statistics.median(figures[k]) for k in ("fit", "integer", "least"))
        print("  median: fit %.3f %%, integer %.3f %%, least window %.3f %%" % (fit, integer, least))
        print("  fit / integer %.2f   fit / least window %.2f" % (fit / integer, fit / least))

        with Screen() as gx, Screen() as lx:
            processes = []
            try:
                game, game_window = start_game(program, box, gx, folders["fit"], ["/TT=0", "/SP=30000"])
                processes.append(game)
                least_process, least_window = start_least(build, lx, 1000000000)
                processes.append(least_process)
                time.sleep(1.5)
                gx.xdotool("key", "space")
                time.sleep(1.0)
                (times, lost), (least_times, least_lost) = latencies(
                    [(gx, game_window), (lx, least_window)], ["KP_4", "KP_6"], options.presses)
            finally:
                stop(processes)
        print("key to changed frame:")
        for name, t, n in (("fit", times, lost), ("least window", least_times, least_lost)):
            print("  %-13s median %6.2f ms   p99 %6.2f ms   lost %3d of %d" % (
                name, statistics.median(t), percentile(t, 99), n, options.presses))
        print("  median difference: %+.2f ms" % (statistics.median(times) - statistics.median(least_times)))

        if options.other:
            with tempfile.TemporaryDirectory() as pictures:
                this = os.path.join(pictures, "this.png")
                other = os.path.join(pictures, "other.png")
                title_picture(program, box, Screen, folders["fit"], this)
                # Beside this one's data set and score file, as a copy of its own.
                other_program = box.path("meridoka-other")
                subprocess.run(["cp", os.path.join(os.path.abspath(options.other), "bin", "meridoka"),
                                other_program], check=True)
                title_picture(other_program, box, Screen, folders["fit"], other)
                differing, peak = compare(this, other)
                print("the title in the fit, this build against the other: %d of %d pixels differ, "
                      "by %s at most" % (differing, WIDTH * HEIGHT, peak))


if __name__ == "__main__":
    main()
