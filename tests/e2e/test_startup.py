"""The run of the game from start to end: the usage pages, every start-up failure with its
message and status, the title and high-score waits, the normal end and the forced exit."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Sandbox, sjis  # noqa: E402

HELP_PAGES = [
    ["■ファイル関係の設定",
     "ブロックデータが登録されているﾌｧｲﾙ名  BLOCKNAME   (BF) 実際にあるﾌｧｲﾙ",
     "登録されているブロックの個数          BLOCKNUM    (BN) BLOCKNAMEの登録個数",
     "キャラクタデータが登録されてるﾌｧｲﾙ名  CHRNAME     (CF) 実際にあるﾌｧｲﾙ",
     "パニックデータが登録されているﾌｧｲﾙ名　PANICNAME   (PF) 実際にあるﾌｧｲﾙ",
     "フォントデータが登録されているﾌｧｲﾙ名　FONTNAME    (FF) 実際にあるﾌｧｲﾙ",
     "効果音データが登録されているﾌｧｲﾙ名    EFSNAME     (EF) 実際にあるﾌｧｲﾙ"],
    ["■ゲームの「色」に関する設定",
     "ブロック高速落下                      BLOCKDEMO   (BD) 0=普通,1=早い",
     "タイトルデモの省略                    TITLE       (TT) 0=出ない,1=出る",
     "効果音，音楽のフラグ　　　　          BGM         (BG) 0=off,1=on",
     "ＡＮＳＩ版用キャラクタ定義            ANSICHAR    (AN) 全角のみ"],
    ["■ゲームの難易度の設定",
     "ブロック落下の初期スピード値          SPEED       (SP) 値が小さいほど早い",
     "スピード値の最小値                    SPEEDMIN    (SM) SPEEDMIN<SPEED",
     "ブロッククリアとなる面積のノルマ      CLEARBLOCK  (CB) 値が小さいほど簡単",
     "レベルアップする得点単位              LEVELPT     (LP) 適度な点数",
     "ブロッククリア時の他の浮いたブロック  DROP        (DR) 0=一部,1=全部",
     "次に落ちてくるブロックの表示指定      NEXT        (NX) 0=みえない,1=見える",
     "スペシャルキャラのサポート            SPECIAL     (SS) 0=しない,1=する",
     "スペシャルキャラの登場得点単位        SPECIALPT   (ST) 少ないと簡単",
     "スペシャルキャラの出る高さ            SPECIALHIGHT(SH) ｽﾍﾟｷｬﾗをだす対象の高さ",
     "スペシャルキャラの出る確率            SPECIALRATE (SR) 1/Rateの確率で出る"],
    ["■その他の特別な設定",
     "ネットーワーク接続時のフラグ(?)       NETWORK     (NT) 0=未,1=有"],
]


def usage_bytes():
    page_break = " \n[hit any key]\n \n"
    text = "*** meridoka version 1.56 ***\n\n"
    text += "usage: meridoka [/CFG=configuration file name] [/DATA_NAME=value] ...\n"
    for page in HELP_PAGES:
        text += page_break
        text += "".join(line + "\n" for line in page)
    return sjis(text)


def farewell(words):
    """What every end prints after the screen is cleared and the function-key line shown."""
    return (b"\x1b[2J\x1b[>1l" + sjis("めりどか Version 1.56\n") + b"\x1b[33m" + sjis(words)
            + b"\n\x1b[37m")


NORMAL_END = farewell("また遊んでね!")
FORCED_END = farewell("強制終了しました。")

# Keys for a whole game without a title: "y" creates the score file, CR passes the high-score
# screen, the game runs on its own until the game-over wait takes "x"; CR ends a name entry if
# the result ranks (or does nothing at the retry question), and "n" declines the retry. A
# million polls is far longer than such a game lasts.
# /SP=1 with an impossible CLEARBLOCK fills the well within moments.
FAST = ["/SP=1", "/CB=999"]
WHOLE_GAME = "y CR wait 1000000 x CR n"


class Usage(unittest.TestCase):
    def test_usage_pages_byte_for_byte(self):
        for args in (["/?"], ["-?"], ["x/?y", "/SP=1"], ["/CFG=a-?b"]):
            with Sandbox(data=False) as box:
                status, out, _ = box.run(args, script="a b c d")
            self.assertEqual(status, 1, args)
            # Nothing before the pages: the console is not even cleared.
            self.assertEqual(out, usage_bytes(), args)

    def test_each_page_waits_for_a_key(self):
        # Three keys: the run ends at the fourth wait, before the last page.
        with Sandbox(data=False) as box:
            status, out, _ = box.run(["/?"], script="a b c")
        self.assertEqual(status, 255)
        self.assertNotIn(sjis(HELP_PAGES[3][0]), out)
        self.assertIn(sjis(HELP_PAGES[2][-1]), out)

    def test_usage_sign_in_the_second_argument_is_an_item(self):
        with Sandbox() as box:
            status, out, _ = box.run(["/SP=1", "/?"], script="a b c d")
        self.assertEqual(status, 1)
        self.assertTrue(out.endswith(b"reading COMMAND PARAMETER / command line parameter error!! '/?'\n"))


class StartUpFailures(unittest.TestCase):
    def test_missing_configuration(self):
        with Sandbox() as box:
            os.remove(box.path("meridoka.cfg"))
            status, out, _ = box.run([], script="y")
        self.assertEqual(status, 1)
        self.assertEqual(out, b"\x1b[2Jreading meridoka.cfg / can't open!\n")

    def test_parameter_error_in_the_configuration(self):
        with Sandbox() as box:
            box.write("meridoka.cfg", b"SP=100\r\n  foo = 1 ; no such key\r\nSP=2\r\n")
            status, out, _ = box.run([], script="y")
        self.assertEqual(status, 1)
        self.assertEqual(out, b"\x1b[2Jreading meridoka.cfg / parameter error!! 'foo=1'\n")

    def test_command_line_error(self):
        with Sandbox() as box:
            status, out, _ = box.run(["/SP=5", "nothing", "/FOO=1", "/SP=6"], script="y")
        self.assertEqual(status, 1)
        self.assertEqual(out, b"\x1b[2Jreading meridoka.cfg \n"
                              b"reading COMMAND PARAMETER / command line parameter error!! '/FOO=1'\n")

    def test_missing_title_picture(self):
        for missing in ("meridoka.r1", "meridoka.b1"):
            with Sandbox() as box:
                os.remove(box.path(missing))
                status, out, _ = box.run(["/TT=1"], script="y")
            self.assertEqual(status, 1, missing)
            self.assertTrue(out.endswith(b"reading MERIDOKA.FNT \ncan't open 'meridoka.tit'\n\n"), missing)
            self.assertNotIn(b"\x1b[>1h", out, missing)   # the screen never went to graphics

    def test_failing_effect_file_stops_before_the_block_file(self):
        with Sandbox() as box:
            os.remove(box.path("meridoka.efs"))
            status, out, _ = box.run([], script="y")
        self.assertEqual(status, 1)
        self.assertNotIn(b"reading MERIDOKA.BLK", out)


class WholeRuns(unittest.TestCase):
    def test_normal_end_without_title_pictures(self):
        with Sandbox() as box:
            for name in ("meridoka.r1", "meridoka.g1", "meridoka.b1"):
                os.remove(box.path(name))
            status, out, _ = box.run(["/TT=0", *FAST], script=WHOLE_GAME)
        self.assertEqual(status, 0)
        self.assertTrue(out.endswith(NORMAL_END), out[-200:])
        self.assertIn(b"\x1b[>1h", out)

    def test_title_needs_its_own_key(self):
        # With the title, the key typed during loading is thrown away, the next passes the
        # title and one more the high-score screen. Were the first one kept, the third would
        # reach the game as the panic key and the run would not end as a normal game does.
        for script in ("y CR wait 1000 CR CR wait 1000000 x CR n",
                       "y wait 1000 CR CR wait 1000000 x CR n"):
            with Sandbox() as box:
                status, out, _ = box.run(["/TT=1", *FAST], script=script)
            self.assertEqual(status, 0, script)
            self.assertTrue(out.endswith(NORMAL_END), script)

    def test_without_title_a_key_from_loading_passes_the_high_scores(self):
        with Sandbox() as box:
            status, out, _ = box.run(["/TT=0", *FAST], script="y CR wait 1000000 x CR n")
        self.assertEqual(status, 0)
        self.assertTrue(out.endswith(NORMAL_END))

    def test_forced_exit_when_the_script_ends(self):
        with Sandbox() as box:
            status, out, _ = box.run(["/TT=0"], script="y")
        self.assertEqual(status, 255)
        self.assertTrue(out.endswith(FORCED_END), out[-200:])
        self.assertNotIn(sjis("また遊んでね!"), out)

    def test_forced_exit_when_the_script_ends_in_a_game_that_never_ends(self):
        # CLEARBLOCK 1 clears every block that lands, so the game never waits for a key again;
        # the run ends a million polls (a fraction of a second) after the script ran out.
        with Sandbox() as box:
            status, out, _ = box.run(["/TT=0", "/CB=1"], script="y CR", timeout=60)
        self.assertEqual(status, 255)
        self.assertIn(b"\x1b[>1h", out)   # the game was on
        self.assertTrue(out.endswith(FORCED_END), out[-200:])

    def test_data_found_beside_the_program_from_another_directory(self):
        with Sandbox() as box, tempfile.TemporaryDirectory() as elsewhere:
            status, out, _ = box.run(["/TT=0", *FAST], script=WHOLE_GAME, cwd=elsewhere)
        self.assertEqual(status, 0)
        self.assertIn(b"reading meridoka.cfg \n", out)
        self.assertTrue(out.endswith(NORMAL_END))


if __name__ == "__main__":
    unittest.main()
