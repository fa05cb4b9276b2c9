// The beeper's band-limited square wave and its low-pass.
#include "platform/kit/beeperwave.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kVolume = 0.12;       // of full scale: the beeper is quiet by default
constexpr double kLowPassHz = 9000.0;  // a gentle roll-off of what PolyBLEP leaves

// The PolyBLEP correction for a rising step of 2 (from -1 to +1) at signed distance `since`
// (in cycles, negative before the step) from the sample, on a wave advancing dt a sample.
// Zero farther than dt from the step.
double stepCorrection(double since, double dt) {
    if (since >= 0.0 && since < dt) {
        const double x = since / dt;
        return x + x - x * x - 1.0;
    }
    if (since < 0.0 && since > -dt) {
        const double x = since / dt;
        return x * x + x + x + 1.0;
    }
    return 0.0;
}

}  // namespace

double bandLimitedSquare(double phase, double dt) {
    // Each edge's distance is taken with the same test of the phase that picks the level, and
    // by subtractions that are exact near the edge, so no rounding can put a sample on the
    // wrong side of an edge and correct it the wrong way. (Wrapping phase + 0.5 into [0, 1)
    // once did that: a phase one rounding step below 0.5 was taken as just past the rise.)
    const bool high = phase < 0.5;
    const double sinceRise = high ? phase : phase - 1.0;
    const double sinceFall = phase - 0.5;
    const double value = (high ? 1.0 : -1.0) + stepCorrection(sinceRise, dt) -
                         stepCorrection(sinceFall, dt);
    // The corrections keep the wave within its range; the clamp takes off a last rounding step.
    return std::clamp(value, -1.0, 1.0);
}

std::int16_t nextBeeperSample(BeeperVoice& voice, unsigned hz, bool muted) {
    static const double lowPass =
        1.0 - std::exp(-2.0 * std::numbers::pi * kLowPassHz / kBeeperSampleRate);
    double target = 0.0;
    if (hz != 0 && hz <= kBeeperHighestToneHz) {
        const double dt = static_cast<double>(hz) / kBeeperSampleRate;
        if (!muted) target = bandLimitedSquare(voice.phase, dt) * kVolume;
        voice.phase += dt;
        if (voice.phase >= 1.0) voice.phase -= 1.0;
    }
    // A step towards the target, never past it: the output stays within the targets' range.
    voice.smoothed += lowPass * (target - voice.smoothed);
    return static_cast<std::int16_t>(std::lround(voice.smoothed * 32767.0));
}

std::int16_t beeperPeakSample() {
    return static_cast<std::int16_t>(std::lround(kVolume * 32767.0));
}
