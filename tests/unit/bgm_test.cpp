// The BGM Library: the banner, the effect file's number rules, the step timing of playback on the
// sound tick, cutting one effect off with another, and the game's loadEffectFile and playEffect.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "data/bgm.h"
#include "data/effects.h"
#include "loader_fixture.h"
#include "machine/machine.h"

namespace {

using Sequences = std::vector<std::vector<std::uint16_t>>;

// Copies each effect out of the library, numbered from 1, so a test can compare the whole bank
// with one expected value. The tones of an effect are followed by a 0 that its count leaves out;
// the check on tones[count] holds the library to that.
Sequences bank() {
    Sequences all;
    for (int n = 1; n <= bgmEffectCount(); ++n) {
        int count = -1;
        const std::uint16_t* tones = bgmEffectTones(n, &count);
        all.emplace_back(tones, tones + count);
        EXPECT_EQ(tones[count], 0) << "effect " << n << " ends with a 0";
    }
    return all;
}

// Gives count rising numbers as effect file text, each followed by a blank, so a caller can append
// "0\n" directly: numbers(1, 3) is "1 2 3 ".
std::string numbers(int first, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(first + i) + " ";
    return text;
}

// The bank's side of numbers(): the same rising values as 16-bit tones, for the expected
// sequences.
std::vector<std::uint16_t> run(int first, int count) {
    std::vector<std::uint16_t> values;
    for (int i = 0; i < count; ++i) values.push_back(static_cast<std::uint16_t>(first + i));
    return values;
}

class BgmTest : public LoaderTest {};

// Compares the entire output, escape codes and CR LF included, so any change to the banner's bytes
// fails here.
TEST_F(BgmTest, BannerText) {
    bgmPrintBanner();
    EXPECT_EQ(output(),
              "\x1b[36mBGM Library ver1.00\x1b[m use TIMER interrupt\r\n"
              "(C) the meridoka developers\r\n\r\n\x1b[m");
}

// One effect file's text, the code the read must return, and what the bank must hold afterwards.
struct ReadCase {
    const char* what;
    std::string content;
    int result;
    Sequences sequences;
    // Test names show the case itself.
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }
};

class EffectFileRules : public BgmTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(EffectFileRules, Sequences) {
    const ReadCase& c = GetParam();
    // A start empties the bank, so the sequences compared below come from this case's file alone.
    bgmStart();
    const std::string path = write("TEST.EFS", c.content);
    EXPECT_EQ(bgmReadEffectFile(path.c_str()), c.result) << c.what;
    EXPECT_EQ(bank(), c.sequences) << c.what;
    // The same text is expected from reads that succeed and reads that return 2. The final
    // carriage return and erase code clear the loading line from the screen.
    EXPECT_EQ(output(), path + "\x1b[5;32m\r\nloading, please wait....\x1b[m\x1b[>5h\x1b[>5l\r\x1b[0K");
}

// A number counts only once a character follows it, so "100 0" without a line end leaves its
// effect open and gives 2. A ; directly after a number just separates, while one after a blank
// hides the rest of its line: "100;5 0" is {100, 5}, but "100 ;5 6" keeps only 100 and the effect
// ends at the next line's 0. Values wrap at 16 bits: 65636 - 65536 = 100. An effect holds at most
// 256 values, so 300 values become two effects, 1 to 256 and 257 to 300.
INSTANTIATE_TEST_SUITE_P(
    Table, EffectFileRules,
    ::testing::Values(
        ReadCase{"one effect", "100 0\n", 0, {{100}}},
        ReadCase{"the last 0 at the very end of the file", "100 0", 2, {}},
        ReadCase{"an effect not ended", "100 200\n", 2, {}},
        ReadCase{"two effects, any separators", "; effect 1: rising\n800 900 1000 1100 0\n1200,1000,800,0\n", 0,
                 {{800, 900, 1000, 1100}, {1200, 1000, 800}}},
        ReadCase{"a comment line", "; 5 6 7\n100 0\n", 0, {{100}}},
        ReadCase{"a ; right after a number", "100;5 0\n", 0, {{100, 5}}},
        ReadCase{"a ; after a blank", "100 ;5 6\n0\n", 0, {{100}}},
        ReadCase{"values in 16 bits", "65636 65535 0\n", 0, {{100, 65535}}},
        ReadCase{"a 0 alone is an empty effect", "0\n300 0\n", 0, {{}, {300}}},
        ReadCase{"CR LF lines", "; x\r\n100 200 0\r\n", 0, {{100, 200}}},
        ReadCase{"300 values", numbers(1, 300) + "0\n", 0, {run(1, 256), run(257, 44)}},
        ReadCase{"17 effects",
                 [] {
                     // Seventeen one-tone effects, 100 to 1700, one more than the bank takes.
                     std::string text;
                     for (int n = 1; n <= 17; ++n) text += std::to_string(n * 100) + " 0\n";
                     return text;
                 }(),
                 0,
                 [] {
                     // Only the first 16 are expected: 1700 is dropped, yet the read still returns
                     // 0.
                     Sequences s;
                     for (int n = 1; n <= 16; ++n) s.push_back({static_cast<std::uint16_t>(n * 100)});
                     return s;
                 }()}));

