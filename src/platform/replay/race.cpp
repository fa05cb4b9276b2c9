// Sampling a game's score over its clock, and the race's one text form.
#include "platform/replay/race.h"

#include <algorithm>
#include <charconv>

// Turns a game's score changes into a bounded list of samples, and that list into text and back.
// The sampler walks the changes once, so they must be in clock order, and its strictly rising
// seconds from 0 are what the parser demands when it reads the text again.
std::vector<RacePoint> sampledRace(const std::vector<ScoreChange>& changes, std::int64_t endedSeconds,
                                   std::int32_t finalPoints) {
    if (endedSeconds < 0) endedSeconds = 0;
    // Steps of whole seconds, as few as keep the samples before the end within the bound.
    const std::int64_t samples = kMaxRacePoints - 1;
    // Rounded up: an end at 98 gives step 2, so 49 samples and the end make 50; 99 gives step 3.
    const std::int64_t step = std::max<std::int64_t>(1, (endedSeconds + samples - 1) / samples);
    std::vector<RacePoint> race;
    std::int32_t points = 0;
    std::size_t next = 0;
    // Stops short of the end, which would otherwise stand twice and break the rising order.
    for (std::int64_t second = 0; second < endedSeconds; second += step) {
        // Of several changes up to this second the last one counts.
        while (next < changes.size() && changes[next].microseconds <= second * 1000000) {
            points = changes[next++].points;
        }
        race.push_back({second, points});
    }
    race.push_back({endedSeconds, finalPoints});
    return race;
}

std::string raceText(const std::vector<RacePoint>& race) {
    if (race.empty()) return "-";
    std::string text;
    for (const RacePoint& point : race) {
        if (!text.empty()) text += ',';
        text += std::to_string(point.seconds) + ':' + std::to_string(point.points);
    }
    return text;
}

namespace {

// A whole number of the text from `at` up to (not including) `stop` or the text's end.
template <typename Number>
bool readNumber(const std::string& text, std::size_t* at, char stop, Number* value) {
    const char* begin = text.data() + *at;
    const char* end = text.data() + text.size();
    const auto [past, error] = std::from_chars(begin, end, *value);
    if (error != std::errc() || past == begin) return false;
    *at = static_cast<std::size_t>(past - text.data());
    // The text's end also passes for `stop`, so a caller that needs more must check for it.
    if (*at == text.size()) return true;
    if (text[*at] != stop) return false;
    ++*at;
    return true;
}

}  // namespace

std::optional<std::vector<RacePoint>> parseRace(const std::string& text) {
    std::vector<RacePoint> race;
    if (text.empty() || text == "-") return race;
    std::size_t at = 0;
    while (at < text.size()) {
        RacePoint point;
        // Refuses "5" and "5:", which have no points.
        if (!readNumber(text, &at, ':', &point.seconds) || at == text.size()) return std::nullopt;
        if (!readNumber(text, &at, ',', &point.points)) return std::nullopt;
        const bool rising = race.empty() ? point.seconds == 0 : point.seconds > race.back().seconds;
        if (!rising || point.points < 0 || static_cast<int>(race.size()) == kMaxRacePoints) {
            return std::nullopt;
        }
        race.push_back(point);
        // A comma was consumed with no pair after it, as in "0:0,".
        if (at == text.size() && text.back() == ',') return std::nullopt;
    }
    return race;
}
