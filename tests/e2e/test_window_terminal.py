"""The window program's terminal side, before any window opens: what the game prints reaches
the terminal as UTF-8 with only harmless escape sequences left in, and the console wait reads
one key from the terminal without echo and puts the terminal back afterwards, on every end."""

import fcntl
import os
import pty
import re
import select
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import BIN_DIR, Sandbox, clean_env  # noqa: E402

WAIT = 20
# These tests talk to the terminal before any window opens. The program first makes sure that a
# window could open at all; SDL's offscreen driver, asked for by name, stands in for a display.
os.environ.setdefault("SDL_VIDEODRIVER", "offscreen")

# What may reach the terminal as a sequence: clear (with home), locate, colours, erase line.
HARMLESS = re.compile(rb"\x1b\[2J\x1b\[H|\x1b\[\d+;\d+H|\x1b\[(\d+(;\d+)*)?m|\x1b\[[012]?K")
QUESTION = b"create?(y/n):"


def take_terminal():
    """In the child: the pseudo-terminal becomes its controlling terminal, so that Ctrl-C
    typed there is the interrupt signal, as in a shell."""
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def unsafe_bytes(out):
    """Escape bytes and control bytes left after the harmless sequences are taken out."""
    rest = HARMLESS.sub(b"", out)
    return sorted({b for b in rest if (b < 0x20 and b not in b"\r\n\t\b") or b == 0x7F}
                  | ({0x9B} if b"\xc2\x9b" in rest else set()))


@unittest.skipUnless(os.path.exists(os.path.join(BIN_DIR, "meridoka")), "meridoka is not built")
class TerminalOutputTest(unittest.TestCase):

    def test_sequences_from_the_command_line_do_not_reach_the_terminal(self):
        hostile = (b"/ZZ=\x1b]0;owned\x07\x1b[6n\x1b[>1h\x1b[?25l\x1bc\x1b[99m"
                   b"\x1b[1;31mred\x1b[2J\x0e\x1b(0")
        with Sandbox(programs=("meridoka",)) as box:
            status, out, err = box.run([hostile], program="meridoka")
        self.assertEqual(status, 1, err)
        self.assertIn(b"command line parameter error!!", out)
        self.assertEqual(unsafe_bytes(out), [])
        # The game's own clear at start-up is passed on, with the cursor sent home.
        self.assertTrue(out.startswith(b"\x1b[2J\x1b[H"), out[:40])

    def test_colour_sequences_pass_only_with_numbers_up_to_49(self):
        # Each sequence quoted back in the error message, and what of it reaches the terminal.
        cases = [
            (b"\x1b[49m", b"\x1b[49m"),
            (b"\x1b[;49m", b"\x1b[0;49m"),
            (b"\x1b[1;31;40m", b"\x1b[1;31;40m"),
            (b"\x1b[50m", b""),
            (b"\x1b[1;50m", b""),
            (b"\x1b[50;1m", b""),
            (b"\x1b[4294967345m", b""),   # no wrap round to a small number
        ]
        with Sandbox(programs=("meridoka",)) as box:
            for sequence, shown in cases:
                with self.subTest(sequence=sequence):
                    status, out, err = box.run([b"/ZZ=<" + sequence + b">"], program="meridoka")
                    self.assertEqual(status, 1, err)
                    self.assertIn(b"'/ZZ=<" + shown + b">'", out)

    def test_without_a_display_the_game_says_so_and_ends(self):
        # No display at all: rather than wait for keys in a window nobody sees, the game ends.
        env = {"DISPLAY": "", "WAYLAND_DISPLAY": "", "SDL_AUDIODRIVER": "dummy", "SDL_VIDEODRIVER": ""}
        with Sandbox(programs=("meridoka",)) as box:
            status, out, err = box.run(["/TT=0"], script="y", program="meridoka", env=env,
                                       timeout=WAIT)
        self.assertEqual(status, 1, err)
        self.assertIn("no display to open the window on", err)

    def test_a_display_that_does_not_answer_is_named(self):
        # Set but dead (a server that went away): the message names it instead of asking
        # whether DISPLAY is set at all.
        # (no runtime folder either, so that a Wayland session's default socket is not found)
        env = {"DISPLAY": ":987", "WAYLAND_DISPLAY": "", "XDG_RUNTIME_DIR": "/nonexistent",
               "SDL_AUDIODRIVER": "dummy", "SDL_VIDEODRIVER": ""}
        with Sandbox(programs=("meridoka",)) as box:
            # SDL's failed tries leave a buffer of libdbus behind; in the sanitizer build that
            # library's own leak, and only it, is let pass.
            box.write("lsan.supp", b"leak:libdbus-1.so\n")
            env["LSAN_OPTIONS"] = "suppressions=" + box.path("lsan.supp")
            status, out, err = box.run(["/TT=0"], script="y", program="meridoka", env=env,
                                       timeout=WAIT)
        self.assertEqual(status, 1, err)
        self.assertIn("no display to open the window on (DISPLAY=:987 does not answer", err)
        self.assertEqual(out, b"")

    def test_the_loading_banner_keeps_its_colours_and_loses_the_cursor_codes(self):
        with Sandbox(programs=("meridoka",)) as box:
            status, out, err = box.run(["/BLOCKNAME=nowhere.blk"], program="meridoka")
        self.assertEqual(status, 1, err)
        self.assertIn(b"\x1b[36mBGM Library ver1.00\x1b[m", out)
        self.assertIn(b"\x1b[5;32m\r\nloading, please wait....\x1b[m", out)
        self.assertNotIn(b"\x1b[>", out)
        self.assertEqual(unsafe_bytes(out), [])

    def test_end_of_input_answers_no_to_the_question(self):
        with Sandbox(programs=("meridoka",)) as box:
            status, out, err = box.run([], script=b"", program="meridoka")
            self.assertFalse(os.path.exists(box.path("meridoka.scr")))
        self.assertEqual(status, 1, err)
        self.assertIn(QUESTION, out)
        self.assertIn(b"exit meridoka", out)