// A second file's effects are numbered on from the first's, so 200 and 300 become effects 2 and 3
// behind A.EFS's 100.
TEST_F(BgmTest, ReadsAppendAndAMissingFileIsOne) {
    bgmStart();
    EXPECT_EQ(bgmReadEffectFile((dir_ + "/NONE.EFS").c_str()), 1);
    EXPECT_EQ(output(), "") << "nothing is printed for a file that cannot be opened";
    const std::string a = write("A.EFS", "100 0\n");
    const std::string b = write("B.EFS", "200 0\n300 0\n");
    EXPECT_EQ(bgmReadEffectFile(a.c_str()), 0);
    EXPECT_EQ(bgmReadEffectFile(b.c_str()), 0);
    EXPECT_EQ(bank(), (Sequences{{100}, {200}, {300}}));
    bgmStart();
    EXPECT_EQ(bgmEffectCount(), 0) << "a start empties the bank";
}

// Valid numbers run from 1 to the count of effects read, so with two in the bank both 0 and 3 are
// refused with 5. A wait returns 0 after playing an effect out and 6 when nothing is playing,
// which is why the second wait in a row gives 6.
TEST_F(BgmTest, StartEffectChecksTheNumber) {
    bgmStart();
    const std::string path = write("A.EFS", "100 0\n200 0\n");
    ASSERT_EQ(bgmReadEffectFile(path.c_str()), 0);
    EXPECT_EQ(bgmStartEffect(0), 5);
    EXPECT_EQ(bgmStartEffect(3), 5);
    EXPECT_EQ(bgmWaitEffect(), 6) << "nothing plays after refused starts";
    EXPECT_EQ(bgmStartEffect(2), 0);
    EXPECT_EQ(bgmWaitEffect(), 0);
    EXPECT_EQ(bgmWaitEffect(), 6);
}

// The beeper log of the headless host: (milliseconds, hertz) per change.
std::vector<std::pair<long, unsigned>> readBeeps(const std::string& path) {
    std::vector<std::pair<long, unsigned>> beeps;
    std::ifstream in(path);
    long ms;
    unsigned hz;
    while (in >> ms >> hz) beeps.emplace_back(ms, hz);
    return beeps;
}

// Plays on a host that logs the beeper's changes with their times. A test calls beeps() once,
// after its last wait, because that shuts the library down and replaces the logging host.
class BgmPlaybackTest : public BgmTest {
protected:
    void SetUp() override {
        BgmTest::SetUp();
        log_ = dir_ + "/beeps.log";
        installHost("beeps " + log_);
    }
    // Ends the host so that its log is complete.
    std::vector<std::pair<long, unsigned>> beeps() {
        // The order matters: the library stops first, then the new host takes the logging one's
        // place, and only then is the file read.
        bgmShutdown();
        installHost("");
        return readBeeps(log_);
    }
    std::string log_;
};

