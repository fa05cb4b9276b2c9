// The headless host: the script's parser, the timeline of polls, keys and dumps, the sound tick
// on virtual time, the beep log and the clock.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "machine/host.h"
#include "platform/kit/keyboard.h"
#include "machine/machine.h"
#include "machine/planescreen.h"
#include "machine/textscreen.h"

namespace {

// 3333 microseconds, as the tick counts below take it: three polls are 9999, just short of 10 ms,
// so many expected values sit right beside a whole millisecond.
constexpr std::int64_t kPoll = kPollMicroseconds;

// Gives each test a folder of its own for dumps and logs. Installing a host starts a new timeline
// at zero, so a test may install several in turn.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "headless-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so it needs a writable buffer that ends in a
        // null byte.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        dir_ = buffer.data();
    }
    void TearDown() override {
        // A tick left running is stopped before the next test. There may be no host here: the
        // tests that end the run install theirs inside the child process of EXPECT_EXIT.
        if (installedHost() != nullptr) soundStop();
        std::filesystem::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // A failed assertion returns from this helper only; the calling test goes on, though it is
    // marked as failed. The last argument turns off the echo to standard output.
    static void install(const std::string& script) {
        std::string error;
        ASSERT_TRUE(installHeadlessHost(script, &error, false)) << error;
    }

    // A file that cannot be opened reads as an empty string, so the size checks also catch a dump
    // that was not written.
    static std::string slurp(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Each call moves the time on by one poll, even while a key is waiting, which is why the
    // answer can be ignored here.
    static void polls(int count) {
        for (int i = 0; i < count; ++i) keyWaiting();
    }

    std::filesystem::path dir_;
};

bool sameKey(KeyPress a, KeyPress b) {
    return a.scanCode == b.scanCode && a.charCode == b.charCode;
}

// Milliseconds told to the ticks, not the number of calls: a call that carries a longer stretch
// adds all of it. Tests share it and set it to zero where they read it.
int gTicks = 0;
// A tick that always reports an effect playing, so it is called at every millisecond.
bool countTick(std::int64_t elapsed) {
    gTicks += static_cast<int>(elapsed);
    return true;
}
// Not an equality, so a tick that carries several milliseconds past 50 still ends the wait.
bool fiftyTicks() { return gTicks >= 50; }
bool never() { return false; }
bool always() { return true; }

// ---- The script ----------------------------------------------------------------------------

TEST(HeadlessScript, AcceptsEveryKindOfToken) {
    // The waits in the fourth script are accepted although together they pass the longest wait of
    // 1000000000000, because keys stand between them. The years 2000 and 2400 divide by 400 and so
    // have a 29 February.
    const char* scripts[] = {
        "",
        "   \n\t # only a comment\n",
        "KP0 KP1 KP2 KP3 KP4 KP5 KP6 KP7 KP8 KP9 SPACE ESC CR BS TAB UP DOWN LEFT RIGHT",
        "a A z 3 - ? ! ~",
        "wait 0 KP4 wait 12\nKP6 wait 1000000000000",
        "KP4#a comment right after a key\nKP6",
        "shot a.png planes b.raw text c.txt beeps d.txt",
        "clock 2024-02-29 23:59:59 clock 1970-01-01 00:00:00 clock 9999-12-31 23:59:59",
        "clock 2000-02-29 00:00:00 clock 2400-02-29 00:00:00",
    };
    for (const char* script : scripts) {
        std::string error;
        EXPECT_TRUE(installHeadlessHost(script, &error, false)) << script << ": " << error;
    }
}

TEST(HeadlessScript, RefusesMalformedScriptsNamingLineAndToken) {
    struct Case {
        const char* script;
        const char* lineText;   // "line N"
        const char* token;      // what the message must quote
    };
    const Case cases[] = {
        {"KP4 KP10", "line 1", "KP10"},
        {"kp4", "line 1", "kp4"},
        {"KP4\n\nsleep 3", "line 3", "sleep"},
        {"KP4\nwait", "line 2", "wait"},
        {"wait -1 KP4", "line 1", "-1"},
        {"wait 1x KP4", "line 1", "1x"},
        {"wait +5 KP4", "line 1", "+5"},
        {"wait 00000000000005 KP4", "line 1", "00000000000005"},
        {"wait\n12345678901234567890", "line 2", "12345678901234567890"},
        {"wait 1000000000000 wait 1 KP4", "line 1", "'1'"},
        {"KP4 shot", "line 1", "shot"},
        {"\n  beeps", "line 2", "beeps"},
        {"clock 2023-02-29 00:00:00", "line 1", "2023-02-29 00:00:00"},
        {"clock 2100-02-29 00:00:00", "line 1", "2100-02-29"},
        {"clock 2024-04-31 00:00:00", "line 1", "2024-04-31"},
        {"clock 2024-01-00 00:00:00", "line 1", "2024-01-00"},
        {"clock 2024-01-01 -1:00:00", "line 1", "-1:00:00"},
        {"clock 2024-01-+1 00:00:00", "line 1", "2024-01-+1"},
        {"clock 2024-13-01 00:00:00", "line 1", "2024-13-01"},
        {"clock 2024-01-01 24:00:00", "line 1", "24:00:00"},
        {"clock 2024-01-01 12:60:00", "line 1", "12:60:00"},
        {"clock 24-01-01 00:00:00", "line 1", "24-01-01"},
        {"clock 1969-12-31 23:59:59", "line 1", "1969-12-31"},
        {"clock 2024-01-01", "line 1", "clock"},
        // A token is shown escaped, so a script cannot send bytes of its own to the terminal.
        {"\xe3\x81\x82", "line 1", "'\\xE3\\x81\\x82'"},
        {"\x1b[2J", "line 1", "'\\x1B[2J'"},
        {"# fine\nKP4 RETURN", "line 2", "RETURN"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(installHeadlessHost(c.script, &error, false)) << c.script;
        EXPECT_NE(error.find(c.lineText), std::string::npos) << c.script << ": " << error;
        EXPECT_NE(error.find(c.token), std::string::npos) << c.script << ": " << error;
    }
}

// A script has to be accepted as a whole before the installed host is replaced. Here the good KP4
// in front of the bad token must change nothing.
TEST(HeadlessScript, RefusedScriptLeavesTheRunningHostInPlace) {
    std::string error;
    ASSERT_TRUE(installHeadlessHost("KP4", &error, false));
    Host* before = installedHost();
    EXPECT_FALSE(installHeadlessHost("KP4 nonsense", &error, false));
    EXPECT_EQ(installedHost(), before);
}

TEST(HeadlessScript, NamedAndTypedKeysArriveAsTheMachinesKeys) {
    struct Case {
        const char* token;
        KeyPress key;
    };
    const Case cases[] = {
        {"KP0", keypadKey(0)},          {"KP7", keypadKey(7)},
        {"SPACE", spaceKey()},          {"ESC", escKey()},
        {"CR", returnKey()},            {"BS", backspaceKey()},
        {"TAB", tabKey()},              {"UP", cursorUpKey()},
        {"DOWN", cursorDownKey()},      {"LEFT", cursorLeftKey()},
        {"RIGHT", cursorRightKey()},    {"a", *keyForCharacter('a')},
        {"A", *keyForCharacter('A')},   {"-", *keyForCharacter('-')},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(installHeadlessHost(c.token, &error, false)) << error;
        // Taken from the host directly because readKeyScanCode gives only half of the key, and
        // typed characters need both halves checked.
        KeyPress key = installedHost()->takeKey();
        EXPECT_TRUE(sameKey(key, c.key)) << c.token << ": scan " << int(key.scanCode) << " char "
                                         << int(key.charCode);
    }
    std::string error;
    ASSERT_TRUE(installHeadlessHost("q", &error, false));
    EXPECT_EQ(consoleWaitChar(), 'q');
}

// The three tokens are alike, yet they arrive as different keys: what a digit means is settled
// when the key is taken, not when the script is read. The last switch also turns name entry off
// again for the tests that follow.
TEST(HeadlessScript, TopRowDigitsPlayAsTheKeypadsUntilANameIsTyped) {
    std::string error;
    ASSERT_TRUE(installHeadlessHost("4 4 4", &error, false)) << error;
    EXPECT_TRUE(sameKey(installedHost()->takeKey(), keypadKey(4)));
    keyboardNameEntry(true);
    EXPECT_TRUE(sameKey(installedHost()->takeKey(), *keyForCharacter('4')));
    keyboardNameEntry(false);
    EXPECT_TRUE(sameKey(installedHost()->takeKey(), keypadKey(4)));
}

// ---- The timeline --------------------------------------------------------------------------

TEST_F(HeadlessTest, EveryPollMovesTimeOnByOnePoll) {
    install("");
    EXPECT_EQ(headlessPollCount(), 0);
    EXPECT_EQ(headlessNowMicroseconds(), 0);
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(keyWaiting());
    EXPECT_EQ(headlessPollCount(), 7);
    EXPECT_EQ(headlessNowMicroseconds(), 7 * kPoll);
}

// A poll looks for a key at the present moment and then moves time on. After "wait 1" the first
// poll looks at time 0 and finds nothing, and the second finds the key, so exactly `wait` polls
// come back empty.
TEST_F(HeadlessTest, KeyArrivesAtThePollWhenItIsDueAndStaysUntilTaken) {
    for (int wait : {0, 1, 3, 25}) {
        install("wait " + std::to_string(wait) + " KP4");
        for (int poll = 1; poll <= wait; ++poll) EXPECT_FALSE(keyWaiting()) << wait << " " << poll;
        EXPECT_TRUE(keyWaiting()) << wait;
        EXPECT_TRUE(keyWaiting()) << wait;  // a key waiting is not taken by looking at it
        EXPECT_EQ(readKeyScanCode(), keypadKey(4).scanCode);
        EXPECT_FALSE(keyWaiting());
    }
}

TEST_F(HeadlessTest, CountToTheNextEventStartsWhenTheKeyIsTaken) {
    install("KP4 wait 2 KP6");
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(keyWaiting());  // KP6 is not due while KP4 waits
    std::int64_t takenAt = headlessNowMicroseconds();
    EXPECT_EQ(readKeyScanCode(), keypadKey(4).scanCode);
    EXPECT_FALSE(keyWaiting());
    EXPECT_FALSE(keyWaiting());
    EXPECT_TRUE(keyWaiting());
    // The polls looked at 0, 1 and 2 polls after the key was taken. The third found KP6 and then
    // moved time on once more, hence 3 and not 2.
    EXPECT_EQ(headlessNowMicroseconds(), takenAt + 3 * kPoll);
    EXPECT_EQ(readKeyScanCode(), keypadKey(6).scanCode);
}

// Reading a key moves the time straight to the moment the key is due and leaves the poll count
// alone. KP2 has no wait before it, so it is due at the moment KP6 is taken.
TEST_F(HeadlessTest, WaitingForAKeyJumpsToItWithoutPolling) {
    install("KP4 wait 1000 KP6 KP2");
    EXPECT_EQ(readKeyScanCode(), keypadKey(4).scanCode);
    EXPECT_EQ(headlessNowMicroseconds(), 0);
    EXPECT_EQ(readKeyScanCode(), keypadKey(6).scanCode);
    EXPECT_EQ(headlessNowMicroseconds(), 1000 * kPoll);
    EXPECT_EQ(readKeyScanCode(), keypadKey(2).scanCode);
    EXPECT_EQ(headlessNowMicroseconds(), 1000 * kPoll);
    EXPECT_EQ(headlessPollCount(), 0);
}

TEST_F(HeadlessTest, JumpRunsTheSoundTicksOfTheSkippedTime) {
    install("wait 300 KP4");  // 300 polls: 999.9 ms
    gTicks = 0;
    soundStart(countTick);
    EXPECT_EQ(readKeyScanCode(), keypadKey(4).scanCode);
    // 300 polls are 999900 microseconds. The thousandth millisecond is not complete, so it has no
    // tick.
    EXPECT_EQ(gTicks, 999);
}

// ---- Dumps ---------------------------------------------------------------------------------

TEST_F(HeadlessTest, DumpAfterAKeyWaitsForTheNextKeyboardCall) {
    install("KP4 planes " + path("after.raw"));
    EXPECT_TRUE(keyWaiting());
    readKeyScanCode();
    EXPECT_FALSE(std::filesystem::exists(path("after.raw")));  // the game has not drawn yet
    // Drawn after the key was taken. The dump has to contain it, which shows that the dump was not
    // made from the screen as it stood at the key.
    gPlaneScreen.planes[kBluePlane][0] = 0x80;
    keyWaiting();
    std::string raw = slurp(path("after.raw"));
    // Three planes of 32000 bytes each, with no header.
    ASSERT_EQ(raw.size(), 96000u);
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x80);
}

TEST_F(HeadlessTest, DumpBeforeTheFirstKeyShowsWhatTheGameDrewByThen) {
    install("planes " + path("first.raw") + " CR");
    // Installing the script must not make the dump, even with no wait in front of it; the first
    // keyboard call does.
    EXPECT_FALSE(std::filesystem::exists(path("first.raw")));
    gPlaneScreen.planes[kGreenPlane][5] = 0x11;
    EXPECT_TRUE(keyWaiting());
    std::string raw = slurp(path("first.raw"));
    ASSERT_EQ(raw.size(), 96000u);
    EXPECT_EQ(static_cast<unsigned char>(raw[kPlaneBytes + 5]), 0x11);
}

TEST_F(HeadlessTest, PlanesAreWrittenBlueGreenRed) {
    install("planes " + path("p.raw") + " KP4");
    gPlaneScreen.planes[kBluePlane][0] = 0x01;
    gPlaneScreen.planes[kGreenPlane][0] = 0x02;
    gPlaneScreen.planes[kRedPlane][0] = 0x04;
    // The last byte of the red plane must be the last byte of the file, so this also fixes the
    // length of the planes.
    gPlaneScreen.planes[kRedPlane][kPlaneBytes - 1] = 0x08;
    keyWaiting();
    std::string raw = slurp(path("p.raw"));
    ASSERT_EQ(raw.size(), 96000u);
    EXPECT_EQ(raw[0], 0x01);
    EXPECT_EQ(raw[kPlaneBytes], 0x02);
    EXPECT_EQ(raw[2 * kPlaneBytes], 0x04);
    EXPECT_EQ(raw[3 * kPlaneBytes - 1], 0x08);
}

TEST_F(HeadlessTest, DumpsOnTheWayToAKeyAreTakenAtTheirOwnMoment) {
    install("wait 10 planes " + path("a.raw") + " wait 5 planes " + path("b.raw") + " KP4");
    gPlaneScreen.planes[kBluePlane][0] = 0x42;
    // One read passes both dumps. Each must be written on the way, and the time ends at 10 + 5
    // polls.
    EXPECT_EQ(readKeyScanCode(), keypadKey(4).scanCode);
    EXPECT_EQ(headlessNowMicroseconds(), 15 * kPoll);
    EXPECT_EQ(slurp(path("a.raw")).size(), 96000u);
    EXPECT_EQ(slurp(path("b.raw"))[0], 0x42);
}

TEST_F(HeadlessTest, ScreenShotAndTextDumpAreWritten) {
    install("shot " + path("s.png") + " text " + path("t.txt") + " KP4");
    // The text screen is shared by all tests. Without the reset, text printed earlier could stand
    // in the first row.
    gTextScreen.reset();
    consolePrint("HELLO");
    keyWaiting();
    std::string png = slurp(path("s.png"));
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // The newline comes right after the last character: the row is not padded to the width of the
    // screen.
    EXPECT_EQ(slurp(path("t.txt")).substr(0, 6), "HELLO\n");
}

TEST_F(HeadlessTest, UnwritableDumpIsReportedAndTheRunGoesOn) {
    // Two dumps fail one after the other. The second must still be tried, and the key behind them
    // must still arrive.
    install("planes " + path("missing/dir/p.raw") + " text " + path("missing/t.txt") + " KP4");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(keyWaiting());
    std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find(path("missing/dir/p.raw")), std::string::npos) << messages;
    EXPECT_NE(messages.find(path("missing/t.txt")), std::string::npos) << messages;
    EXPECT_EQ(readKeyScanCode(), keypadKey(4).scanCode);
}

