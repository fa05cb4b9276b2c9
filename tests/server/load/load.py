#!/usr/bin/env python3
"""The ranking server's load benchmark, on loopback only: COUNT distinct recordings made by the
real game (meridoka-record) sent by CLIENTS concurrent clients to a fresh meridoka-server, every
accepted one checked to be ranked exactly once; printed beside it, the headless engine's own
replay speed on the same machine (meridoka-headless playing the same recordings one after
another, one process each, as the checker does), and the answer time's median and p99.

    tests/server/load/load.py [--count 2000] [--clients 64] [--database postgresql://...]
                              [--build build]

A benchmark, not a test: it fails only when a result is lost or ranked twice. It stops by itself
(every request has a timeout, the number of requests is COUNT)."""

import argparse
import collections
import concurrent.futures
import http.client
import multiprocessing
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def send_batch(batch):
    """(status, seconds) of each recording of the batch, sent by that many concurrent clients."""
    port, recordings, clients = batch

    def send(recording):
        t0 = time.monotonic()
        try:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
            try:
                connection.request("POST", "/api/results", body=recording)
                answer = connection.getresponse()
                answer.read()
                status = answer.status
            finally:
                connection.close()
        except OSError:
            status = None
        return status, time.monotonic() - t0

    with concurrent.futures.ThreadPoolExecutor(max(1, clients)) as pool:
        return list(pool.map(send, recordings))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--clients", type=int, default=64)
    parser.add_argument("--database", default=None, help="PostgreSQL instead of SQLite")
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "..", "build"))
    parser.add_argument("--engine-runs", type=int, default=100)
    options = parser.parse_args()
    os.environ["MERIDOKA_BIN_DIR"] = os.path.abspath(os.path.join(options.build, "bin"))
    sys.path.insert(0, os.path.join(HERE, ".."))
    from server_harness import BIN_DIR, Player, Server, clean_env, game_keys, make_data_set  # noqa: E402

    root = tempfile.mkdtemp(prefix="meridoka-load-")
    try:
        quick = make_data_set(os.path.join(root, "quick"))
        letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
        names = ["%s%s%s" % (letters[i // 676 % 26], letters[i // 26 % 26], letters[i % 26])
                 for i in range(options.count)]
        started = time.monotonic()
        players = [Player(quick) for _ in range(8)]
        recordings = [None] * options.count

        def record(index):
            recordings[index] = players[index % 8].play(names[index], keys=game_keys(index))

        # Eight players at once, each in its own folder.
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            for start in range(0, options.count, 8):
                list(pool.map(record, range(start, min(start + 8, options.count))))
        for p in players:
            p.close()
        print("recorded %d games in %.1f s" % (options.count, time.monotonic() - started))

        # The engine alone: meridoka-headless plays the same recordings one after another, each
        # against the ranking it was recorded with (as the checker does), one process each.
        runs = min(options.engine_runs, options.count)
        bench = os.path.join(root, "engine")
        shutil.copytree(quick, bench)
        # The score file lies beside the program.
        engine = shutil.copy2(os.path.join(BIN_DIR, "meridoka-headless"), bench)
        started = time.monotonic()
        for recording in recordings[:runs]:
            rows = re.search(rb"^# ranking: (.*)$", recording, re.M).group(1)
            with open(os.path.join(bench, "meridoka.scr"), "wb") as f:
                f.write(re.sub(rb"%([0-9A-F]{2})", lambda m: bytes([int(m.group(1), 16)]), rows))
            played = subprocess.run([engine], input=recording, cwd=bench, env=clean_env(),
                                    capture_output=True, timeout=120)
            assert b"GAME OVER" in played.stdout or played.returncode == 255, played.stdout[-300:]
        engine_rate = runs / (time.monotonic() - started)
        cores = os.cpu_count()

        # Every client comes from loopback: no cap of connections per address (the closed ones
        # the server still lingers on count too, more of them the busier it is).
        server_args = ["--dataset", quick, "--rate", "0", "--per-address", "1000000"]
        if options.database:
            server_args += ["--database", options.database]
        server = Server(*server_args)
        # The clients are spread over processes of their own, so that the load is not held back
        # by one Python interpreter's lock.
        processes = min(8, options.clients)
        batches = [(server.port, recordings[i::processes], len(range(i, options.clients, processes)))
                   for i in range(processes)]
        started = time.monotonic()
        with multiprocessing.get_context("fork").Pool(processes) as pool:
            answers = [a for batch in pool.map(send_batch, batches) for a in batch]
        wall = time.monotonic() - started
        rows, after = [], 0
        while True:  # a ranking is read a page at a time
            page = server.request("GET", "/api/rankings/quick?limit=500&after=%d" % after)[1]
            rows += page["rows"]
            if "next" not in page or not page["rows"]:
                break
            after = page["next"]
        server.stop()
        shutil.rmtree(server.data, ignore_errors=True)

        statuses = collections.Counter(status for status, _ in answers)
        times = [elapsed for _, elapsed in answers]
        ranked = collections.Counter(r["name"] for r in rows)
        accepted = statuses[201] + statuses[200]
        twice = [n for n, c in ranked.items() if c > 1]
        times.sort()
        checks_per_second = options.count / wall
        print("submissions: %d from %d clients in %.2f s; answers %s" %
              (options.count, options.clients, wall, dict(statuses)))
        print("ranked rows: %d, ranked twice: %d" % (len(rows), len(twice)))
        print("checks per second: %.1f" % checks_per_second)
        print("headless engine: %.1f replays per second on one core; x %d cores = %.1f" %
              (engine_rate, cores, engine_rate * cores))
        print("ratio to the cores' own replay speed: %.2f" % (checks_per_second / (engine_rate * cores)))
        print("answer time: median %.1f ms, p99 %.1f ms" %
              (1000 * statistics.median(times), 1000 * times[int(len(times) * 0.99) - 1]))
        if twice or len(rows) != accepted or statuses[201] != options.count:
            print("FAILED: every submission should be ranked exactly once")
            return 1
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
