// Checking a recording, and what every use of a recording shares: getting it ready and starting
// the game with its command line.
//
// A recording is input from anyone, so a check is bounded in every way a recording could make it
// costly: its size is read first and refused above CheckLimits::maxBytes; the game runs in a child
// process (its memory and processor time limited, its writes confined to a private folder that
// the checking process removes, whatever became of the child), and the child is ended when the
// replayed game has polled more often, or its clock run further, than any real game does, or
// when the check has taken longer than CheckLimits::maxSeconds. In a process that catches
// signals through machineCatchSignals (machine.h; meridoka --verify does, SIGQUIT included), a
// signal, or machineRequestForcedExit, ends the check at once: Interrupted, no verdict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "machine/host.h"
#include "platform/replay/recording.h"

// The bounds of one check. The defaults are beyond any real game: 20 million polls is over 18
// hours of play without a pause, and 48 hours on the game's clock covers every wait at the
// title, the tables and the name entry a player could make; a check of a real game takes a few
// seconds at most.
struct CheckLimits {
    std::size_t maxBytes = kRecordingMaxBytes;
    std::int64_t maxPolls = 20000000;                        // the game's key-waiting tests
    std::int64_t maxGameMicroseconds = 48LL * 3600 * 1000000;  // the replayed game's own clock
    int maxSeconds = 60;                                     // the check itself, on the wall clock
    std::uint64_t maxMemoryBytes = 1024ULL * 1024 * 1024;    // the child's address space (not
                                                             // applied in sanitizer builds)
};

// What a check found.
struct CheckVerdict {
    enum class Outcome {
        Holds,        // the replayed game reached the score the recording claims (or both none)
        Differs,      // it reached another score (or none where one is claimed, or the reverse)
        Malformed,    // no recording: its header or its script is broken (reason says where)
        TooLarge,     // larger than CheckLimits::maxBytes
        TooLong,      // the game ran past the bounds on polls, game time or wall-clock time
        Interrupted,  // a signal to the checking process ended the check: no verdict
        Failed,       // the check could not be run (no temporary folder, no child process), or
                      // the replay ended without a result (out of memory, a fault)
    };
    Outcome outcome = Outcome::Failed;
    std::optional<std::int32_t> claimed;  // the score (in points) in the recording's header
    std::optional<std::int32_t> reached;  // the score of the last game the replay finished
    std::string reason;                   // a sentence for the refusals; printable ASCII only
};

// Checks the recording held in text, replaying it with the game of this program (programPath:
// the program's own path, whose folder holds the data set, as machineProgramPath() gives it).
// Safe to call several times from one process; blocks until the verdict. Runs the game in a
// forked child, so call it from a process whose other threads hold no locks the game needs.
CheckVerdict checkRecordingText(const std::string& programPath, const std::string& text,
                                const CheckLimits& limits = {});
// The same for a recording file; a missing file, or one that is no regular file, is Malformed.
CheckVerdict checkRecordingFile(const std::string& programPath, const std::string& file,
                                const CheckLimits& limits = {});

// meridoka --verify FILE: checks the recording with the default limits and prints the score it
// reaches beside the one in its header. 0 when they agree, 1 when they do not or the recording is
// refused; a signal ends the check with the forced exit's status 255, and no verdict.
int verifyRecording(const std::string& program, const std::string& file);

// Gets the recording ready (its private score folder in use, writes confined to it) and puts
// the scripted machine that plays it in place; null, said on stderr, when that cannot be done.
Host* installRecordingsScript(const std::string& program, const std::string& file,
                              PreparedReplay& replay);
// Starts the game with the recording's command line.
int runRecordedCommandLine(const PreparedReplay& replay);
