// The headless host: the game's machine driven by a script of keys and dumps, on a virtual clock
// counted in polls. Used by meridoka-headless and by the unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/machine.h"

// A game that goes on without waiting for a key once the script has run out (its last event
// carried out, its last key taken), as one with CLEARBLOCK 1 never ends, gets this many polls
// more; the next one ends the run as on the termination signal. About 55 minutes of game time,
// longer than any game without keys lasts.
inline constexpr std::int64_t kHeadlessPollsAfterScript = 1000000;

// Parses the script and installs a headless host that runs it. Returns false, with a message in
// *error, when the script is malformed (nothing is installed then). echoToStdout: whether the
// bytes the game prints go to standard output as well (the program does; tests may not).
// use: Recording refuses the tokens that write files (shot, planes, text, beeps), for a script
// that came from elsewhere.
enum class ScriptUse { Anything, Recording };
bool installHeadlessHost(const std::string& script, std::string* error, bool echoToStdout = true,
                         ScriptUse use = ScriptUse::Anything);

// Everything the game has printed since the host was installed (exact bytes).
const std::string& headlessConsoleOutput();
// The timeline: polls made so far (key-waiting tests), and the virtual time in microseconds.
std::int64_t headlessPollCount();
std::int64_t headlessNowMicroseconds();
// Whether the game has switched graphics mode on (and not off again).
bool headlessGraphicsActive();
// How long until the script's next event is due, in microseconds of virtual time: 0 when a key
// waits in the buffer or an event is due, -1 when the script has run out.
std::int64_t headlessMicrosecondsToNextEvent();
// Whether every event of the script has been carried out and the last key taken.
bool headlessScriptFinished();
// How many of the script's events have been carried out so far (a key counts once it is in the
// buffer).
std::size_t headlessEventsCarriedOut();

// The first `events` events of a recording's script, one a line in the recorder's own form
// ("wait N KEY", "wait N clock YYYY-MM-DD HH:MM:SS", "aftereffect"): the same timeline as the
// script's, without its comments, spacing, line ends or anything after those events. Empty,
// with a message in *error, when the script is no recording's.
std::string canonicalScript(const std::string& script, std::size_t events, std::string* error);

// The text as it may be shown on a terminal: printable ASCII stays, every other byte (control
// characters, escape sequences, bytes above ASCII) and the backslash become \xNN, and a text
// longer than maxLength is cut there with "..." after it. Script errors show tokens this way.
std::string printableText(const std::string& text, std::size_t maxLength = 200);

// The script token that gives this key press ("KP4", "CR", "q", ... or "key XX YY" for a press
// no name gives), so that a recorded key plays back as the same press.
std::string scriptTokenFor(KeyPress key);
