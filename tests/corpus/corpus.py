"""What the corpus's generator and its test share: the data sets made from the built default
one, the archive unpacked, the recordings replayed by meridoka-corpus, the expected lines."""

import os
import subprocess
import sys
import tarfile

# The data sets are made as the end-to-end tests make theirs.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import make_data_set  # noqa: E402,F401


def unpack(bin_dir, archive, folder):
    """Unpacks the archive (a file object) into folder, makes each data set it names, and
    returns its recordings as (name, data set, file), in the archive's order."""
    entries = []
    with tarfile.open(fileobj=archive, mode="r:xz") as tar:
        for member in tar.getmembers():
            data = tar.extractfile(member).read()
            if member.name.startswith("data/") and member.name.endswith(".settings"):
                name = os.path.basename(member.name)[:-len(".settings")]
                settings = dict(line.split("=", 1) for line in data.decode().splitlines() if line)
                make_data_set(os.path.join(folder, "data", name), settings, bin_dir)
            elif member.name.startswith("recordings/"):
                _, data_set, file = member.name.split("/")
                path = os.path.join(folder, "recordings", data_set, file)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
                entries.append((file[:-len(".replay")], data_set, path))
    return [(name, os.path.join(folder, "data", data_set), path) for name, data_set, path in entries]


def corpus_tool(bin_dir):
    return os.path.join(bin_dir, "..", "tests", "meridoka-corpus")


def replay(bin_dir, entries, jobs, discard):
    """Replays every recording; a dict of name to its outcome, reached, level, polls, screen."""
    listing = os.path.join(os.path.dirname(entries[0][2]), "..", "list-%s.txt" % ("discard" if discard else "drawn"))
    with open(listing, "w") as f:
        for name, data_folder, path in entries:
            f.write("%s %s %s\n" % (name, data_folder, path))
    command = [corpus_tool(bin_dir), "--jobs", str(jobs)] + (["--discard"] if discard else []) + [listing]
    done = subprocess.run(command, capture_output=True, timeout=1800,
                          env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
                               "TMPDIR": os.environ.get("TMPDIR", "/tmp")})
    if done.returncode != 0:
        raise RuntimeError("meridoka-corpus failed: %s" % done.stderr.decode(errors="replace"))
    results = {}
    for line in done.stdout.decode().splitlines():
        words = line.split()
        fields = dict(w.split("=", 1) for w in words[2:])
        results[words[0]] = {"outcome": words[1], **fields}
    return results


def expected_line(name, data_set, result):
    return "%s %s %s %s %s %s %s" % (name, data_set, result["outcome"], result["reached"],
                                     result["level"], result["polls"], result["screen"][:16])


def read_expected(path):
    """The expected lines as a dict of name to (data set, outcome, score, level, polls, screen)."""
    expected = {}
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            words = line.split()
            expected[words[0]] = tuple(words[1:])
    return expected
