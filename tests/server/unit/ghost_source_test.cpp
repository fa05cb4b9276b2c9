// Which ghost the command line asks for, and which of the recordings kept beside a score file are
// the player's own: of the player's data set, on the day's challenge of the day's ticket, each
// game once, the best first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/replay/recording.h"
#include "platform/replay/sha256.h"
#include "platform/sharing/ghost_source.h"

namespace fs = std::filesystem;

namespace {

struct Parsed {
    bool asked;
    GhostRequest::Choice choice;
    std::string named;
    std::vector<std::string> left;  // the command line after the option was taken
};

Parsed parse(std::vector<std::string> words, bool onChallenge) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    std::optional<Challenge> challenge;
    if (onChallenge) challenge = Challenge{"http://127.0.0.1:1", {1767225600, "day-ticket"}};
    const std::optional<GhostRequest> request = takeGhostOption(argc, argv.data(), challenge);
    Parsed out{request.has_value(), request ? request->choice : GhostRequest::Choice::Named,
               request ? request->named : "", {}};
    for (int i = 0; i < argc; ++i) out.left.emplace_back(argv[i]);
    return out;
}

TEST(GhostOption, NamesTheChoiceAndLeavesTheRestOfTheCommandLine) {
    using Choice = GhostRequest::Choice;
    struct Case {
        std::vector<std::string> words;
        bool onChallenge;
        bool asked;
        Choice choice;
        std::string named;
    } cases[] = {
        {{"meridoka", "/TT=0"}, true, true, Choice::DayBest, ""},  // the challenge's default
        {{"meridoka", "/TT=0"}, false, false, Choice::Named, ""},
        {{"meridoka", "--ghost", "best", "/TT=0"}, true, true, Choice::DayBest, ""},
        {{"meridoka", "--ghost", "above", "/TT=0"}, true, true, Choice::AboveMine, ""},
        {{"meridoka", "--ghost", "mine", "/TT=0"}, true, true, Choice::Mine, ""},
        {{"meridoka", "--ghost", "mine", "/TT=0"}, false, true, Choice::Mine, ""},
        {{"meridoka", "--ghost", "./best", "/TT=0"}, false, true, Choice::Named, "./best"},
        {{"meridoka", "--ghost", "http://h/recordings/ab", "/TT=0"}, true, true, Choice::Named,
         "http://h/recordings/ab"},
        {{"meridoka", "--ghost", "none", "/TT=0"}, true, false, Choice::Named, ""},
        // The day's choices off the challenge: said on stderr, and no ghost.
        {{"meridoka", "--ghost", "best", "/TT=0"}, false, false, Choice::Named, ""},
        {{"meridoka", "--ghost", "above", "/TT=0"}, false, false, Choice::Named, ""},
    };
    for (const Case& c : cases) {
        const std::string shown = c.words[c.words.size() - 2] + (c.onChallenge ? " on the challenge" : "");
        const Parsed parsed = parse(c.words, c.onChallenge);
        EXPECT_EQ(parsed.asked, c.asked) << shown;
        if (c.asked) {
            EXPECT_EQ(parsed.choice, c.choice) << shown;
            EXPECT_EQ(parsed.named, c.named) << shown;
        }
        EXPECT_EQ(parsed.left, (std::vector<std::string>{"meridoka", "/TT=0"})) << shown;
    }
}

class OwnRecordingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/meridoka-own-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        score_ = dir_ + "/meridoka.scr";
        fs::create_directories(dir_ + "/meridoka-replays/unshared");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A recording with this result, data set and ticket, written as `file` under the score
    // file's recordings folder; its text.
    std::string keep(const std::string& file, std::optional<std::int32_t> points, const std::string& dataSet,
                     const std::string& ticket, const std::string& script = "wait 3 KP4\n") {
        RecordingHeader header;
        header.recorded = "2027-01-01 10:00:00";
        header.points = points;
        header.dataSet = dataSet;
        header.ticket = ticket;
        header.rankingName = "meridoka.scr";
        const std::string text = formatRecording(header, script);
        write(file, text);
        return text;
    }
    void write(const std::string& file, const std::string& text) {
        std::ofstream(dir_ + "/meridoka-replays/" + file, std::ios::binary) << text;
    }
    static std::vector<std::int32_t> pointsOf(const std::vector<OwnRecording>& found) {
        std::vector<std::int32_t> points;
        for (const OwnRecording& own : found) points.push_back(own.points);
        return points;
    }

    std::string dir_;
    std::string score_;
};

TEST_F(OwnRecordingsTest, TheDaysOwnGamesOfTheDataSetBestFirstEachOnce) {
    const std::string day = "sha256:day", other = "sha256:other";
    const std::string best = keep("a.replay", 800, day, "T1", "wait 5 KP6\n");
    keep("b.replay", 500, day, "T1");
    keep("c.replay", 900, day, "T0");        // another day's
    keep("d.replay", 950, other, "T1");      // another data set's
    keep("e.replay", std::nullopt, day, "T1");  // no result
    write("f.replay", "not a recording\n");
    keep("a.txt", 990, day, "T1");           // no recording's name
    // The queue of results to be sent holds a copy of one of them, and one of its own.
    write("unshared/x.replay", best);
    keep("unshared/y.replay", 600, day, "T1", "wait 7 KP0\n");

    const std::vector<OwnRecording> today = ownRecordings(score_, day, "T1");
    EXPECT_EQ(pointsOf(today), (std::vector<std::int32_t>{800, 600, 500}));
    ASSERT_FALSE(today.empty());
    EXPECT_EQ(today[0].text, best);
    std::string error;
    EXPECT_EQ(today[0].address, "/recordings/" + sha256Hex(canonicalRecording(best, SIZE_MAX, &error)));
    // Off the challenge: every own game of the data set.
    EXPECT_EQ(pointsOf(ownRecordings(score_, day, "")), (std::vector<std::int32_t>{900, 800, 600, 500}));
    EXPECT_TRUE(ownRecordings(score_, "sha256:none", "").empty());
    EXPECT_TRUE(ownRecordings(dir_ + "/elsewhere/meridoka.scr", day, "").empty());
    EXPECT_TRUE(ownRecordings("", day, "").empty());  // no ranking read
}

}  // namespace
