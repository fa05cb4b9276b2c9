#!/usr/bin/env python3
"""How many recordings one core checks a second: the server's checker (meridoka-server-check) of
this build against another build's, over the recordings of the regression corpus, in rounds
that alternate between the two so that both meet the same load of the machine.

    python3 bench/checker_speed.py --other OTHER_BIN_DIR [--bin build/bin] [--rounds 5]
                                   [--count 400] [--core 2]

Each check is a process of its own, as the server runs it (exec, the data set read, the
replay, the verdict; in a private folder that is its home and its TMPDIR, with the data set's
digest given), started one after the other on one core (this process's affinity, which they inherit). The data set is this
build's; both checkers must find every recording held, or the figures are not comparable.
Make the other build from an older commit, e.g.:

    git archive OLD | tar -x -C build-old && cmake -S build-old -B build-old/out -G Ninja \\
        -DMERIDOKA_TESTS=OFF -DMERIDOKA_BENCH=OFF -DMERIDOKA_SDL=OFF && \\
        ninja -C build-old/out meridoka-server-check
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "corpus"))
import corpus  # noqa: E402


def digest_of(checker, data_folder):
    """The data set's digest, as the server finds it once at its start."""
    done = subprocess.run([checker, "--digest"], env={"PATH": "/usr/bin:/bin", "MERIDOKA": data_folder},
                          capture_output=True, check=True, timeout=60)
    return done.stdout.split()[1].decode()


def check_all(checker, entries, core, folder):
    """Checks every recording in turn on one core, as the server starts the checker (with the
    data set's digest it found); the seconds taken and the verdicts."""
    digests = {data_folder: digest_of(checker, data_folder) for _, data_folder, _ in entries}
    os.sched_setaffinity(0, {core})  # this process and the checkers it starts
    verdicts = {}
    started = time.perf_counter()
    for name, data_folder, path in entries:
        done = subprocess.run([checker, "--data-digest", digests[data_folder], path], cwd=folder,
                              env={"PATH": "/nonexistent", "MERIDOKA": data_folder, "HOME": folder,
                                   "TMPDIR": folder, "XDG_DATA_HOME": folder,
                                   "XDG_CONFIG_HOME": folder, "LC_ALL": "C"},
                              capture_output=True, timeout=120)
        verdicts[name] = done.stdout.split(b" ", 2)[1].decode() if done.stdout else "none"
    return time.perf_counter() - started, verdicts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    parser.add_argument("--other", required=True, help="the bin folder of the build to compare")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--count", type=int, default=400, help="recordings a round")
    parser.add_argument("--core", type=int, default=2)
    args = parser.parse_args()
    builds = {"this": os.path.join(os.path.abspath(args.bin), "meridoka-server-check"),
              "other": os.path.join(os.path.abspath(args.other), "meridoka-server-check")}
    work = tempfile.mkdtemp(prefix="meridoka-checker-bench-")
    try:
        with open(os.path.join(HERE, "..", "tests", "corpus", "corpus.tar.xz"), "rb") as archive:
            entries = corpus.unpack(os.path.abspath(args.bin), archive, work)
        # Every n-th recording, so that each round holds every data set and kind of player.
        step = max(1, len(entries) // args.count)
        entries = entries[::step][:args.count]
        private = os.path.join(work, "check")
        os.makedirs(private)
        rates = {name: [] for name in builds}
        for round_ in range(args.rounds):
            order = list(builds) if round_ % 2 == 0 else list(reversed(builds))
            for name in order:
                seconds, verdicts = check_all(builds[name], entries, args.core, private)
                held = sum(1 for v in verdicts.values() if v == "held")
                if held != len(entries):
                    print("%s: only %d of %d held: %s" % (name, held, len(entries),
                          sorted(set(verdicts.values()))), file=sys.stderr)
                    return 1
                rates[name].append(len(entries) / seconds)
                print("round %d  %-5s  %7.1f checks/s" % (round_ + 1, name, rates[name][-1]))
        this, other = statistics.median(rates["this"]), statistics.median(rates["other"])
        print("recordings checked a second on one core (median of %d rounds of %d):"
              % (args.rounds, len(entries)))
        print("  this build   %7.1f" % this)
        print("  other build  %7.1f" % other)
        print("  this / other %7.2f" % (this / other))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
