// GameConfig: the defaults, the item parser, the line cleaning, the configuration file reader
// and the command-line steps of start-up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/headless/headless.h"

namespace {

namespace fs = std::filesystem;

// "　□■○●☆★◎＊＃・　" in Shift-JIS.
const std::string kDefaultAnsiChar =
    "\x81\x40\x81\xa0\x81\xa1\x81\x9b\x81\x9c\x81\x99\x81\x9a\x81\x9d\x81\x96\x81\x94\x81\x45"
    "\x81\x40";

// Gives each test a fresh headless host and a directory of its own. The code under test works on
// the global gConfig and prints to the host's console, so the tests set fields or write a file,
// call one start-up step, and then compare fields, results and console text.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // The last argument is false here; withConsoleOnStderr passes true, as it needs the
        // console echoed.
        ASSERT_TRUE(installHeadlessHost("", &error, false)) << error;
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/meridoka-config-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        fs::remove_all(dir_);
    }

    // Writes a configuration file in the test's directory and makes it the one to read.
    void useConfigFile(const std::string& bytes)
    {
        // Binary mode and an explicit length keep the bytes as given, with CR LF line ends and
        // NULs included.
        std::string path = dir_ + "/test.cfg";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // A failed assertion leaves only this helper, not the test that called it, so the test
        // would go on with the old CFG name.
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        std::strcpy(gConfig.CFG, path.c_str());
    }

    std::string dir_;
};

// The statement runs with the game's console echoed to stderr, so a death test can match it.
void withConsoleOnStderr(const std::function<void()>& statement) {
    ::dup2(2, 1);
    std::string error;
    // A death test can match only what its child process writes to stderr, hence the redirected
    // descriptor and the echoing host. The redirection is not undone, which is harmless because
    // the callers run this inside EXPECT_EXIT. They name the configuration file beforehand, so
    // installing the host must not change gConfig.CFG.
    installHeadlessHost("", &error, true);
    statement();
}

