// scorecmp: the score file merge tool, a program of its own (it shares no code with the game).
#include <cstdio>
#include <cstring>

#include "scorecmp/scorecmp.h"

namespace {

#ifndef MERIDOKA_PORT_VERSION
#define MERIDOKA_PORT_VERSION "unknown"
#endif

// --help and --version, as every program on this system answers them; anything else on the
// command line is passed over, as the tool always did.
bool answerOption(int argc, char** argv) {
    if (argc < 2) return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs("usage: scorecmp\n"
                   "       scorecmp --help | --version\n"
                   "\n"
                   "Asks for meridoka score files one after another (an empty answer ends the\n"
                   "list), ranks their rows by score, drops a result found in two files, lists\n"
                   "the ten best and writes them to a new score file. See scorecmp(6).\n",
                   stdout);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("scorecmp %s\nLinux edition %s\n", kToolVersion, MERIDOKA_PORT_VERSION);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    scorecmpCatchSignals();
    if (answerOption(argc, argv)) return 0;
    return runScorecmp();
}