// ---- Console output ------------------------------------------------------------------------

TEST_F(HeadlessTest, ConsoleBytesAreKeptExactlyAndEchoedWhenAsked) {
    // The length is given because the bytes contain a zero, at which a plain string would end. The
    // escape sequence and the bytes above 0x7F must come through unchanged as well.
    const std::string bytes("A\x82\xa0\x1b[2J\0z", 9);
    install("");
    consoleWrite(bytes.data(), bytes.size());
    EXPECT_EQ(headlessConsoleOutput(), bytes);

    ::testing::internal::CaptureStdout();
    std::string error;
    ASSERT_TRUE(installHeadlessHost("", &error, true));
    EXPECT_EQ(headlessConsoleOutput(), "");  // a new host starts a new record
    consoleWrite(bytes.data(), bytes.size());
    // The echoed bytes must be on standard output by the time shutdown returns, so the capture is
    // read after it.
    installedHost()->shutdown();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), bytes);
}

// ---- Sound ---------------------------------------------------------------------------------

TEST_F(HeadlessTest, SoundTickRunsOncePerWholeMillisecondOfPolls) {
    struct Case {
        int pollsBefore;
        int pollsTicking;
        int ticks;
    };
    // The ticks are the whole milliseconds at the end less those at the start. From 9999 to 13332
    // microseconds that is 13 - 9 = 4, while the polls before it give 3. Rounding each poll on its
    // own would lose the fourth tick.
    const Case cases[] = {
        {0, 1, 3},      // 0 -> 3333 us
        {1, 1, 3},      // 3333 -> 6666
        {2, 1, 3},      // 6666 -> 9999
        {3, 1, 4},      // 9999 -> 13332
        {0, 3, 9},
        {0, 300, 999},  // 999900 us
        {0, 301, 1003},
    };
    for (const Case& c : cases) {
        install("");
        polls(c.pollsBefore);
        gTicks = 0;
        soundStart(countTick);
        polls(c.pollsTicking);
        soundStop();
        // These polls come after soundStop and must add nothing to the count.
        polls(5);
        EXPECT_EQ(gTicks, c.ticks) << c.pollsBefore << " " << c.pollsTicking;
    }
}

