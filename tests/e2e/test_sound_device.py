"""The beeper on a real sound device: SDL's disk driver writes what the game plays to a file
(raw signed 16-bit little-endian samples, one channel, 48000 a second). A RING in a game plays
effect 1; the tones found in the file by counting zero crossings must be its tone values, each
held for the effect steps' time.

Skipped, with a message, where Xvfb or xdotool is not installed."""

import array
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import SOURCE_DIR, Sandbox  # noqa: E402
from window_harness import WindowGame, Xvfb, is_game_screen, wait_until, x_tools_missing  # noqa: E402

RATE = 48000
SILENT = 200          # sample values below this count as silence
GAP = RATE * 3 // 1000  # 3 ms of silence end a sound


def effect_tones(efs_text, number):
    """Tone values of effect `number` (1-based) of an effect file given as text: numbers
    separated by anything else, a ';' after a blank starting a comment to the line's end."""
    effects, current = [], []
    text = re.sub(r"(^|[^0-9]);[^\n]*", r"\1", efs_text)
    for value in map(int, re.findall(r"[0-9]+", text)):
        if value == 0:
            effects.append(current)
            current = []
        else:
            current.append(value)
    return effects[number - 1]


def data_set_effects():
    with open(os.path.join(SOURCE_DIR, "data", "meridoka.efs"), "rb") as f:
        return f.read().decode("latin-1")


def read_samples(path):
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def sounds(samples):
    """(start, end) sample ranges of the sounds, split at silences."""
    found, start, quiet = [], None, 0
    for i, s in enumerate(samples):
        if abs(s) >= SILENT:
            if start is None:
                start = i
            quiet = 0
        elif start is not None:
            quiet += 1
            if quiet >= GAP:
                found.append((start, i - quiet + 1))
                start, quiet = None, 0
    return found


def periods(samples, start, end):
    """(time, frequency) of every full period between rising zero crossings in the range."""
    crossings = []
    for i in range(max(start, 1), end):
        a, b = samples[i - 1], samples[i]
        if a < 0 <= b:
            crossings.append(i - 1 + a / (a - b))
    return [(t0, RATE / (t1 - t0)) for t0, t1 in zip(crossings, crossings[1:])]


def nearest(tones, hz):
    tone = min(tones, key=lambda t: abs(t - hz))
    return tone, abs(tone - hz) / tone


def sounds_in_file(path):
    return sounds(read_samples(path)) if os.path.exists(path) else []


def with_steady_ring(values):
    """The data set's effect file with effect 1 (the RING's) replaced by steady tones: a list
    of (tone, how many values) pairs; each value lasts 5 ms."""
    text = data_set_effects()
    first = re.search(r"(?m)^[0-9][^\n]*?\b0\s*$", text)
    steady = " ".join(" ".join([str(tone)] * count) for tone, count in values) + " 0"
    return (text[:first.start()] + steady + text[first.end():]).encode("latin-1")


def audio_threads(pid):
    """The names of SDL's audio threads in the process (one while the device is open)."""
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                names.append(f.read().strip())
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return [name for name in names if name.startswith("SDLAudio")]


def ring_matches(samples, tones):
    """The sounds in the samples made of the given tones."""
    matches = []
    for start, end in sounds(samples):
        found = periods(samples, start, end)
        close = [(nearest(tones, hz)[0]) for _, hz in found if nearest(tones, hz)[1] < 0.03]
        # A period that spans the change between two tones measures neither of them.
        if found and len(close) >= 0.8 * len(found) and set(close) == set(tones):
            matches.append((start, end))
    return matches


