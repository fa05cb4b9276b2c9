// Which ghost a game races (platform/replay/ghost.h), as the command line asks for it:
// "--ghost FILE" a recording file, "--ghost URL" a recording on a ranking server (its
// /recordings/SHA, the ranking page's "race" link), "--ghost none" no ghost; on the day's
// challenge (--challenge URL) the day's best game on that server by default.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "machine/host.h"
#include "platform/replay/challenge_clock.h"
#include "platform/replay/ghost.h"

// The ghost the command line asks for.
struct GhostRequest {
    std::string named;                      // the file or URL after --ghost; empty: the day's best
    std::optional<std::string> challenge;   // the challenge's server (for the day's best)
    std::string day;                        // the challenge's day, "YYYY-MM-DD"
};
// Takes "--ghost WHAT" out of the command line (argc and argv changed in place). Nothing when no
// ghost is asked for: no --ghost and no challenge, or "--ghost none".
std::optional<GhostRequest> takeGhostOption(int& argc, char** argv,
                                            const std::optional<std::string>& challengeServer,
                                            const std::string& day);
// Reads the recording the request names; the day's best is the best of the day's challenge on
// the data set `dataSet` ("sha256:..."). Nothing, with the reason, when it cannot be had.
std::optional<std::string> fetchGhost(const GhostRequest& request, const std::string& dataSet,
                                      std::string* error);

// A GhostHost over `top` racing the requested ghost (its process is meridoka-headless beside
// the program). `clock`: the day's challenge clock the ghost must have started from. Said
// through `tell`: a ghost that cannot be had, is refused, or stops. Made once per program.
Host* raceGhostOver(Host& top, GhostRequest request, std::optional<std::int64_t> clock,
                    GhostSlot& slot, std::function<void(const std::string&)> tell,
                    std::function<void()> changed);
