#!/usr/bin/env python3
"""Makes the regression corpus anew: games played by scripted and random players through the
game's own recorder (meridoka-record) over several data sets, each kept with the result its
replay reaches. Run it when a rule changes on purpose, and read the change of expected.txt
before committing it:

    python3 tests/corpus/make_corpus.py [--bin build/bin] [--count 1200] [--jobs 6]

It writes tests/corpus/corpus.tar.xz (the data sets' configurations and the recordings) and
tests/corpus/expected.txt (one line a recording: its name, data set, outcome, score, level,
polls and the first 16 hex digits of its final screen's digest). A game the recorder did not
keep (it ended unranked) or whose replay does not hold its result is left out and counted."""

import argparse
import io
import os
import random
import shutil
import subprocess
import sys
import tarfile
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from score_helpers import BELOW_ZERO, ranking  # noqa: E402
import corpus  # noqa: E402

# Each data set is the default one with these settings. Between them they clear often and in
# chains, bring special characters, climb levels fast, drop at once, hide the next block, show
# the title, and play the default game as shipped.
DATA_SETS = {
    "shipped": {"TITLE": "0"},
    "title": {"TITLE": "1"},
    "chains": {"TITLE": "0", "SPEED": "40", "CLEARBLOCK": "4"},
    "quick": {"TITLE": "0", "SPEED": "1", "CLEARBLOCK": "4"},
    "specials": {"TITLE": "0", "SPEED": "30", "CLEARBLOCK": "5", "SPECIAL": "1", "SPECIALPT": "300",
                 "SPECIALRATE": "3", "SPECIALHIGHT": "20"},
    "levels": {"TITLE": "0", "SPEED": "80", "SPEEDMIN": "5", "CLEARBLOCK": "3", "LEVELPT": "60"},
    "drop": {"TITLE": "0", "SPEED": "20", "CLEARBLOCK": "5", "DROP": "1", "NEXT": "0", "BGM": "0",
             "BLOCKNUM": "12"},
    "marked": {"TITLE": "0", "SPEED": "25", "CLEARBLOCK": "4", "CHRNAME": "marked.chr",
               "SPECIAL": "0"},
}

MOVES = ["KP4", "KP6", "KP5", "KP0"]
DROPS = ["KP2", "SPACE"]


def random_player(rng, fall):
    """Keys at random moments: moves, turns, drops, now and then a pause or the panic screen
    (each ended by a key), up to a few hundred keys; then the game runs out on its own."""
    keys = []
    for _ in range(rng.randint(5, 400)):
        roll = rng.random()
        wait = rng.randint(0, 3 * fall)
        if roll < 0.02:
            keys.append("wait %d ESC wait %d a" % (wait, rng.randint(0, 3000)))
        elif roll < 0.03:
            keys.append("wait %d CR wait %d a" % (wait, rng.randint(0, 3000)))
        elif roll < 0.25:
            keys.append("wait %d %s" % (wait, rng.choice(DROPS)))
        else:
            keys.append("wait %d %s" % (wait, rng.choice(MOVES)))
    return " ".join(keys)


