#!/usr/bin/env python3
"""The fuzz targets' driver.

  fuzz.py seeds --data BIN --out DIR      gathers each target's seed corpus into DIR/<target>:
                                          the committed seeds of seeds/<target> and the default
                                          data set as the build made it
  fuzz.py replay --bin B --seeds S T      runs target T once on every regression fixture of
                                          regressions/T and every seed; fails on any crash or hang
  fuzz.py run --bin B --seeds S --seconds N [--parallel P] [--corpus C] [T ...]
                                          fuzzes each target (all when none is named) for N
                                          seconds, P targets at a time, keeping the corpus in
                                          C/<target> (default B/corpus), where it grows from run
                                          to run: each run starts from it and the seeds, and
                                          ends by merging what it found into it (only inputs
                                          that add coverage stay); prints executions, coverage
                                          and the corpus before and after, and
                                          fails when a target found a crash, a hang or a leak
                                          (the input is left in B/artifacts/<target>/: copy it to
                                          regressions/<target>/ once the reader is mended)
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
TARGETS = ["config_file", "command_line", "block_file", "character_file", "font_file",
           "effect_file", "score_file", "kept_result", "scorecmp", "panic_file", "textscreen", "terminal",
           "headless_script", "recording"]

# Files of the default data set that seed a target, with the bytes put in front of them.
BLOCK_COUNT = (31).to_bytes(2, "little")  # the block target's first two bytes are BLOCKNUM
DATA_SEEDS = {
    "config_file": [("meridoka.cfg", b"")],
    "block_file": [("meridoka.blk", BLOCK_COUNT)],
    "character_file": [("meridoka.chr", b"")],
    "font_file": [("meridoka.fnt", b"")],
    "effect_file": [("meridoka.efs", b"")],
    "panic_file": [("meridoka.pnc", b"")],
    "textscreen": [("meridoka.pnc", b"")],
}

# Options of every run: a slow input is a hang after 10 s; memory stays well within the machine.
COMMON = ["-timeout=10", "-rss_limit_mb=2048"]
# Inputs may grow past libFuzzer's usual 4096 bytes where the reader's limits lie further out:
# a panic file of 25 long lines, an effect file that fills the bank, thirteen score files.
MAX_LEN = {"panic_file": 16384, "effect_file": 16384, "scorecmp": 16384, "recording": 65536}


def files_in(directory):
    directory = Path(directory)
    return sorted(p for p in directory.iterdir() if p.is_file()) if directory.is_dir() else []


def gather_seeds(args):
    out = Path(args.out)
    for target in TARGETS:
        folder = out / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for seed in files_in(HERE / "seeds" / target):
            shutil.copy(seed, folder / seed.name)
        for name, prefix in DATA_SEEDS.get(target, []):
            (folder / ("data-" + name)).write_bytes(prefix + (Path(args.data) / name).read_bytes())
    return 0


def executable(args, target):
    if target not in TARGETS:
        sys.exit(f"fuzz.py: no target '{target}' (targets: {', '.join(TARGETS)})")
    return str(Path(args.bin) / ("fuzz_" + target))


def replay(args):
    status = 0
    for target in args.targets:
        inputs = files_in(HERE / "regressions" / target) + files_in(Path(args.seeds) / target)
        if not inputs:
            print(f"{target}: nothing to replay")
            continue
        result = subprocess.run([executable(args, target), *COMMON, *map(str, inputs)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                errors="replace")
        if result.returncode != 0:
            print(result.stderr[-6000:])
            print(f"{target}: FAILED on one of {len(inputs)} inputs")
            status = 1
        else:
            print(f"{target}: {len(inputs)} inputs replayed")
    return status


STAT = re.compile(r"^stat::(\w+):\s+(\d+)", re.M)
PROGRESS = re.compile(r"^#(\d+)\s+\w+\s+cov: (\d+) ft: (\d+) corp: (\d+)", re.M)


def merge_into(args, target, corpus):
    """Merges the corpus into a fresh folder keeping only the inputs that add coverage, and puts
    it in the corpus's place; the corpus stays as it is when the merge fails."""
    merged = corpus.with_name(corpus.name + ".merging")
    shutil.rmtree(merged, ignore_errors=True)
    merged.mkdir(parents=True)
    result = subprocess.run([executable(args, target), *COMMON,
                             *([f"-max_len={MAX_LEN[target]}"] if target in MAX_LEN else []),
                             "-merge=1", str(merged), str(corpus)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if result.returncode == 0 and files_in(merged):
        shutil.rmtree(corpus)
        merged.rename(corpus)
    else:
        shutil.rmtree(merged, ignore_errors=True)


def fuzz_one(args, target):
    corpus = Path(args.corpus or (Path(args.bin) / "corpus")) / target
    artifacts = Path(args.bin) / "artifacts" / target
    corpus.mkdir(parents=True, exist_ok=True)
    artifacts.mkdir(parents=True, exist_ok=True)
    before = len(files_in(corpus))
    command = [executable(args, target), *COMMON, f"-max_total_time={args.seconds}",
               *([f"-max_len={MAX_LEN[target]}"] if target in MAX_LEN else []),
               "-print_final_stats=1", f"-artifact_prefix={artifacts}/", str(corpus),
               str(Path(args.seeds) / target)]
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, errors="replace")
    log = result.stderr
    (Path(args.bin) / f"{target}.log").write_text(log)
    stats = dict((k, int(v)) for k, v in STAT.findall(log))
    progress = PROGRESS.findall(log)
    cov, ft, corp = progress[-1][1:] if progress else ("?", "?", "?")
    found = files_in(artifacts)
    ok = result.returncode == 0 and not found
    if ok:
        merge_into(args, target, corpus)
    line = (f"{target:16} {'ok' if ok else 'FOUND'}  execs {stats.get('number_of_executed_units', 0):>10}"
            f"  cov {cov:>5}  ft {ft:>6}  corpus {corp:>5}"
            f"  kept {before:>5} -> {len(files_in(corpus)):>5}")
    if not ok:
        tail = "\n".join(log.splitlines()[-60:])
        line += f"\n{tail}\n  inputs: {', '.join(map(str, found)) or '(see the log)'}"
    return ok, line


def run(args):
    targets = args.targets or TARGETS
    with ThreadPoolExecutor(max_workers=args.parallel) as pool:
        results = list(pool.map(lambda t: fuzz_one(args, t), targets))
    for _, line in results:
        print(line, flush=True)
    return 0 if all(ok for ok, _ in results) else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    seeds = commands.add_parser("seeds")
    seeds.add_argument("--data", required=True)
    seeds.add_argument("--out", required=True)
    for name in ("replay", "run"):
        command = commands.add_parser(name)
        command.add_argument("--bin", required=True)
        command.add_argument("--seeds", required=True)
        command.add_argument("targets", nargs="*" if name == "run" else "+")
        if name == "run":
            command.add_argument("--seconds", type=int, default=20)
            command.add_argument("--parallel", type=int, default=1)
            command.add_argument("--corpus", default=None)
    args = parser.parse_args()
    # Absolute paths: some targets work inside a folder of their own.
    for name in ("bin", "seeds", "data", "out", "corpus"):
        if getattr(args, name, None):
            setattr(args, name, str(Path(getattr(args, name)).resolve()))
    return {"seeds": gather_seeds, "replay": replay, "run": run}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
