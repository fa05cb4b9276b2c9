// The beeper's samples for the first effect of a beep log (the scripted machine's `beeps`
// file: "MS HZ" lines), as the host kit's voice makes them and a host plays them: each
// millisecond's tick sets the tone, then that millisecond's 48 samples follow. From the
// effect's first tone to 20 ms after it falls silent (or to the next tone, if sooner), as
// signed 16-bit little-endian samples.
//
// With STEP (0 to 3), the effect's tones are timed anew as the game's 1 kHz tick steps an effect
// that starts at that step of its 20 ms cycle (the steps fall on its 4th, 8th, 12th and 16th
// tick): a host's tick cycle runs freely, so an effect played in real time may start at any of
// them, and the scripted machine's log shows one.
//
//     beeper_samples LOG OUT [STEP]
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

#include "platform/kit/beeperwave.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: beeper_samples LOG OUT [STEP]\n");
        return 2;
    }
    std::ifstream log(argv[1]);
    std::vector<std::pair<long long, unsigned>> changes;
    long long ms = 0;
    unsigned hz = 0;
    while (log >> ms >> hz) changes.emplace_back(ms, hz);
    std::size_t first = 0;
    while (first < changes.size() && changes[first].second == 0) ++first;
    if (first == changes.size()) {
        std::fprintf(stderr, "beeper_samples: no tone in %s\n", argv[1]);
        return 1;
    }
    std::size_t silent = first;
    while (silent < changes.size() && changes[silent].second != 0) ++silent;
    if (silent == changes.size()) {
        std::fprintf(stderr, "beeper_samples: the effect in %s never ends\n", argv[1]);
        return 1;
    }
    if (argc == 4) {
        // Tick numbers of the steps within the cycle, and the cycle's length.
        constexpr long long kSteps[] = {4, 8, 12, 16};
        const int step = std::atoi(argv[3]);
        if (step < 0 || step > 3) return 2;
        long long at = changes[first].first;
        long long cycleStart = at - kSteps[step];
        int index = step;
        for (std::size_t i = first; i <= silent; ++i) {
            changes[i].first = at;
            if (++index == 4) {
                index = 0;
                cycleStart += 20;
            }
            at = cycleStart + kSteps[index];
        }
        changes.resize(silent + 1);
    }
    long long end = changes[silent].first + 20;
    if (silent + 1 < changes.size() && changes[silent + 1].first < end) end = changes[silent + 1].first;

    constexpr int kSamplesPerTick = kBeeperSampleRate / 1000;
    std::vector<std::int16_t> samples;
    BeeperVoice voice;
    std::size_t next = first;
    unsigned tone = 0;
    for (long long tick = changes[first].first; tick < end; ++tick) {
        while (next < changes.size() && changes[next].first <= tick) tone = changes[next++].second;
        for (int i = 0; i < kSamplesPerTick; ++i) samples.push_back(nextBeeperSample(voice, tone, false));
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 1;
    for (std::int16_t sample : samples) {
        const auto value = static_cast<std::uint16_t>(sample);
        std::fputc(value & 0xFF, out);
        std::fputc(value >> 8, out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
