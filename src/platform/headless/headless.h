// The headless host: the game's machine driven by a script of keys and dumps, on a virtual clock
// counted in polls. Used by meridoka-headless and by the unit tests.
#pragma once

#include <cstdint>
#include <string>

// A game that goes on without waiting for a key once the script has run out (its last event
// carried out, its last key taken), as one with CLEARBLOCK 1 never ends, gets this many polls
// more; the next one ends the run as on the termination signal. About 55 minutes of game time,
// longer than any game without keys lasts.
inline constexpr std::int64_t kHeadlessPollsAfterScript = 1000000;

// Parses the script and installs a headless host that runs it. Returns false, with a message in
// *error, when the script is malformed (nothing is installed then). echoToStdout: whether the
// bytes the game prints go to standard output as well (the program does; tests may not).
bool installHeadlessHost(const std::string& script, std::string* error, bool echoToStdout = true);

// Everything the game has printed since the host was installed (exact bytes).
const std::string& headlessConsoleOutput();
// The timeline: polls made so far (key-waiting tests), and the virtual time in microseconds.
std::int64_t headlessPollCount();
std::int64_t headlessNowMicroseconds();
// Whether the game has switched graphics mode on (and not off again).
bool headlessGraphicsActive();
