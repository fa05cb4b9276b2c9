// Drawing the race: axes of time and score with round steps, one line and one key entry a game.
#include "server/race_picture.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "server/service.h"

namespace {

// The picture's own units; the page scales it to its width (a phone's 390 px shows it near
// 1:1, so the text stays readable there).
constexpr double kWidth = 360;
constexpr double kLeft = 50;     // the score's labels are left of it
constexpr double kRight = 338;   // room for the last time label's half
constexpr double kTop = 10;
constexpr double kBottom = 170;  // the time's labels and the key are below it
constexpr double kKeyTop = kBottom + 44;
constexpr double kKeyRow = 17;
constexpr double kKeyColumn = 176;

// One colour and dash a line, told apart on the page's dark ground with or without colour.
struct Stroke {
    const char* colour;
    const char* dashes;
    double width;
};
constexpr Stroke kStrokes[kRaceLines] = {
    {"#ffd166", "", 2.6},      {"#7cc8ff", "7 3", 2},   {"#ef6f8f", "2 3", 2},
    {"#4fd6a0", "9 3 2 3", 2}, {"#c9a0ff", "4 4", 2},
};

// The step of an axis from 0 to `most`: 1, 2 or 5 times a power of ten (or, for time, a round
// number of seconds or minutes), with at most `steps` of them.
std::int64_t roundStep(std::int64_t most, int steps, bool time) {
    static const std::int64_t kTimeSteps[] = {1,   2,   5,   10,  15,   30,   60,   120,  300,
                                              600, 900, 1200, 1800, 3600, 7200, 14400, 86400};
    if (time) {
        for (std::int64_t step : kTimeSteps) {
            if (step * steps >= most) return step;
        }
        return (most + steps - 1) / steps;
    }
    for (std::int64_t power = 1;; power *= 10) {
        for (std::int64_t factor : {1, 2, 5}) {
            if (factor * power * steps >= most) return factor * power;
        }
    }
}

std::string minutesAndSeconds(std::int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

std::string racePicture(const std::string& title, const std::vector<RaceLine>& lines) {
    std::vector<const RaceLine*> drawn;
    std::int64_t longest = 1;
    std::int32_t best = 1;
    for (const RaceLine& line : lines) {
        if (line.race.empty() || static_cast<int>(drawn.size()) == kRaceLines) continue;
        drawn.push_back(&line);
        longest = std::max(longest, line.race.back().seconds);
        for (const RacePoint& point : line.race) best = std::max(best, point.points);
    }
    if (drawn.empty()) return "";

    const std::int64_t timeStep = roundStep(longest, 6, true);
    const std::int64_t timeEnd = (longest + timeStep - 1) / timeStep * timeStep;
    const std::int64_t scoreStep = roundStep(best, 6, false);
    const std::int64_t scoreEnd = (best + scoreStep - 1) / scoreStep * scoreStep;
    auto x = [&](std::int64_t seconds) { return kLeft + (kRight - kLeft) * seconds / timeEnd; };
    auto y = [&](std::int64_t points) { return kBottom - (kBottom - kTop) * points / scoreEnd; };
    const int keyRows = static_cast<int>(drawn.size() + 1) / 2;
    const double height = kKeyTop + keyRows * kKeyRow;

    std::ostringstream svg;
    svg << "<svg class=\"race\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << kWidth << ' '
        << height << "\" role=\"img\" font-family=\"system-ui,sans-serif\" font-size=\"11\">"
        << "<title>" << htmlEscaped(title) << "</title>\n";
    // The score's grid and labels, then the time's.
    svg << "<g class=\"score\" stroke=\"#334\" fill=\"#aab\" text-anchor=\"end\">";
    for (std::int64_t points = 0; points <= scoreEnd; points += scoreStep) {
        svg << "<line x1=\"" << kLeft << "\" x2=\"" << kRight << "\" y1=\"" << number(y(points))
            << "\" y2=\"" << number(y(points)) << "\"/><text x=\"" << kLeft - 5 << "\" y=\""
            << number(y(points)) << "\" dominant-baseline=\"middle\" stroke=\"none\">" << points
            << "</text>";
    }
    svg << "</g>\n<g class=\"time\" fill=\"#aab\" text-anchor=\"middle\">";
    for (std::int64_t seconds = 0; seconds <= timeEnd; seconds += timeStep) {
        svg << "<text x=\"" << number(x(seconds)) << "\" y=\"" << kBottom + 14 << "\">"
            << minutesAndSeconds(seconds) << "</text>";
    }
    svg << "<text x=\"" << (kLeft + kRight) / 2 << "\" y=\"" << kBottom + 29
        << "\">time of play (min:s)</text></g>\n";
    // The lines, the best last so that it lies on top, and the key.
    for (std::size_t i = drawn.size(); i-- > 0;) {
        const RaceLine& line = *drawn[i];
        const Stroke& stroke = kStrokes[i];
        svg << "<polyline fill=\"none\" stroke=\"" << stroke.colour << "\" stroke-width=\"" << stroke.width
            << "\" stroke-linejoin=\"round\"";
        if (*stroke.dashes) svg << " stroke-dasharray=\"" << stroke.dashes << "\"";
        svg << " points=\"";
        for (std::size_t p = 0; p < line.race.size(); ++p) {
            svg << (p ? " " : "") << number(x(line.race[p].seconds)) << ',' << number(y(line.race[p].points));
        }
        svg << "\"><title>" << line.rank << ". " << htmlEscaped(line.name) << ": " << line.score
            << " in " << minutesAndSeconds(line.race.back().seconds) << "</title></polyline>\n";
    }
    svg << "<g class=\"key\" fill=\"#eee\">";
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const Stroke& stroke = kStrokes[i];
        const double left = 8 + kKeyColumn * static_cast<double>(i % 2);
        const double middle = kKeyTop + kKeyRow * static_cast<double>(i / 2);
        svg << "<line x1=\"" << left << "\" x2=\"" << left + 22 << "\" y1=\"" << middle << "\" y2=\""
            << middle << "\" stroke=\"" << stroke.colour << "\" stroke-width=\"" << stroke.width << "\"";
        if (*stroke.dashes) svg << " stroke-dasharray=\"" << stroke.dashes << "\"";
        svg << "/><text x=\"" << left + 28 << "\" y=\"" << middle << "\" dominant-baseline=\"middle\">"
            << drawn[i]->rank << ". " << htmlEscaped(drawn[i]->name) << " " << drawn[i]->score << "</text>";
    }
    svg << "</g></svg>\n";
    return svg.str();
}
