// A game's race as a check notes it: the score at whole steps of its clock, within its bound
// however long the game, ending at the game's end; and the one text form, read back strictly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/replay/race.h"

namespace {

// The score of the change list at a moment: the last change at or before it.
std::int32_t scoreAt(const std::vector<ScoreChange>& changes, std::int64_t microseconds) {
    std::int32_t points = 0;
    for (const ScoreChange& change : changes) {
        if (change.microseconds <= microseconds) points = change.points;
    }
    return points;
}

TEST(Race, AShortGameIsSampledEverySecondUpToItsEnd) {
    // 120 points at 1.5 s, 300 exactly at 3 s, over at 4.7 s (the race's end is a whole second).
    const std::vector<ScoreChange> changes = {{1500000, 120}, {3000000, 300}, {4700000, 450}};
    const std::vector<RacePoint> race = sampledRace(changes, 4, 450);
    const std::vector<RacePoint> expected = {{0, 0}, {1, 0}, {2, 120}, {3, 300}, {4, 450}};
    EXPECT_EQ(race, expected);
}

TEST(Race, AnyGameStaysWithinTheBoundAndEndsAtItsScore) {
    struct Case {
        std::int64_t endedSeconds;
        int changes;
    };
    // A game over at once, one of a few seconds, one just past the bound in seconds, and the
    // longest game ranked with a change of score every second.
    for (const Case& c : {Case{0, 0}, Case{7, 5}, Case{kMaxRacePoints, 40}, Case{7200, 7200}}) {
        std::vector<ScoreChange> changes;
        for (int i = 0; i < c.changes; ++i) {
            changes.push_back({(i + 1) * c.endedSeconds * 1000000 / (c.changes + 1), (i + 1) * 10});
        }
        const std::int32_t last = c.changes * 10 + 5;
        const std::vector<RacePoint> race = sampledRace(changes, c.endedSeconds, last);
        ASSERT_FALSE(race.empty());
        EXPECT_LE(race.size(), static_cast<std::size_t>(kMaxRacePoints)) << c.endedSeconds;
        // A game over within its first second is its end alone.
        EXPECT_EQ(race.front(), (RacePoint{0, c.endedSeconds == 0 ? last : 0}));
        EXPECT_EQ(race.back(), (RacePoint{c.endedSeconds, last}));
        for (std::size_t i = 1; i < race.size(); ++i) {
            EXPECT_GT(race[i].seconds, race[i - 1].seconds) << c.endedSeconds << " at " << i;
            if (i + 1 < race.size()) {
                EXPECT_EQ(race[i].points, scoreAt(changes, race[i].seconds * 1000000))
                    << c.endedSeconds << " at " << race[i].seconds;
            }
        }
        // A long game still has a point for every stretch of its clock, not only a few.
        if (c.endedSeconds >= kMaxRacePoints) {
            EXPECT_GE(race.size(), static_cast<std::size_t>(kMaxRacePoints / 2));
        }
    }
}

TEST(Race, ItsTextIsReadBackAsItWasWritten) {
    const std::vector<RacePoint> race = {{0, 0}, {5, 120}, {10, 480}, {12, 480}};
    EXPECT_EQ(raceText(race), "0:0,5:120,10:480,12:480");
    EXPECT_EQ(parseRace(raceText(race)), race);
    EXPECT_EQ(raceText({}), "-");
    EXPECT_EQ(parseRace("-"), std::vector<RacePoint>{});
    EXPECT_EQ(parseRace(""), std::vector<RacePoint>{});
}

TEST(Race, AnyOtherTextIsNoRace) {
    std::vector<RacePoint> longest;
    for (int i = 0; i <= kMaxRacePoints; ++i) longest.push_back({i, 0});
    const std::string tooMany = raceText(longest);
    for (const std::string& text :
         {std::string("0"), std::string("0:"), std::string(":5"), std::string("0:0,"), std::string("0:0,,1:5"),
          std::string("1:0,2:5"), std::string("0:0,3:5,3:6"), std::string("0:0,5:3,4:9"),
          std::string("0:-10"), std::string("0:0 1:5"), std::string("0:0,1:x"), std::string("0:0:1"),
          std::string("0:99999999999"), tooMany}) {
        EXPECT_FALSE(parseRace(text).has_value()) << text;
    }
}

}  // namespace