TEST_F(HeadlessTest, SoundWaitMovesTimeOnUntilTheEffectIsDone) {
    install("");
    polls(1);  // 3333 us: the next tick is at 4 ms
    gTicks = 0;
    soundStart(countTick);
    soundWaitUntil(fiftyTicks);
    EXPECT_EQ(gTicks, 50);
    // The 50 ticks fall on milliseconds 4 to 53. The wait ends exactly on the last one, no longer
    // in step with the polls, and does not count as a poll.
    EXPECT_EQ(headlessNowMicroseconds(), 53000);
    EXPECT_EQ(headlessPollCount(), 1);

    soundWaitUntil(always);  // already done: no time passes
    EXPECT_EQ(headlessNowMicroseconds(), 53000);
    soundStop();
    soundWaitUntil(never);   // no tick running: returns at once
    EXPECT_EQ(headlessNowMicroseconds(), 53000);
}

TEST_F(HeadlessTest, SoundWaitGivesUpAfterAnHour) {
    install("");
    soundStart(countTick);
    // The condition stays false and the tick keeps reporting an effect, so the limit of one hour
    // is what ends this wait.
    soundWaitUntil(never);
    EXPECT_EQ(headlessNowMicroseconds(), std::int64_t{3600} * 1000 * 1000);
}

