// The race's picture read as a player reads it: each line's last point, read against the axes'
// labels, is its game's score at its game's end; the text is well-formed and escaped; the
// picture keeps to the top games.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "server/race_picture.h"

namespace {

// Whether every tag of the text is closed in order, every attribute quoted, and every '&' an
// entity: the little of XML that the picture uses, checked strictly.
bool wellFormed(const std::string& text, std::string* why) {
    std::vector<std::string> open;
    static const std::regex kTag(R"re(<(/?)([a-z]+)((?:\s+[A-Za-z0-9:-]+="[^"<>]*")*)\s*(/?)>)re");
    static const std::regex kEntity(R"re(&(amp|lt|gt|quot|#39);)re");
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t next = text.find_first_of("<&", at);
        if (next == std::string::npos) break;
        std::smatch found;
        const std::string rest = text.substr(next);
        if (text[next] == '&') {
            if (!std::regex_search(rest, found, kEntity, std::regex_constants::match_continuous)) {
                *why = "a bare & at " + std::to_string(next);
                return false;
            }
        } else if (!std::regex_search(rest, found, kTag, std::regex_constants::match_continuous)) {
            *why = "no tag at " + std::to_string(next) + ": " + rest.substr(0, 40);
            return false;
        } else if (found[1] == "/") {
            if (open.empty() || open.back() != found[2]) {
                *why = "</" + found[2].str() + "> closes nothing open";
                return false;
            }
            open.pop_back();
        } else if (found[4] != "/") {
            open.push_back(found[2]);
        }
        // Attribute values may hold entities, never a bare '&'.
        if (text[next] == '<' && std::regex_search(found[3].str(), std::regex("&(?!(amp|lt|gt|quot|#39);)"))) {
            *why = "a bare & in an attribute";
            return false;
        }
        at = next + static_cast<std::size_t>(found.length(0));
    }
    if (!open.empty()) *why = "<" + open.back() + "> left open";
    return open.empty();
}

// A value read off an axis at a coordinate, between its first and last labels.
struct Axis {
    std::vector<std::pair<double, double>> labels;  // coordinate, value
    double valueAt(double coordinate) const {
        const auto& [c0, v0] = labels.front();
        const auto& [c1, v1] = labels.back();
        return v0 + (coordinate - c0) * (v1 - v0) / (c1 - c0);
    }
    // What one unit of the picture is worth on this axis.
    double unit() const { return std::abs((labels.back().second - labels.front().second) /
                                          (labels.back().first - labels.front().first)); }
};

// The picture's axes and each line's last point, as a reader of the SVG finds them.
struct Read {
    Axis score;
    Axis time;
    std::vector<std::pair<std::string, std::pair<double, double>>> lastPoints;  // title, x and y
};

Read read(const std::string& svg) {
    Read out;
    static const std::regex kScore(
        R"re(<text x="[\d.]+" y="([\d.]+)" dominant-baseline="middle" stroke="none">(\d+)</text>)re");
    static const std::regex kTime(R"re(<text x="([\d.]+)" y="[\d.]+">(\d+):(\d\d)</text>)re");
    static const std::regex kLine(R"re(<polyline [^>]*points="([^"]*)"><title>([^<]*)</title>)re");
    for (std::sregex_iterator it(svg.begin(), svg.end(), kScore), end; it != end; ++it) {
        out.score.labels.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    }
    for (std::sregex_iterator it(svg.begin(), svg.end(), kTime), end; it != end; ++it) {
        out.time.labels.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]) * 60 + std::stod((*it)[3]));
    }
    for (std::sregex_iterator it(svg.begin(), svg.end(), kLine), end; it != end; ++it) {
        const std::string points = (*it)[1];
        const std::string last = points.substr(points.rfind(' ') + 1);
        const std::size_t comma = last.find(',');
        out.lastPoints.push_back(
            {(*it)[2], {std::stod(last.substr(0, comma)), std::stod(last.substr(comma + 1))}});
    }
    return out;
}

