"""The installed game: `cmake --install` into a temporary DESTDIR, then the installed programs run
from that read-only copy with a temporary HOME, as a player who installed it would run them. The
player's files must go to the XDG folders (and nowhere into the installed copy), the desktop
entry and the metainfo must validate, --help and --version must answer, and started as the
desktop starts it (its Exec line, stdin /dev/null) the game must ask its question in the window.

The X part is skipped, with a message, where Xvfb or xdotool is not installed."""

import gzip
import os
import re
import shlex
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import BIN_DIR, DATA_FILES, SANITIZED, bound, sjis  # noqa: E402
from window_harness import WAIT, Xvfb, png_complete, read_png, wait_until, x_tools_missing  # noqa: E402

BUILD_DIR = os.path.dirname(os.path.abspath(BIN_DIR))
PREFIX = "/usr"
QUESTION_END = b"' . create?(y/n):"
# A quick game that scores: blocks fall at once and groups of four clear.
SCORING = ["/TITLE=0", "/SP=1", "/CB=4", "/BGM=0"]
CLOCK = "clock 1990-10-05 09:05:03"
ICON_SIZES = (16, 32, 48, 64, 128, 256)
# The window's own keys, which --help and the manual page both list.
WINDOW_KEYS = ("F8", "F9", "F10", "F11", "F12")


def tree_state(root):
    """Every path under root with its size and modification time, to see that nothing changed."""
    state = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            state[os.path.relpath(path, root)] = (info.st_size, info.st_mtime_ns)
    return state


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def setUpModule():
    global ROOT, INSTALLED
    ROOT = tempfile.mkdtemp(prefix="meridoka-install-")
    done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", PREFIX],
                          env={**os.environ, "DESTDIR": ROOT}, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("cmake --install failed: " + done.stdout + done.stderr)
    INSTALLED = ROOT + PREFIX
    # The copy is read-only, as in /usr (root writes anyway: the tests also compare the tree).
    for folder, dirs, files in os.walk(ROOT):
        for name in dirs + files:
            path = os.path.join(folder, name)
            os.chmod(path, os.lstat(path).st_mode & ~0o222)


def tearDownModule():
    for folder, dirs, files in os.walk(ROOT):
        os.chmod(folder, 0o755)
    shutil.rmtree(ROOT, ignore_errors=True)


def program(name):
    return os.path.join(INSTALLED, "bin", name)


class Player:
    """A temporary home and working folder for one player of the installed copy."""

    def __init__(self, test, **xdg):
        self.home = tempfile.mkdtemp(prefix="meridoka-home-")
        test.addCleanup(shutil.rmtree, self.home, True)
        self.work = os.path.join(self.home, "work")
        os.mkdir(self.work)
        self.env = {"HOME": self.home, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
                    "SDL_AUDIODRIVER": "dummy"}
        if SANITIZED:
            self.env["ASAN_OPTIONS"] = "detect_leaks=0"
        self.env.update(xdg)

    def path(self, *parts):
        return os.path.join(self.home, *parts)

    def run(self, name, args=(), script="", stdin=None, extra=None, timeout=120):
        kwargs = {"stdin": stdin} if stdin is not None else {"input": script.encode()}
        done = subprocess.run([program(name), *args], cwd=self.work, capture_output=True,
                              env={**self.env, **(extra or {})}, timeout=timeout, **kwargs)
        return done.returncode, done.stdout, done.stderr.decode(errors="replace")