TEST_F(HeadlessTest, SoundWaitCarriesOutEventsFallingDue) {
    // Both the dump and KP4 fall due at 9999 microseconds, well inside the 50 ms of the sound
    // wait. The key is then found by the very first poll.
    install("wait 3 planes " + path("w.raw") + " KP4");
    gTicks = 0;
    soundStart(countTick);
    soundWaitUntil(fiftyTicks);
    EXPECT_TRUE(std::filesystem::exists(path("w.raw")));  // due at 9999 us
    EXPECT_TRUE(keyWaiting());
}

// Sounds at 5, 15, 25 and goes silent at 10, 20, 30. It relies on being told one millisecond at a
// time: a longer step could jump over a multiple of five.
bool toneEveryFiveTicks(std::int64_t elapsed) {
    gTicks += static_cast<int>(elapsed);
    if (gTicks % 5 == 0) beeperSetTone(gTicks % 10 == 0 ? 0 : 440);
    return true;
}

TEST_F(HeadlessTest, BeepLogHasOneLinePerChangeOnTheTimeline) {
    // The log is open before the first keyboard call, unlike a picture dump in the same place: the
    // tone set next must appear at time 0.
    install("beeps " + path("b.txt") + " KP4");
    beeperSetTone(0);       // already silent: no change
    beeperSetTone(800);
    polls(1);
    beeperSetTone(800);     // the same tone: no change
    beeperSetTone(1000);
    polls(1);
    beeperSetTone(0);
    gTicks = 0;
    soundStart(toneEveryFiveTicks);  // at 6666 us: ticks at 7, 8, ... ms
    polls(5);                        // to 23331 us: ticks 7..23, tones at 11, 16, 21 ms
    beeperSetTone(2000);
    soundStop();                     // silences at 23 ms
    installedHost()->shutdown();
    // Times are whole milliseconds, rounded down: 3333 microseconds is written as 3. The tick's
    // fifth, tenth and fifteenth calls fall on 11, 16 and 21 ms. Setting 800 twice leaves one
    // line, and soundStop adds the last one.
    EXPECT_EQ(slurp(path("b.txt")), "0 800\n3 1000\n6 0\n11 440\n16 0\n21 440\n23 2000\n23 0\n");
}

