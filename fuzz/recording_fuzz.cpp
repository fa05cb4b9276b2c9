// Recordings are input from anyone: the reader (header, score file name, script) takes or
// refuses any bytes with a printable message, and the whole check (the game replayed in a child
// process under its bounds) ends with a verdict that agrees with itself, whatever the
// recording, and leaves no folder behind. The canonical form the ranking server keeps is a
// recording whose canonical form is itself.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "platform/headless/headless.h"
#include "platform/replay/check.h"
#include "platform/replay/recording.h"

namespace {

bool printable(const std::string& text) {
    for (unsigned char c : text) {
        if (c < ' ' || c >= 0x7F) return false;
    }
    return true;
}

// The checks' temporary folder: one of this process's own (made again for every input, as the
// fuzz folder is emptied), so that what a check leaves shows.
std::string checkTemporaryFolder() {
    const std::string made = fuzzPath("tmp");
    std::filesystem::create_directories(made);
    ::setenv("TMPDIR", made.c_str(), 1);
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzzStartInput();

    // The reader, in this process.
    PreparedReplay replay;
    std::string error;
    std::filesystem::create_directories(fuzzPath("replay"));
    const bool prepared = prepareReplayText(fuzzPath("meridoka"), text, fuzzPath("replay"),
                                            &replay, &error);
    FUZZ_CHECK(prepared == error.empty());
    FUZZ_CHECK(printable(error));
    if (prepared) {
        std::string scriptError;
        const bool taken = installHeadlessHost(replay.script, &scriptError, false,
                                               ScriptUse::Recording);
        FUZZ_CHECK(taken || scriptError.rfind("script line ", 0) == 0);
        FUZZ_CHECK(printable(scriptError));
        fuzzStartInput();  // the fuzz machine again
    }
    // The canonical form a ranking server keeps: taken from any recording the reader takes, and
    // its own canonical form (nothing is lost or changed the second time).
    for (const std::size_t events : {std::size_t{3}, static_cast<std::size_t>(-1)}) {
        std::string why;
        const std::string canonical = canonicalRecording(text, events, &why);
        if (canonical.empty()) continue;
        FUZZ_CHECK(canonicalRecording(canonical, events, &why) == canonical);
    }
    const std::string temporary = checkTemporaryFolder();

    // The whole check, with the game of the default data set, under tight bounds: a recording
    // that plays longer is TooLong, which is an answer too.
    CheckLimits limits;
    limits.maxPolls = 100000;
    limits.maxSeconds = 8;
    const CheckVerdict verdict =
        checkRecordingText(MERIDOKA_FUZZ_DATA_DIR "/meridoka", text, limits);
    using Outcome = CheckVerdict::Outcome;
    if (verdict.outcome == Outcome::Failed) std::fprintf(stderr, "check failed: %s\n", verdict.reason.c_str());
    FUZZ_CHECK(verdict.outcome != Outcome::Failed && verdict.outcome != Outcome::Interrupted);
    FUZZ_CHECK(printable(verdict.reason));
    if (verdict.outcome == Outcome::Holds) FUZZ_CHECK(verdict.claimed == verdict.reached);
    if (verdict.outcome == Outcome::Differs) FUZZ_CHECK(verdict.claimed != verdict.reached);
    if (!prepared) FUZZ_CHECK(verdict.outcome == Outcome::Malformed);
    FUZZ_CHECK(std::filesystem::is_empty(temporary));
    return 0;
}
