// Which ghost a game races (platform/replay/ghost.h), as the command line asks for it with
// "--ghost WHAT":
//   best    on the day's challenge (--challenge URL), the day's best game on that server; the
//           default there
//   above   on the day's challenge, the game ranked just above the player's own best of the day
//   mine    the player's own best: of the day on the day's challenge, else on this data set
//   FILE    a recording file ("./best" for a file of that name)
//   URL     a recording on a ranking server (its /recordings/SHA, the ranking page's "race" link)
//   none    no ghost
// "The player's own" games are the recordings this copy keeps beside its score file (a result
// that entered its ten best, and those still waiting to be sent to a server): on the day's
// challenge, those that started from the day's ticket. The player's row in the day's ranking is
// the one whose recording is one of them (the server names a row by the digest of its
// recording's canonical form, which the copy computes from its own).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/host.h"
#include "platform/replay/challenge_clock.h"
#include "platform/replay/ghost.h"
#include "platform/sharing/hosts.h"

// The ghost the command line asks for.
struct GhostRequest {
    enum class Choice { Named, DayBest, AboveMine, Mine };
    Choice choice = Choice::Named;
    std::string named;                   // the file or URL (Choice::Named)
    std::optional<Challenge> challenge;  // the day's challenge being played, if it is
};
// Takes "--ghost WHAT" out of the command line (argc and argv changed in place). Nothing when no
// ghost is asked for: no --ghost and no challenge, "--ghost none", or a choice that needs the
// day's challenge without one (said on stderr in one line: the game goes on without a ghost).
std::optional<GhostRequest> takeGhostOption(int& argc, char** argv,
                                            const std::optional<Challenge>& challenge);

// One of the player's own recordings (see above).
struct OwnRecording {
    std::string file;
    std::string text;
    std::int32_t points = 0;
    std::string address;  // "/recordings/SHA": the name a ranking server gives its row
};
// The player's own recordings kept beside the score file at rankingPath, of the data set
// `dataSet` ("sha256:...") and, when dayTicket is not empty, started from that ticket (the day's
// challenge): the best first (ties in the files' order). Each file once, whichever folder.
std::vector<OwnRecording> ownRecordings(const std::string& rankingPath, const std::string& dataSet,
                                        const std::string& dayTicket);

// Reads the recording the request names, for a player's game on the data set `dataSet` whose
// score file is rankingPath (as the game read it). Nothing, with the reason in one line, when it
// cannot be had: no own game yet, the player first in the day's ranking, a server not reached.
std::optional<std::string> fetchGhost(const GhostRequest& request, const std::string& dataSet,
                                      const std::string& rankingPath, std::string* error);

// A GhostHost over `top` racing the requested ghost (its process is meridoka-headless beside
// the program). On the day's challenge the ghost must have started from its clock. Said through
// `tell`: a ghost that cannot be had, is refused, or stops. Made once per program.
Host* raceGhostOver(Host& top, GhostRequest request, GhostSlot& slot,
                    std::function<void(const std::string&)> tell, std::function<void()> changed);