// Twelve values with no two neighbours alike give twelve changes, and the closing 0 a thirteenth.
// Three steps of 4 ms and one of 8 ms make 20 ms for four values, or 200 values a second.
TEST_F(BgmPlaybackTest, EachValueSoundsFourMillisecondsAndEveryFourthEight) {
    bgmStart();
    const std::string path = write("A.EFS", numbers(1001, 12) + "0\n");
    ASSERT_EQ(bgmReadEffectFile(path.c_str()), 0);
    ASSERT_EQ(bgmStartEffect(1), 0);
    EXPECT_EQ(bgmWaitEffect(), 0);
    const auto log = beeps();
    ASSERT_EQ(log.size(), 13u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(log[i].second, 1001u + i);
    EXPECT_EQ(log[12].second, 0u) << "the terminating 0 silences the beeper";
    std::vector<long> held;
    // Each value is held until the next change, the last one until the silence.
    for (int i = 0; i + 1 < 13; ++i) held.push_back(log[i + 1].first - log[i].first);
    // Where the long step falls depends on the cycle's position at the start, so the first 8 ms
    // step sets the remainder that later ones must share. It stays -1 if none is seen, which the
    // last check catches.
    int longStep = -1;
    for (int i = 0; i < 12; ++i) {
        if (held[i] == 8) {
            if (longStep < 0) longStep = i % 4;
            EXPECT_EQ(i % 4, longStep) << "one long step in every four";
        } else {
            EXPECT_EQ(held[i], 4) << "step " << i;
        }
    }
    EXPECT_GE(longStep, 0);
}

// A long silent wait passes its ticks in one go, yet the step count stays as if every tick had
// run: started at 3333 ms (tick 13 of its cycle of 20), an effect takes its first step at the 16th.
TEST_F(BgmPlaybackTest, ASilentWaitKeepsTheStepsInTime) {
    // A poll moves the clock 3.333 ms, so 1000 silent polls reach 3333 ms.
    installHost("beeps " + log_ + " wait 1000 x");
    bgmStart();
    const std::string path = write("A.EFS", "1500 0\n");
    ASSERT_EQ(bgmReadEffectFile(path.c_str()), 0);
    (void)readKeyScanCode();  // the clock jumps 1000 polls, to 3333 ms
    ASSERT_EQ(bgmStartEffect(1), 0);
    EXPECT_EQ(bgmWaitEffect(), 0);
    const auto log = beeps();
    ASSERT_EQ(log.size(), 2u);
    // Steps fall on ticks 4, 8, 12 and 16 of each 20. 3336 is tick 16 of its cycle; the next step
    // is tick 4 of the following one, 3344, hence the 8 ms.
    EXPECT_EQ(log[0], (std::pair<long, unsigned>{3336, 1500}));
    EXPECT_EQ(log[1], (std::pair<long, unsigned>{3344, 0}));  // the long step, 8 ms
}

// An effect still playing when the timeline jumps a trillion polls plays out at its own pace;
// the silence after it passes without ticking, and the next effect's steps keep the cycle.
TEST_F(BgmPlaybackTest, AnEffectPlayingAtALongJumpPlaysOutAndTheCycleHolds) {
    installHost("beeps " + log_ + " wait 999999999999 x");
    bgmStart();
    const std::string path = write("A.EFS", "1500 1600 0\n2000 0\n");
    ASSERT_EQ(bgmReadEffectFile(path.c_str()), 0);
    ASSERT_EQ(bgmStartEffect(1), 0);
    (void)readKeyScanCode();  // to 3332999999996.667 ms: tick 16 of its cycle of 20
    // No wait is needed first: effect 1 ended during the jump, at 12 ms. The clock now stands at
    // tick 16, whose step has passed, so effect 2 begins 8 ms on, at tick 4 of the next cycle.
    ASSERT_EQ(bgmStartEffect(2), 0);
    EXPECT_EQ(bgmWaitEffect(), 0);
    const auto log = beeps();
    const std::vector<std::pair<long, unsigned>> expected = {
        {4, 1500}, {8, 1600}, {12, 0}, {3333000000004, 2000}, {3333000000008, 0}};
    EXPECT_EQ(log, expected);
}

TEST_F(BgmPlaybackTest, ANewEffectCutsOffThePlayingOne) {
    bgmStart();
    const std::string path = write("A.EFS", "1000 1001 1002 1003 1004 1005 1006 1007 1008 0\n2000 2001 0\n");
    ASSERT_EQ(bgmReadEffectFile(path.c_str()), 0);
    ASSERT_EQ(bgmStartEffect(1), 0);
    // Four polls are far too short for nine values at 4 or 8 ms each, so effect 1 is still
    // sounding when effect 2 starts.
    for (int i = 0; i < 4; ++i) (void)keyWaiting();  // about 13 ms of play
    ASSERT_EQ(bgmStartEffect(2), 0);
    EXPECT_EQ(bgmWaitEffect(), 0);
    const auto log = beeps();
    std::vector<unsigned> tones;
    for (const auto& b : log) tones.push_back(b.second);
    ASSERT_GE(tones.size(), 5u);
    EXPECT_EQ(tones[0], 1000u);
    const std::vector<unsigned> tail(tones.end() - 4, tones.end());
    // The first 0 is the silence at the cut; 2000, 2001 and 0 are effect 2 in full.
    EXPECT_EQ(tail, (std::vector<unsigned>{0, 2000, 2001, 0}));
    // How many tones effect 1 reached is left open: all entries ahead of the four-entry tail must
    // simply count up from 1000.
    for (std::size_t i = 1; i + 4 < tones.size(); ++i) EXPECT_EQ(tones[i], 1000u + i) << "effect 1 in order";
    EXPECT_LT(tones[tones.size() - 5], 1008u) << "effect 1 did not play to its end";
}

// A shutdown before any start changes nothing, and one during play drops the effect, so the wait
// afterwards finds nothing to wait for.
TEST_F(BgmTest, ShutdownOnlyAfterStart) {
    EXPECT_FALSE(bgmStarted());
    bgmShutdown();
    EXPECT_FALSE(bgmStarted());
    bgmStart();
    EXPECT_TRUE(bgmStarted());
    const std::string path = write("A.EFS", "100 0\n");
    ASSERT_EQ(bgmReadEffectFile(path.c_str()), 0);
    ASSERT_EQ(bgmStartEffect(1), 0);
    bgmShutdown();
    EXPECT_FALSE(bgmStarted());
    EXPECT_EQ(bgmWaitEffect(), 6) << "nothing plays after the shutdown";
}

// loadEffectFile starts the library itself, whatever BGM says; the switch is read at each
// playEffect, so it can be turned between two calls.
TEST_F(BgmTest, PlayEffectOnlyWithBgmOn) {
    setName(gConfig.EFSNAME, write("A.EFS", "100 0\n"));
    ASSERT_EQ(loadEffectFile(), 0);
    EXPECT_TRUE(bgmStarted());
    gConfig.BGM = 0;
    playEffect(kEffectRing);
    EXPECT_EQ(bgmWaitEffect(), 6);
    gConfig.BGM = 1;
    playEffect(kEffectRing);
    EXPECT_EQ(bgmWaitEffect(), 0);
    playEffect(kEffectMessage);  // not in this file: nothing plays
    EXPECT_EQ(bgmWaitEffect(), 6);
}

// Sets MERIDOKA for one test, so that the search finds files in the fixture directory.
class EffectSearchTest : public BgmTest {
protected:
    void SetUp() override {
        BgmTest::SetUp();
        setenv("MERIDOKA", dir_.c_str(), 1);
    }
    void TearDown() override {
        setenv("MERIDOKA", "", 1);
        BgmTest::TearDown();
    }
};

// The message quotes the name as configured, and the library stays started although the load
// failed.
TEST_F(EffectSearchTest, MissingEverywhere) {
    setName(gConfig.EFSNAME, "NOWHERE.EFS");
    EXPECT_EQ(loadEffectFile(), 1);
    EXPECT_EQ(output(), "'NOWHERE.EFS' can't open!\n");
    EXPECT_TRUE(bgmStarted()) << "the caller shuts the library down";
}

TEST_F(EffectSearchTest, FoundAlongMeridokaAndRead) {
    write("FOUND.EFS", "100 0\n");
    setName(gConfig.EFSNAME, "FOUND.EFS");
    EXPECT_EQ(loadEffectFile(), 0);
    EXPECT_EQ(bgmEffectCount(), 1);
    const std::string out = output();
    EXPECT_NE(out.find("FOUND.EFS\x1b[5;32m"), std::string::npos) << out;
}

// A file that is found but ends before its 0 also makes loadEffectFile return 1, so only the
// message tells it from a missing file.
TEST_F(EffectSearchTest, FoundButWithoutACompleteEffect) {
    write("BAD.EFS", "100 200");
    setName(gConfig.EFSNAME, "BAD.EFS");
    EXPECT_EQ(loadEffectFile(), 1);
    const std::string out = output();
    const std::string tail = "' illigal file format of efsfile";
    // Stops the test if the output is shorter than the tail, as the unsigned subtraction below
    // would then wrap round.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    EXPECT_NE(out.find("'" + dir_), std::string::npos) << "the message names the path found: " << out;
}

// The effects that come with the game: the seven the game plays, each audible on the beeper,
// the clear long enough to see the cells flash and the game-over tune a moment longer.
TEST_F(BgmTest, DefaultEffectsAreComplete) {
    useDefaultDataSet();
    setName(gConfig.EFSNAME, "meridoka.efs");
    ASSERT_EQ(loadEffectFile(), 0) << output();
    const Sequences all = bank();
    // Must hold before the indexing below. Effect numbers start at 1 and the vector at 0, hence
    // each - 1.
    ASSERT_GE(all.size(), 7u);
    for (std::size_t n = 0; n < all.size(); ++n) {
        EXPECT_FALSE(all[n].empty()) << "effect " << n + 1;
        for (std::uint16_t hz : all[n]) {
            EXPECT_GE(hz, 100) << "effect " << n + 1;
            EXPECT_LE(hz, 4000) << "effect " << n + 1;
        }
    }
    // 200 values a second.
    EXPECT_GE(all[kEffectClear - 1].size(), 80u);
    // At 200 values a second, 80 to 120 values last 0.4 to 0.6 s, and the 200 asked of the
    // game-over tune at least one second.
    EXPECT_LE(all[kEffectClear - 1].size(), 120u);
    EXPECT_GE(all[kEffectGameOver - 1].size(), 200u);
    EXPECT_LT(all[kEffectMove - 1].size(), all[kEffectClear - 1].size());
    // Compares each pair of the first seven once, so that no two of them sound the same.
    for (std::size_t a = 0; a < 7; ++a)
        for (std::size_t b = a + 1; b < 7; ++b) EXPECT_NE(all[a], all[b]) << a + 1 << " and " << b + 1;
}

}  // namespace
