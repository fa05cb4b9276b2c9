// The race as a picture: the top games of a ranking, each a line of its score over its time of
// play, drawn by the server as an inline SVG (no script), sized by its page's width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/replay/race.h"

struct RaceLine {
    std::int64_t rank = 0;
    std::string name;
    std::int32_t score = 0;
    std::vector<RacePoint> race;  // ends at the game's end, with its score
};

// The most lines one picture draws: the top games, enough to see who pulled ahead.
inline constexpr int kRaceLines = 5;

// The picture of these lines (the first kRaceLines with a race), titled `title`; "" when none
// has a race. Every text in it is escaped.
std::string racePicture(const std::string& title, const std::vector<RaceLine>& lines);
