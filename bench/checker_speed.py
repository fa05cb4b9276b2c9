#!/usr/bin/env python3
"""How many recordings the server's checker (meridoka-server-check) checks a second: this
build's against another build's on one core, over the recordings of the regression corpus, in
rounds that alternate between the two so that both meet the same load of the machine; and this
build's and the other's with as many checks at once as there are cores, against the cores times
its speed on one, and the processor time a check takes either way. A counting loop on every core
at once against the cores times the loop alone says what the machine itself gives on those cores
(other work, shared caches, turbo), and the checks' ratio is said against it too.

    python3 bench/checker_speed.py --other OTHER_BIN_DIR [--build build] [--rounds 5]
                                   [--count 400] [--cores N]

The checks run as each build's server runs them (its bench/check_driver.cpp drives its server's
own Checker: a private folder, the checker's process under the server's limits, the data set's
digest given, the verdict read back), so OTHER_BIN_DIR/../bench/check_driver must be there too.
One core: the driver and its checkers are held to one core (affinity). The data set is this
build's; both checkers must find every recording held, or the figures are not comparable. Make
the other build from an older commit, e.g.:

    git archive OLD | tar -x -C build-old && cmake -S build-old -B build-old/out -G Ninja \\
        -DMERIDOKA_TESTS=OFF -DMERIDOKA_BENCH=ON -DMERIDOKA_SDL=OFF && \\
        ninja -C build-old/out meridoka-server-check check_driver
"""

import argparse
import multiprocessing
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "corpus"))
import corpus  # noqa: E402


def run_driver(driver, checker, listing, workers, cores, scratch, cost=None):
    """Checks every recording of the listing; checks a second. cost, a list, gets the processor
    time of a check (the driver's and every process under it, in milliseconds)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    # The checks' folders in a scratch folder of the benchmark's own: a server starting beside
    # it would take the driver's for a stopped server's and remove them.
    done = subprocess.run([driver, checker, str(workers), listing], capture_output=True, check=True,
                          timeout=3600, env=dict(os.environ, TMPDIR=scratch),
                          preexec_fn=lambda: os.sched_setaffinity(0, cores))
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    fields = dict(word.split("=") for word in done.stdout.decode().split())
    if fields["held"] != fields["checks"]:
        raise SystemExit("%s: only %s of %s held" % (checker, fields["held"], fields["checks"]))
    if cost is not None:
        used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        cost.append(1000 * used / int(fields["checks"]))
    return int(fields["checks"]) / float(fields["seconds"])


def count_for(seconds, core, counts):
    """A plain counting loop held to one core for seconds; its count goes to the queue."""
    os.sched_setaffinity(0, {core})
    end = time.monotonic() + seconds
    n = 0
    while time.monotonic() < end:
        for _ in range(10000):
            n += 1
    counts.put(n)


def machine_scaling(cores, seconds=2.0):
    """What the machine itself gives on these cores: a counting loop on each core at once, against
    the cores times the loop alone on one of them (1.0 on a machine with nothing else to do)."""
    def counted(on):
        counts = multiprocessing.Queue()
        loops = [multiprocessing.Process(target=count_for, args=(seconds, core, counts)) for core in on]
        for loop in loops:
            loop.start()
        total = sum(counts.get() for _ in loops)
        for loop in loops:
            loop.join()
        return total
    alone = counted([cores[-1]])
    return counted(cores) / (alone * len(cores))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--other", required=True, help="the bin folder of the build to compare")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--count", type=int, default=400, help="recordings a round")
    parser.add_argument("--cores", type=int, default=len(os.sched_getaffinity(0)))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    other_bin = os.path.abspath(args.other)
    # Each build: its driver and its checker.
    builds = {"this": (os.path.join(build, "bench", "check_driver"),
                       os.path.join(build, "bin", "meridoka-server-check")),
              "other": (os.path.join(other_bin, "..", "bench", "check_driver"),
                        os.path.join(other_bin, "meridoka-server-check"))}
    all_cores = sorted(os.sched_getaffinity(0))[:args.cores]
    one_core = {all_cores[-1]}
    work = tempfile.mkdtemp(prefix="meridoka-checker-bench-")
    scratch = tempfile.mkdtemp(prefix="meridoka-checker-bench-",
                               dir="/dev/shm" if os.access("/dev/shm", os.W_OK) else None)
    try:
        with open(os.path.join(HERE, "..", "tests", "corpus", "corpus.tar.xz"), "rb") as archive:
            entries = corpus.unpack(os.path.join(build, "bin"), archive, work)
        # Every n-th recording, so that each round holds every data set and kind of player.
        step = max(1, len(entries) // args.count)
        chosen = entries[::step][:args.count]
        listing = os.path.join(work, "one-core.txt")
        with open(listing, "w") as f:
            f.write("".join("%s %s\n" % (data, path) for _, data, path in chosen))
        everything = os.path.join(work, "all.txt")
        with open(everything, "w") as f:
            f.write("".join("%s %s\n" % (data, path) for _, data, path in entries))

        rates = {name: [] for name in builds}
        for round_ in range(args.rounds):
            order = list(builds) if round_ % 2 == 0 else list(reversed(builds))
            for name in order:
                rates[name].append(run_driver(*builds[name], listing, 1, one_core, scratch))
                print("round %d  %-5s  %7.1f checks/s on one core" % (round_ + 1, name, rates[name][-1]))
        this, other = statistics.median(rates["this"]), statistics.median(rates["other"])

        # The server on every core: as many checks at once as cores, each round beside a round
        # on one core, over all the recordings, both builds in turn. The processor time of a
        # check beside it: what the checks at once cost each other (the wall clock also holds
        # what the machine's other work took).
        figures = {name: {"one": [], "many": [], "one cost": [], "many cost": []} for name in builds}
        machine = []
        for round_ in range(max(1, args.rounds // 2)):
            machine.append(machine_scaling(all_cores))
            order = list(builds) if round_ % 2 == 0 else list(reversed(builds))
            for name in order:
                f = figures[name]
                f["one"].append(run_driver(*builds[name], everything, 1, one_core, scratch, f["one cost"]))
                f["many"].append(run_driver(*builds[name], everything, len(all_cores), set(all_cores),
                                            scratch, f["many cost"]))

        print("recordings checked a second (median of %d rounds of %d on one core):"
              % (args.rounds, len(chosen)))
        print("  this build          %7.1f" % this)
        print("  other build         %7.1f" % other)
        print("  this / other        %7.2f" % (this / other))
        for name in builds:
            f = {key: statistics.median(values) for key, values in figures[name].items()}
            print("the server's checks, %s build, on %d cores (all %d recordings, median of %d rounds):"
                  % (name, len(all_cores), len(entries), len(figures[name]["one"])))
            print("  one core            %7.1f a second" % f["one"])
            print("  %2d cores            %7.1f a second" % (len(all_cores), f["many"]))
            ratio = f["many"] / (f["one"] * len(all_cores))
            print("  against cores x one %7.2f (the machine's own counting loop: %.2f; the checks"
                  " against it: %.2f)" % (ratio, statistics.median(machine), ratio / statistics.median(machine)))
            print("  processor a check   %7.2f ms on one core, %.2f ms on %d" %
                  (f["one cost"], f["many cost"], len(all_cores)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
