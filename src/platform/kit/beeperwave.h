// The beeper's voice, as the window host plays it: a square wave at the tone's frequency,
// band-limited with PolyBLEP corrections and softened by a one-pole low-pass, at a quiet level.
// Pure arithmetic on samples, so that it can be checked without a sound device.
#pragma once

#include <cstdint>

#include "platform/kit/kit.h"

inline constexpr int kBeeperSampleRate = 48000;
// Tones above this are played as silence: nothing audible would come out.
inline constexpr unsigned kBeeperHighestToneHz = 20000;

// The square wave at `phase` of its cycle (0 <= phase < 1; up at 0, down at 0.5) for a tone
// that advances dt cycles a sample (0 < dt <= 0.5). Always within [-1, 1].
double bandLimitedSquare(double phase, double dt);

// The state of the voice from one sample to the next.
struct BeeperVoice {
    double phase = 0.0;     // 0 <= phase < 1
    double smoothed = 0.0;  // the low-pass filter's output
};

// The next sample of the voice playing hz (0 or above kBeeperHighestToneHz: silence; muted:
// silence, the phase still running on). Never beyond +-beeperPeakSample().
std::int16_t nextBeeperSample(BeeperVoice& voice, unsigned hz, bool muted);
// The largest magnitude a sample of the beeper reaches.
std::int16_t beeperPeakSample();
