// The machine the game runs on: every service the game uses from its host, in the game's own
// terms. Nothing else in the game touches the host. The two hosts (the SDL window and the
// scripted headless machine) each implement the Host interface of host.h; these free functions
// forward to the host installed with installHost().
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// ---- Text output --------------------------------------------------------------------------
// Everything the game prints goes through here: Shift-JIS bytes and escape sequences, fed to
// the TextScreen emulator and shown by the host. The game never writes to stdout itself.
void consoleWrite(const char* bytes, std::size_t length);
void consolePrint(const char* text);                         // a NUL-terminated text as it is
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void consolePutLine(const char* text);                       // the text, then "\n" (like puts)

// ---- Keyboard ------------------------------------------------------------------------------
// One key press: the machine's scan code and the character code it types (0 for none).
struct KeyPress {
    std::uint8_t scanCode;
    std::uint8_t charCode;
};

// The key-waiting test. It is one poll of the game: it lasts kPollMicroseconds (the host paces
// it, sleeping), keeps the window alive, and reports whether a key press is buffered, without
// removing it and without waiting.
bool keyWaiting();
// Said before a poll: the next `polls` polls (this one included), if no key comes, change
// nothing on the screen, and the change after the last of them is the next one due. A host may
// sleep through them to the last one's time, running the others at once when it wakes (a key
// wakes it at once). A hint only: every poll is still made and counted.
void pollsWithoutChange(int polls);
// The key read: removes the oldest buffered key press and returns its scan code; waits (sleeping)
// while none is buffered.
std::uint8_t readKeyScanCode();
// The console wait: waits for the next key press without echo, removes it and returns its
// character code.
std::uint8_t consoleWaitChar();

// The console waits from now on read a name (the high-score entry), until called with false.
// A host whose keys type no letters (a gamepad) offers the accepted characters to pick meanwhile.
void keyboardNameEntry(bool active);

// One poll of the turn cycle: with SPEED 300 a block falls about one row a second.
inline constexpr int kPollMicroseconds = 3333;

// ---- Display -------------------------------------------------------------------------------
// The PlaneScreen and the TextScreen themselves are memory (planescreen.h, textscreen.h); these
// tell the host which phase the display is in. Before graphicsOn() and after graphicsOff() the
// game talks to the terminal it was started from; in between the window shows the PlaneScreen
// with the TextScreen in front.
void graphicsOn();
void graphicsOff();

// ---- Sound ---------------------------------------------------------------------------------
// The beeper: a square wave at hz, 0 for silence. May be called from the game thread and from
// the sound tick.
void beeperSetTone(unsigned hz);
// Starts the 1 kHz sound tick: from now until soundStop() the host calls tick(1) once per
// millisecond of machine time (from the audio clock in the window, from the virtual clock in the
// headless host). tick() takes its own lock for the state it shares with the game, and returns
// whether an effect is still playing. After a tick that returned false, a host may leave out the
// ticks that follow until it returns from the game's current call into it (nothing can start an
// effect meanwhile); the next call then passes the milliseconds since the last call, all but the
// last of them idle.
using SoundTick = bool (*)(std::int64_t elapsedMilliseconds);
void soundStart(SoundTick tick);
// Stops the tick, silences the beeper and closes the sound device. Safe to call when not started.
void soundStop();
// Waits, sleeping and keeping the window alive, until done() returns true; done() is checked
// after every tick. Returns at once when done() is already true or the tick is not running.
void soundWaitUntil(bool (*done)());

// ---- Clock ---------------------------------------------------------------------------------
// The local date and time of the machine (the headless host's clock is set by its script).
void machineLocalTime(std::tm* out);
// The same moment in seconds, for seeding the game's pseudo-random generator.
std::int64_t machineTimeSeconds();

// ---- The program ---------------------------------------------------------------------------
// The path of the program file itself (from /proc/self/exe), with its directory.
std::string machineProgramPath();

// Catches the interrupt, termination and hangup signals (a closed terminal, a logged-out
// session), and SIGQUIT too when quitToo, from now on: each is noted, to end the program through
// the forced exit at the next poll or wait. Programs call it first thing in main, so that no
// signal finds the default action in place. A write past the file size limit fails instead of
// killing the program (SIGXFSZ is ignored).
void machineCatchSignals(bool quitToo = false);
// Sets the forced-exit handler and catches the signals as machineCatchSignals does. The handler is not run inside the signal:
// the machine runs it at the next poll or wait, which every signal wakes (host.h), or at the
// next line a loader reads (closing the window counts as the termination signal). It must not
// return.
void machineSetForcedExitHandler(void (*handler)(int signalNumber));
// Runs the forced-exit handler now if a signal has arrived. Hosts call it at every poll and wait.
void machineCheckForcedExit();
// Asks for the forced exit, as a signal would (hosts call it when the window is closed or the
// script has ended).
void machineRequestForcedExit(int signalNumber);

// ---- Results -------------------------------------------------------------------------------
// What the game tells its machine about the games played, so that a host can keep a recording
// of each game with its result (the window does; the scripted machine ignores them).
// A game starts, played with these settings (every item as KEY=value, separated by blanks).
void machineGameStarted(const char* settings);
// The game has ended with this score (in points).
void machineGameEnded(std::int32_t points);
// One row of a ranking as it stands in the score file.
struct RankedResult {
    std::int32_t points;
    char date[9];   // YY/MM/DD
    char time[9];   // HH:MM:SS
};
// The score file at path has been read (it may be missing) / written with these rows.
void machineRankingRead(const char* path);
// The score file at path is there but does not read as one (the game has said so and ends):
// a host may tell the player more (which file, the backup beside it).
void machineRankingUnreadable(const char* path);
// The command line holds an argument the game refuses (the game has said so and ends): a host
// may point to its own help.
void machineCommandLineRefused(const char* argument);
void machineRankingWritten(const char* path, const RankedResult* rows, int count);
// Whether a signal (or the window's close) has asked for the forced exit and it has not run.
bool machineForcedExitPending();
// A descriptor that becomes readable when a signal arrives (-1 before signals are caught), for
// a wait of the game's own to watch (poll it, never read it); machineForcedExitPending() tells.
int machineWakeFd();
// The game waits for something outside the machine (another program's lock on the score file)
// and calls this every few milliseconds meanwhile: a host that shows the screen only when the
// game polls or waits for a key shows what was printed or drawn since. Returns at once.
void machineShowWhileWaiting();

// Ends the program with the status: closes the window, restores the terminal, exits. A signal
// still pending runs the forced exit instead.
[[noreturn]] void machineExit(int status);
