"""The data file loaders through the game: every failure message, each one ending the start-up
with status 1 before the later files are read, and a start-up with files given by items."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox  # noqa: E402

EMPTY_ROWS = "00000\n" * 5


class LoaderFailures(unittest.TestCase):
    def start(self, args, files=None, script="y\n"):
        """Runs the game with the items and fixture files; the score file is created ("y")."""
        with Sandbox() as box:
            for name, content in (files or {}).items():
                box.write(name, content)
            status, out, err = box.run(["/TT=0", *args], script=script)
        return status, out, err

    def test_failures(self):
        cases = [
            ("effect file missing everywhere", ["/EF=NONE.EFS"], {},
             b"'NONE.EFS' can't open!\n", False),
            ("effect file missing with sound off", ["/BG=0", "/EF=NONE.EFS"], {},
             b"'NONE.EFS' can't open!\n", False),
            ("effect file without a complete effect", ["/EF=BAD.EFS"], {"BAD.EFS": "100 200 0"},
             b"BAD.EFS' illigal file format of efsfile", False),
            ("block file missing", ["/BF=NONE.BLK"], {}, b"reading NONE.BLK / can't open\n", False),
            ("block file with a record of six rows", ["/BF=BAD.BLK", "/BN=2"],
             {"BAD.BLK": ";\n" + EMPTY_ROWS + "00000\n;\n" + EMPTY_ROWS},
             b"reading BAD.BLK / illigal block file\n", False),
            ("block file with too few records", ["/BF=SHORT.BLK", "/BN=3"],
             {"SHORT.BLK": ";\n" + EMPTY_ROWS},
             b"reading SHORT.BLK / illigal block file\n", False),
            ("no block of level 1", ["/BF=LEVEL.BLK", "/BN=1"], {"LEVEL.BLK": ";\nLEVEL=2\n" + EMPTY_ROWS},
             b"reading LEVEL.BLK / illegal level definition in block data\n", False),
            ("character file missing", ["/CF=NONE.CHR"], {}, b"reading NONE.CHR / can't open\n", True),
            ("character file of one pattern", ["/CF=ONE.CHR"], {"ONE.CHR": ";\n" + ("0" * 16 + "\n") * 16},
             b"reading ONE.CHR / illigal character file\n", True),
            ("font file missing", ["/FF=NONE.FNT"], {}, b"reading NONE.FNT / can't open!\n", True),
        ]
        for what, args, files, message, afterScore in cases:
            with self.subTest(what):
                status, out, err = self.start(args, files)
                self.assertEqual(status, 1, err)
                self.assertTrue(out.endswith(message), out[-200:])
                # The first failing loader stops the start-up: the later ones never print.
                self.assertEqual(b"reading score file" in out, afterScore, out)
                self.assertNotIn(b"reading MERIDOKA.FNT", out)
                if b"efsfile" in message or b"NONE.EFS" in message:
                    self.assertNotIn(b"reading MERIDOKA.BLK", out)

    def test_a_fifo_device_or_directory_as_a_data_file_fails_at_once(self):
        # Opened as files, the FIFOs (without a writer) would block the start-up for ever and
        # /dev/zero would never end: each gives its loader's own failure as a missing file does.
        cases = [
            ("block file a FIFO", ["/BF=PIPE.BLK"], b"reading PIPE.BLK / can't open\n"),
            ("character file a device", ["/CF=ZERO.CHR"], b"reading ZERO.CHR / can't open\n"),
            ("font file a directory", ["/FF=DIR.FNT"], b"reading DIR.FNT / can't open!\n"),
            ("effect file a FIFO", ["/EF=PIPE.EFS"], b"'PIPE.EFS' can't open!\n"),
            ("configuration file a FIFO", ["/CFG=pipe.cfg"], b"reading pipe.cfg / can't open!\n"),
        ]
        for what, args, message in cases:
            with self.subTest(what), Sandbox() as box:
                for fifo in ("PIPE.BLK", "PIPE.EFS", "pipe.cfg"):
                    os.mkfifo(box.path(fifo))
                os.mkdir(box.path("DIR.FNT"))
                os.symlink("/dev/zero", box.path("ZERO.CHR"))
                # /CFG= only counts as the first item.
                status, out, err = box.run([*args, "/TT=0"], script="y\n", timeout=30)
                self.assertEqual(status, 1, err)
                self.assertTrue(out.endswith(message), out[-200:])

    def test_a_fifo_as_the_score_file_is_a_missing_one(self):
        with Sandbox() as box:
            os.mkfifo(box.path("meridoka.scr"))
            status, out, err = box.run(["/TT=0"], script="n", timeout=30)
        self.assertEqual(status, 1, err)
        self.assertIn(b"reading score file\nno '" + box.path("meridoka.scr").encode()
                      + b"' . create?(y/n):\nexit meridoka\n", out)

    def test_files_named_by_items_load(self):
        blocks = ";\n00000\n00000\n00110\n00000\n00000\n"
        with Sandbox() as box:
            box.write("MY.BLK", blocks)
            box.write("MY.EFS", "; one tick\n1000 0\n")
            status, out, err = box.run(["/TT=0", "/BF=MY", "/BN=1", "/EF=MY"], script="y\n")
        # The game starts and, with the script over, ends as on the termination signal.
        self.assertEqual(status, 255, err)
        self.assertIn(b"MY.EFS\x1b[5;32m\r\nloading, please wait....\x1b[m\x1b[>5h\x1b[>5l\r\x1b[0K", out)
        self.assertIn(b"reading MY.BLK \n", out)
        self.assertIn(b"reading MERIDOKA.CHR \n", out)
        self.assertIn(b"reading MERIDOKA.FNT \n", out)


if __name__ == "__main__":
    unittest.main()
