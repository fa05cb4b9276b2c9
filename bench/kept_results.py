#!/usr/bin/env python3
"""Results kept by copies of one player at once, over many trials: for 2, 4 and 8 copies that
finish a game each while another program holds the score file's lock, ended by SIGHUP while
they wait ("sighup") or giving up after the wait's bound ("timeout"), and with every lock
failing as on NFS ("enolck"), how many results the next start did not rank, and how many it
ranked twice. The trials are those of tests/e2e/test_kept_results.py, which runs one of each.

    python3 bench/kept_results.py [BUILD_DIR] [--trials N] [--copies 2,4,8] [--ways sighup,...]

A "timeout" trial waits out the bound (10 s), so its twenty trials take a few minutes."""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--trials", type=int, default=20)
    parser.add_argument("--copies", default="2,4,8")
    parser.add_argument("--ways", default="sighup,timeout,enolck")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.environ["MERIDOKA_BIN_DIR"] = os.path.join(build, "bin")
    os.environ["MERIDOKA_SOURCE_DIR"] = os.path.join(HERE, "..")
    os.environ["MERIDOKA_NO_LOCKS"] = os.path.join(build, "tests", "libmeridoka_no_locks.so")
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
    from test_kept_results import keep_at_once  # noqa: E402

    print("%-8s %6s %6s %8s %6s %7s %8s" % ("way", "copies", "trials", "results", "lost",
                                           "twice", "seconds"))
    failed = False
    for way in args.ways.split(","):
        for count in (int(c) for c in args.copies.split(",")):
            lost = twice = 0
            problems = []
            started = time.monotonic()
            for _ in range(args.trials):
                trial_lost, trial_twice, wrong = keep_at_once(count, way)
                if wrong:
                    problems.append(wrong)
                    continue
                lost += trial_lost
                twice += trial_twice
            print("%-8s %6d %6d %8d %6d %7d %8.1f" % (way, count, args.trials,
                                                     count * args.trials, lost, twice,
                                                     time.monotonic() - started))
            for problem in problems:
                print("    a trial went wrong: " + problem)
            failed = failed or lost or twice or problems
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