// An effect of 30 ms: it sounds at its first tick and falls silent at its 30th.
int gTickCalls = 0;
// Kept apart from the number of calls, because one call can report a long silence at once.
std::int64_t gTickMilliseconds = 0;
// Returning false with the beeper silent lets the host stop calling the tick, which is what makes
// the long wait below possible. The two comparisons work because the calls come once a millisecond
// while the effect plays.
bool thirtyMillisecondEffect(std::int64_t elapsed) {
    ++gTickCalls;
    gTickMilliseconds += elapsed;
    if (gTickMilliseconds == 1) beeperSetTone(440);
    if (gTickMilliseconds == 30) beeperSetTone(0);
    return gTickMilliseconds < 30;
}

// A wait of a trillion polls while an effect plays: the effect plays out tick by tick, the silent
// rest passes in one go, and the next tick is told every millisecond that went by.
TEST_F(HeadlessTest, LongWaitTicksOnlyWhileTheEffectPlays) {
    install("beeps " + path("b.txt") + " wait 1000000000000 KP4");
    gTickCalls = 0;
    gTickMilliseconds = 0;
    soundStart(thirtyMillisecondEffect);
    EXPECT_EQ(readKeyScanCode(), keypadKey(4).scanCode);
    // About 3.3 * 10^15 microseconds, far beyond 32 bits, hence the 64-bit constant.
    const std::int64_t jumpedTo = std::int64_t{1000000000000} * kPoll;
    EXPECT_EQ(headlessNowMicroseconds(), jumpedTo);
    EXPECT_EQ(gTickCalls, 30);
    keyWaiting();  // silence: the tick is not called
    EXPECT_EQ(gTickCalls, 30);
    // An effect starts with the beeper silenced; the next tick, at the next whole millisecond,
    // carries all the silence.
    beeperSetTone(0);
    keyWaiting();
    EXPECT_EQ(gTickCalls, 31);
    // The first poll after the jump ended 3333 microseconds past it, at millisecond 3. The tick
    // comes at the next one, 4, and brings the total up to all the time since the start. The
    // effect is over, so that poll makes only this one call.
    EXPECT_EQ(gTickMilliseconds, (jumpedTo + kPoll) / 1000 + 1);
    installedHost()->shutdown();
    EXPECT_EQ(slurp(path("b.txt")), "1 440\n30 0\n");
}

