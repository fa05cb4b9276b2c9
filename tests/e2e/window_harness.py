"""The window tests' harness: a private Xvfb server, the window game started in a sandbox and
driven by real key presses (xdotool), screenshots taken with F12 and read back, waits for a
condition (never a fixed sleep), and the close request of a window manager. Every test of the
real window imports what it needs from here."""

import ctypes
import ctypes.util
import os
import pty
import shutil
import struct
import subprocess
import time
import zlib

from harness import BIN_DIR, SANITIZED, bound, clean_env

WAIT = bound(20)  # seconds for anything the tests wait on (sanitised builds are slow)


def x_tools_missing():
    missing = [tool for tool in ("Xvfb", "xdotool") if shutil.which(tool) is None]
    if not os.path.exists(os.path.join(BIN_DIR, "meridoka")):
        missing.append("the meridoka program (built with MERIDOKA_SDL)")
    return missing


def wait_until(condition, what, timeout=WAIT):
    """Asks `condition` again and again until it gives a true value, which it returns; fails
    after `timeout` seconds."""
    deadline = time.time() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.time() > deadline:
            raise AssertionError("waited %d s in vain for %s" % (timeout, what))
        time.sleep(0.05)


class Xvfb:
    """A private X server on a display number it picks itself; killed at the end."""
    screen = "1280x1024x24"

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen, "-nolisten", "tcp"],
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
    """meridoka started in a sandbox on the X server, the score file question answered. With
    `typed`, the game is started on a pseudo-terminal on which those bytes were typed before it
    started (the sandbox then needs a score file, or the question takes the first of them)."""

    def __init__(self, box, x, args=("/TT=0",), env=None, typed=None, wait_for_window=True,
                 cwd=None):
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
        command = [box.program("meridoka"), *args]
        if typed is None:
            self.process = subprocess.Popen(
                command, cwd=cwd or box.dir, env=clean_env(extra),
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            # No score file in a fresh sandbox: the game asks on the terminal whether to start one.
            self.process.stdin.write(b"y")
            self.process.stdin.close()
        else:
            self.terminal, slave = pty.openpty()
            os.write(self.terminal, typed)
            self.process = subprocess.Popen(command, cwd=cwd or box.dir, env=clean_env(extra),
                                            stdin=slave, stdout=slave, stderr=subprocess.PIPE)
            os.close(slave)
        if wait_for_window:
            self.window = self.find_window()
            self.focus()

    def focus(self):
        """Gives the window the keyboard focus, and waits until keys reach it: the window takes
        keys only a while after it got the focus, and keys pressed before then are lost. A
        screenshot written by F12 shows that it takes them."""
        def takes_keys():
            self.x.xdotool("windowfocus", self.window)
            try:
                os.remove(self.screenshot(timeout=bound(3)))
            except AssertionError:
                return False
            return True
        wait_until(takes_keys, "the window to take keys")

    def find_window(self):
        deadline = time.time() + WAIT
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise AssertionError("meridoka ended before its window opened: "
                                     + self.process.stderr.read().decode(errors="replace"))
            found = self.x.xdotool("search", "--onlyvisible", "--pid", str(self.process.pid),
                                   "--name", "^meridoka$", timeout=bound(5)).split()
            if found:
                return found[0]
            time.sleep(0.1)
        raise AssertionError("the window did not open")

    def keys(self, *names):
        """Presses keys in order. The window takes them in that order, and the game's key
        buffer keeps them, so no pause is needed between them; a test waits for the state
        it needs (a screen, a title, a file) instead."""
        for name in names:
            self.x.xdotool("key", name)

    def title(self):
        return self.x.xdotool("getwindowname", self.window)

    def wait_for_title(self, title):
        wait_until(lambda: self.title() == title, "the window title " + repr(title))

    def screenshot(self, timeout=WAIT):
        """Presses F12 and returns the path of the screenshot it wrote, once it is whole."""
        before = set(os.listdir(self.box.dir))

        def written():
            new = [n for n in set(os.listdir(self.box.dir)) - before
                   if n.startswith("meridoka-") and n.endswith(".png")]
            return new and png_complete(self.box.path(new[0])) and self.box.path(new[0])
        self.keys("F12")
        return wait_until(written, "the screenshot F12 writes", timeout)

    def wait_for_screen(self, shows, what):
        """Takes screenshots until one shows what `shows` (a function of the pixel rows)
        accepts; returns its rows."""
        def shot():
            path = self.screenshot()
            rows = read_png(path)[2]
            os.remove(path)
            return shows(rows) and rows
        return wait_until(shot, what)

    def wait(self):
        """Waits for the end; returns the status, what was printed (from a pipe) and stderr."""
        try:
            status = self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("meridoka did not end")
        out = self.process.stdout.read() if self.process.stdout else b""
        return status, out, self.process.stderr.read().decode(errors="replace")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for pipe in (self.process.stdout, self.process.stderr):
            if pipe:
                pipe.close()
        if hasattr(self, "terminal"):
            os.close(self.terminal)
            del self.terminal


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("message", _ClientMessage), ("pad", ctypes.c_long * 24)]


