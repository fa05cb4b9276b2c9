"""Results kept for a later start, through real processes: copies of one player that keep their
results at once (behind a held lock, ended by SIGHUP, or with locks failing as on NFS) lose none,
and the next start ranks each exactly once; a flush of the score file that fails keeps the
result too; a backup a killed write left never brings back the rows of a file emptied
afterwards; another player's leftovers in a sticky group folder block no save.

The test runs a few trials; bench/kept_results.py runs the same trials twenty times each and
prints how many results were lost."""

import os
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox, clean_env, wait_for  # noqa: E402
from score_helpers import BELOW_ZERO, FAST, ranking  # noqa: E402
from test_score_store import (GROUP, PLAYERS, Holder, can_change_user, game_script,  # noqa: E402
                              in_poll, names, pending_in, start_copy)

HAVE_STRACE = shutil.which("strace") is not None
# A library that makes every lock fail (tests/e2e/no_locks.cpp), as the build made it.
NO_LOCKS = os.environ.get("MERIDOKA_NO_LOCKS", "")
NO_LOCKS = os.path.abspath(NO_LOCKS) if NO_LOCKS else ""


class Player:
    """One player's copies of the game in a sandbox, sharing the player's own folder."""

    def __init__(self, box):
        self.box = box
        self.own = box.path("own")
        os.makedirs(self.own, 0o700, exist_ok=True)
        self.env = {"XDG_DATA_HOME": self.own}
        self.score = box.path("meridoka.scr")

    def start(self, name, trace=(), no_locks=False, dump=None):
        """A copy that plays a game and types name; dump: a file its planes go to just before
        the name's return key."""
        env = dict(self.env)
        if no_locks:
            env["LD_PRELOAD"] = NO_LOCKS
        if trace:
            env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"   # no leak check under ptrace
        script = game_script(name)
        if dump:
            script = script.replace(" CR n", " planes %s CR n" % dump)
        return start_copy(self.box, script, env, trace=trace)

    def pending(self):
        return pending_in(self.own)

    def next_start(self):
        """A start with nothing to play: it ranks what was kept. Its console output."""
        status, out, err = self.box.run(FAST, "", env=self.env, timeout=120)
        assert status == 255, err
        return out


def keep_at_once(count, how):
    """count copies of one player finish a game each at once, none able to save: behind a held
    lock until SIGHUP ends them ("sighup") or until they give up waiting ("timeout"), or with
    every lock failing ("enolck"). Then one start ranks what they kept. Returns (results
    lost, results ranked more than once, what went wrong otherwise or None)."""
    with Sandbox(programs=("meridoka-headless",)) as box:
        player = Player(box)
        box.write("meridoka.scr", ranking(BELOW_ZERO))
        players = ["P%d" % i for i in range(count)]
        holder = None
        copies = []
        try:
            if how == "enolck":
                copies = [player.start(name, no_locks=True) for name in players]
            else:
                # Each copy dumps its planes into a FIFO once its name is typed, and waits
                # there, past its start, until the lock is held: then its return key records
                # the result.
                fifos = [box.path("%s.fifo" % name) for name in players]
                for fifo in fifos:
                    os.mkfifo(fifo)
                copies = [player.start(name, dump=fifo) for name, fifo in zip(players, fifos)]
                readers = [open(fifo, "rb") for fifo in fifos]
                holder = Holder(player.score + ".lock")
                for reader in readers:
                    reader.read()
                    reader.close()
            if how == "sighup":
                wait_for(lambda: all(in_poll(c.pid) for c in copies), "copies waiting")
                for copy in copies:
                    copy.send_signal(signal.SIGHUP)
            expected = 255 if how == "sighup" else 0
            for copy in copies:
                _, err = copy.communicate(timeout=120)
                if copy.returncode != expected:
                    return None, None, "a copy ended with %d: %s" % (copy.returncode, err[-300:])
        finally:
            for copy in copies:
                copy.kill()
            if holder:
                holder.release()
        if names(box.read("meridoka.scr"))[0] != "OLD0":
            return None, None, "a copy wrote past the lock"
        if len(player.pending()) != count:
            return None, None, "%d kept files for %d copies" % (len(player.pending()), count)
        player.next_start()
        ranked = names(box.read("meridoka.scr"))
        lost = sum(1 for p in players if p not in ranked)
        twice = sum(1 for p in players if ranked.count(p) > 1)
        left = player.pending()
        return lost, twice, ("kept files left: %s" % left) if left else None


class KeptAtOnce(unittest.TestCase):
    """The short form: one trial of each."""

    def check(self, count, how):
        lost, twice, wrong = keep_at_once(count, how)
        self.assertIsNone(wrong)
        self.assertEqual((lost, twice), (0, 0))

    def test_sighup_to_two_and_to_four_waiting_copies(self):
        for count in (2, 4):
            with self.subTest(copies=count):
                self.check(count, "sighup")

    def test_two_copies_that_give_up_waiting_for_a_held_lock(self):
        self.check(2, "timeout")

    @unittest.skipUnless(NO_LOCKS, "needs the library that makes locks fail")
    def test_four_copies_whose_locks_all_fail(self):
        self.check(4, "enolck")


