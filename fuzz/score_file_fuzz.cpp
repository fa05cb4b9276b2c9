// The score file reader: any file found where the game looks for its score file.
#include <cstring>

#include "config/config.h"
#include "fuzz_support.h"
#include "score/scores.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzStartInput();
    // The score file of the configuration "fuzz.cfg" lies beside the program.
    std::strcpy(gConfig.CFG, "fuzz.cfg");
    fuzzWriteFile("fuzz.scr", data, size);
    for (ScoreEntry& row : gScores.rows) setDefaultScoreEntry(row);
    int result = 1;
    fuzzRun([&] { result = loadScoreFile(fuzzPath("meridoka"), 1); });
    FUZZ_CHECK(gScoreFilePath == fuzzPath("fuzz.scr"));
    if (result == 0) {
        // Every field fits the width the high-score screen and the writer give it.
        for (const ScoreEntry& row : gScores.rows) {
            FUZZ_CHECK(std::strlen(row.name) <= 12);
            FUZZ_CHECK(std::strlen(row.date) <= 8);
            FUZZ_CHECK(std::strlen(row.time) <= 8);
        }
    }
    return 0;
}
