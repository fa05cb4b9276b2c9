// The reader of kept results: any file found among the player's kept results, read by the
// start-up beside a score file. The input is the kept file. A file the reader takes must give
// back the same when written again, and the ranking after the start may hold only the score
// file's rows and the rows the kept file gave: no row is ever made up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "fuzz_support.h"
#include "machine/files.h"
#include "score/kept.h"
#include "score/scorefile.h"
#include "score/scores.h"

namespace {

bool sameRow(const ScoreEntry& a, const ScoreEntry& b) {
    return a.score == b.score && std::strcmp(a.name, b.name) == 0 &&
           std::strcmp(a.date, b.date) == 0 && std::strcmp(a.time, b.time) == 0;
}

// Ten rows the kept results rank against.
std::string scoreFileRows(std::vector<ScoreEntry>& rows) {
    std::string text;
    for (int i = 0; i < kScoreRows; ++i) {
        ScoreEntry row{};
        row.score = static_cast<std::int16_t>(100 - 10 * i);
        std::snprintf(row.name, sizeof row.name, "FILE%d       ", i);
        std::strcpy(row.date, "90/10/05");
        std::strcpy(row.time, "09:05:03");
        rows.push_back(row);
        text += formatScoreRow(row.score, row.name, row.date, row.time);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzStartInput();
    std::string input(reinterpret_cast<const char*>(data), size);
    // "@" in the head stands for the score file's path, so that inputs can name it.
    std::strcpy(gConfig.CFG, "fuzz.cfg");
    const std::string scorePath = fuzzPath("fuzz.scr");
    if (input.rfind("# @\n", 0) == 0) input.replace(2, 1, resolvedPath(scorePath));

    KeptResult kept;
    if (parseKeptResult(input, kept)) {
        KeptResult again;
        FUZZ_CHECK(parseKeptResult(formatKeptResult(kept), again));
        FUZZ_CHECK(formatKeptResult(again) == formatKeptResult(kept));
        FUZZ_CHECK(!kept.rows.empty() && kept.rows.size() <= kKeptRowsLimit);
    }

    std::vector<ScoreEntry> allowed;
    const std::string rows = scoreFileRows(allowed);
    fuzzWriteFile("fuzz.scr", reinterpret_cast<const std::uint8_t*>(rows.data()), rows.size());
    const std::string own = fuzzPath("own");
    ::setenv("XDG_DATA_HOME", own.c_str(), 1);
    const std::string folder = own + "/meridoka";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    fuzzWriteFile("own/meridoka/pending-fuzz.scr",
                  reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    allowed.insert(allowed.end(), kept.rows.begin(), kept.rows.end());

    int result = 1;
    fuzzRun([&] { result = loadScoreFile(fuzzPath("meridoka"), 1); });
    FUZZ_CHECK(result == 0);
    for (const ScoreEntry& row : gScores.rows) {
        bool known = false;
        for (const ScoreEntry& from : allowed) known = known || sameRow(row, from);
        FUZZ_CHECK(known);
    }
    // A kept result for this score file (by its path, or by its identity) goes once ranked;
    // one for another file, or a file that reads as no kept result, stays.
    std::uint64_t device = 0, inode = 0;
    FUZZ_CHECK(fileIdentity(scorePath, device, inode));
    const bool ours = !kept.rows.empty() &&
                      (resolvedPath(kept.scorePath) == resolvedPath(scorePath) ||
                       (kept.hasIdentity && kept.device == device && kept.inode == inode));
    FUZZ_CHECK(std::filesystem::exists(folder + "/pending-fuzz.scr") == !ours);
    return 0;
}
