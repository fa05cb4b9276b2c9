// scorecmp's dialogue as a function, so that the program and the fuzz target run the same code.
#pragma once

// Runs the whole dialogue on standard input and standard output from a fresh start and returns
// the tool's exit status. Every end of the tool comes back here; nothing in it exits.
int runScorecmp();