// The text as a regular expression that matches it alone (the message holds the whole argument).
std::string regexQuoted(const std::string& text) {
    // Needed for arguments such as "/?", where a bare "?" would make the slash optional instead of
    // matching the question mark.
    std::string quoted;
    for (char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) quoted += '\\';
        quoted += c;
    }
    return quoted;
}

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged.
// The closing null pointer mirrors a real argv and is not part of argc, so callers pass
// args.size() as the count.
std::vector<char*> argumentVector(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

TEST_F(ConfigTest, DefaultsAreTheGamesOwn) {
    // Two fields are changed first, so the reset is seen to restore values and not just to leave
    // them alone.
    gConfig.SPEED = 1;
    std::strcpy(gConfig.BLOCKNAME, "X");
    resetGameConfig();
    EXPECT_STREQ(gConfig.BLOCKNAME, "meridoka.blk");
    EXPECT_STREQ(gConfig.CHRNAME, "meridoka.chr");
    EXPECT_STREQ(gConfig.PANICNAME, "meridoka.pnc");
    EXPECT_STREQ(gConfig.FONTNAME, "meridoka.fnt");
    EXPECT_STREQ(gConfig.EFSNAME, "meridoka.efs");
    EXPECT_STREQ(gConfig.CFG, "meridoka.cfg");
    EXPECT_EQ(gConfig.BLOCKNUM, 31);
    EXPECT_EQ(gConfig.SPEED, 300);
    EXPECT_EQ(gConfig.SPEEDMIN, 50);
    EXPECT_EQ(gConfig.CLEARBLOCK, 23);
    EXPECT_EQ(gConfig.LEVELPT, 300);
    EXPECT_EQ(gConfig.DROP, 0);
    EXPECT_EQ(gConfig.NEXT, 1);
    EXPECT_EQ(gConfig.SPECIAL, 1);
    EXPECT_EQ(gConfig.SPECIALPT, 500);
    EXPECT_EQ(gConfig.SPECIALHIGHT, 8);
    EXPECT_EQ(gConfig.SPECIALRATE, 0);
    EXPECT_EQ(gConfig.BGM, 1);
    EXPECT_EQ(gConfig.NETWORK, 0);
    EXPECT_EQ(gConfig.TITLE, 1);
    EXPECT_EQ(gConfig.BLOCKDEMO, 1);
    // These are Shift-JIS bytes, compared one by one.
    EXPECT_EQ(std::string(gConfig.ANSICHAR), kDefaultAnsiChar);
}

// A pointer to member names the field, so one loop can check items that write to different fields.
struct NumberCase {
    const char* item;
    std::int16_t GameConfig::*field;
    int expected;
};

// LEVELPT and SPECIALPT store a tenth of the number given, cut towards zero: 3005 gives 300, 9
// gives 0 and -15 gives -1. In "XBGM=1" the key is found at the second character, but the value is
// read from the fifth, the length of "BGM=", so the text is "=1" and counts as 0. The twenty nines
// are 10^20 - 1; 10^20 is a multiple of 65536, so -1 is left.
TEST_F(ConfigTest, NumberItems) {
    const NumberCase cases[] = {
        {"SPEED=250", &GameConfig::SPEED, 250},
        {"sp=250", &GameConfig::SPEED, 250},
        {"BGM=on", &GameConfig::BGM, 0},
        {"BGM=0;BGM=1", &GameConfig::BGM, 0},
        {"SP=12abc", &GameConfig::SPEED, 12},
        {"SP=  \t-7", &GameConfig::SPEED, -7},
        {"SP=+9", &GameConfig::SPEED, 9},
        {"SP=", &GameConfig::SPEED, 0},
        {"LEVELPT=3005", &GameConfig::LEVELPT, 300},
        {"LEVELPT=9", &GameConfig::LEVELPT, 0},
        {"LP=-15", &GameConfig::LEVELPT, -1},
        {"ST=1234", &GameConfig::SPECIALPT, 123},
        {"SPECIALPT=1000", &GameConfig::SPECIALPT, 100},
        {"SPEEDMIN=40", &GameConfig::SPEEDMIN, 40},
        {"SPECIALRATE=3", &GameConfig::SPECIALRATE, 3},
        {"SPECIALHIGHT=5", &GameConfig::SPECIALHIGHT, 5},
        {"SPECIAL=0", &GameConfig::SPECIAL, 0},
        {"CB=4", &GameConfig::CLEARBLOCK, 4},
        {"BN=12", &GameConfig::BLOCKNUM, 12},
        {"DR=1", &GameConfig::DROP, 1},
        {"NX=0", &GameConfig::NEXT, 0},
        {"NT=1", &GameConfig::NETWORK, 1},
        {"TT=0", &GameConfig::TITLE, 0},
        {"BD=0", &GameConfig::BLOCKDEMO, 0},
        // Numbers wrap in 16 bits, as on the game's machine.
        {"BLOCKNUM=70000", &GameConfig::BLOCKNUM, 70000 - 65536},
        {"SP=32768", &GameConfig::SPEED, -32768},
        {"SP=65546", &GameConfig::SPEED, 10},
        {"SP=99999999999999999999", &GameConfig::SPEED, -1},
        // The key is found anywhere; its value starts at the key's length from the start.
        {"XBGM=1", &GameConfig::BGM, 0},
    };
    for (const NumberCase& c : cases) {
        resetGameConfig();
        // A value no row expects, so an item that wrote nothing would be noticed even where the
        // expected number equals the default.
        gConfig.*c.field = 777;
        EXPECT_EQ(applyConfigItem(c.item), 0) << c.item;
        EXPECT_EQ(gConfig.*c.field, c.expected) << c.item;
    }
}

// Needs neither host nor files, so it runs without the fixture. A sign with no digit after it
// gives 0, and reading stops at the first character that is no digit.
TEST(NumberParser, BlankRuleDecidesWhatMayPrecedeTheNumber) {
    // The configuration's items skip every white-space character; the block file's level lines
    // only blanks and tabs, and read 0 after any other.
    const struct {
        const char* text;
        // The two columns differ only where something other than a blank or tab comes first, as
        // with "\v7": 7 when all white space is skipped, 0 otherwise.
        std::int16_t allWhiteSpace;
        std::int16_t spacesAndTabs;
    } cases[] = {
        {" \t-12x", -12, -12},
        {"\v7", 7, 0},
        {"\n\r\f5", 5, 0},
        {"+", 0, 0},
        {"70000", 70000 - 65536, 70000 - 65536},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseNumber16(c.text, NumberBlanks::AllWhiteSpace), c.allWhiteSpace) << c.text;
        EXPECT_EQ(parseNumber16(c.text, NumberBlanks::SpacesAndTabs), c.spacesAndTabs) << c.text;
    }
}

