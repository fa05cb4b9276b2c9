"""The real program in a window: meridoka under a private Xvfb server, driven by real key
presses (xdotool). The window must show exactly the picture the headless machine shows, the
keys must reach the game, the ends must give the right statuses and farewell, and waiting for a
key must leave the processor idle.

Skipped, with a message, where Xvfb or xdotool is not installed."""

import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox  # noqa: E402
from window_harness import (WELL_LEFT, WindowGame, Xvfb, ask_window_to_close, cell_pixels,  # noqa: E402
                            cpu_seconds, is_game_screen, read_png, well_rows_filled,
                            x_tools_missing)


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

    def start_a_game(self):
        """Starts the program and passes the high-score table; returns the game and the first
        screen of the game."""
        game = self.start()
        game.keys("space")  # <HIT ANY KEY>
        return game, game.wait_for_screen(is_game_screen, "the game screen")

    def test_window_shows_the_same_picture_as_the_headless_machine(self):
        # The high-score table before the first game, on the scripted machine.
        status, _, err = self.box.run(["/TT=0"], script="y shot headless.png")
        self.assertEqual(status, 255, err)
        _, _, headless_rows = read_png(self.box.path("headless.png"))
        # The high-score screen is no empty picture.
        self.assertTrue(any(len(set(row)) > 1 for row in headless_rows), "the headless shot is blank")

        game = self.start()
        shot = game.screenshot()
        self.assertRegex(os.path.basename(shot), r"^meridoka-\d{8}-\d{6}(-\d+)?\.png$")
        w, h, _ = read_png(shot)
        self.assertEqual((w, h), (640, 400))
        # The window may be shot before the table is drawn; the next ones show it as it is.
        game.wait_for_screen(lambda rows: rows == headless_rows, "the headless picture in the window")

        # Host keys never reach the game: a screenshot taken after them still shows the table.
        game.keys("F9", "F11", "F11")
        game.wait_for_screen(lambda rows: True, "a screenshot after the host keys")
        self.assertIsNone(game.process.poll())
        self.assertEqual(game.wait_for_screen(lambda rows: True, "a screenshot"), headless_rows)
        game.process.send_signal(signal.SIGTERM)
        game.wait()

    def test_the_panic_screen_gives_the_window_a_plain_title(self):
        game = self.start()
        self.assertEqual(game.title(), "meridoka")
        game.keys("space", "Return")  # <HIT ANY KEY>, then the panic key in the game
        game.wait_for_title("Terminal")
        game.keys("x")  # back to the game
        game.wait_for_title("meridoka")
        game.keys("q")
        status, _, err = game.wait()
        self.assertEqual(status, 1, err)

    def test_a_short_game_with_real_keys_ends_with_q(self):
        game, first = self.start_a_game()
        empty = cell_pixels(first, WELL_LEFT + 1, 23)
        self.assertNotIn(23, well_rows_filled(first, empty))
        game.keys("KP_4", "KP_6", "KP_5", "Left", "Right", "Up", "KP_0", "KP_2")
        # Keys that come while a block lands are thrown away: Q waits for the next block.
        game.wait_for_screen(lambda rows: 23 in well_rows_filled(rows, empty) and
                             well_rows_filled(rows, empty) & {0, 1, 2, 3, 4},
                             "the dropped block on the floor and the next one at the top")
        game.keys("q")
        status, out, err = game.wait()
        self.assertEqual(status, 1, err)
        # Q ends without a farewell.
        self.assertNotIn("また遊んでね".encode(), out)
        self.assertNotIn("強制終了".encode(), out)

    def test_forced_ends_print_the_farewell_in_the_terminal(self):
        for how in ("SIGTERM", "SIGINT", "Ctrl+C in the window"):
            with self.subTest(how=how):
                game, _ = self.start_a_game()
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
        game.screenshot()  # the window takes its events
        # There is no window manager: send the request its close button would send (to the
        # window found anew, should the one found first have gone meanwhile).
        sent = ask_window_to_close(self.x.display, game.window)
        for _ in range(3):
            if sent is not None:
                break
            sent = ask_window_to_close(self.x.display, game.find_window())
        if sent is False:
            self.skipTest("libX11 is needed to ask the window to close")
        self.assertTrue(sent, "the close request never reached the window")
        status, out, err = game.wait()
        self.assertEqual(status, 255, err)
        self.assertIn("強制終了しました。".encode(), out)

    def test_a_display_that_goes_away_ends_the_game_with_status_1(self):
        game, _ = self.start_a_game()  # a block falls: both threads are busy
        self.x.process.kill()
        self.x.process.wait()
        status, _, err = game.wait()
        self.assertEqual(status, 1, err)
        self.assertIn("the display's connection was lost", err)

    def test_keys_typed_while_loading_stay_in_the_key_buffer(self):
        # Typed on the terminal while the data files load: "x" passes the high-score screen (no
        # title), "z" does nothing in the game, "q" ends it and ESC would pause it. The machine's
        # buffer holds sixteen presses; the ones after them are lost.
        self.box.write("meridoka.scr", b"000000 ------------ 00/00/00 00:00:00\r\n" * 10)
        with self.subTest("the sixteenth press is kept"):
            game = self.start(typed=b"x" + b"z" * 14 + b"q", wait_for_window=False)
            status, _, err = game.wait()
            self.assertEqual(status, 1, err)
        with self.subTest("the seventeenth press is lost"):
            # Were the ESC kept, the game would pause and the Q pressed in the window would
            # only end the pause.
            game = self.start(typed=b"x" + b"z" * 15 + b"\x1b")
            # Q only once the X has been read: a press that finds the buffer full is lost too.
            game.wait_for_screen(is_game_screen, "the game screen")
            game.keys("q")
            status, _, err = game.wait()
            self.assertEqual(status, 1, err)

    def test_waiting_for_a_key_leaves_the_processor_idle(self):
        game = self.start()
        game.screenshot()  # the window is up; the game waits at <HIT ANY KEY>
        before = cpu_seconds(game.process.pid)
        time.sleep(2.0)  # the measurement, not a wait for a state
        used = cpu_seconds(game.process.pid) - before
        print("\nCPU time while waiting 2 s for a key: %.3f s" % used)
        self.assertLess(used, 1.0)
        game.process.send_signal(signal.SIGTERM)
        game.wait()


if __name__ == "__main__":
    unittest.main(verbosity=2)
