// meridoka: the game in a window, with the beeper on the sound device. Every game is recorded;
// --replay FILE watches a recording, --verify FILE checks the score it claims.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/machine.h"
#include "platform/replay/check.h"
#include "platform/sdl/replay.h"
#include "platform/sdl/sdl_host.h"

namespace {

// --replay and --verify take exactly one recording; anything else is a mistake on the command
// line, said at once rather than passed to the game as a setting it does not know.
bool recordingOption(int argc, char** argv, const char* option) {
    if (argc < 2 || std::strcmp(argv[1], option) != 0) return false;
    if (argc == 3) return true;
    std::fprintf(stderr, "meridoka: %s takes one recording file (meridoka %s FILE)\n", option,
                 option);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    machineCatchSignals();
    // Checking a recording needs no window.
    if (recordingOption(argc, argv, "--verify")) {
        return verifyRecording(machineProgramPath(), argv[2]);
    }
    StartOptions options = takeStartOptions(argc, argv);
    const bool replay = recordingOption(argc, argv, "--replay");
    // Lives until the process exits and is never destroyed: the game ends from anywhere through
    // machineExit, which shuts the window down; and an exit from inside a library (Xlib ends
    // the process when its display is lost) must not wait for the window's threads.
    static SdlHost& host = *new SdlHost;
    installHost(&host);
    if (options.needsDisplay) requireDisplay();
    if (options.windowOnly) host.runInWindowOnly();
    // The game on a thread of its own; this thread keeps the window's events to the end.
    host.run([&] {
        return replay ? replayInWindow(host, machineProgramPath(), argv[2])
                      : playRecorded(host, argc, argv);
    });
}