// Like NumberCase, for the fields that hold a file name in a buffer of kFileNameSize bytes.
struct TextCase {
    const char* item;
    char (GameConfig::*field)[kFileNameSize];
    const char* expected;
};

// An extension is added only when the value holds no dot. "a." has one and stays "A.", while
// "myblk" becomes "MYBLK.BLK". Folding covers the directory part as well, so "dir/Font" becomes
// "DIR/FONT.FNT".
TEST_F(ConfigTest, FileNameItemsAreFoldedAndGetTheirExtension) {
    const TextCase cases[] = {
        {"blockname=myblk", &GameConfig::BLOCKNAME, "MYBLK.BLK"},
        {"BF=my.dat", &GameConfig::BLOCKNAME, "MY.DAT"},
        {"PANICNAME=office", &GameConfig::PANICNAME, "OFFICE.PNC"},
        {"PF=a.", &GameConfig::PANICNAME, "A."},
        {"FONTNAME=kanji", &GameConfig::FONTNAME, "KANJI.FNT"},
        {"FF=dir/Font", &GameConfig::FONTNAME, "DIR/FONT.FNT"},
        {"CHRNAME=cells", &GameConfig::CHRNAME, "CELLS.CHR"},
        {"CF=c", &GameConfig::CHRNAME, "C.CHR"},
        {"EFSNAME=beep", &GameConfig::EFSNAME, "BEEP.EFS"},
        {"EF=x.y.z", &GameConfig::EFSNAME, "X.Y.Z"},
        // Only "a" to "z" are folded; the rest of the byte range stays as it is.
        {"BF=\x82\xa0x{}", &GameConfig::BLOCKNAME, "\x82\xa0X{}.BLK"},
    };
    for (const TextCase& c : cases) {
        // Several rows write to the same field, so each starts from the defaults.
        resetGameConfig();
        EXPECT_EQ(applyConfigItem(c.item), 0) << c.item;
        EXPECT_STREQ(gConfig.*c.field, c.expected) << c.item;
    }
    // The CFG field is no item: a "CFG=" item is unknown.
    EXPECT_EQ(applyConfigItem("CFG=other"), 1);
    EXPECT_STREQ(gConfig.CFG, "meridoka.cfg");
}

// No extension is added and the Shift-JIS bytes come through unchanged, but the fold to upper case
// still applies to letters: "ab" is stored as "AB".
TEST_F(ConfigTest, AnsiCharIsCopiedAsItStands) {
    EXPECT_EQ(applyConfigItem("AN=\x81\x9b\x81\x9c"), 0);
    EXPECT_STREQ(gConfig.ANSICHAR, "\x81\x9b\x81\x9c");
    EXPECT_EQ(applyConfigItem("ansichar=ab"), 0);
    EXPECT_STREQ(gConfig.ANSICHAR, "AB");
}

