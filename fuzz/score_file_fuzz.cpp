// The score file reader: any file found where the game looks for its score file, and the backup
// a write cut short leaves beside it. The input is the score file, then, after a line
// "#backup", the backup, in which "@ID@" stands for the score file's device and inode.
#include <cstring>
#include <string>

#include "config/config.h"
#include "fuzz_support.h"
#include "machine/files.h"
#include "score/scores.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzStartInput();
    // The score file of the configuration "fuzz.cfg" lies beside the program.
    std::strcpy(gConfig.CFG, "fuzz.cfg");
    std::string input(reinterpret_cast<const char*>(data), size);
    const std::string separator = "\n#backup\n";
    std::size_t split = input.find(separator);
    std::string file = input.substr(0, split);
    fuzzWriteFile("fuzz.scr", reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    if (split != std::string::npos) {
        std::string backup = input.substr(split + separator.size());
        const std::size_t id = backup.find("@ID@");
        std::uint64_t device = 0, inode = 0;
        if (id != std::string::npos && fileIdentity(fuzzPath("fuzz.scr"), device, inode)) {
            backup.replace(id, 4, std::to_string(device) + " " + std::to_string(inode));
        }
        fuzzWriteFile("fuzz.scr.bak", reinterpret_cast<const std::uint8_t*>(backup.data()),
                      backup.size());
    }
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
