// meridoka-headless: the game on the scripted machine. Standard input is the script.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "config/config.h"
#include "flow/flow.h"
#include "platform/headless/headless.h"
#include "platform/replay/ghost.h"

#ifndef MERIDOKA_PORT_VERSION
// The build may define this beforehand; here only the --version answer prints it.
#define MERIDOKA_PORT_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    machineCatchSignals();
    // As the window program answers them: the game's own arguments never start with "--".
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf(
            "usage: meridoka-headless [the game's own items, as for meridoka] < SCRIPT\n"
            "\n"
            "The game on a scripted machine: standard input is the script (keys such as KP4,\n"
            "CR, SPACE, q; wait N polls; shot/planes/text/beeps FILE dumps; clock DATE TIME),\n"
            "standard output the exact bytes the game prints; the status is the game's.\n"
            "A recording saved by meridoka is such a script. See meridoka-headless(6).\n");
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("meridoka-headless %s\nLinux edition %s\n", kVersion, MERIDOKA_PORT_VERSION);
        return 0;
    }
    // The window's ghost (platform/replay/ghost.h): not for players, the window starts it.
    if (argc == 2 && std::strcmp(argv[1], "--ghost") == 0) runGhostProcess(machineProgramPath());
    std::string script((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string error;
    if (!installHeadlessHost(script, &error)) {
        std::cerr << "meridoka-headless: " << error << "\n";
        return 2;
    }
    return meridokaMain(argc, argv);
}
