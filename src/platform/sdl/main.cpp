// meridoka: the game in a window, with the beeper on the sound device.
#include "flow/flow.h"
#include "platform/machine.h"
#include "platform/sdl/sdl_host.h"

int main(int argc, char** argv) {
    StartOptions options = takeStartOptions(argc, argv);
    // Lives until the process exits: the game may end from anywhere through machineExit.
    static SdlHost host;
    installHost(&host);
    requireDisplay();
    if (options.windowOnly) host.runInWindowOnly();
    int status = meridokaMain(argc, argv);
    machineExit(status);
}
