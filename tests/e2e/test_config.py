"""Configuration through the game: /CFG= and items on the command line, the file read in any
line-end convention, and saving the settings at the retry question."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox, sjis  # noqa: E402

MASTER_NOTE = sjis("このファイルはマスターファイルですけど・・\n")
QUESTION = sjis("上書きしてよろしいですか？ (Y/N) :")
FAST = ["/TT=0", "/SP=1", "/CB=999"]
# A whole game, then "w" at the retry question and the answer to the save question.
SAVE_GAME = "y CR wait 1000000 x CR w {answer}"


def saved_text(blockname="meridoka.blk", levelpt=3000):
    return (";=============================\n"
            "; meridoka configuration file\n"
            ";=============================\n"
            ";\n"
            f"\tBLOCKNAME\t=\t{blockname}\n"
            "\tBLOCKNUM\t=\t31\n"
            "\tCHRNAME\t\t=\tmeridoka.chr\n"
            "\tPANICNAME\t=\tmeridoka.pnc\n"
            "\tFONTNAME\t=\tmeridoka.fnt\n"
            "\tEFSNAME\t\t=\tmeridoka.efs\n"
            "\tBGM\t\t=\t1\n"
            "\tSPEED\t\t=\t1\n"
            "\tSPEEDMIN\t=\t1\n"
            "\tCLEARBLOCK\t=\t999\n"
            f"\tLEVELPT\t\t=\t{levelpt}\n"
            "\tDROP\t\t=\t0\n"
            "\tNEXT\t\t=\t1\n"
            "\tSPECIAL\t\t=\t1\n"
            "\tSPECIALPT\t=\t5000\n"
            "\tSPECIALHIGHT\t=\t8\n"
            "\tSPECIALRATE\t=\t0\n"
            "\tNETWORK\t\t=\t0\n"
            "\tANSICHAR\t=\t\"　□■○●☆★◎＊＃・　\"\n").encode("cp932")


# A configuration of our own that changes nothing, so the saved text shows what items changed
# (names set by items, the file's own included, are held in upper case).
COMMENT_ONLY = b"; nothing set here\n"


class CommandLine(unittest.TestCase):
    def test_named_configuration_then_items(self):
        with Sandbox() as box:
            box.write("game.cfg", b"BF=first\r\n")
            status, out, _ = box.run(["/CFG=game", "/SPEED=200", "x", "-bf=other"], script="y")
        self.assertEqual(status, 1)
        self.assertIn(b"\x1b[2Jreading game.cfg \nreading COMMAND PARAMETER \n", out)
        # The later item wins: the block file looked for is OTHER.BLK, which does not exist.
        self.assertIn(b"reading OTHER.BLK / can't open\n", out)

    def test_config_name_only_in_the_first_argument(self):
        with Sandbox() as box:
            status, out, _ = box.run(["/SP=1", "/CFG=game"], script="y")
        self.assertEqual(status, 1)
        self.assertTrue(out.endswith(b"/ command line parameter error!! '/CFG=game'\n"))

    def test_missing_named_configuration(self):
        with Sandbox() as box:
            status, out, _ = box.run(["-cfg=absent"], script="y")
        self.assertEqual(status, 1)
        self.assertEqual(out, b"\x1b[2Jreading absent.cfg / can't open!\n")

    def test_overlong_lines_and_items_end_with_a_message(self):
        cases = [
            # 100,000 characters on a line: read in pieces of 79, the first holds an "=".
            (b"=" * 100000 + b"\n", b"/ parameter error!! '" + b"=" * 79 + b"'\n"),
            # An item of more than 39 characters is refused whole, never cut.
            (b"BLOCKNAME=" + b"b" * 30 + b"\n", b"/ parameter error!! 'BLOCKNAME=" + b"b" * 30 + b"'\n"),
            (b"AN=" + sjis("□") * 13 + b"\n", b"/ parameter error!! 'AN=" + sjis("□") * 13 + b"'\n"),
        ]
        for content, message in cases:
            with Sandbox() as box:
                box.write("bad.cfg", content)
                status, out, _ = box.run(["/CFG=bad"], script="y")
            self.assertEqual(status, 1)
            self.assertEqual(out, b"\x1b[2Jreading bad.cfg " + message)

    def test_binary_garbage_configuration_is_read_by_the_rules(self):
        garbage = bytes((i * 131 + 7) % 256 for i in range(20000)).replace(b"=", b"\0")
        with Sandbox() as box:
            box.write("junk.cfg", garbage + b"\n" + COMMENT_ONLY)
            status, out, _ = box.run(["/CFG=junk", *FAST], script="y CR wait 1000000 x CR n")
        self.assertEqual(status, 0)
        self.assertIn(b"reading junk.cfg \n", out)


class Saving(unittest.TestCase):
    def run_save(self, args, answer, start_with=COMMENT_ONLY, cfg="mine.cfg"):
        with Sandbox() as box:
            box.write(cfg, start_with)
            status, out, _ = box.run([*args, *FAST], script=SAVE_GAME.format(answer=answer))
            saved = box.read(cfg)
        return status, out, saved

    def test_save_writes_the_settings_in_force(self):
        status, out, saved = self.run_save(["/CFG=mine", "/LEVELPT=3005", "/BF=meridoka"], "y")
        self.assertEqual(status, 0)
        self.assertIn(b"Configuration file name:mine.cfg\n\n", out)
        self.assertNotIn(MASTER_NOTE, out)
        self.assertIn(QUESTION, out)
        self.assertTrue(out.endswith(sjis("また遊んでね!\n") + b"\x1b[37m"))
        self.assertEqual(saved, saved_text(blockname="MERIDOKA.BLK", levelpt=3000))

    def test_save_declined_writes_nothing(self):
        status, _, saved = self.run_save(["/CFG=mine"], "n")
        self.assertEqual(status, 0)
        self.assertEqual(saved, COMMENT_ONLY)

    def test_master_file_note(self):
        status, out, saved = self.run_save(["/CFG=meridoka"], "y", cfg="meridoka.cfg")
        self.assertEqual(status, 0)
        self.assertIn(MASTER_NOTE, out)
        self.assertEqual(saved, saved_text())

    def test_saved_file_reads_back_and_title_comes_back(self):
        with Sandbox() as box:
            box.write("mine.cfg", COMMENT_ONLY)
            status, _, _ = box.run(["/CFG=mine", "/TT=0", "/SP=1", "/CB=999", "/LP=7000"],
                                   script=SAVE_GAME.format(answer="y"))
            self.assertEqual(status, 0)
            first = box.read("mine.cfg")
            self.assertNotIn(b"TITLE", first)
            # The saved file is a configuration like any other: read back, and saved again the
            # same but for the file names, which now came from items and so are held in upper
            # case. TITLE was not saved, so the title needs its key once more.
            status, out, _ = box.run(["/CFG=mine"], script="y wait 1000 CR CR wait 1000000 x CR w y")
            self.assertEqual(status, 0)
            self.assertIn(b"reading mine.cfg \n", out)
            again = first
            for stem in (b".blk", b".chr", b".pnc", b".fnt", b".efs"):
                again = again.replace(b"meridoka" + stem, b"MERIDOKA" + stem.upper())
            self.assertNotEqual(again, first)
            self.assertIn(b"\tLEVELPT\t\t=\t7000\n", again)
            self.assertEqual(box.read("mine.cfg"), again)


if __name__ == "__main__":
    unittest.main()