class InstalledFilesTest(unittest.TestCase):

    def test_every_file_is_where_a_distribution_expects_it(self):
        for name in ("meridoka", "scorecmp", "meridoka-headless"):
            if name == "meridoka" and not os.path.exists(os.path.join(BIN_DIR, name)):
                continue
            self.assertTrue(os.access(program(name), os.X_OK), name)
        data = os.path.join(INSTALLED, "share/meridoka")
        self.assertEqual(sorted(os.listdir(data)), sorted(DATA_FILES + ["screenshots"]))
        for name in DATA_FILES:
            with open(os.path.join(data, name), "rb") as a, open(os.path.join(BIN_DIR, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)
        for size in ICON_SIZES:
            icon = os.path.join(INSTALLED, "share/icons/hicolor/%dx%d/apps/meridoka.png" % (size, size))
            self.assertEqual(png_size(icon), (size, size))
        for page in ("meridoka.6", "scorecmp.6"):
            with gzip.open(os.path.join(INSTALLED, "share/man/man6", page + ".gz")) as f:
                text = f.read().decode()
            for section in (".SH FILES", ".SH ENVIRONMENT"):
                self.assertIn(section, text, page)
            if page == "meridoka.6":
                for key in WINDOW_KEYS:
                    # a row of the keys table: "F10<tab>..." or "F11, Alt+Return<tab>..."
                    self.assertRegex(text, "\n%s[,\t]" % key)
        self.assertTrue(os.path.exists(os.path.join(INSTALLED, "share/applications/meridoka.desktop")))

    def test_the_icon_sizes_show_one_picture(self):
        # Each size is the same picture: the 256-pixel icon sampled at the 16-pixel one's pixels.
        _, _, small = read_png(os.path.join(INSTALLED, "share/icons/hicolor/16x16/apps/meridoka.png"))
        _, _, large = read_png(os.path.join(INSTALLED, "share/icons/hicolor/256x256/apps/meridoka.png"))
        for y in range(16):
            for x in range(16):
                self.assertEqual(small[y][x * 3:x * 3 + 3], large[y * 16][x * 48:x * 48 + 3], (x, y))
        self.assertGreater(len({small[y][x * 3:x * 3 + 3] for y in range(16) for x in range(16)}), 4)

    @unittest.skipIf(shutil.which("desktop-file-validate") is None, "needs desktop-file-validate")
    def test_the_desktop_entry_is_valid(self):
        entry = os.path.join(INSTALLED, "share/applications/meridoka.desktop")
        done = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout + done.stderr, "")

    @unittest.skipIf(shutil.which("appstreamcli") is None, "needs appstreamcli")
    def test_the_metainfo_is_valid(self):
        folder = os.path.join(INSTALLED, "share/metainfo")
        (name,) = os.listdir(folder)
        done = subprocess.run(["appstreamcli", "validate", "--no-net", os.path.join(folder, name)],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertNotIn("W:", done.stdout)
        self.assertNotIn("E:", done.stdout)

    def test_the_metainfo_shows_the_installed_screenshots_and_names_this_release(self):
        with open(os.path.join(INSTALLED, "share/metainfo/io.github.meridoka.meridoka.metainfo.xml")) as f:
            metainfo = f.read()
        shown = re.findall(r"<image[^>]*>[^<]*/screenshots/([^<]+)</image>", metainfo)
        folder = os.path.join(INSTALLED, "share/meridoka/screenshots")
        self.assertEqual(sorted(shown), sorted(os.listdir(folder)))
        for name in shown:
            self.assertEqual(png_size(os.path.join(folder, name)), (640, 400), name)
        # The newest release is the version the package and its change log carry.
        with gzip.open(os.path.join(INSTALLED, "share/doc/meridoka/changelog.gz")) as f:
            version = re.match(r"meridoka \(([^)]+)\)", f.read().decode()).group(1)
        self.assertEqual(re.findall(r'<release version="([^"]+)"', metainfo)[0], version)
        self.assertIn("<project_license>MIT</project_license>", metainfo)


class UnixMannersTest(unittest.TestCase):

    def test_help_and_version(self):
        player = Player(self)
        cases = [("scorecmp", "scorecmp 1.10"), ("meridoka", "meridoka 1.56"),
                 ("meridoka-headless", "meridoka-headless 1.56")]
        for name, version in cases:
            if not os.path.exists(program(name)):
                continue
            with self.subTest(program=name):
                # No display is needed for either: they answer before anything else.
                status, out, err = player.run(name, ["--version"], extra={"DISPLAY": ""})
                self.assertEqual(status, 0, err)
                lines = out.decode().splitlines()
                self.assertEqual(lines[0], version)
                self.assertRegex(lines[1], r"^Linux edition \d+\.\d+\.\d+$")
                status, out, err = player.run(name, ["--help"], extra={"DISPLAY": ""})
                self.assertEqual(status, 0, err)
                self.assertTrue(out.startswith(b"usage: " + name.encode()), out)
        if os.path.exists(program("meridoka")):
            status, out, _ = player.run("meridoka", ["--help"])
            self.assertIn(b"/KEY=value", out)   # the game's items and every key of the window
            for key in WINDOW_KEYS:
                self.assertIn(key.encode(), out)

    @unittest.skipUnless(os.path.exists(os.path.join(BIN_DIR, "meridoka")), "meridoka is not built")
    def test_without_a_display_it_says_so_before_loading_anything(self):
        player = Player(self)
        for stdin in (subprocess.DEVNULL, None):
            with self.subTest(stdin="/dev/null" if stdin is not None else "a pipe"):
                status, out, err = player.run("meridoka", script="y", stdin=stdin, timeout=WAIT,
                                              extra={"DISPLAY": "", "WAYLAND_DISPLAY": ""})
                self.assertEqual(status, 1, err)
                self.assertIn("meridoka: no display to open the window on (", err)
                self.assertEqual(out, b"")   # not a line of loading
                self.assertFalse(os.path.exists(player.path(".local")))


class PlayerFilesTest(unittest.TestCase):

    def test_a_first_game_asks_plays_and_keeps_the_score_in_the_data_home(self):
        player = Player(self)
        before = tree_state(ROOT)
        script = "%s y CR wait 200000 x a b c CR n" % CLOCK
        status, out, err = player.run("meridoka-headless", SCORING, script)
        self.assertEqual(status, 0, err)
        score_file = player.path(".local/share/meridoka/meridoka.scr")
        self.assertIn(b"no '" + score_file.encode() + QUESTION_END, out)
        # The data set was found in the installed data folder, from a folder that has none.
        self.assertIn(b"reading meridoka.cfg", out)
        with open(score_file, "rb") as f:
            rows = f.read().splitlines(keepends=True)
        self.assertEqual(len(rows), 10)
        self.assertRegex(rows[0], rb"^[0-9 ]{5}0 ABC          90/10/05 \d\d:\d\d:\d\d\r\n$")
        self.assertNotEqual(rows[0][:6], b"000000")
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(score_file)).st_mode), 0o700)
        self.assertEqual(tree_state(ROOT), before, "the installed copy was written to")
        self.assertEqual(os.listdir(player.work), [])

        # The next start reads that ranking: no question, and the game ranks against it.
        status, out, err = player.run("meridoka-headless", SCORING, "%s CR wait 200000 x d CR n" % CLOCK)
        self.assertEqual(status, 0, err)
        self.assertNotIn(QUESTION_END, out)
        with open(score_file, "rb") as f:
            names = [row[7:19] for row in f.read().splitlines()]
        self.assertIn(b"ABC         ", names)
        self.assertIn(b"D           ", names)

    def test_the_folders_follow_xdg_data_home_and_the_shared_score_folder(self):
        cases = [("XDG_DATA_HOME", "data", "data/meridoka"),
                 ("XDG_DATA_HOME", "relative/ignored", ".local/share/meridoka"),
                 ("MERIDOKA_SCORE_DIR", "shared/ranking", "shared/ranking")]
        for variable, value, folder in cases:
            with self.subTest(variable=variable, value=value):
                player = Player(self)
                if value.startswith("relative"):
                    player.env[variable] = value
                else:
                    player.env[variable] = player.path(value)
                status, out, err = player.run("meridoka-headless", SCORING,
                                              "%s y CR wait 200000 x e CR n" % CLOCK)
                self.assertEqual(status, 0, err)
                score_file = player.path(folder, "meridoka.scr")
                self.assertIn(b"no '" + score_file.encode() + QUESTION_END, out)
                self.assertTrue(os.path.isfile(score_file))

    def test_w_saves_the_settings_in_the_config_home_and_they_are_found_there(self):
        player = Player(self)
        config_home = player.path("config")
        player.env["XDG_CONFIG_HOME"] = config_home
        saved = os.path.join(config_home, "meridoka", "meridoka.cfg")
        here = os.path.join(player.work, "meridoka.cfg")

        def save(*items):
            answer = "" if os.path.exists(player.path(".local/share/meridoka")) else "y"
            status, _, err = player.run("meridoka-headless", SCORING + list(items),
                                        "%s %s CR wait 200000 x f CR w y" % (CLOCK, answer))
            self.assertEqual(status, 0, err)

        def read(path):
            with open(path, "rb") as f:
                return f.read()

        save("/NEXT=0")
        self.assertIn(b"\tNEXT\t\t=\t0\n", read(saved))
        self.assertEqual(os.listdir(player.work), [])
        # Saved again without the item: NEXT came from the saved file, found after the current
        # directory and before the installed data set.
        save()
        self.assertIn(b"\tNEXT\t\t=\t0\n", read(saved))
        # A configuration file in the current directory is the one read, and the one saved.
        with open(here, "wb") as f:
            f.write(read(saved).replace(b"\tNEXT\t\t=\t0\n", b"\tNEXT\t\t=\t1\n"))
        save("/DROP=1")
        self.assertIn(b"\tNEXT\t\t=\t1\n", read(here))
        self.assertIn(b"\tDROP\t\t=\t1\n", read(here))
        self.assertIn(b"\tDROP\t\t=\t0\n", read(saved))