// An empty item and a comment count as success and change nothing. The result 1 covers unknown
// keys and also known ones without "=", so "SPEED" alone does not set the speed to 0.
TEST_F(ConfigTest, CommentsEmptyAndUnknownItems) {
    EXPECT_EQ(applyConfigItem(""), 0);
    EXPECT_EQ(applyConfigItem(";BGM=0"), 0);
    EXPECT_EQ(gConfig.BGM, 1);
    EXPECT_EQ(applyConfigItem("FOO=1"), 1);
    EXPECT_EQ(applyConfigItem("FOO"), 1);
    EXPECT_EQ(applyConfigItem("SPEED"), 1);   // a key needs its "="
    EXPECT_EQ(gConfig.SPEED, 300);

    // The caller's text is not changed by the fold.
    char item[] = "speed=12";
    EXPECT_EQ(applyConfigItem(item), 0);
    // The fold has to work on a copy, because callers go on to print the item as it was written.
    EXPECT_STREQ(item, "speed=12");
}

// Items of up to 39 characters and ANSICHAR values of up to 25 bytes are taken; longer ones
// are refused as an unknown item is, and nothing is changed.
TEST_F(ConfigTest, OverlongItemsAreRefusedWhole) {
    // Three characters of key and 36 of value make the longest item taken. With its extension the
    // stored name is 40 characters, which the field has to hold beside the terminator.
    std::string fits = "BF=" + std::string(36, 'a');           // 39 characters
    EXPECT_EQ(applyConfigItem(fits.c_str()), 0);
    EXPECT_EQ(std::string(gConfig.BLOCKNAME), std::string(36, 'A') + ".BLK");

    resetGameConfig();
    std::string tooLong = "BF=" + std::string(37, 'a');        // 40 characters
    EXPECT_EQ(applyConfigItem(tooLong.c_str()), 1);
    EXPECT_STREQ(gConfig.BLOCKNAME, "meridoka.blk");
    // The length decides before the number is looked at, so the speed keeps its default instead of
    // taking a wrapped value.
    std::string hugeItem = "SP=1" + std::string(100000, '0');
    EXPECT_EQ(applyConfigItem(hugeItem.c_str()), 1);
    EXPECT_EQ(gConfig.SPEED, 300);

    std::string ansiFits = "AN=" + std::string(25, '*');
    EXPECT_EQ(applyConfigItem(ansiFits.c_str()), 0);
    EXPECT_EQ(std::string(gConfig.ANSICHAR), std::string(25, '*'));
    std::string ansiTooLong = "AN=" + std::string(26, '#');
    EXPECT_EQ(applyConfigItem(ansiTooLong.c_str()), 1);
    // The refused value leaves the 25 stars of the previous item in place rather than a shortened
    // copy of its own.
    EXPECT_EQ(std::string(gConfig.ANSICHAR), std::string(25, '*'));
}

// Blanks, tabs and quotes go, and the line is cut at a line break or a ";". A line that starts
// with ";" once blanks are removed is left as ";" and not as an empty text. "BGM=0;BGM=1" keeps
// its first item only.
TEST_F(ConfigTest, CleanConfigLine) {
    const struct {
        const char* line;
        const char* expected;
    } cases[] = {
        {"  speed = 250   ; faster\n", "speed=250"},
        {";BGM=0\n", ";"},
        {" \t ;anything at all\n", ";"},
        {"BGM=0;BGM=1\n", "BGM=0"},
        {"\tANSICHAR\t=\t\"\x81\x9b \x81\x9c\"\n", "ANSICHAR=\x81\x9b\x81\x9c"},
        {"\n", ""},
        {"", ""},
        {"SP=1\nSP=2", "SP=1"},
        {"SP=5", "SP=5"},
    };
    for (const auto& c : cases) {
        char buffer[128];
        // Cleaning is done in place, so each literal is copied to a writable buffer first; the
        // lines here are far shorter than 128 bytes.
        std::strcpy(buffer, c.line);
        cleanConfigLine(buffer);
        EXPECT_STREQ(buffer, c.expected) << c.line;
    }
}