@unittest.skipIf(x_tools_missing(), "needs " + ", ".join(x_tools_missing()))
class SoundDeviceTest(unittest.TestCase):

    def start(self, box, x, efs):
        """Starts a game with the disk driver writing to sound.raw; returns the game once the
        game screen shows, and the sound file's path."""
        if efs is not None:
            box.write("meridoka.efs", efs)
        audio = box.path("sound.raw")
        game = WindowGame(box, x, env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": audio})
        self.addCleanup(game.kill)
        game.keys("space")  # <HIT ANY KEY>
        game.wait_for_screen(is_game_screen, "the game screen")
        return game, audio

    def quit(self, game):
        game.keys("q")
        status, _, err = game.wait()
        self.assertEqual(status, 1, err)
        self.assertNotIn("no sound device", err)

    def play_rings(self, efs=None, rings=3):
        """Starts a game with the disk driver, presses RING `rings` times, each once the sound
        before has ended, quits; returns the samples written."""
        with Xvfb() as x, Sandbox(programs=("meridoka",)) as box:
            game, audio = self.start(box, x, efs)
            for _ in range(rings):
                before = len(sounds_in_file(audio))
                game.keys("KP_5")
                wait_until(lambda: len(sounds_in_file(audio)) > before, "the RING's sound to end")
            self.quit(game)
            return read_samples(audio)

    def test_ring_plays_the_tones_of_effect_1(self):
        tones = effect_tones(data_set_effects(), 1)
        samples = self.play_rings()
        self.assertGreater(len(samples), RATE // 2, "the device wrote almost nothing")
        matches = ring_matches(samples, tones)
        self.assertTrue(matches, "no sound in the file has the tones %s" % tones)
        # Every four steps take 20 ms, so the effect sounds for exactly 5 ms per tone value
        # (the low-pass adds a short tail).
        start, end = matches[0]
        self.assertAlmostEqual((end - start) / RATE * 1000, 5 * len(tones), delta=1.5)

    def test_a_silent_device_rests_and_plays_the_next_effect_whole(self):
        tones = effect_tones(data_set_effects(), 1)
        with Xvfb() as x, Sandbox(programs=("meridoka",)) as box:
            game, audio = self.start(box, x, None)
            # Nothing sounds while the block falls: the device is closed after a while.
            wait_until(lambda: not audio_threads(game.process.pid), "the silent device to rest")
            game.keys("KP_5")
            wait_until(lambda: ring_matches(read_samples(audio), tones), "the RING once it is open")
            self.quit(game)
            samples = read_samples(audio)
        start, end = ring_matches(samples, tones)[0]
        self.assertAlmostEqual((end - start) / RATE * 1000, 5 * len(tones), delta=1.5)

    def test_long_tones_are_held_for_their_steps(self):
        # Effect 1 replaced by three steady tones of 40 values each: 200 ms apiece.
        samples = self.play_rings(with_steady_ring([(440, 40), (1000, 40), (3000, 40)]), rings=1)
        long_sounds = [(s, e) for s, e in sounds(samples) if e - s > RATE // 2]
        self.assertEqual(len(long_sounds), 1, "expected the one long sound of the RING")
        start, end = long_sounds[0]
        self.assertAlmostEqual((end - start) / RATE * 1000, 600, delta=1.5)
        for tone, offset in ((440, 0), (1000, 200), (3000, 400)):
            # The middle of each tone's 200 ms, away from the changes.
            a = start + (offset + 20) * RATE // 1000
            b = start + (offset + 180) * RATE // 1000
            measured = [hz for _, hz in periods(samples, a, b)]
            mean = sum(measured) / len(measured)
            with self.subTest(tone=tone):
                self.assertAlmostEqual(mean, tone, delta=tone * 0.01)
                self.assertLess(max(abs(hz - tone) for hz in measured), tone * 0.03)

    def test_the_beeper_stops_while_the_window_has_lost_the_focus(self):
        # A RING of one steady tone as long as an effect can be (256 values, 1280 ms); the focus
        # leaves the window for a while in the middle of it. The tone stops, and goes on for the
        # rest of its time when the focus is back.
        with Xvfb() as x, Sandbox(programs=("meridoka",)) as box:
            game, audio = self.start(box, x, with_steady_ring([(440, 256)]))
            game.keys("KP_5")
            wait_until(lambda: any(abs(s) >= SILENT for s in read_samples(audio)), "the tone to start")
            root = x.xdotool("search", "--maxdepth", "0", "--name", "").split()[0]
            x.xdotool("windowfocus", "--sync", root)
            away = len(read_samples(audio))
            wait_until(lambda: len(read_samples(audio)) >= away + RATE, "a second of sound with the focus away")
            game.focus()
            wait_until(lambda: any(end > away + RATE for _, end in sounds_in_file(audio)),
                       "the tone to end")
            self.quit(game)
            samples = read_samples(audio)
        parts = [(start, end) for start, end in sounds(samples) if end - start > RATE // 100]
        self.assertEqual(len(parts), 2, "the tone should stop once and go on: %s" % parts)
        (first_start, first_end), (second_start, second_end) = parts
        self.assertGreater((second_start - first_end) / RATE, 0.5, "the silence without the focus")
        sounding = (first_end - first_start) + (second_end - second_start)
        self.assertAlmostEqual(sounding / RATE * 1000, 1280, delta=20)


if __name__ == "__main__":
    unittest.main(verbosity=2)
