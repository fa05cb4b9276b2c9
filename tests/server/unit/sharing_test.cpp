// What the game's side of the ranking makes of each answer: what stays queued, what goes, and
// what the player is told.
#include <gtest/gtest.h>

#include <string>

#include "platform/sharing/sharing.h"

namespace {

TEST(SharingAnswers, ABusyServerKeepsTheRecordingAndARefusalForGoodRemovesIt) {
    struct Case {
        int status;
        std::string body, retryAfter;
        bool done;
        int retrySeconds;
        std::string news;
    } cases[] = {
        {201, R"({"rank":3,"kind":"ticket"})", "", true, 0, "shared ranking: #3 (a game on a clock the server dealt)"},
        {201, R"({"rank":1,"kind":"challenge","challenge":"2027-01-04"})", "", true, 0,
         "shared ranking: #1 (the challenge of 2027-01-04)"},
        {201, R"({"rank":2,"kind":"clock"})", "", true, 0, "shared ranking: #2 (a game on the player's own clock)"},
        {200, R"({"rank":4,"duplicate":true})", "", true, 0, "shared ranking: #4 (ranked before)"},
        {429, R"({"refused":"rate-limited"})", "12", false, 12, "shared ranking busy; will try again in 12 s"},
        {503, R"({"refused":"unavailable"})", "5", false, 5, "shared ranking busy; will try again in 5 s"},
        {429, "", "", false, 30, "shared ranking busy; will try again in 30 s"},
        {503, "", "999999", false, 3600, "shared ranking busy; will try again in 3600 s"},
        {0, "", "", false, 0, "shared ranking not reached; will try again at the next start"},
        {500, "", "", false, 0, "shared ranking not reached; will try again at the next start"},
        {412, R"({"refused":"stale-clock","reason":"the clock is old"})", "", true, 0,
         "shared ranking refused it: the clock is old"},
        {409, R"({"refused":"reused-ticket","reason":"used\nagain"})", "", true, 0,
         "shared ranking refused it: used again"},
        {403, "not json", "", true, 0, "shared ranking refused it: status 403"},
    };
    for (const Case& c : cases) {
        const ResultSharing::Outcome outcome = ResultSharing::outcomeOf(c.status, c.body, c.retryAfter);
        EXPECT_EQ(outcome.done, c.done) << c.status << " " << c.body;
        EXPECT_EQ(outcome.retrySeconds, c.retrySeconds) << c.status << " " << c.body;
        EXPECT_EQ(outcome.news, c.news);
    }
}

}  // namespace