// A later line overrides an earlier one, so BGM ends as 1. "FOO" has no "=" and is passed over,
// although applyConfigItem would refuse it. The last line lacks its line break and is not applied,
// so CLEARBLOCK keeps 23.
TEST_F(ConfigTest, LoadConfigFileAppliesLinesInOrder) {
    useConfigFile("; settings\n"
                  "\n"
                  "  speed = 250   ; faster\n"
                  "FOO\n"
                  "BGM=0\r\n"
                  "NX = 0\r\n"
                  "BGM=1\n"
                  "\tBLOCKNAME\t=\tmine\n"
                  "CB=4");   // no line break: not applied
    EXPECT_EQ(loadConfigFile(), 0);
    EXPECT_EQ(gConfig.SPEED, 250);
    EXPECT_EQ(gConfig.BGM, 1);
    EXPECT_EQ(gConfig.NEXT, 0);
    EXPECT_STREQ(gConfig.BLOCKNAME, "MINE.BLK");
    EXPECT_EQ(gConfig.CLEARBLOCK, 23);
    EXPECT_EQ(headlessConsoleOutput(), "reading " + dir_ + "/test.cfg \n");
}

TEST_F(ConfigTest, LoadConfigFileWithOnlyCommentsKeepsDefaults) {
    useConfigFile(";=====\n; nothing here\n\n   \n\t\n;SP=1\n");
    EXPECT_EQ(loadConfigFile(), 0);
    EXPECT_EQ(gConfig.SPEED, 300);
    EXPECT_STREQ(gConfig.BLOCKNAME, "meridoka.blk");
}

// Lines are read 79 characters at a time: what follows in a longer line is read as a line of
// its own, and a 100,000-character line is just many of them.
TEST_F(ConfigTest, LongLinesReadInPiecesOf79) {
    // The ";" and 78 letters fill the first piece exactly, so "SP=5" opens the next one and is
    // applied instead of being part of the comment. The 100,000 letters split into 1265 full
    // pieces and one of 65, none with an "=", so they are ignored.
    useConfigFile(";" + std::string(78, 'x') + "SP=5\n" + std::string(100000, 'y') + "\nCB=3\n");
    EXPECT_EQ(loadConfigFile(), 0);
    EXPECT_EQ(gConfig.SPEED, 5);
    EXPECT_EQ(gConfig.CLEARBLOCK, 3);
}

TEST_F(ConfigTest, BinaryGarbageWithoutEqualsIsIgnored) {
    // Every byte value but "=" (NUL in its place), in a scrambled order, many times over.
    std::string garbage;
    // 37 is odd, so i * 37 takes each of the 256 byte values once per round, and i / 256 shifts
    // the order by one from round to round. Forty rounds make 10,240 bytes.
    for (int i = 0; i < 256 * 40; ++i) {
        char byte = static_cast<char>((i * 37 + i / 256) & 0xFF);
        // An "=" would turn its line into an unknown item and end the program, so it is replaced.
        garbage += byte == '=' ? '\0' : byte;
    }
    // The line break in front closes the last garbage line, so the item stands on a line of its
    // own.
    garbage += "\nSP=42\n";
    useConfigFile(garbage);
    EXPECT_EQ(loadConfigFile(), 0);
    EXPECT_EQ(gConfig.SPEED, 42);
}

// A missing file is reported and gives 1, but does not end the program; whether to go on is left
// to the caller.
TEST_F(ConfigTest, MissingConfigFile) {
    std::string path = dir_ + "/absent.cfg";
    std::strcpy(gConfig.CFG, path.c_str());
    EXPECT_EQ(loadConfigFile(), 1);
    EXPECT_EQ(headlessConsoleOutput(), "reading " + path + " / can't open!\n");
}

using ConfigDeathTest = ConfigTest;

