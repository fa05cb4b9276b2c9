// The bounds of a check, each met through a small limit: polls, the game's clock, the size of the
// recording, the wall-clock time and the child's memory. A recording that stays within them
// holds its result under the same limits, so each refusal is the bound's doing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/replay/address_sanitizer.h"
#include "built_folders.h"
#include "platform/replay/check.h"

namespace {

using Outcome = CheckVerdict::Outcome;

const std::string kProgram = binFolder() + "/meridoka-headless";

std::string recording(const std::string& script, const std::vector<std::string>& arguments,
                      const std::string& result) {
    std::string items;
    for (const std::string& argument : arguments) items += "# argument: " + argument + "\n";
    return "# meridoka 1.56 recording: a meridoka-headless script\n"
           "# recorded: 1990-10-05 09:05:03\n" + items +
           "# settings: TITLE=0\n"
           "# result: " + result + "\n"
           "# ranking-file: meridoka.scr\n"
           "# ranking: none\n"
           "clock 1990-10-05 09:05:03\n" + script + "\n";
}

// A game of blocks falling at every poll, over with 0 points in some 1600 polls, and ranked.
const std::string kShort = recording("y CR wait 200000 x CR n", {"/TITLE=0", "/SP=1"}, "0");
// With every cell clearing at once the game never ends; its key never comes.
const std::string kNeverEnding = recording("y CR wait 1000000000000 CR", {"/TITLE=0", "/CB=1"}, "100");
// The same game after two hours on the game's clock (at 300 polls a second) at the score file's
// question, a wait for a key that makes no poll.
const std::string kLongQuestion =
    recording("wait 2160000 y CR wait 200000 x CR n", {"/TITLE=0", "/SP=1"}, "0");

// The checks find the data set beside the built programs.
class CheckBounds : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("MERIDOKA");
        oldMeridoka_ = old ? old : "";
        setenv("MERIDOKA", binFolder().c_str(), 1);
    }
    void TearDown() override { setenv("MERIDOKA", oldMeridoka_.c_str(), 1); }

    std::string oldMeridoka_;
};

CheckLimits generous() {
    CheckLimits limits;
    limits.maxSeconds = 60;
    return limits;
}

TEST_F(CheckBounds, ARecordingWithinEveryBoundHolds) {
    for (const std::string& text : {kShort, kLongQuestion}) {
        const CheckVerdict verdict = checkRecordingText(kProgram, text, generous());
        EXPECT_EQ(verdict.outcome, Outcome::Holds) << verdict.reason;
        EXPECT_EQ(verdict.reached, 0);
    }
}

TEST_F(CheckBounds, PollsPastTheLimitEndTheCheck) {
    CheckLimits limits = generous();
    limits.maxPolls = 5000;
    CheckVerdict verdict = checkRecordingText(kProgram, kNeverEnding, limits);
    EXPECT_EQ(verdict.outcome, Outcome::TooLong);
    EXPECT_EQ(verdict.reason, "the game polled more than 5000 times");
    // The short game makes some hundreds of polls: within 5000, past 100.
    EXPECT_EQ(checkRecordingText(kProgram, kShort, limits).outcome, Outcome::Holds);
    limits.maxPolls = 100;
    EXPECT_EQ(checkRecordingText(kProgram, kShort, limits).outcome, Outcome::TooLong);
}

TEST_F(CheckBounds, TheGamesClockPastTheLimitEndsTheCheck) {
    CheckLimits limits = generous();
    limits.maxGameMicroseconds = 3600LL * 1000000;
    const CheckVerdict verdict = checkRecordingText(kProgram, kLongQuestion, limits);
    EXPECT_EQ(verdict.outcome, Outcome::TooLong);
    EXPECT_EQ(verdict.reason, "the game's clock ran past 1 hours");
    EXPECT_EQ(checkRecordingText(kProgram, kShort, limits).outcome, Outcome::Holds);
}

TEST_F(CheckBounds, ARecordingLargerThanTheLimitIsRefusedUnread) {
    CheckLimits limits = generous();
    limits.maxBytes = kShort.size();
    EXPECT_EQ(checkRecordingText(kProgram, kShort, limits).outcome, Outcome::Holds);
    limits.maxBytes = kShort.size() - 1;
    const CheckVerdict verdict = checkRecordingText(kProgram, kShort, limits);
    EXPECT_EQ(verdict.outcome, Outcome::TooLarge);
    EXPECT_EQ(verdict.reason, "larger than " + std::to_string(kShort.size() - 1) + " bytes, no recording");
}

TEST_F(CheckBounds, ACheckLongerThanTheTimeLimitEndsThere) {
    CheckLimits limits = generous();
    limits.maxPolls = 1LL << 60;
    limits.maxGameMicroseconds = 1LL << 60;
    limits.maxSeconds = 1;
    const CheckVerdict verdict = checkRecordingText(kProgram, kNeverEnding, limits);
    EXPECT_EQ(verdict.outcome, Outcome::TooLong);
    EXPECT_EQ(verdict.reason, "the check took longer than 1 s");
}

#ifndef MERIDOKA_ADDRESS_SANITIZER
// A child is a copy of this process: one that went on into this program's own code (the failed
// allocation's exception caught by the test runner, which would run on, the other tests too)
// leaves this file behind when it exits; a child that ends where it should leaves nothing.
std::string gChildWentOnMarker;
pid_t gTestProcess = 0;
void markAChildThatWentOn() {
    if (::getpid() == gTestProcess || gChildWentOnMarker.empty()) return;
    if (std::FILE* marker = std::fopen(gChildWentOnMarker.c_str(), "w")) std::fclose(marker);
}
#endif

// The game's own tables are small; what grows with a recording is its script, held in memory
// some twenty times its size: a long one (700 kB, a game over within its waits) needs more room than the limit leaves.
TEST_F(CheckBounds, AChildOutOfMemoryEndsWithoutAResult) {
#ifdef MERIDOKA_ADDRESS_SANITIZER
    GTEST_SKIP() << "no limit on the address space under the address sanitizer";
#else
    gTestProcess = ::getpid();
    gChildWentOnMarker = ::testing::TempDir() + "meridoka-child-went-on-" + std::to_string(gTestProcess);
    std::remove(gChildWentOnMarker.c_str());
    static const bool registered = std::atexit(markAChildThatWentOn) == 0;
    ASSERT_TRUE(registered);
    std::string waits;
    for (int i = 0; i < 100000; ++i) waits += "wait 1 ";
    const std::string longScript = recording("y CR " + waits + "q", {"/TITLE=0"}, "0");
    CheckLimits limits = generous();
    EXPECT_EQ(checkRecordingText(kProgram, longScript, limits).outcome, Outcome::Holds);
    // The child starts as large as this process is now.
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    ASSERT_NE(statm, nullptr);
    ASSERT_EQ(std::fscanf(statm, "%ld", &pages), 1);
    std::fclose(statm);
    limits.maxMemoryBytes = static_cast<std::uint64_t>(pages) * 4096 + 4 * 1024 * 1024;
    const CheckVerdict verdict = checkRecordingText(kProgram, longScript, limits);
    EXPECT_EQ(verdict.outcome, Outcome::Failed);
    EXPECT_EQ(verdict.reason, "the replay ended without a result");
    std::FILE* wentOn = std::fopen(gChildWentOnMarker.c_str(), "r");
    EXPECT_EQ(wentOn, nullptr) << "the child went on into the test runner";
    if (wentOn) std::fclose(wentOn);
    std::remove(gChildWentOnMarker.c_str());
#endif
}

}  // namespace
