// Benchmarks of the rules: the landing that clears a whole well of one code, and whole games on
// the headless machine driven by a simple scripted player.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config.h"
#include "data/blocks.h"
#include "data/graphics.h"
#include "flow/reset.h"
#include "machine/planescreen.h"
#include "platform/headless/headless.h"
#include "rules/game.h"
#include "screen/draw.h"
#include "screen/gamescreen.h"

namespace {

// Zeroed banks, a few shapes, quiet settings and the headless machine with a script.
struct BenchWorld {
    explicit BenchWorld(const std::string& script) {
        resetGameState();
        std::string error;
        if (!installHeadlessHost(script, &error, false)) std::abort();
        gConfig.BGM = 0;
        gConfig.NEXT = 1;
        gConfig.SPEED = 20;
        gConfig.SPEEDMIN = 10;
        gConfig.CLEARBLOCK = 4;
        gPatterns.bytes = new std::uint8_t[kPatternCount * kPatternBytes]();
        gFont.wide = new std::uint8_t[256 * kWideGlyphBytes]();
        gFont.narrow = new std::uint8_t[256 * kNarrowGlyphBytes]();
        static const char* const kShapes[] = {
            "0000000000001100000000000", "0000000000022200000000000", "0000000300003300000000000",
            "0000000000044000440000000", "0000000500005000050000000",
        };
        gConfig.BLOCKNUM = 5;
        gBlocks.cells = new std::uint8_t[5 * kBlockCells];
        for (int b = 0; b < 5; ++b) {
            for (int i = 0; i < kBlockCells; ++i) gBlocks.cells[b * kBlockCells + i] = static_cast<std::uint8_t>(kShapes[b][i] - '0');
            gBlocks.level[b] = 1;
        }
        clearHistory();
        gCellColumnOffset = 13;
    }
    ~BenchWorld() { resetGameState(); }
};

void BM_LandBlockOnAFullWell(benchmark::State& state) {
    BenchWorld world("");
    startNewGame();
    for (auto _ : state) {
        // 311 cells of code 1 and a gap that the landing cell fills: one group of 312.
        for (int row = 0; row < 24; ++row) {
            for (int column = 1; column <= 13; ++column) gGame.playfield[row * kBoardColumns + column] = 1;
        }
        gGame.playfield[0 * kBoardColumns + 7] = 0;
        gGame.currentBlock = 0;
        std::memset(gGame.piece, 0, sizeof gGame.piece);
        gGame.piece[12] = 1;
        gGame.score = 0;
        landBlock(5, -2);
        benchmark::DoNotOptimize(gGame.playfield);
    }
}
BENCHMARK(BM_LandBlockOnAFullWell);

void BM_WholeGames(benchmark::State& state) {
    // The player: moves and turns a little, then drops, again and again.
    std::string script;
    const char* const kMoves[] = {"KP4 KP2", "KP6 KP6 KP2", "KP5 KP2", "KP4 KP4 KP5 KP2", "KP6 KP5 KP5 KP2", "wait 30 KP2"};
    for (int i = 0; i < 120; ++i) script += std::string(kMoves[i % 6]) + " ";
    long turns = 0;
    for (auto _ : state) {
        BenchWorld world(script);
        startNewGame();
        while (runTurn() != 0) ++turns;
    }
    state.counters["turns per game"] = benchmark::Counter(static_cast<double>(turns) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_WholeGames)->Unit(benchmark::kMillisecond);

// The polls of the keyboard while blocks fall slowly and no key comes: the turn draws the
// falling block at every one of them. Arg 1: on planes that draw nothing (as checks run).
void BM_PollsWhileBlocksFall(benchmark::State& state) {
    std::int64_t polls = 0;
    for (auto _ : state) {
        BenchWorld world("wait 1000000000 x");  // a key that never comes in time
        gPlanesDiscardDrawing = state.range(0) == 1;
        gConfig.SPEED = 2000;
        startNewGame();
        const std::int64_t before = headlessPollCount();
        for (int turn = 0; turn < 3 && runTurn() != 0; ++turn) {
        }
        polls += headlessPollCount() - before;
    }
    state.counters["polls/s"] = benchmark::Counter(static_cast<double>(polls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PollsWhileBlocksFall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
