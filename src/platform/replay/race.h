// A game's race: its score over its playing time, as a check of its recording notes it, so that
// a ranking can draw where each game pulled ahead. The checker samples it on the game's own
// clock and says it in its verdict line; the server keeps it with the game's row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The score a game had at one moment of its clock.
struct RacePoint {
    std::int64_t seconds = 0;  // of the game's clock since its blocks were seeded
    std::int32_t points = 0;

    bool operator==(const RacePoint&) const = default;
};

// A change of the score as the replay saw it, to the microsecond.
struct ScoreChange {
    std::int64_t microseconds = 0;  // since the seeding
    std::int32_t points = 0;
};

// The most points a race has: enough for a picture's line, few enough for a row and a page.
inline constexpr int kMaxRacePoints = 50;

// The race of a game that started at 0 points, changed its score as `changes` say (in the order
// of its clock) and ended at `endedSeconds` with `finalPoints`: the score at every whole step of
// its clock (a second, or as many as keep the race within kMaxRacePoints), then the end.
std::vector<RacePoint> sampledRace(const std::vector<ScoreChange>& changes, std::int64_t endedSeconds,
                                   std::int32_t finalPoints);

// "0:0,5:120,10:480": seconds and points, a pair a point; "-" for no race.
std::string raceText(const std::vector<RacePoint>& race);
// The race a text says; nothing when the text is not one (empty, more than kMaxRacePoints
// points, seconds not rising from 0, numbers out of range). "-" and "" are an empty race.
std::optional<std::vector<RacePoint>> parseRace(const std::string& text);
