// scorecmp's dialogue as a function, so that the program and the fuzz target run the same code.
#pragma once

// The tool's own version, in its banner and in its answer to --version.
inline constexpr const char* kToolVersion = "1.10";

// Runs the whole dialogue on standard input and standard output from a fresh start and returns
// the tool's exit status. Every end of the tool comes back here; nothing in it exits.
int runScorecmp();

// Ends the tool with status 255 on the interrupt, termination and hangup signals (deferred
// while a file is written), and sets up what its file writes need. Called first thing in main.
void scorecmpCatchSignals();
