// The window's sound tick without a device: ticks run only while an effect plays, silence costs
// no tick at all, and the step cycle's phase is kept by the clock (the catch-up before the game
// sleeps passes the silent milliseconds in one call). The effect's end wakes the effect wait.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A stand-in for the BGM library's tick: an effect of `gTicksLeft` more ticks plays.
std::mutex gMutex;
std::condition_variable gEnded;
std::vector<std::int64_t> gCalls;  // the elapsed milliseconds of every call
int gTicksLeft = 0;
int gEnds = 0;

bool fakeTick(std::int64_t elapsed) {
    std::lock_guard<std::mutex> hold(gMutex);
    gCalls.push_back(elapsed);
    if (gTicksLeft > 0) --gTicksLeft;
    return gTicksLeft > 0;
}

class BeeperTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> hold(gMutex);
        gCalls.clear();
        gTicksLeft = 0;
        gEnds = 0;
    }

    void play(int ticks) {
        std::lock_guard<std::mutex> hold(gMutex);
        gTicksLeft = ticks;
    }

    // Waits for the effect's end to be told (as the effect wait is woken).
    bool waitForEnds(int ends) {
        std::unique_lock<std::mutex> hold(gMutex);
        return gEnded.wait_for(hold, 10s, [&] { return gEnds >= ends; });
    }

    std::vector<std::int64_t> calls() {
        std::lock_guard<std::mutex> hold(gMutex);
        return gCalls;
    }

    static std::int64_t sum(const std::vector<std::int64_t>& values) {
        std::int64_t total = 0;
        for (std::int64_t value : values) total += value;
        return total;
    }

    Beeper beeper_;
};

void told() {
    std::lock_guard<std::mutex> hold(gMutex);
    ++gEnds;
    gEnded.notify_all();
}

TEST_F(BeeperTest, SilenceGivesNoTickAndTheCatchUpPassesItInOneCall) {
    beeper_.setWakers(told, nullptr);
    const Clock::time_point started = Clock::now();
    beeper_.start(fakeTick, false);
    std::this_thread::sleep_until(started + 3ms);  // the clock moves on: silence

    // Nothing plays: the catch-up is one call for the silence, and nothing ticks after it.
    beeper_.catchUp();
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_GE(calls()[0], 3);
    EXPECT_FALSE(beeper_.sounding());

    // An effect of 20 ticks: the catch-up finds it and the clock's thread ticks it to its end,
    // one millisecond a call, and tells the end.
    play(21);  // the catch-up's own call counts one
    std::this_thread::sleep_until(Clock::now() + 2ms);
    beeper_.catchUp();
    ASSERT_TRUE(waitForEnds(1));
    const std::vector<std::int64_t> played = calls();
    ASSERT_EQ(played.size(), 22u);
    for (std::size_t i = 2; i < played.size(); ++i) EXPECT_EQ(played[i], 1) << "call " << i;
    EXPECT_FALSE(beeper_.sounding());

    // In silence again no tick comes, however long it lasts; the next catch-up passes it all,
    // so every millisecond since the start has been counted once.
    const Clock::time_point quiet = Clock::now();
    std::this_thread::sleep_until(quiet + 20ms);
    EXPECT_EQ(calls().size(), played.size()) << "a tick ran in silence";
    beeper_.catchUp();
    const Clock::time_point caught = Clock::now();
    const std::vector<std::int64_t> all = calls();
    ASSERT_EQ(all.size(), played.size() + 1);
    EXPECT_GE(all.back(), 20);
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(caught - started).count();
    EXPECT_LE(sum(all), since + 1);
    EXPECT_GE(sum(all), since - 1);
    beeper_.stop();
}

TEST_F(BeeperTest, StoppedOrPausedNoTickRunsAndThePauseDoesNotCount) {
    beeper_.setWakers(told, nullptr);
    beeper_.start(fakeTick, false);
    std::this_thread::sleep_until(Clock::now() + 2ms);

    // Paused (the window lost the focus) with an effect playing: no tick, not even the
    // catch-up's.
    play(1000);
    beeper_.setPaused(true);
    beeper_.catchUp();
    std::this_thread::sleep_until(Clock::now() + 10ms);
    EXPECT_TRUE(calls().empty());

    // Back: the effect plays on from where it stood, the time away left out.
    beeper_.setPaused(false);
    const Clock::time_point back = Clock::now();
    beeper_.catchUp();
    play(5);
    ASSERT_TRUE(waitForEnds(1));
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - back).count();
    EXPECT_LE(sum(calls()), since + 1) << "the paused time was counted";

    // Stopped: nothing ticks any more, whatever plays.
    beeper_.stop();
    const std::size_t before = calls().size();
    play(1000);
    beeper_.catchUp();
    std::this_thread::sleep_until(Clock::now() + 10ms);
    EXPECT_EQ(calls().size(), before);
    EXPECT_FALSE(beeper_.running());
}

}  // namespace