RaceLine line(std::int64_t rank, const std::string& name, std::vector<RacePoint> race) {
    return {rank, name, race.back().points, std::move(race)};
}

TEST(RacePicture, EachLineEndsAtItsGamesScoreAndEndAsTheAxesReadIt) {
    const std::vector<RaceLine> lines = {
        line(1, "FAST", {{0, 0}, {30, 900}, {61, 1730}}),
        line(2, "SLOW", {{0, 0}, {60, 300}, {125, 1240}}),
        line(3, "BRIEF", {{0, 0}, {7, 55}}),
    };
    const std::string svg = racePicture("the top games", lines);
    std::string why;
    ASSERT_TRUE(wellFormed(svg, &why)) << why << "\n" << svg;
    const Read picture = read(svg);
    ASSERT_GE(picture.score.labels.size(), 3u);
    ASSERT_GE(picture.time.labels.size(), 3u);
    // The axes reach past the best score and the longest game.
    EXPECT_GE(picture.score.labels.back().second, 1730);
    EXPECT_GE(picture.time.labels.back().second, 125);
    ASSERT_EQ(picture.lastPoints.size(), lines.size());
    for (const RaceLine& game : lines) {
        bool seen = false;
        for (const auto& [title, point] : picture.lastPoints) {
            if (title.rfind(std::to_string(game.rank) + ". " + game.name + ":", 0) != 0) continue;
            seen = true;
            EXPECT_NEAR(picture.score.valueAt(point.second), game.score, picture.score.unit() * 0.1) << title;
            EXPECT_NEAR(picture.time.valueAt(point.first), game.race.back().seconds, picture.time.unit() * 0.1)
                << title;
        }
        EXPECT_TRUE(seen) << game.name;
    }
}

TEST(RacePicture, NamesAreEscapedAndOnlyTheTopGamesWithARaceAreDrawn) {
    std::vector<RaceLine> lines = {line(1, "<B>&\"'", {{0, 0}, {10, 100}})};
    lines.push_back({2, "NONE", 90, {}});  // ranked before races were noted
    for (int rank = 3; rank <= 9; ++rank) {
        lines.push_back(line(rank, std::string{'R', static_cast<char>('0' + rank)}, {{0, 0}, {5, 10}}));
    }
    const std::string svg = racePicture("a <title> & more", lines);
    std::string why;
    ASSERT_TRUE(wellFormed(svg, &why)) << why;
    EXPECT_NE(svg.find("&lt;B&gt;&amp;&quot;&#39;"), std::string::npos);
    EXPECT_NE(svg.find("a &lt;title&gt; &amp; more"), std::string::npos);
    EXPECT_EQ(svg.find("<B>"), std::string::npos);
    EXPECT_EQ(svg.find("NONE"), std::string::npos);
    const Read picture = read(svg);
    ASSERT_EQ(picture.lastPoints.size(), static_cast<std::size_t>(kRaceLines));
    EXPECT_NE(svg.find("R6"), std::string::npos);
    EXPECT_EQ(svg.find("R7"), std::string::npos);
    // The game of a single point (over at once) is drawn too, where no picture has a line.
    EXPECT_EQ(racePicture("none", {{1, "NONE", 90, {}}}), "");
    EXPECT_EQ(read(racePicture("at once", {line(1, "ONCE", {{0, 40}})})).lastPoints.size(), 1u);
}

TEST(RacePicture, ItStaysSmall) {
    // Five games of the longest race each, at the highest score: a few kilobytes a table.
    std::vector<RaceLine> lines;
    for (int rank = 1; rank <= kRaceLines; ++rank) {
        std::vector<RacePoint> race;
        for (int i = 0; i < kMaxRacePoints; ++i) race.push_back({i * 147, i * 6600});
        lines.push_back(line(rank, "ABCDEFGHIJKL", race));
    }
    EXPECT_LT(racePicture("the top games", lines).size(), 12000u);
}

}  // namespace