@unittest.skipUnless(HAVE_STRACE, "needs strace to make a flush fail")
class AFailedFlush(unittest.TestCase):
    """A result is on the disk for certain, or kept: a score file whose flush fails keeps it,
    and the next start, finding it in the file, ranks it no second time."""

    def test_the_result_is_kept_and_ranked_once(self):
        for layout in ("private", "linked"):
            with self.subTest(layout=layout), Sandbox(programs=("meridoka-headless",)) as box:
                player = Player(box)
                box.write("meridoka.scr", ranking(BELOW_ZERO))
                if layout == "linked":
                    # Shared by a hard link: written in place, the file itself flushed.
                    os.link(player.score, box.path("link.scr"))
                    fault = ["-P", player.score, "-e", "inject=fsync:error=EIO"]
                else:
                    # Written into a temporary and renamed: the first flush is the temporary's.
                    fault = ["-e", "inject=fsync:error=EIO:when=1"]
                trace = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", *fault]
                copy = player.start("ANNA", trace)
                _, err = copy.communicate(timeout=120)
                self.assertEqual(copy.returncode, 0, err)
                self.assertEqual(names(box.read("meridoka.scr"))[0], "ANNA")
                self.assertEqual(len(player.pending()), 1)
                player.next_start()
                self.assertEqual(names(box.read("meridoka.scr")).count("ANNA"), 1)
                self.assertEqual(player.pending(), [])


@unittest.skipUnless(HAVE_STRACE, "needs strace to kill a save")
class AStaleBackup(unittest.TestCase):
    """A kill after the write in place and before its backup is removed leaves the backup; the
    administrator then empties the score file, or makes a new empty one (which often gets the
    same inode): the next game starts a fresh ranking, not the old one."""

    def test_an_emptied_or_new_file_stays_reset(self):
        for reset in ("emptied", "made anew"):
            with self.subTest(reset=reset), Sandbox(programs=("meridoka-headless",)) as box:
                player = Player(box)
                box.write("meridoka.scr", ranking(BELOW_ZERO))
                os.link(player.score, box.path("link.scr"))   # written in place
                bak = player.score + ".bak"
                trace = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", bak,
                         "-e", "trace=unlink,unlinkat",
                         "-e", "inject=unlink,unlinkat:signal=KILL:when=1"]
                copy = player.start("ANNA", trace)
                copy.communicate(timeout=120)
                self.assertNotEqual(copy.returncode, 0)
                self.assertTrue(os.path.exists(bak))
                self.assertEqual(names(box.read("meridoka.scr"))[:2], ["ANNA", "OLD0"])
                if reset == "emptied":
                    with open(player.score, "r+b") as f:
                        f.truncate()
                else:
                    os.remove(player.score)
                    os.remove(box.path("link.scr"))
                    box.write("meridoka.scr", b"")
                status, out, err = box.run(FAST, "y " + game_script("BERT"), env=player.env)
                self.assertEqual(status, 0, err)
                self.assertIn(b"create?(y/n)", out)
                ranked = names(box.read("meridoka.scr"))
                self.assertFalse([n for n in ranked if n.startswith("OLD") or n == "ANNA"],
                                 ranked)


@unittest.skipUnless(can_change_user(), "needs the superuser and setpriv to play as two users")
class AStickyGroupFolder(unittest.TestCase):
    """A folder of the group, set-group-ID and sticky (players may remove only their own
    files): one player's leftover backup and temporaries there block no other player's save,
    and go with that player's own next save."""

    def play(self, uid, name):
        done = subprocess.run(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid,
                               "--groups=%d" % GROUP, "--inh-caps=-all", self.box.program(),
                               *FAST],
                              input=game_script(name).encode(), capture_output=True,
                              cwd=self.box.dir, env=clean_env({"XDG_DATA_HOME": self.own[uid]}),
                              umask=0o022, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))

    def test_one_players_leftovers_block_no_other_players_save(self):
        self.box = Sandbox(programs=("meridoka-headless",)).__enter__()
        self.addCleanup(self.box.__exit__)
        os.chown(self.box.dir, 0, GROUP)
        os.chmod(self.box.dir, 0o3775)
        self.own = {}
        for uid, _ in PLAYERS:
            self.own[uid] = self.box.path("own-%d" % uid)
            os.mkdir(self.own[uid], 0o700)
            os.chown(self.own[uid], uid, uid)
        (anna, _), (bert, _) = PLAYERS
        score = self.box.path("meridoka.scr")
        self.box.write("meridoka.scr", ranking(BELOW_ZERO))
        os.chown(score, anna, GROUP)
        os.chmod(score, 0o664)
        # Anna's, left by her copy that was killed: a backup and its temporary.
        leftovers = [score + ".bak", score + ".bak.tmp.Ab12Cd", score + ".tmp.Ef34Gh"]
        for path in leftovers:
            self.box.write(os.path.basename(path), ranking(BELOW_ZERO, prefix="STALE"))
            os.chown(path, anna, anna)
            os.chmod(path, 0o644)
        self.play(bert, "BERT")
        self.assertEqual(names(self.box.read("meridoka.scr"))[:2], ["BERT", "OLD0"])
        self.assertTrue(all(os.path.exists(p) for p in leftovers))
        self.assertEqual(os.listdir(os.path.join(self.own[bert], "meridoka")), [])
        self.play(anna, "ANNA")
        self.assertEqual(names(self.box.read("meridoka.scr"))[:3], ["BERT", "ANNA", "OLD0"])
        self.assertFalse([p for p in leftovers if os.path.exists(p)])


if __name__ == "__main__":
    unittest.main()
