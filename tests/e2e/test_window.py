"""The real program in a window: meridoka under a private Xvfb server, driven by real key
presses (xdotool). The window must show exactly the picture the headless machine shows, the
keys must reach the game, the ends must give the right statuses and farewell, and waiting for a
key must leave the processor idle.

Skipped, with a message, where Xvfb or xdotool is not installed."""

import ctypes
import ctypes.util
import os
import pty
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from harness import BIN_DIR, SANITIZED, Sandbox, clean_env  # noqa: E402

WAIT = 20  # seconds for anything the tests wait on (sanitised builds are slow)


def x_tools_missing():
    missing = [tool for tool in ("Xvfb", "xdotool") if shutil.which(tool) is None]
    if not os.path.exists(os.path.join(BIN_DIR, "meridoka")):
        missing.append("the meridoka program (built with MERIDOKA_SDL)")
    return missing


class Xvfb:
    """A private X server on a display number it picks itself; killed at the end."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.time() + WAIT
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n") and time.time() < deadline:
                byte = pipe.read(1)
                if not byte:
                    break
                number += byte
        if not number.strip():
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self.process.kill()
        self.process.wait()

    def xdotool(self, *args, timeout=WAIT):
        done = subprocess.run(["xdotool", *args], capture_output=True, timeout=timeout,
                              env={**os.environ, "DISPLAY": self.display})
        return done.stdout.decode().strip()


class WindowGame:
    """meridoka started in a sandbox on the X server, the score file question answered."""

    def __init__(self, box, x, args=("/TT=0",), env=None):
        self.box = box
        self.x = x
        # The window keeps its state in the sandbox, never in the user's own folders.
        extra = {"DISPLAY": x.display, "SDL_AUDIODRIVER": "dummy",
                 "XDG_CONFIG_HOME": box.path("config")}
        if SANITIZED:
            # The desktop's libraries that SDL loads for a window (D-Bus, the X and GL drivers,
            # unloaded again at exit) keep a few allocations to the end; the game's own code is
            # leak-checked on the headless machine.
            extra["ASAN_OPTIONS"] = "detect_leaks=0"
        extra.update(env or {})
        self.process = subprocess.Popen(
            [box.program("meridoka"), *args], cwd=box.dir, env=clean_env(extra),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # No score file in a fresh sandbox: the game asks on the terminal whether to start one.
        self.process.stdin.write(b"y")
        self.process.stdin.close()
        self.window = self.find_window()
        self.x.xdotool("windowfocus", "--sync", self.window)

    def find_window(self):
        deadline = time.time() + WAIT
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise AssertionError("meridoka ended before its window opened: "
                                     + self.process.stderr.read().decode(errors="replace"))
            found = self.x.xdotool("search", "--name", "^meridoka$", timeout=5).split()
            if found:
                return found[0]
            time.sleep(0.1)
        raise AssertionError("the window did not open")

    def keys(self, *names, pause=0.15):
        for name in names:
            self.x.xdotool("key", name)
            time.sleep(pause)

    def wait(self):
        try:
            status = self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("meridoka did not end")
        return status, self.process.stdout.read(), self.process.stderr.read().decode(errors="replace")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("message", _ClientMessage), ("pad", ctypes.c_long * 24)]


def ask_window_to_close(display, window):
    """Sends the window the close request a window manager sends when its close button is
    pressed (WM_DELETE_WINDOW). False when libX11 is not at hand."""
    name = ctypes.util.find_library("X11")
    if name is None:
        return False
    x11 = ctypes.CDLL(name)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        return False
    event = _XEvent()
    event.message.type = 33  # ClientMessage
    event.message.window = int(window)
    event.message.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.message.format = 32
    event.message.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    event.message.data[1] = 0  # CurrentTime
    x11.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)
    return True


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG as (width, height, rows of RGB bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path + " is no PNG"
    pos, idat, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and kind in (2, 6), "unexpected PNG format in " + path
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind_of_filter = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind_of_filter == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind_of_filter == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind_of_filter == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        previous = line
        rgb = line if channels == 3 else bytearray(b for j, b in enumerate(line) if j % 4 != 3)
        rows.append(bytes(rgb))
    return width, height, rows


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@unittest.skipIf(x_tools_missing(), "needs " + ", ".join(x_tools_missing()))
class WindowTest(unittest.TestCase):

    def setUp(self):
        self.x = Xvfb().__enter__()
        self.addCleanup(self.x.__exit__)
        self.box = Sandbox(programs=("meridoka", "meridoka-headless")).__enter__()
        self.addCleanup(self.box.__exit__)

    def start(self, **kwargs):
        game = WindowGame(self.box, self.x, **kwargs)
        self.addCleanup(game.kill)
        return game

    def screenshot(self, game):
        before = set(os.listdir(self.box.dir))
        game.keys("F12")
        deadline = time.time() + WAIT
        while time.time() < deadline:
            new = [n for n in set(os.listdir(self.box.dir)) - before
                   if n.startswith("meridoka-") and n.endswith(".png")]
            if new:
                time.sleep(0.3)  # let the writer finish
                return self.box.path(new[0])
            time.sleep(0.1)
        self.fail("F12 wrote no screenshot")

    def test_window_shows_the_same_picture_as_the_headless_machine(self):
        game = self.start()
        time.sleep(0.5)
        shot = self.screenshot(game)
        self.assertRegex(os.path.basename(shot), r"^meridoka-\d{8}-\d{6}(-\d+)?\.png$")

        # The same point on the scripted machine: the high-score table before the first game.
        status, _, err = self.box.run(["/TT=0"], script="y shot headless.png")
        self.assertEqual(status, 255, err)
        w, h, window_rows = read_png(shot)
        self.assertEqual((w, h), (640, 400))
        _, _, headless_rows = read_png(self.box.path("headless.png"))
        differing = [y for y in range(400) if window_rows[y] != headless_rows[y]]
        self.assertEqual(differing, [], "rows that differ from the headless shot")
        # The high-score screen is no empty picture.
        self.assertTrue(any(len(set(row)) > 1 for row in window_rows), "the window is blank")

        game.keys("F9", "F11", "F11")  # host keys: never reach the game, which keeps waiting
        time.sleep(0.3)
        self.assertIsNone(game.process.poll())
        game.process.send_signal(signal.SIGTERM)
        game.wait()

    def test_the_panic_screen_gives_the_window_a_plain_title(self):
        game = self.start()
        game.keys("space")  # <HIT ANY KEY>
        time.sleep(0.5)
        title = lambda: self.x.xdotool("getwindowname", game.window).strip()
        self.assertEqual(title(), "meridoka")
        game.keys("Return")  # panic
        time.sleep(0.5)
        self.assertEqual(title(), "Terminal")
        game.keys("x")  # back to the game
        time.sleep(0.5)
        self.assertEqual(title(), "meridoka")
        game.keys("q")
        status, _, err = game.wait()
        self.assertEqual(status, 1, err)

    def test_a_short_game_with_real_keys_ends_with_q(self):
        game = self.start()
        game.keys("space")  # <HIT ANY KEY>
        time.sleep(0.5)
        game.keys("KP_4", "KP_6", "KP_5", "Left", "Right", "Up", "KP_0", "KP_2")
        game.keys("q")
        status, out, err = game.wait()
        self.assertEqual(status, 1, err)
        # Q ends without a farewell.
        self.assertNotIn("また遊んでね".encode(), out)
        self.assertNotIn("強制終了".encode(), out)

    def test_forced_ends_print_the_farewell_in_the_terminal(self):
        for how in ("SIGTERM", "SIGINT", "Ctrl+C in the window"):
            with self.subTest(how=how):
                game = self.start()
                game.keys("space")
                time.sleep(0.5)
                if how == "Ctrl+C in the window":
                    game.keys("ctrl+c")
                else:
                    game.process.send_signal(getattr(signal, how))
                status, out, err = game.wait()
                self.assertEqual(status, 255, err)
                self.assertIn("強制終了しました。".encode(), out)
                self.assertIn("Version 1.56".encode(), out)
                # The window is gone with the program.
                self.assertEqual(self.x.xdotool("search", "--name", "^meridoka$"), "")

    def test_closing_the_window_is_the_forced_exit(self):
        game = self.start()
        time.sleep(0.3)
        # There is no window manager: send the request its close button would send.
        if not ask_window_to_close(self.x.display, game.window):
            self.skipTest("libX11 is needed to ask the window to close")
        status, out, err = game.wait()
        self.assertEqual(status, 255, err)
        self.assertIn("強制終了しました。".encode(), out)

    def test_keys_typed_while_loading_stay_in_the_key_buffer(self):
        # "x" typed on the terminal while the data files load passes the high-score screen
        # (no title), and "q" then ends the first game; without them the game would wait.
        self.box.write("meridoka.scr", b"000000 ------------ 00/00/00 00:00:00\r\n" * 10)
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        os.write(master, b"xq")
        extra = {"DISPLAY": self.x.display, "SDL_AUDIODRIVER": "dummy",
                 "XDG_CONFIG_HOME": self.box.path("config")}
        if SANITIZED:
            extra["ASAN_OPTIONS"] = "detect_leaks=0"
        process = subprocess.Popen([self.box.program("meridoka"), "/TT=0"], cwd=self.box.dir,
                                   env=clean_env(extra), stdin=slave, stdout=slave,
                                   stderr=subprocess.PIPE)
        os.close(slave)
        try:
            status = process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            self.fail("the keys typed while loading did not reach the game")
        self.assertEqual(status, 1, process.stderr.read().decode(errors="replace"))

    def test_waiting_for_a_key_leaves_the_processor_idle(self):
        game = self.start()
        time.sleep(1.0)  # the window is up, the game waits at <HIT ANY KEY>
        before = cpu_seconds(game.process.pid)
        time.sleep(2.0)
        used = cpu_seconds(game.process.pid) - before
        print("\nCPU time while waiting 2 s for a key: %.3f s" % used)
        self.assertLess(used, 1.0)
        game.process.send_signal(signal.SIGTERM)
        game.wait()


if __name__ == "__main__":
    unittest.main(verbosity=2)
