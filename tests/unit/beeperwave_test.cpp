// The beeper's voice: the band-limited square wave stays within its range and has no jump at
// any phase of any tone, rounding cases next to the edges included, and the samples played
// never go beyond the beeper's peak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/kit/beeperwave.h"

namespace {

// Every tone from 1 Hz to the highest, in steps that land on many different ratios to the
// sample rate, with the very highest and some that divide the rate evenly.
std::vector<unsigned> sweptTones() {
    std::vector<unsigned> tones;
    for (unsigned hz = 1; hz <= kBeeperHighestToneHz; hz += 13) tones.push_back(hz);
    for (unsigned hz : {100u, 440u, 1000u, 2000u, 4000u, 8000u, 12000u, 16000u, 19999u,
                        kBeeperHighestToneHz}) {
        tones.push_back(hz);
    }
    return tones;
}

// Phases where rounding matters: the edges, the ends of their corrections, and the cycle's
// ends, each with the few doubles on either side; then an even grid over the cycle.
std::vector<double> sweptPhases(double dt) {
    std::vector<double> phases;
    for (double edge : {0.0, 0.5, dt, 0.5 + dt, 0.5 - dt, 1.0 - dt, 1.0}) {
        double below = edge;
        double above = edge;
        for (int step = 0; step < 8; ++step) {
            phases.push_back(below);
            phases.push_back(above);
            below = std::nextafter(below, -1.0);
            above = std::nextafter(above, 2.0);
        }
    }
    for (int i = 0; i < 1000; ++i) phases.push_back(i / 1000.0);
    std::erase_if(phases, [](double phase) { return phase < 0.0 || phase >= 1.0; });
    std::sort(phases.begin(), phases.end());
    return phases;
}

TEST(BeeperWaveTest, NoPhaseOfAnyToneLeavesTheRangeOrJumps) {
    for (unsigned hz : sweptTones()) {
        const double dt = static_cast<double>(hz) / kBeeperSampleRate;
        const std::vector<double> phases = sweptPhases(dt);
        for (double phase : phases) {
            const double value = bandLimitedSquare(phase, dt);
            ASSERT_LE(std::abs(value), 1.0) << hz << " Hz at phase " << phase;
            // The corrected wave is continuous: the next double of phase (across the end of the
            // cycle for the last one) gives nearly the same value.
            const double next = std::nextafter(phase, 2.0);
            const double nextValue = bandLimitedSquare(next < 1.0 ? next : 0.0, dt);
            ASSERT_NEAR(value, nextValue, 1e-9)
                << hz << " Hz between phase " << phase << " and the next";
        }
    }
}

TEST(BeeperWaveTest, TheWaveIsASquareAwayFromItsEdges) {
    const double dt = 440.0 / kBeeperSampleRate;
    EXPECT_EQ(bandLimitedSquare(0.25, dt), 1.0);
    EXPECT_EQ(bandLimitedSquare(0.75, dt), -1.0);
    // Each edge passes through the middle of the range.
    EXPECT_NEAR(bandLimitedSquare(0.0, dt), 0.0, 1e-12);
    EXPECT_NEAR(bandLimitedSquare(0.5, dt), 0.0, 1e-12);
}

// Played samples: every tone from every start phase of the sweep, long enough for the low-pass to
// settle, never beyond the peak; a tone that is played reaches close to it.
TEST(BeeperWaveTest, PlayedSamplesStayWithinThePeak) {
    const int peak = beeperPeakSample();
    ASSERT_GT(peak, 0);
    for (unsigned hz : sweptTones()) {
        const double dt = static_cast<double>(hz) / kBeeperSampleRate;
        for (double start : {0.0, std::nextafter(0.5, 0.0), 1.0 - dt, std::nextafter(1.0, 0.0)}) {
            BeeperVoice voice;
            voice.phase = start;
            int loudest = 0;
            for (int i = 0; i < 480; ++i) {
                const int sample = nextBeeperSample(voice, hz, false);
                ASSERT_LE(std::abs(sample), peak) << hz << " Hz, sample " << i;
                loudest = std::max(loudest, std::abs(sample));
                ASSERT_GE(voice.phase, 0.0);
                ASSERT_LT(voice.phase, 1.0);
            }
            if (hz <= 2000) {
                EXPECT_GE(loudest, peak * 9 / 10) << hz << " Hz";
            }
        }
    }
}

TEST(BeeperWaveTest, SilenceMutedAndTooHighTonesGiveNoSound) {
    for (auto [hz, muted] : {std::pair{0u, false}, std::pair{kBeeperHighestToneHz + 1, false},
                             std::pair{440u, true}}) {
        BeeperVoice voice;
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(nextBeeperSample(voice, hz, muted), 0) << hz;
    }
}

}  // namespace