@unittest.skipIf(SANITIZED, "the package is made from the plain build")
@unittest.skipIf(shutil.which("cpack") is None or shutil.which("dpkg-shlibdeps") is None,
                 "needs cpack and dpkg-shlibdeps (dpkg-dev)")
class PackageTest(unittest.TestCase):

    def test_cpack_makes_a_debian_package_that_lintian_passes(self):
        out = tempfile.mkdtemp(prefix="meridoka-deb-")
        self.addCleanup(shutil.rmtree, out, True)
        done = subprocess.run(["cpack", "-G", "DEB", "--config",
                               os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", out],
                              capture_output=True, text=True, cwd=out)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        (deb,) = [n for n in os.listdir(out) if n.startswith("meridoka_") and n.endswith(".deb")]
        deb = os.path.join(out, deb)
        fields = subprocess.run(["dpkg-deb", "-f", deb, "Depends", "Section"], capture_output=True,
                                text=True).stdout
        for needed in ("libsdl2-2.0-0", "libpng16-16", "unifont", "Section: games"):
            self.assertIn(needed, fields)
        files = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True).stdout
        for path in ("./usr/games/meridoka", "./usr/share/meridoka/meridoka.cfg",
                     "./usr/share/applications/meridoka.desktop", "./usr/share/man/man6/meridoka.6.gz"):
            if path.endswith("/meridoka") and not os.path.exists(os.path.join(BIN_DIR, "meridoka")):
                continue
            self.assertIn(path, files)
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        # Not an error, a warning or even a note (info tags, among them those of a binary built
        # without the distribution's hardening flags).
        done = subprocess.run(["lintian", "--display-info", "--pedantic", deb], capture_output=True,
                              text=True)
        tags = [line for line in done.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "P:")]
        if built_with_clang():
            # Clang leaves calls that glibc would check inline, so lintian may find none of the
            # checked ones in a small program; the package is built with g++ (./setup.sh play).
            tags = [t for t in tags if not t.startswith("I: meridoka: hardening-no-fortify-functions")]
        self.assertEqual(tags, [], done.stdout)