@unittest.skipUnless(os.path.exists(os.path.join(BIN_DIR, "meridoka")), "meridoka is not built")
class TerminalKeyTest(unittest.TestCase):
    """The score-file question read from a real terminal (a pseudo-terminal)."""

    def run_question(self, answer):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        cooked = termios.tcgetattr(slave)
        with Sandbox(programs=("meridoka",)) as box:
            process = subprocess.Popen([box.program("meridoka")], cwd=box.dir, env=clean_env(),
                                       stdin=slave, stdout=slave, stderr=slave,
                                       preexec_fn=take_terminal)
            out = b""
            deadline = time.time() + WAIT
            while QUESTION not in out and time.time() < deadline:
                out += self.read_some(master)
            self.assertIn(QUESTION, out)
            # The program is in its read once it has put the terminal in raw mode.
            lflag_while_asking = termios.tcgetattr(slave)[3]
            while lflag_while_asking & (termios.ICANON | termios.ECHO) and time.time() < deadline:
                time.sleep(0.02)
                lflag_while_asking = termios.tcgetattr(slave)[3]
            os.write(master, answer)
            try:
                status = process.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                self.fail("the program did not end after the answer")
            out += self.read_some(master, until_quiet=True)
            after = termios.tcgetattr(slave)
        return status, out, lflag_while_asking, cooked, after

    @staticmethod
    def read_some(fd, until_quiet=False):
        data = b""
        while True:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if not ready:
                return data
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                return data
            if not chunk:
                return data
            data += chunk
            if not until_quiet:
                return data

    def test_one_key_answers_without_echo_and_the_terminal_comes_back(self):
        status, out, asking, cooked, after = self.run_question(b"n")
        self.assertEqual(status, 1)
        self.assertEqual(asking & (termios.ICANON | termios.ECHO), 0)
        self.assertIn(b"exit meridoka", out)
        self.assertNotIn(QUESTION + b"n", out)  # not echoed
        self.assertEqual(after[3], cooked[3])

    def test_ctrl_c_at_the_question_is_the_forced_exit(self):
        status, out, _, cooked, after = self.run_question(b"\x03")
        self.assertEqual(status, 255)
        self.assertIn("強制終了しました。".encode(), out)
        self.assertEqual(after[3], cooked[3])


if __name__ == "__main__":
    unittest.main(verbosity=2)