// The tone that already sounds when the log opens is not written. The log begins with the next
// change.
TEST_F(HeadlessTest, BeepLogStartsWhereTheScriptPutsIt) {
    install("KP4 beeps " + path("late.txt"));
    beeperSetTone(500);        // before the log is set
    readKeyScanCode();
    keyWaiting();              // the log starts here, and the poll takes 3.3 ms
    beeperSetTone(600);
    installedHost()->shutdown();
    EXPECT_EQ(slurp(path("late.txt")), "3 600\n");
}

// ---- Clock ---------------------------------------------------------------------------------

struct ScopedTimeZone {
    // Sets the zone for one scope and puts the old one back, including the case where none was
    // set.
    explicit ScopedTimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        hadOld = old != nullptr;
        // Copied before setenv runs, which may make the pointer from getenv invalid.
        if (hadOld) oldValue = old;
        setenv("TZ", zone, 1);
        // The C library keeps the zone it read last, so it has to be told after each change of TZ.
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadOld) setenv("TZ", oldValue.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    bool hadOld = false;
    std::string oldValue;
};

// tm counts years from 1900 and months from 0. The buffer has room for six numbers even at their
// widest.
std::string formatted(const std::tm& t) {
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string machineNow() {
    std::tm t{};
    machineLocalTime(&t);
    return formatted(t);
}

TEST_F(HeadlessTest, DefaultClockStartsAtTheMillenniumAndRunsOn) {
    ScopedTimeZone zone("JST-9");  // the machine's zone never shifts the game's clock
    install("");
    EXPECT_EQ(machineNow(), "2000-01-01 00:00:00");
    // The seconds since 1970 of that midnight in UTC. If the zone were applied, the value would be
    // off by nine hours.
    EXPECT_EQ(machineTimeSeconds(), 946684800);
    polls(300);  // 999.9 ms
    EXPECT_EQ(machineNow(), "2000-01-01 00:00:00");
    // 300 polls are 999.9 ms, so the second turns over only with this one, at 1003.2 ms.
    polls(1);
    EXPECT_EQ(machineNow(), "2000-01-01 00:00:01");
    EXPECT_EQ(machineTimeSeconds(), 946684801);
}

TEST_F(HeadlessTest, ClockSetByTheScriptRunsOnFromItsMoment) {
    ScopedTimeZone zone("EST5EDT");
    install("clock 2024-02-29 23:59:59 wait 600 clock 1999-12-31 23:59:58 KP4");
    EXPECT_EQ(machineNow(), "2024-02-29 23:59:59");  // leading settings hold from the start
    polls(301);
    EXPECT_EQ(machineNow(), "2024-03-01 00:00:00");
    // 301 of the 600 polls have gone by. The read jumps over the rest and carries out the second
    // clock setting before it hands over the key.
    EXPECT_EQ(readKeyScanCode(), keypadKey(4).scanCode);  // jumps past the second clock
    EXPECT_EQ(machineNow(), "1999-12-31 23:59:58");
    // Really 1999.8 ms, so only one second has turned over, and one more poll brings the new year.
    polls(600);  // 2 s
    EXPECT_EQ(machineNow(), "1999-12-31 23:59:59");
    polls(1);
    EXPECT_EQ(machineNow(), "2000-01-01 00:00:00");
}

// ---- The end of the script and signals -----------------------------------------------------

void handlerThatWaitsForAKey(int) {
    // With nothing left in the script, this must return an empty key instead of ending the run a
    // second time. Status 42 reports that, 1 any real key.
    KeyPress key = installedHost()->takeKey();  // the handler is running: no second end
    std::_Exit(key.scanCode == scan::kNone && key.charCode == 0 ? 42 : 1);
}

TEST_F(HeadlessTest, RunEndsAsOnTerminationWhenTheScriptHasNoKeyLeft) {
    // The run ends inside a child process. The second read finds no key and must leave with status
    // 255, as a termination does.
    EXPECT_EXIT(
        {
            install("KP4");
            readKeyScanCode();
            readKeyScanCode();
        },
        ::testing::ExitedWithCode(255), "");
    // With a handler set, the handler decides the status. Waiting for a character ends the run in
    // the same way as waiting for a scan code.
    EXPECT_EXIT(
        {
            install("KP4");
            machineSetForcedExitHandler(handlerThatWaitsForAKey);
            readKeyScanCode();
            consoleWaitChar();
        },
        ::testing::ExitedWithCode(42), "");
}

TEST_F(HeadlessTest, EventsAfterTheLastKeyAreCarriedOutBeforeTheEnd) {
    // Built before the child starts, so both processes mean the same file. The child leaves
    // without TearDown, and the parent can still read the dump.
    std::string last = path("last.raw");
    EXPECT_EXIT(
        {
            install("KP4 wait 50 planes " + last);
            readKeyScanCode();
            readKeyScanCode();
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(slurp(last).size(), 96000u);
}

TEST_F(HeadlessTest, RunEndsABoundedNumberOfPollsAfterTheScriptRanOutWithoutAKeyWait) {
    // The game takes the first key and then only polls. The count starts once nothing of the
    // script is left: a key still to come, or waiting in the buffer, holds the end off.
    const std::int64_t bound = kHeadlessPollsAfterScript;
    // With KP4 alone, `bound` polls pass and one more ends the run. In the last two cases KP6 is
    // not taken, so the count must not begin, whether the key is still on its way or already
    // waiting.
    const struct {
        const char* script;
        std::int64_t polls;
        int status;
    } cases[] = {
        {"KP4", bound, 0},
        {"KP4", bound + 1, 255},
        {"KP4 wait 1500000 KP6", bound + 1, 0},
        {"KP4 wait 1500000 KP6", 2 * bound, 0},
    };
    for (const auto& c : cases) {
        // The child leaves with 0 if it gets through all its polls, so the status tells whether
        // the host ended the run first.
        EXPECT_EXIT(
            {
                install(c.script);
                readKeyScanCode();
                for (std::int64_t i = 0; i < c.polls; ++i) keyWaiting();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(c.status), "")
            << c.script << ", " << c.polls << " polls";
    }
}

TEST_F(HeadlessTest, SignalIsActedOnAtTheNextPoll) {
    // Status 0 would mean that the poll let the request pass; 255 shows the run ended as a forced
    // exit by then, without a key or a script.
    EXPECT_EXIT(
        {
            install("");
            machineRequestForcedExit(SIGINT);
            keyWaiting();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(255), "");
}

}  // namespace