def built_with_clang():
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
        return any(line.startswith("CMAKE_CXX_COMPILER:") and "clang" in line for line in f)


def desktop_exec_line():
    with open(os.path.join(INSTALLED, "share/applications/meridoka.desktop")) as f:
        for line in f:
            if line.startswith("Exec="):
                return shlex.split(line[len("Exec="):].strip())
    raise AssertionError("the desktop entry has no Exec line")


@unittest.skipIf(x_tools_missing(), "needs " + ", ".join(x_tools_missing()))
class FromTheDesktopTest(unittest.TestCase):
    """The installed meridoka started as a desktop menu starts it: its Exec line, stdin
    /dev/null, no terminal, no score file yet."""

    def setUp(self):
        self.x = Xvfb().__enter__()
        self.addCleanup(self.x.__exit__)
        self.player = Player(self, DISPLAY=self.x.display)

    def start(self, command, args=(), stdin_closed=False):
        command = [program(command[0]), *command[1:], *args]
        process = subprocess.Popen(command, cwd=self.player.work, env=self.player.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE,
                                   preexec_fn=(lambda: os.close(0)) if stdin_closed else None)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))

        def window():
            if process.poll() is not None:
                self.fail("meridoka ended before its window opened: " + process.stderr.read().decode())
            return self.x.xdotool("search", "--name", "^meridoka$", timeout=bound(5)).split()
        found = wait_until(window, "the window")
        self.x.xdotool("windowfocus", "--sync", found[0])
        return process

    def wait_for_screen(self, shows, what):
        """Takes screenshots until one is accepted by `shows` (blinking text, such as the
        loading line, is shown in one half of a second and not in the other)."""
        return wait_until(lambda: shows(self.screenshot()), what)

    def screenshot(self):
        """F12 in the window; an installed copy without a pictures folder puts it in the data home."""
        folder = self.player.path(".local/share/meridoka")
        before = set(os.listdir(folder)) if os.path.isdir(folder) else set()
        self.x.xdotool("key", "F12")

        def written():
            new = [n for n in (set(os.listdir(folder)) if os.path.isdir(folder) else set()) - before
                   if n.endswith(".png")]
            return new and png_complete(os.path.join(folder, new[0])) and os.path.join(folder, new[0])
        path = wait_until(written, "the screenshot F12 writes into " + folder)
        rows = read_png(path)[2]
        os.remove(path)
        return rows

    def headless_shot(self, script):
        shot = os.path.join(self.player.home, "headless.png")
        self.player.run("meridoka-headless", script=script)
        rows = read_png(shot)[2]
        os.remove(shot)
        return rows

    def test_the_question_is_asked_in_the_window_and_the_game_goes_on_to_the_title(self):
        process = self.start(desktop_exec_line())
        shot = os.path.join(self.player.home, "headless.png")
        question = self.headless_shot("shot %s" % shot)
        self.assertIn(b"create?(y/n)", self.player.run("meridoka-headless", script="")[1])
        self.assertTrue(any(len(set(row)) > 1 for row in question), "the question is blank")
        self.wait_for_screen(lambda rows: rows == question, "the question in the window")
        self.x.xdotool("key", "y")
        title = self.headless_shot("y wait 100000 shot %s x" % shot)
        self.wait_for_screen(lambda rows: rows == title, "the title in the window")
        self.assertIsNone(process.poll(), "the game ended after the answer")
        process.terminate()
        self.assertEqual(process.wait(timeout=WAIT), 255)
        # The text went to the window, not to a terminal nobody reads.
        self.assertEqual(process.stdout.read(), b"")

    def test_with_no_stdin_at_all_the_question_waits_in_the_window(self):
        process = self.start(["meridoka"], stdin_closed=True)
        shot = os.path.join(self.player.home, "headless.png")
        question = self.headless_shot("shot %s" % shot)
        # Shown and not answered by the missing input: the window stays at the question.
        self.wait_for_screen(lambda rows: rows == question, "the question in the window")
        self.assertIsNone(process.poll(), "the question was answered by the missing input")
        # "n" ends the start-up: "exit meridoka" stays on screen until one more key.
        self.x.xdotool("key", "n")
        self.wait_for_screen(lambda rows: rows != question and any(len(set(row)) > 1 for row in rows),
                             "the last words in the window")
        self.assertIsNone(process.poll(), "the last words did not stay on screen")
        self.x.xdotool("key", "space")
        self.assertEqual(process.wait(timeout=WAIT), 1)

    def test_an_error_at_start_up_stays_until_a_key(self):
        process = self.start(["meridoka", "--window"], ["/BLOCKNAME=nowhere.blk"])
        self.wait_for_screen(lambda rows: any(len(set(row)) > 1 for row in rows), "the error in the window")
        self.assertIsNone(process.poll(), "the error did not stay on screen")
        self.x.xdotool("key", "space")
        self.assertEqual(process.wait(timeout=WAIT), 1)

if __name__ == "__main__":
    unittest.main(verbosity=2)
