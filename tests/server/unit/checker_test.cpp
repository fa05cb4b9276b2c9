// The checker's processes under their limits, with fake-server-check standing in for
// meridoka-server-check: the same waiting form around a check that does what a hostile replay
// might, as the recording's first word says.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "platform/replay/address_sanitizer.h"
#include "server/checker.h"

namespace {

// Limits small enough to meet at once, far above what the fake's fair checks need.
ReplayLimits smallLimits() {
    ReplayLimits limits;
    limits.cpuSeconds = 1;
    limits.memoryBytes = 256ll << 20;
    limits.fileBytes = 4ll << 20;
    limits.wallSeconds = 2;
    return limits;
}

struct BoundCase {
    const char* bound;
    const char* overIt;   // a check past the bound
    const char* within;   // the same check within it
    const char* outcome;  // what the server makes of the one past it
};

void PrintTo(const BoundCase& bound, std::ostream* out) { *out << bound.bound; }

class CheckerBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(CheckerBounds, ACheckPastTheBoundEndsWithoutAResultAndOneWithinHolds) {
    const BoundCase& bound = GetParam();
    Checker checker(FAKE_SERVER_CHECK, smallLimits(), 1);
    const CheckerVerdict past = checker.check(bound.overIt, ".", "sha256:x");
    EXPECT_EQ(past.outcome, bound.outcome) << bound.bound << ": " << past.reason;
    EXPECT_TRUE(past.fields.empty()) << bound.bound;
    if (bound.within[0] != '\0') {
        const CheckerVerdict held = checker.check(bound.within, ".", "sha256:x");
        EXPECT_EQ(held.outcome, "held") << bound.bound;
        EXPECT_EQ(held.number("seed"), 1) << bound.bound;
    }
}

const BoundCase kBounds[] = {
    {"file size", "write 8388608", "write 1000000", "crashed"},
#ifndef MERIDOKA_ADDRESS_SANITIZER  // the sanitizer's shadow memory needs the address space
    {"memory", "allocate 536870912", "allocate 67108864", "crashed"},
#endif
    {"processor time", "spin", "", "crashed"},
    {"wall-clock time", "sleep", "", "timeout"},
};

INSTANTIATE_TEST_SUITE_P(EachBound, CheckerBounds, testing::ValuesIn(kBounds),
                         [](const testing::TestParamInfo<BoundCase>& param) {
                             std::string name = param.param.bound;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

TEST(CheckerProcesses, EachCheckStartsFromTheWaitingProcessesUntouchedMemory) {
    Checker checker(FAKE_SERVER_CHECK, smallLimits(), 1);
    const std::string data = std::filesystem::absolute("some-data-set").string();
    for (int check = 0; check < 3; ++check) {
        const CheckerVerdict verdict = checker.check("count", "some-data-set", "sha256:x");
        ASSERT_EQ(verdict.outcome, "held") << verdict.reason;
        EXPECT_EQ(verdict.number("seed"), 1) << "check " << check << " saw an earlier one's memory";
        EXPECT_EQ(verdict.text("home"), "yes");
        EXPECT_EQ(verdict.text("data"), data);
    }
    EXPECT_EQ(checker.digestOf("some-data-set"), "sha256:fake");
}

TEST(CheckerProcesses, ACheckThatClosesItsOutputIsStillEndedAtTheWallClockByItsWaitingProcess) {
    Checker checker(FAKE_SERVER_CHECK, smallLimits(), 1);
    const std::int64_t waiting = checker.check("count", ".", "sha256:x").number("parent");
    EXPECT_EQ(checker.check("close-and-sleep", ".", "sha256:x").outcome, "timeout");
    // Still the same waiting process: not the server's last resort, which kills it.
    EXPECT_EQ(checker.check("count", ".", "sha256:x").number("parent"), waiting);
}

TEST(CheckerProcesses, AWaitingProcessKilledMidCheckFailsThatCheckAloneAndIsStartedAgain) {
    Checker checker(FAKE_SERVER_CHECK, smallLimits(), 1);
    const std::int64_t first = checker.check("count", ".", "sha256:x").number("parent");
    const CheckerVerdict lost = checker.check("end-waiting", ".", "sha256:x");
    EXPECT_EQ(lost.outcome, "crashed");
    const CheckerVerdict next = checker.check("count", ".", "sha256:x");
    EXPECT_EQ(next.outcome, "held") << next.reason;
    EXPECT_NE(next.number("parent"), first);
}

TEST(CheckerProcesses, AMissingCheckerIsACrashNotAHang) {
    Checker checker("/nonexistent/meridoka-server-check", smallLimits(), 1);
    EXPECT_EQ(checker.check("count", ".", "sha256:x").outcome, "crashed");
    EXPECT_EQ(checker.digestOf("."), "");
}

}  // namespace