// GoogleTest runs suites whose name ends in DeathTest before the others, which is what the alias
// is for. The message shows the line after cleaning but before folding, "foo=1", and ends the
// output, so nothing is read after it.
TEST_F(ConfigDeathTest, UnknownKeyWithEqualsEndsTheProgram) {
    useConfigFile("SP=100\n foo = 1 ; no such key\nSP=200\n");
    EXPECT_EXIT(withConsoleOnStderr([] { loadConfigFile(); }), ::testing::ExitedWithCode(1),
                "/ parameter error!! 'foo=1'\n$");
}

// Ten characters of key and 30 of value make 40, one more than an item may have. In a file this
// ends the program just as an unknown key does.
TEST_F(ConfigDeathTest, OverlongItemInTheFileIsAParameterError) {
    std::string item = "BLOCKNAME=" + std::string(30, 'b');
    useConfigFile(item + "\n");
    EXPECT_EXIT(withConsoleOnStderr([] { loadConfigFile(); }), ::testing::ExitedWithCode(1),
                "/ parameter error!! '" + item + "'\n$");
}

// The first line is built with its length, 6, because a plain literal would end at the NUL and
// lose the "=" behind it.
TEST_F(ConfigDeathTest, GarbageWithEqualsEndsWithTheParameterError) {
    // A NUL ends what the first line holds, so its "=" is never seen; the second line's is.
    useConfigFile(std::string("\x01\xfe\x00=\x7f\n", 6) + "\x80\x81=\x82\n");
    EXPECT_EXIT(withConsoleOnStderr([] { loadConfigFile(); }), ::testing::ExitedWithCode(1),
                "/ parameter error!! '\x80\x81=\x82'\n$");
}

// The result is the index of the first argument to treat as an item: 2 when the first argument
// named the file, otherwise 1. A later "/CFG=" is not looked at, and the key counts in all upper
// or all lower case but not mixed. Unlike an item's file name, this one is not folded. "ab/CFG=zz"
// loses its first five characters, "ab/CF", which leaves "G=zz".
TEST_F(ConfigTest, ConfigNameFromTheFirstArgument) {
    const struct {
        std::vector<std::string> args;
        const char* cfg;
        int firstItem;
    } cases[] = {
        {{"meridoka"}, "meridoka.cfg", 1},
        {{"meridoka", "/CFG=game"}, "game.cfg", 2},
        {{"meridoka", "-CFG=game", "/SP=1"}, "game.cfg", 2},
        {{"meridoka", "/cfg=dir/x.ini"}, "dir/x.ini", 2},
        {{"meridoka", "-cfg=a.b.c"}, "a.b.c", 2},
        {{"meridoka", "/Cfg=game"}, "meridoka.cfg", 1},
        {{"meridoka", "/SPEED=200", "/CFG=game"}, "meridoka.cfg", 1},
        // The name is what follows the argument's fifth character, wherever the key stands.
        {{"meridoka", "ab/CFG=zz"}, "G=zz.cfg", 2},
    };
    // A copy of the row, because argumentVector needs strings it can hand out as writable.
    for (auto c : cases) {
        // Shows that the default name is written even when no argument names a file.
        std::strcpy(gConfig.CFG, "before");
        std::vector<char*> argv = argumentVector(c.args);
        EXPECT_EQ(takeConfigNameFromCommandLine(static_cast<int>(c.args.size()), argv.data()),
                  c.firstItem) << c.args.back();
        EXPECT_STREQ(gConfig.CFG, c.cfg) << c.args.back();
    }
}

// 75 characters and ".cfg" make 79, the longest name accepted; with the terminator the field needs
// 80 bytes.
TEST_F(ConfigTest, LongestConfigNameFits) {
    std::vector<std::string> args = {"meridoka", "/CFG=" + std::string(75, 'n')};
    std::vector<char*> argv = argumentVector(args);
    EXPECT_EQ(takeConfigNameFromCommandLine(2, argv.data()), 2);
    EXPECT_EQ(std::string(gConfig.CFG), std::string(75, 'n') + ".cfg");
}