def stacker(rng, fall):
    """A scripted player: each block turned a few times, moved to a column that walks across the
    well, and dropped; it fills the well evenly and plays long."""
    keys = []
    column = 0
    for _ in range(rng.randint(20, 300)):
        keys += ["KP5"] * rng.randint(0, 3)
        column = (column + rng.choice([1, 2, 3])) % 9
        side = column - 4
        keys += (["KP6"] * side) if side > 0 else (["KP4"] * -side)
        keys.append("SPACE")
        keys.append("wait %d" % rng.randint(fall // 4, fall))
    return " ".join(k if k.startswith("wait") else "wait 1 " + k for k in keys)


def idle(rng, fall):
    """No key at all: every block falls where it enters."""
    return ""


PLAYERS = [("random", random_player, 6), ("stacker", stacker, 3), ("idle", idle, 1)]


def play(bin_dir, work, index, seed):
    rng = random.Random(seed * 7919 + index)
    name = sorted(DATA_SETS)[index % len(DATA_SETS)]
    settings = DATA_SETS[name]
    kind, player, _ = rng.choices(PLAYERS, weights=[w for _, _, w in PLAYERS])[0]
    fall = int(settings.get("SPEED", "300"))
    folder = os.path.join(work, "play-%d" % index)
    corpus.make_data_set(folder, settings, bin_dir)
    with open(os.path.join(folder, "meridoka.scr"), "wb") as f:
        f.write(ranking(BELOW_ZERO))
    clock = "%04d-%02d-%02d %02d:%02d:%02d" % (rng.randint(1990, 2030), rng.randint(1, 12),
                                               rng.randint(1, 28), rng.randint(0, 23),
                                               rng.randint(0, 59), rng.randint(0, 59))
    start = "CR CR" if settings.get("TITLE") == "1" else "CR"
    typed = " ".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ") for _ in range(rng.randint(0, 8)))
    script = "clock %s %s %s wait %d x %s CR n" % (clock, start, player(rng, fall),
                                                     rng.randint(100000, 400000), typed)
    # The game finds its data set and score file beside the program.
    program = os.path.join(folder, "meridoka-record")
    try:
        os.link(os.path.join(bin_dir, "meridoka-record"), program)
    except OSError:
        shutil.copy2(os.path.join(bin_dir, "meridoka-record"), program)
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": folder}
    subprocess.run([program], input=script.encode(), cwd=folder, env=env, capture_output=True,
                   timeout=600)
    kept = sorted(os.listdir(os.path.join(folder, "meridoka-replays"))) \
        if os.path.isdir(os.path.join(folder, "meridoka-replays")) else []
    result = None
    if len(kept) == 1:
        with open(os.path.join(folder, "meridoka-replays", kept[0]), "rb") as f:
            result = ("%04d-%s-%s" % (index, name, kind), name, f.read())
    shutil.rmtree(folder, ignore_errors=True)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", default=os.path.join(HERE, "..", "..", "build", "bin"))
    parser.add_argument("--count", type=int, default=1200)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    work = tempfile.mkdtemp(prefix="meridoka-corpus-")
    try:
        with ThreadPoolExecutor(args.jobs) as pool:
            played = list(pool.map(lambda i: play(bin_dir, work, i, args.seed), range(args.count)))
        games = [g for g in played if g is not None]
        archive = io.BytesIO()
        with tarfile.open(fileobj=archive, mode="w:xz") as tar:
            def add(path, data):
                info = tarfile.TarInfo(path)
                info.size = len(data)
                info.mtime = 0
                tar.addfile(info, io.BytesIO(data))
            for name, settings in sorted(DATA_SETS.items()):
                add("data/%s.settings" % name,
                    "".join("%s=%s\n" % item for item in sorted(settings.items())).encode())
            for game, name, data in games:
                add("recordings/%s/%s.replay" % (name, game), data)
        unpacked = os.path.join(work, "unpacked")
        archive.seek(0)
        entries = corpus.unpack(bin_dir, archive, unpacked)
        results = corpus.replay(bin_dir, entries, jobs=args.jobs, discard=False)
        lines = []
        left_out = 0
        for game, name, _ in games:
            outcome = results.get(game)
            if outcome is None or outcome["outcome"] != "held":
                left_out += 1
                continue
            lines.append(corpus.expected_line(game, name, outcome))
        # The games left out go from the archive too.
        held = {line.split()[0] for line in lines}
        final = io.BytesIO()
        with tarfile.open(fileobj=final, mode="w:xz") as tar:
            archive.seek(0)
            with tarfile.open(fileobj=archive, mode="r:xz") as old:
                for member in old.getmembers():
                    base = os.path.basename(member.name)
                    if member.name.startswith("recordings/") and base[:-len(".replay")] not in held:
                        continue
                    tar.addfile(member, old.extractfile(member))
        with open(os.path.join(HERE, "corpus.tar.xz"), "wb") as f:
            f.write(final.getvalue())
        with open(os.path.join(HERE, "expected.txt"), "w") as f:
            f.write("# name data-set outcome score level polls screen (tests/corpus/make_corpus.py)\n")
            f.write("".join(line + "\n" for line in lines))
        print("corpus: %d recordings kept of %d games (%d not kept by the recorder, %d not held), "
              "%d bytes" % (len(lines), args.count, args.count - len(games), left_out,
                            len(final.getvalue())))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
