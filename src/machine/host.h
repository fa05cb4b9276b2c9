// The interface a host implements to be the game's machine. machine.cpp forwards the free
// functions of machine.h to the one installed host. Only the hosts' own files implement it.
#pragma once

#include "machine/machine.h"

// A service added here is passed on by ForwardingHost too (platform/replay/forwarding_host.h),
// or the recorder standing before the window would swallow it.
class Host {
public:
    virtual ~Host() = default;

    // Called after the bytes have been fed to the TextScreen emulator (gTextScreen); the host
    // shows them (the window redraws from gTextScreen; the terminal phase prints them).
    virtual void consoleBytes(const char* bytes, std::size_t length) = 0;

    virtual bool keyWaiting() = 0;          // one poll, see machine.h
    virtual void quietPolls(int) {}          // see pollsWithoutChange in machine.h
    virtual KeyPress takeKey() = 0;          // waits for, removes and returns the oldest key press
    virtual KeyPress takeConsoleKey() { return takeKey(); }  // the console wait's key
    virtual void nameEntry(bool) {}          // see keyboardNameEntry in machine.h

    virtual void graphicsOn() = 0;
    virtual void graphicsOff() = 0;

    virtual void beeperSetTone(unsigned hz) = 0;
    virtual void soundStart(SoundTick tick) = 0;
    virtual void soundStop() = 0;
    virtual void soundWaitUntil(bool (*done)()) = 0;

    virtual void localTime(std::tm* out) = 0;
    virtual std::int64_t timeSeconds() = 0;

    // The results of the game (machine.h); a host that keeps no recordings ignores them.
    virtual void gameStarted(const char* /*settings*/) {}
    virtual void gameEnded(std::int32_t /*points*/) {}
    virtual void rankingRead(const char* /*path*/) {}
    virtual void showWhileWaiting() {}      // see machineShowWhileWaiting in machine.h
    virtual void rankingUnreadable(const char* /*path*/) {}
    virtual void commandLineRefused(const char* /*argument*/) {}
    virtual void rankingWritten(const char* /*path*/, const RankedResult* /*rows*/, int /*count*/) {}

    // Called first when the program ends with the status (before shutdown).
    virtual void beforeExit(int status) { (void)status; }
    // Last words before the process exits: close the window, restore the terminal, flush files.
    virtual void shutdown() = 0;
};

// The read end of a pipe that becomes readable when the interrupt or termination signal arrives
// or a forced exit is requested (-1 before machineSetForcedExitHandler). Every wait of a host
// watches it beside its own input, so a signal is acted on at once whatever the host waited for;
// machineCheckForcedExit empties it. Never read it elsewhere.
int forcedExitWakeFd();
// Sleeps for up to `microseconds` (poll paces, effect waits), ending early when a signal
// arrives. The caller checks machineCheckForcedExit() afterwards.
void sleepWakingOnSignal(std::int64_t microseconds);

// The machine's own state as at the program's start: no host installed, no forced-exit handler,
// no signal pending (the wake pipe emptied), the forced exit not running. The signal catching
// stays installed once installed. Part of resetGameState (flow/reset.h).
void resetMachineState();

// Installs the host for the rest of the run (the host object must outlive the game).
void installHost(Host* host);
Host* installedHost();
