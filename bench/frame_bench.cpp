// The cost of composing one frame, which both hosts do at every display refresh: busy planes
// alone, and with a screen full of text (half-width and double-byte) in front of them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "platform/kit/frame.h"
#include "platform/kit/glyphs.h"
#include "machine/textscreen.h"

namespace {

void fillPlanesAtRandom() {
    std::mt19937 random(7);
    for (auto& plane : gPlaneScreen.planes) {
        for (auto& byte : plane) byte = static_cast<std::uint8_t>(random());
    }
    gPlaneScreen.hidden = false;
}

void BM_ComposePlanesOnly(benchmark::State& state) {
    useGlyphFile(MERIDOKA_UNIFONT_PATH);
    fillPlanesAtRandom();
    gTextScreen.reset();
    const char* setup = "\x1b[>1h\x1b[>5h";
    gTextScreen.feed(setup, std::strlen(setup));
    auto frame = std::make_unique<Frame>();
    for (auto _ : state) {
        composeFrame(*frame);
        benchmark::DoNotOptimize(frame->pixels[0]);
    }
}
BENCHMARK(BM_ComposePlanesOnly);

void BM_ComposeFullTextScreen(benchmark::State& state) {
    useGlyphFile(MERIDOKA_UNIFONT_PATH);
    fillPlanesAtRandom();
    gTextScreen.reset();
    std::string text = "\x1b[>1h";
    for (int row = 0; row < kTextRows; ++row) {
        text += "\x1b[" + std::to_string(row + 1) + ";1H\x1b[3" + std::to_string(row % 8) + "m";
        // 40 columns of half-width text, then 20 double-byte characters (MA).
        for (int i = 0; i < 40; ++i) text += static_cast<char>('!' + (row + i) % 90);
        for (int i = 0; i < 20; ++i) text += "\x82\xdc";
    }
    gTextScreen.feed(text.data(), text.size());
    auto frame = std::make_unique<Frame>();
    composeFrame(*frame);  // reads the font once, outside the measurement
    for (auto _ : state) {
        composeFrame(*frame);
        benchmark::DoNotOptimize(frame->pixels[0]);
    }
}
BENCHMARK(BM_ComposeFullTextScreen);

}  // namespace
