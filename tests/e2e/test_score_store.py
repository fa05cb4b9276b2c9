"""The score file as a store that loses nothing, through real processes: players of one group
under umask 022 keep every result, a root-owned lock file no player can lock leaves the score
file itself as the lock (still waited for while another copy holds it), a copy that waits for
a stopped holder ends at once on a signal and its result is ranked at the next start, odd files
beside the score file neither hang nor block a save, a file size limit is a failed save and not
a kill, and SIGHUP is the forced exit of the game and of scorecmp."""

import fcntl
import os
import shutil
import signal
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox, bound, clean_env, wait_for  # noqa: E402
from score_helpers import BELOW_ZERO, FAST, GAME, ranking, rows_of  # noqa: E402

CLOCK = "clock 1990-10-05 09:05:03"
GROUP = 64010
PLAYERS = [(64001, "ANNA"), (64002, "BERT")]


def game_script(name):
    """A whole game of 0 points, the name typed, the result recorded, no retry."""
    return "CR %s %s %s CR n" % (GAME, CLOCK, " ".join(name))


def backup_of(path, old, new):
    """The backup a write in place of new over old keeps of the file at path: the file's device
    and inode, then both contents."""
    info = os.stat(path)
    return b"meridoka backup\n%d %d %d %d\n" % (info.st_dev, info.st_ino, len(old), len(new)) \
        + old + new


def names(data):
    return [r[7:19].strip().decode() for r in rows_of(data)]


def start_copy(box, script, env, args=(), trace=()):
    """A copy of the scripted game, its script given on its standard input."""
    process = subprocess.Popen([*trace, box.program(), *FAST, *args], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=box.dir,
                               env=clean_env(env))
    process.stdin.write(script.encode())
    process.stdin.close()
    process.stdin = None
    return process


def pending_in(own):
    """The results kept for the next start, in the player's own folder own."""
    folder = os.path.join(own, "meridoka")
    return sorted(n for n in os.listdir(folder) if n.startswith("pending-")) \
        if os.path.isdir(folder) else []


def can_change_user():
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return False
    return subprocess.run(["setpriv", "--reuid=64001", "--regid=64001", "--groups=64010",
                           "--inh-caps=-all", "true"], capture_output=True).returncode == 0