def ask_window_to_close(display, window):
    """Sends the window the close request a window manager sends when its close button is
    pressed (WM_DELETE_WINDOW). False when libX11 is not at hand, None when the window was
    gone."""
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
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    # Xlib's own handler ends the process on an error, such as a window that has just gone;
    # note the error and let the caller look for the window again instead.
    failed = []
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    handler = handler_type(lambda _display, _error: failed.append(True) or 0)
    x11.XSetErrorHandler.argtypes = [handler_type]
    x11.XSetErrorHandler.restype = ctypes.c_void_p
    previous = x11.XSetErrorHandler(handler)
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
    x11.XSync(connection, 0)
    x11.XCloseDisplay(connection)
    x11.XSetErrorHandler(ctypes.cast(previous, handler_type) if previous else handler_type())
    return None if failed else True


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


def lit_box(picture, foot=0):
    """The box (left, top, width, height) of what is not black in a picture read by read_png,
    or None for an all-black one. The columns are looked for above the `foot` lowest rows
    (where the window's notices are drawn)."""
    width, height, rows = picture
    lit_rows = [y for y, row in enumerate(rows) if any(row)]
    if not lit_rows:
        return None
    lit_columns = [x for x in range(width)
                   if any(rows[y][3 * x:3 * x + 3] != b"\0\0\0"
                          for y in lit_rows[::8] if y < height - foot)]
    if not lit_columns:  # only a notice at the foot is lit so far
        return None
    return (lit_columns[0], lit_rows[0], lit_columns[-1] - lit_columns[0] + 1,
            lit_rows[-1] - lit_rows[0] + 1)


def png_complete(path):
    """True when the file is a PNG written to its end chunk."""
    with open(path, "rb") as f:
        data = f.read()
    return data.startswith(b"\x89PNG\r\n\x1a\n") and data.endswith(b"IEND\xaeB`\x82")


CELL = 16
WELL_LEFT, WELL_RIGHT = 13, 27  # screen cell columns of the well's walls


def cell_pixels(rows, column, row):
    return b"".join(rows[row * CELL + k][column * CELL * 3:(column + 1) * CELL * 3] for k in range(CELL))


def is_game_screen(rows):
    """The well stands: both walls the same from top to bottom, and not black."""
    wall = cell_pixels(rows, WELL_LEFT, 0)
    return (wall != bytes(len(wall)) and
            all(cell_pixels(rows, c, r) == wall for c in (WELL_LEFT, WELL_RIGHT) for r in range(25)))


def well_rows_filled(rows, empty_cell):
    """The well's rows (0 to 23) that hold a cell unlike `empty_cell`."""
    return {r for r in range(24) for c in range(WELL_LEFT + 1, WELL_RIGHT)
            if cell_pixels(rows, c, r) != empty_cell}


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def capture(display, window, path):
    """What a window ("root": the whole X screen) shows now, as ImageMagick's import captures it
    into `path`: (width, height, RGB rows)."""
    subprocess.run(["import", "-display", display, "-window", window, "-depth", "8",
                    "-define", "png:color-type=2", path], check=True, timeout=WAIT)
    return read_png(path)
