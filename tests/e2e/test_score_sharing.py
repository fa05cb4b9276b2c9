"""One score file shared by several copies of the game through meridoka-headless: copies that
finish their games at the same moment keep every result, and players of one group share a file
that keeps its owner, group, mode and links."""

import os
import shutil
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox, bound, clean_env  # noqa: E402
from score_helpers import BELOW_ZERO, FAST, GAME, ranking, rows_of  # noqa: E402

CLOCK = "clock 1990-10-05 09:05:03"
NAMES = ["ANNA", "BERT", "CARL", "DORA", "EMIL", "FRED", "GRET", "HUGO"]


def release_when_ended(process, fifo):
    """Opens the FIFO once from here when the process has ended, so that a copy that ended
    early (never opening its FIFO) does not leave the test waiting for ever."""
    process.wait()
    try:
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
    except OSError:
        pass   # nobody is waiting on it


def padded(name):
    """A typed name as the file holds it."""
    return name.ljust(12).encode()


def old(i):
    """Row i's name in ranking()."""
    return ("OLD%d" % i).rjust(12).encode()


class CopiesFinishingTogether(unittest.TestCase):
    """Each copy plays a game, types its name and is held just before the return key that
    records the result: its script dumps the planes into a FIFO of its own, which the test
    opens only once every copy is waiting there. Then all of them are let go at once."""

    def finish_together(self, count, network):
        with Sandbox() as box:
            box.write("meridoka.scr", ranking(BELOW_ZERO))
            processes, fifos = [], []
            for i, name in enumerate(NAMES[:count]):
                fifo = box.path("held%d.fifo" % i)
                os.mkfifo(fifo)
                script = "CR %s %s %s planes %s CR n" % (GAME, CLOCK, " ".join(name), fifo)
                process = subprocess.Popen(
                    [box.program(), *FAST, "/NETWORK=%d" % network], stdin=subprocess.PIPE,
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=box.dir,
                    env=clean_env())
                process.stdin.write(script.encode())
                process.stdin.close()
                process.stdin = None
                processes.append(process)
                fifos.append(fifo)
            watchdogs = [threading.Thread(target=release_when_ended, args=(p, f))
                         for p, f in zip(processes, fifos)]
            everyone_held = threading.Barrier(count, timeout=bound(120))

            def hold_and_release(fifo):
                with open(fifo, "rb") as f:   # the copy is waiting, its name typed
                    everyone_held.wait()
                    f.read()                  # let it go on

            readers = [threading.Thread(target=hold_and_release, args=(f,)) for f in fifos]
            for thread in watchdogs + readers:
                thread.start()
            for process in processes:
                _, err = process.communicate(timeout=bound(300))
                self.assertEqual(process.returncode, 0, err)
            for thread in watchdogs + readers:
                thread.join()
            rows = rows_of(box.read("meridoka.scr"))
        # Every result of 0 belongs above the old rows below zero, the first written highest.
        names = [r[7:19] for r in rows]
        self.assertEqual(sorted(names[:count]), sorted(padded(n) for n in NAMES[:count]))
        self.assertEqual(names[count:], [old(i) for i in range(10 - count)])

    def test_two_and_eight_copies_with_network_zero_and_one(self):
        for count in (2, 8):
            for network in (0, 1):
                with self.subTest(copies=count, network=network):
                    self.finish_together(count, network)


def can_change_user():
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return False
    return subprocess.run(["setpriv", "--reuid=64001", "--regid=64010", "--clear-groups", "true"],
                          capture_output=True).returncode == 0


@unittest.skipUnless(can_change_user(), "needs the superuser and setpriv to play as two users")
class PlayersOfOneGroup(unittest.TestCase):
    GROUP = 64010
    PLAYERS = [  # uid, the player's own group, the name typed
        (64001, 64001, "ANNA"),
        (64002, 64002, "BERT"),
    ]

    def test_both_results_are_kept_and_the_file_stays_the_groups(self):
        with Sandbox() as box:
            os.chmod(box.dir, 0o775)
            os.chown(box.dir, self.PLAYERS[0][0], self.GROUP)
            score = box.path("meridoka.scr")
            box.write("meridoka.scr", ranking(BELOW_ZERO))
            os.chown(score, self.PLAYERS[0][0], self.GROUP)
            os.chmod(score, 0o664)
            os.link(score, box.path("link.scr"))
            before = os.stat(score)
            for uid, own_group, name in self.PLAYERS:
                # The group is a supplementary group of each player, not the one new files get.
                command = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % own_group,
                           "--groups=%d" % self.GROUP, box.program(), *FAST]
                done = subprocess.run(
                    command, input=("CR %s %s %s CR n" % (GAME, CLOCK, " ".join(name))).encode(),
                    capture_output=True, cwd=box.dir, env=clean_env(), timeout=bound(120))
                self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
            after = os.stat(score)
            names = [r[7:19] for r in rows_of(box.read("meridoka.scr"))]
            link = box.read("link.scr")
            self.assertEqual(names[:3], [padded("ANNA"), padded("BERT"), old(0)])
            self.assertEqual((after.st_ino, after.st_uid, after.st_gid, after.st_mode),
                             (before.st_ino, before.st_uid, before.st_gid, before.st_mode))
            self.assertEqual(link, box.read("meridoka.scr"))
            leftovers = sorted(n for n in os.listdir(box.dir) if n.startswith("meridoka.scr."))
            self.assertEqual(leftovers, ["meridoka.scr.lock"])


if __name__ == "__main__":
    unittest.main()
