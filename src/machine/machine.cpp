// The machine services of machine.h, forwarded to the installed host; the forced-exit signal
// catching and the program's own path, which are the same on every host.
#include "machine/machine.h"

#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "machine/host.h"
#include "machine/textscreen.h"

namespace {

Host* gHost = nullptr;
void (*gForcedExitHandler)(int) = nullptr;
// Set inside the signal handler and read by whichever thread runs the game: a lock-free atomic.
std::atomic<int> gPendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool gForcedExitRunning = false;
// The self-pipe: a byte is written to it for every signal, so a host's wait that watches the
// read end wakes even when the signal came before the wait began or went to another thread.
int gWakePipe[2] = {-1, -1};

// Only what is safe inside a signal handler: the flag first, then the byte (errno kept).
extern "C" void noteSignal(int signalNumber) {
    gPendingSignal = signalNumber;
    if (gWakePipe[1] >= 0) {
        const int savedErrno = errno;
        const char byte = 0;
        (void)!::write(gWakePipe[1], &byte, 1);  // a full pipe is awake already
        errno = savedErrno;
    }
}

void emptyWakePipe() {
    char bytes[64];
    if (gWakePipe[0] < 0) return;
    while (::read(gWakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

Host& host() {
    if (gHost == nullptr) {
        std::fputs("meridoka: no machine host installed\n", stderr);
        std::abort();
    }
    return *gHost;
}

}  // namespace

void installHost(Host* newHost) { gHost = newHost; }
Host* installedHost() { return gHost; }

void consoleWrite(const char* bytes, std::size_t length) {
    gTextScreen.feed(bytes, length);
    host().consoleBytes(bytes, length);
}

void keyboardNameEntry(bool active) { host().nameEntry(active); }

void consolePrint(const char* text) { consoleWrite(text, std::strlen(text)); }

void consolePrintf(const char* format, ...) {
    char small[512];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        consoleWrite(small, static_cast<std::size_t>(length));
    } else {
        std::vector<char> large(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        consoleWrite(large.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
}

void consolePutLine(const char* text) {
    consolePrint(text);
    consoleWrite("\n", 1);
}

bool keyWaiting() { return host().keyWaiting(); }
void pollsWithoutChange(int polls) { host().quietPolls(polls); }
std::uint8_t readKeyScanCode() { return host().takeKey().scanCode; }
std::uint8_t consoleWaitChar() { return host().takeConsoleKey().charCode; }

void graphicsOn() { host().graphicsOn(); }
void graphicsOff() { host().graphicsOff(); }

void beeperSetTone(unsigned hz) { host().beeperSetTone(hz); }
void soundStart(SoundTick tick) { host().soundStart(tick); }
void soundStop() { host().soundStop(); }
void soundWaitUntil(bool (*done)()) { host().soundWaitUntil(done); }

void machineLocalTime(std::tm* out) { host().localTime(out); }
std::int64_t machineTimeSeconds() { return host().timeSeconds(); }

void machineGameStarted(const char* settings) { host().gameStarted(settings); }
void machineGameEnded(std::int32_t points) { host().gameEnded(points); }
void machineRankingRead(const char* path) { host().rankingRead(path); }
void machineShowWhileWaiting() { host().showWhileWaiting(); }
void machineRankingUnreadable(const char* path) { host().rankingUnreadable(path); }
void machineCommandLineRefused(const char* argument) { host().commandLineRefused(argument); }
void machineRankingWritten(const char* path, const RankedResult* rows, int count) {
    host().rankingWritten(path, rows, count);
}

std::string machineProgramPath() {
    std::vector<char> buffer(4096);
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return "meridoka";
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

void machineCatchSignals(bool quitToo) {
    if (gWakePipe[0] < 0 && ::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gWakePipe[0] = gWakePipe[1] = -1;  // the waits then wake on their own timeouts only
    }
    // Started with stdin, stdout or stderr closed, the pipe must not take their numbers: the
    // host tells from them how it was started.
    for (int& end : gWakePipe) {
        if (end >= 0 && end <= STDERR_FILENO) {
            const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            ::close(end);
            end = moved;
        }
    }
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // The hang-up first: once the interrupt and termination signals are caught, so is it (a
    // watcher that waits for those two to be caught may send any of the three).
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    if (quitToo) sigaction(SIGQUIT, &action, nullptr);
    // A file that would pass the size limit (ulimit -f) fails its write instead of killing
    // the program: the write is told as failed and the file is left as it was.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void machineSetForcedExitHandler(void (*handler)(int)) {
    gForcedExitHandler = handler;
    machineCatchSignals(false);
}

void machineRequestForcedExit(int signalNumber) { noteSignal(signalNumber); }

void machineCheckForcedExit() {
    if (gPendingSignal == 0) return;
    // The flag is set before the byte is written, so a signal that comes after the pipe was
    // emptied leaves its byte for the next wait, and none is lost.
    emptyWakePipe();
    if (gForcedExitRunning) return;
    int signalNumber = gPendingSignal.load();
    if (gForcedExitHandler == nullptr) {
        // No game handler yet: end as the signal would have ended the program.
        gForcedExitRunning = true;
        machineExit(255);
    }
    // The handler prints and waits through the machine itself; it must not be entered twice.
    gForcedExitRunning = true;
    gForcedExitHandler(signalNumber);
    machineExit(255);
}

bool machineForcedExitPending() { return gPendingSignal.load() != 0; }

int forcedExitWakeFd() { return gWakePipe[0]; }
int machineWakeFd() { return gWakePipe[0]; }

void resetMachineState() {
    gHost = nullptr;
    gForcedExitHandler = nullptr;
    gPendingSignal = 0;
    gForcedExitRunning = false;
    emptyWakePipe();
}

void sleepWakingOnSignal(std::int64_t microseconds) {
    if (microseconds <= 0) return;
    struct timespec span {};
    span.tv_sec = static_cast<time_t>(microseconds / 1000000);
    span.tv_nsec = static_cast<long>(microseconds % 1000000) * 1000;
    struct pollfd wake {forcedExitWakeFd(), POLLIN, 0};
    // An interrupted sleep ends early too, which is what is wanted.
    ::ppoll(&wake, 1, &span, nullptr);
}

void machineExit(int status) {
    // A signal that came while the program was on its way to an ordinary end still ends it
    // through the forced exit; so does one that comes while the host holds its last words.
    machineCheckForcedExit();
    if (gHost != nullptr) {
        gHost->beforeExit(status);
        machineCheckForcedExit();
        gHost->shutdown();
    }
    std::fflush(stdout);
    std::exit(status);
}
