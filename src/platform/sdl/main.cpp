// meridoka: the game in a window, with the beeper on the sound device. Every game is recorded;
// --replay FILE watches a recording, --verify FILE checks the score it claims.
#include <cstring>

#include "platform/machine.h"
#include "platform/sdl/replay.h"
#include "platform/sdl/sdl_host.h"

int main(int argc, char** argv) {
    // Checking a recording needs no window.
    if (argc == 3 && std::strcmp(argv[1], "--verify") == 0) {
        return verifyRecording(machineProgramPath(), argv[2]);
    }
    StartOptions options = takeStartOptions(argc, argv);
    // Lives until the process exits: the game may end from anywhere through machineExit.
    static SdlHost host;
    installHost(&host);
    requireDisplay();
    if (options.windowOnly) host.runInWindowOnly();
    int status = argc == 3 && std::strcmp(argv[1], "--replay") == 0
                     ? replayInWindow(host, machineProgramPath(), argv[2])
                     : playRecorded(host, argc, argv);
    machineExit(status);
}