// One character more makes 80 and is refused. The program ends with the argument quoted whole, its
// "/CFG=" included.
TEST_F(ConfigDeathTest, OverlongConfigNameIsACommandLineError) {
    std::string argument = "/CFG=" + std::string(76, 'n');   // 80 characters with ".cfg"
    EXPECT_EXIT(withConsoleOnStderr([&] {
                    // The arguments are built inside the statement, so they live as long as the
                    // pointers made from them.
                    std::vector<std::string> args = {"meridoka", argument};
                    std::vector<char*> argv = argumentVector(args);
                    takeConfigNameFromCommandLine(2, argv.data());
                }),
                ::testing::ExitedWithCode(1),
                "/ command line parameter error!! '" + argument + "'\n$");
}

// The items are applied after the file, so SPEED=200 replaces the file's 100. Starting at index 2
// keeps "/CFG=game" from being taken as an item, and "x" is passed over because it begins with
// neither "/" nor "-". The heading is printed once for all items.
TEST_F(ConfigTest, CommandLineItemsWinAndOthersArePassedOver) {
    useConfigFile("SP=100\nNX=1\n");
    ASSERT_EQ(loadConfigFile(), 0);
    std::vector<std::string> args = {"meridoka", "/CFG=game", "/SPEED=200", "x", "-NEXT=0",
                                     "-bf=mine"};
    std::vector<char*> argv = argumentVector(args);
    applyCommandLineItems(static_cast<int>(args.size()), argv.data(), 2);
    EXPECT_EQ(gConfig.SPEED, 200);
    EXPECT_EQ(gConfig.NEXT, 0);
    EXPECT_STREQ(gConfig.BLOCKNAME, "MINE.BLK");
    EXPECT_EQ(headlessConsoleOutput(),
              "reading " + dir_ + "/test.cfg \nreading COMMAND PARAMETER \n");
}

// The start index equals the argument count, so there is nothing to apply and even the heading is
// left out.
TEST_F(ConfigTest, NoItemArgumentsPrintNothing) {
    std::vector<std::string> args = {"meridoka", "/CFG=game"};
    std::vector<char*> argv = argumentVector(args);
    applyCommandLineItems(2, argv.data(), 2);
    EXPECT_EQ(headlessConsoleOutput(), "");
}

// The items start at index 1 here, so the valid "/SP=1" is applied before the unknown one ends the
// program. "/CFG=game" in second place is an error too, since the name is taken from the first
// argument only. Here an item without "=" is also an error, while in a file it is ignored.
TEST_F(ConfigDeathTest, UnknownCommandLineItemEndsTheProgram) {
    const char* unknown[] = {"/CFG=game", "/?", "-FOO", "/FOO=1",
                             "/BF=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
    for (const char* item : unknown) {
        EXPECT_EXIT(withConsoleOnStderr([&] {
                        std::vector<std::string> args = {"meridoka", "/SP=1", item};
                        std::vector<char*> argv = argumentVector(args);
                        applyCommandLineItems(3, argv.data(), 1);
                    }),
                    ::testing::ExitedWithCode(1),
                    std::string("^reading COMMAND PARAMETER / command line parameter error!! '")
                        + regexQuoted(item) + "'\n$")
            << item;
    }
}

// The minimum may not be above the speed, so 40 with a minimum of 50 gives 40, and a negative
// speed pulls the minimum below zero as well. A minimum that is equal or lower stays, and the
// speed itself is never changed.
TEST_F(ConfigTest, SpeedMinIsLoweredToSpeed) {
    const struct {
        int speed, speedMin, expected;
    } cases[] = {{40, 50, 40}, {300, 50, 50}, {50, 50, 50}, {-3, 0, -3}};
    for (const auto& c : cases) {
        gConfig.SPEED = static_cast<std::int16_t>(c.speed);
        gConfig.SPEEDMIN = static_cast<std::int16_t>(c.speedMin);
        lowerSpeedMinToSpeed();
        EXPECT_EQ(gConfig.SPEEDMIN, c.expected);
        EXPECT_EQ(gConfig.SPEED, c.speed);
    }
}

}  // namespace
