// What the game's side of the ranking makes of each answer: what stays queued, what goes, and
// what the player is told.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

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

// A server that hangs up in the middle of a request (a proxy's limit, a crash, a restart): the
// game's write to the closed connection is an error it tells, never the end of the game (the
// broken pipe's signal would end the whole program, with no word).
TEST(SharingAnswers, AServerThatHangsUpMidRequestIsNotReachedAndTheGameGoesOn) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Every connection: a little of the request read, an early answer, the connection's end
    // while the rest of the request is still coming (which resets it).
    std::thread server([listener] {
        for (;;) {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0) return;
            char some[512];
            if (::read(connection, some, sizeof some) > 0) {
                const std::string answer = "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n"
                                           "Connection: close\r\n\r\n";
                if (::write(connection, answer.data(), answer.size()) < 0) some[0] = 0;
            }
            ::shutdown(connection, SHUT_WR);
            ::close(connection);
        }
    });

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("meridoka-hangs-up-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::mutex lock;
    std::condition_variable told;
    std::string news;
    {
        // Its sending thread lives as long as the program, as the game's does.
        ResultSharing* sharing = new ResultSharing("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
                                                   [&](const std::string& line) {
                                                       std::lock_guard<std::mutex> hold(lock);
                                                       news = line;
                                                       told.notify_all();
                                                   });
        // Far larger than the socket's buffers: the game is still writing when the answer comes.
        sharing->share(folder.string(), std::string(16 << 20, 'x'));
        std::unique_lock<std::mutex> hold(lock);
        told.wait_for(hold, std::chrono::seconds(60), [&] { return !news.empty(); });
    }
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    server.join();
    EXPECT_EQ(news, "shared ranking not reached; will try again at the next start");
    std::filesystem::remove_all(folder);
}

}  // namespace