def in_poll(pid):
    """Whether the process sleeps in poll or ppoll (the lock wait; the scripted machine itself
    never sleeps)."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            number = f.read().split()[0]
    except (OSError, IndexError):
        return False
    machine = os.uname().machine
    polls = {"x86_64": {"7", "271"}, "aarch64": {"73"}}.get(machine, set())
    return number in polls


class Holder:
    """Another program holding the score file's lock and stopped, as a copy suspended by its
    player (Ctrl-Z) holds it."""

    def __init__(self, lock_file):
        code = ("import fcntl, os, signal, sys\n"
                "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o666)\n"
                "fcntl.lockf(fd, fcntl.LOCK_EX)\n"
                "print('held', flush=True)\n"
                "os.kill(os.getpid(), signal.SIGSTOP)\n")
        self.process = subprocess.Popen([sys.executable, "-c", code, lock_file],
                                        stdout=subprocess.PIPE)
        assert self.process.stdout.readline() == b"held\n"

    def release(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class Store(unittest.TestCase):

    def setUp(self):
        self.box = Sandbox(programs=("meridoka-headless", "scorecmp")).__enter__()
        self.addCleanup(self.box.__exit__)
        self.own = self.box.path("own")
        os.mkdir(self.own, 0o700)
        self.env = {"XDG_DATA_HOME": self.own}
        self.score = self.box.path("meridoka.scr")

    def start(self, script, args=()):
        return start_copy(self.box, script, self.env, args)

    def pending(self):
        return pending_in(self.own)

    def test_a_signal_while_a_stopped_copy_holds_the_file_ends_the_wait_and_keeps_the_result(self):
        self.box.write("meridoka.scr", ranking(BELOW_ZERO))
        # The copy dumps its planes into a FIFO once its name is typed, and waits there until
        # the other copy holds the file: then its return key records the result.
        fifo = self.box.path("held.fifo")
        os.mkfifo(fifo)
        process = self.start("CR %s %s A N N A planes %s CR n" % (GAME, CLOCK, fifo))
        self.addCleanup(process.kill)
        with open(fifo, "rb") as planes:
            holder = Holder(self.score + ".lock")
            self.addCleanup(holder.release)
            planes.read()
        wait_for(lambda: in_poll(process.pid), "wait for the lock")
        signalled = time.monotonic()
        process.send_signal(signal.SIGTERM)
        process.communicate(timeout=bound(10))
        self.assertLess(time.monotonic() - signalled, bound(1.0))
        self.assertEqual(process.returncode, 255)
        self.assertEqual(names(self.box.read("meridoka.scr"))[0], "OLD0")
        self.assertEqual(len(self.pending()), 1)

        # Started again while the holder still holds it: told after a second or two, and the
        # game starts after a bounded wait with the ranking as it stands.
        started = time.monotonic()
        status, out, err = self.box.run(FAST, "", env=self.env, timeout=60)
        self.assertEqual(status, 255, err)
        self.assertIn(b"another copy of meridoka holds the score file", out)
        self.assertLess(time.monotonic() - started, bound(30))
        self.assertEqual(len(self.pending()), 1)

        # Once it is free, the next start ranks the kept result in, once.
        holder.release()
        for _ in range(2):
            status, out, err = self.box.run(FAST, "", env=self.env)
            self.assertEqual(status, 255, err)
            self.assertEqual(names(self.box.read("meridoka.scr"))[:2], ["ANNA", "OLD0"])
        self.assertEqual(self.pending(), [])

    def test_a_file_size_limit_fails_the_save_without_killing_the_game(self):
        self.box.write("meridoka.scr", ranking(BELOW_ZERO))
        old = self.box.read("meridoka.scr")

        def limit():
            import resource
            resource.setrlimit(resource.RLIMIT_FSIZE, (300, 300))

        done = subprocess.run([self.box.program(), *FAST], input=game_script("ANNA").encode(),
                              capture_output=True, cwd=self.box.dir, env=clean_env(self.env),
                              preexec_fn=limit, timeout=bound(120))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.box.read("meridoka.scr"), old)
        self.assertEqual(len(self.pending()), 1)
        status, _, err = self.box.run(FAST, "", env=self.env)
        self.assertEqual(names(self.box.read("meridoka.scr"))[0], "ANNA")

    def test_odd_files_beside_the_score_file_neither_hang_nor_block_a_save(self):
        def fifo_lock():
            os.mkfifo(self.score + ".lock")

        def stuck_temporary():
            os.mkdir(self.score + ".tmp")
            with open(self.score + ".tmp/inside", "w") as f:
                f.write("x")

        def stuck_backup_directory():
            os.mkdir(self.score + ".bak")
            os.link(self.score, self.box.path("second-link.scr"))  # written in place

        for name, odd in [("a FIFO as the lock file", fifo_lock),
                          ("a directory as the temporary file", stuck_temporary),
                          ("a directory as the backup of a shared file", stuck_backup_directory)]:
            with self.subTest(name):
                for leftover in os.listdir(self.box.dir):
                    if leftover.startswith("meridoka.scr") or leftover == "second-link.scr":
                        path = self.box.path(leftover)
                        shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
                self.box.write("meridoka.scr", ranking(BELOW_ZERO))
                odd()
                status, _, err = self.box.run(FAST, game_script("ANNA"), env=self.env, timeout=60)
                self.assertEqual(status, 0, err)
                self.assertEqual(names(self.box.read("meridoka.scr"))[:2], ["ANNA", "OLD0"])
                self.assertEqual(self.pending(), [])

    def test_a_file_caught_mid_write_is_read_from_its_backup_and_an_empty_one_is_a_missing_one(self):
        # The old rows with LF line ends, as a hand or a tool may leave them: a write of the new
        # ones (CR LF) stopped part way leaves a file that reads as no ranking.
        old = ranking(BELOW_ZERO).replace(b"\r\n", b"\n")
        new = ranking([5] + BELOW_ZERO[:9], prefix="NEW")
        caught = new[:39 * 3 + 10] + old[39 * 3 + 10:]
        # Beside its backup, it reads as the old rows, and the next write makes it whole.
        self.box.write("meridoka.scr", caught)
        self.box.write("meridoka.scr.bak", backup_of(self.score, old, new))
        status, _, err = self.box.run(FAST, game_script("ANNA"), env=self.env)
        self.assertEqual(status, 0, err)
        self.assertEqual(names(self.box.read("meridoka.scr"))[:2], ["ANNA", "OLD0"])
        self.assertFalse(os.path.exists(self.score + ".bak"))
        # scorecmp reads it the same way.
        self.box.write("meridoka.scr", caught)
        self.box.write("meridoka.scr.bak", backup_of(self.score, old, new))
        status, out, err = self.box.run(script="meridoka.scr\n\n\n", program="scorecmp",
                                        env=self.env)
        self.assertEqual(status, 0, out)
        self.assertIn(b"name:        OLD0", out)
        # A plain copy of the old rows is no backup: the file does not read.
        self.box.write("meridoka.scr", caught)
        self.box.write("meridoka.scr.bak", old)
        status, out, err = self.box.run(FAST, "", env=self.env)
        self.assertEqual(status, 1, err)
        self.assertIn(b"illigal file format", out)
        # An empty file is a file emptied to start afresh (a write never empties it): the
        # game asks, as for a missing file, and starts a fresh ranking (which a game of 0 points
        # does not enter).
        os.remove(self.score + ".bak")
        self.box.write("meridoka.scr", b"")
        status, out, err = self.box.run(FAST, "y " + game_script("ANNA"), env=self.env)
        self.assertEqual(status, 0, err)
        self.assertIn(b"create?(y/n)", out)
        self.assertNotIn(b"illigal", out)

    def test_sighup_is_the_forced_exit_of_scorecmp(self):
        for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signal.Signals(number).name):
                process = subprocess.Popen([self.box.path("scorecmp")], stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, cwd=self.box.dir,
                                           env=clean_env())
                self.addCleanup(process.kill)
                # At its first prompt the tool waits for a line.
                wait_for(lambda: os.read(process.stdout.fileno(), 4096).find(b"(null") >= 0,
                         "prompt")
                process.send_signal(number)
                process.wait(timeout=bound(10))
                self.assertEqual(process.returncode, 255)


@unittest.skipUnless(can_change_user(), "needs the superuser and setpriv to play as two users")
class PlayersOfOneGroupUnderUmask022(unittest.TestCase):
    """Two players of one group, each with the umask Debian gives (022), share a folder of the
    group: the files the first one makes must not shut the other out."""

    def setUp(self):
        self.box = Sandbox(programs=("meridoka-headless", "scorecmp")).__enter__()
        self.addCleanup(self.box.__exit__)
        # The shared folder: the group's, set-group-ID, as a shared setup makes it.
        os.chown(self.box.dir, 0, GROUP)
        os.chmod(self.box.dir, 0o2775)
        self.score = self.box.path("meridoka.scr")
        self.own = {}
        for uid, _ in PLAYERS:
            own = self.box.path("own-%d" % uid)
            os.mkdir(own, 0o700)
            os.chown(own, uid, uid)
            self.own[uid] = own

    def as_player(self, uid, command, stdin):
        return subprocess.run(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid,
                               "--groups=%d" % GROUP, "--inh-caps=-all", *command],
                              input=stdin.encode(), capture_output=True, cwd=self.box.dir,
                              env=clean_env({"XDG_DATA_HOME": self.own[uid]}), umask=0o022,
                              timeout=bound(120))

    def play(self, uid, name):
        done = self.as_player(uid, [self.box.program(), *FAST], game_script(name))
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))

    def test_both_results_are_kept_whoever_made_the_files(self):
        # The first player makes the score file with the merge tool, from rows below zero.
        self.box.write("start.scr", ranking(BELOW_ZERO))
        os.chmod(self.box.path("start.scr"), 0o644)
        made = self.as_player(PLAYERS[0][0], [self.box.path("scorecmp")],
                              "start.scr\n\nmeridoka.scr\n")
        self.assertEqual(made.returncode, 0, made.stdout)
        # Then each plays in turn, twice: the first game makes the lock file.
        for round_ in range(2):
            for uid, name in PLAYERS:
                self.play(uid, "%s%d" % (name, round_))
        self.assertEqual(sorted(names(self.box.read("meridoka.scr"))[:4]),
                         ["ANNA0", "ANNA1", "BERT0", "BERT1"])
        for made_file in ("meridoka.scr", "meridoka.scr.lock"):
            info = os.stat(self.box.path(made_file))
            self.assertEqual((info.st_gid, info.st_mode & 0o060), (GROUP, 0o060), made_file)
        for uid in self.own:
            self.assertFalse(os.path.exists(os.path.join(self.own[uid], "meridoka")))

    def test_a_root_owned_lock_file_leaves_the_score_file_itself_as_the_lock(self):
        # An administrator once played as root in the group's folder: the lock file is root's,
        # 0644, and no player may lock it. The group's score file is the lock then.
        self.box.write("meridoka.scr", ranking(BELOW_ZERO))
        os.chown(self.score, PLAYERS[0][0], GROUP)
        os.chmod(self.score, 0o664)
        self.box.write("meridoka.scr.lock", b"")
        os.chmod(self.score + ".lock", 0o644)
        for uid, name in PLAYERS:
            self.play(uid, name)
        self.assertEqual(names(self.box.read("meridoka.scr"))[:3], ["ANNA", "BERT", "OLD0"])
        # While another copy holds the score file itself, a copy's save waits for it, then
        # writes. The copy dumps its planes into a FIFO once its name is typed, and waits there
        # until the file is held.
        fifo = self.box.path("held.fifo")
        os.mkfifo(fifo)
        os.chmod(fifo, 0o666)
        uid = PLAYERS[1][0]
        waiting = subprocess.Popen(
            ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--groups=%d" % GROUP,
             "--inh-caps=-all", self.box.program(), *FAST],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            cwd=self.box.dir, env=clean_env({"XDG_DATA_HOME": self.own[uid]}), umask=0o022)
        self.addCleanup(waiting.kill)
        waiting.stdin.write(game_script("CARL").replace(" CR n", " planes %s CR n" % fifo)
                            .encode())
        waiting.stdin.close()
        waiting.stdin = None
        with open(fifo, "rb") as planes:
            holder = Holder(self.score)
            self.addCleanup(holder.release)
            planes.read()
        wait_for(lambda: in_poll(waiting.pid), "the copy waiting for the score file")
        self.assertEqual(names(self.box.read("meridoka.scr"))[2], "OLD0")
        holder.release()
        _, err = waiting.communicate(timeout=120)
        self.assertEqual(waiting.returncode, 0, err)
        self.assertEqual(names(self.box.read("meridoka.scr"))[:4], ["ANNA", "BERT", "CARL", "OLD0"])
        for own in self.own.values():
            folder = os.path.join(own, "meridoka")
            self.assertEqual(os.listdir(folder) if os.path.isdir(folder) else [], [])


@unittest.skipUnless(can_change_user() and shutil.which("strace"),
                     "needs the superuser, setpriv and strace to kill a save at every step")
class KilledAtEveryStepWithoutAFolderOfItsOwn(unittest.TestCase):
    """A score file any player may write (0666) in a folder the player may not: no backup can
    lie beside it, so the old rows go to the player's own folder first. The save is killed at
    each of its steps in turn (strace stops it with SIGKILL on entry to the n-th such call);
    the next game, by the same player, must find the old ranking or the new one."""

    PLAYER = 64001
    # The calls of a save on the score file and on the player's own folder.
    CALLS = ["openat", "mkdir", "ftruncate", "write", "fsync", "close", "unlink", "rename",
             "renameat", "renameat2"]

    def setUp(self):
        self.box = Sandbox().__enter__()
        self.addCleanup(self.box.__exit__)
        os.chmod(self.box.dir, 0o755)          # root's folder: the player makes nothing here
        self.score = self.box.path("meridoka.scr")
        self.box.write("meridoka.scr", ranking(BELOW_ZERO))
        os.chmod(self.score, 0o666)
        self.own = self.box.path("own")
        os.mkdir(self.own, 0o700)
        os.chown(self.own, self.PLAYER, self.PLAYER)

    def play(self, name, trace=()):
        command = [*trace, "setpriv", "--reuid=%d" % self.PLAYER, "--regid=%d" % self.PLAYER,
                   "--clear-groups", "--inh-caps=-all", self.box.program(), *FAST]
        env = {"XDG_DATA_HOME": self.own}
        if trace:
            # The leak checker of a sanitizer build cannot work under ptrace.
            env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
        return subprocess.run(command, input=game_script(name).encode(), capture_output=True,
                              cwd=self.box.dir, env=clean_env(env), timeout=bound(120))

    def watched(self):
        """The paths whose calls are the save's steps: the score file, the player's own folder
        and the backup there (named by the file's device and inode)."""
        info = os.stat(self.score)
        folder = os.path.join(self.own, "meridoka")
        backup = os.path.join(folder, "backup-%d-%d" % (info.st_dev, info.st_ino))
        return ["-P", self.score, "-P", folder, "-P", backup]

    def strace(self, extra, output="/dev/null"):
        return ["strace", "-f", "-qq", "-o", output, *self.watched(), *extra]

    def test_the_next_game_finds_the_old_ranking_or_the_new_one(self):
        old = self.box.read("meridoka.scr")
        # The save's calls as they come, counted by name.
        listing = self.box.path("calls.txt")
        done = self.play("ANNA", self.strace(["-e", "trace=" + ",".join(self.CALLS)], listing))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(listing) as f:
            calls = [line.split()[1].split("(")[0] for line in f if "(" in line]
        steps, seen = [], {}
        for call in calls:
            seen[call] = seen.get(call, 0) + 1
            steps.append((call, seen[call]))
        self.assertIn(("ftruncate", 1), steps)
        self.assertGreater(len(steps), 10)
        for call, nth in steps:
            with self.subTest(killed_at="%s #%d" % (call, nth)):
                with open(self.score, "r+b") as f:   # the same file, its old rows again
                    f.write(old)
                    f.truncate()
                shutil.rmtree(os.path.join(self.own, "meridoka"), ignore_errors=True)
                killed = self.play("ANNA", self.strace(
                    ["-e", "trace=" + call, "-e", "inject=%s:signal=KILL:when=%d" % (call, nth)]))
                self.assertNotEqual(killed.returncode, 0)
                done = self.play("BERT")
                self.assertEqual(done.returncode, 0, done.stderr)
                found = names(self.box.read("meridoka.scr"))
                old_rows = ["OLD%d" % i for i in range(10)]
                self.assertIn(found, (["BERT"] + old_rows[:9], ["ANNA", "BERT"] + old_rows[:8]))


if __name__ == "__main__":
    unittest.main()
