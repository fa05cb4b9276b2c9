// Checking a recording: the game run on the scripted machine as fast as it goes, with the
// recording's keys and clock, in a child process under limits, and the score it reaches set
// beside the one it claims.
#include "platform/replay/check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "flow/flow.h"
#include "machine/files.h"
#include "machine/places.h"
#include "platform/headless/headless.h"
#include "platform/replay/address_sanitizer.h"
#include "platform/replay/checking_host.h"

namespace {

// ---- The child: the game on the scripted machine ----------------------------------------------

// What the child tells the checking process, one line on its pipe:
//   "reached N" / "reached none"   the game ended; the score of the last game finished
//   "malformed REASON"             the script is no script
//   "toolong REASON"               the game ran past a bound
void tell(int pipe, const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(pipe, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
}

void limitChild(const CheckLimits& limits) {
    // Ended with the checking process, whatever ends that.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    struct rlimit cpu {};
    cpu.rlim_cur = cpu.rlim_max = static_cast<rlim_t>(limits.maxSeconds) + 1;
    ::setrlimit(RLIMIT_CPU, &cpu);
#ifndef MERIDOKA_ADDRESS_SANITIZER
    // The address sanitizer reserves far more address space than it uses: no limit there.
    struct rlimit memory {};
    memory.rlim_cur = memory.rlim_max = static_cast<rlim_t>(limits.maxMemoryBytes);
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    struct rlimit files {};
    files.rlim_cur = files.rlim_max = 0;
    ::setrlimit(RLIMIT_CORE, &files);
    // The game prints nothing anyone reads here.
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(nothing, STDOUT_FILENO);
        ::dup2(nothing, STDERR_FILENO);
    }
}

[[noreturn]] void runChild(const PreparedReplay& replay, int pipe, const CheckLimits& limits) {
    limitChild(limits);
    const ReplayBounds bounds{limits.maxPolls, limits.maxGameMicroseconds, std::nullopt};
    auto told = [pipe, bounds](const ReplayEnd& end) {
        switch (end.why) {
        case ReplayEnd::Why::TooManyPolls:
            tell(pipe, "toolong the game polled more than " + std::to_string(bounds.maxPolls) + " times");
            break;
        case ReplayEnd::Why::ClockTooFar:
            tell(pipe, "toolong the game's clock ran past " +
                           std::to_string(bounds.maxGameMicroseconds / 3600000000LL) + " hours");
            break;
        case ReplayEnd::Why::OtherDataSet:  // neither is asked for here
        case ReplayEnd::Why::OtherSettings:
        case ReplayEnd::Why::Finished:
            tell(pipe, end.reached ? "reached " + std::to_string(*end.reached) : "reached none");
            break;
        }
        ::_exit(0);
    };
    // The child is a copy of the checking process: nothing may leave this function, or an
    // exception (an allocation past the memory limit) would carry on in the checking process's
    // own code, in the child, with the pipe still open.
    try {
        std::string error;
        // A check is seen by nobody: the planes draw nothing.
        replayChecked(replay, bounds, true, told, &error);
        tell(pipe, "malformed " + error);  // its tokens shown escaped already
        ::_exit(0);
    } catch (...) {
        ::_exit(1);
    }
}

// ---- The checking process ----------------------------------------------------------------------

// A reason as it may reach a terminal: its outside bytes are escaped where it was made, so
// anything else unprintable that is left (there should be none) becomes "?".
std::string plain(const std::string& reason) {
    std::string out = reason;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    }
    return out;
}

CheckVerdict refusal(CheckVerdict::Outcome outcome, const std::string& reason) {
    CheckVerdict verdict;
    verdict.outcome = outcome;
    verdict.reason = plain(reason);
    return verdict;
}

// Reads what the child tells until it closes its pipe, the time is up or a signal comes.
enum class Waited { Told, TimeUp, Signalled };
Waited awaitChild(int pipe, int seconds, std::string& told) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (machineForcedExitPending()) return Waited::Signalled;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Waited::TimeUp;
        struct pollfd watched[2] = {{pipe, POLLIN, 0}, {forcedExitWakeFd(), POLLIN, 0}};
        // Without a wake pipe (no signals caught), a short timeout still sees the flag soon.
        const int wait = forcedExitWakeFd() < 0 ? 100 : static_cast<int>(left.count());
        if (::poll(watched, 2, std::min<long long>(wait, left.count())) < 0 && errno != EINTR) {
            return Waited::TimeUp;
        }
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[512];
            const ssize_t got = ::read(pipe, buffer, sizeof buffer);
            if (got == 0) return Waited::Told;
            if (got > 0 && told.size() < 4096) told.append(buffer, static_cast<std::size_t>(got));
        }
    }
}

}  // namespace

int runRecordedCommandLine(const PreparedReplay& replay) {
    std::vector<char*> argv;
    for (const std::string& argument : replay.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return meridokaMain(static_cast<int>(replay.arguments.size()), argv.data());
}

Host* installRecordingsScript(const std::string& program, const std::string& file,
                              PreparedReplay& replay) {
    std::string error;
    if (!prepareReplay(program, file, &replay, &error)) {
        std::fprintf(stderr, "meridoka: %s\n", error.c_str());
        return nullptr;
    }
    useScoreFolder(replay.scoreFolder);
    confineWritesTo(replay.scoreFolder);
    if (!installHeadlessHost(replay.script, &error, false, ScriptUse::Recording)) {
        std::fprintf(stderr, "meridoka: %s: %s\n", shownFileName(file).c_str(), error.c_str());
        return nullptr;
    }
    return installedHost();
}

CheckVerdict checkRecordingText(const std::string& programPath, const std::string& text,
                                const CheckLimits& limits) {
    using Outcome = CheckVerdict::Outcome;
    if (text.size() > limits.maxBytes) {
        return refusal(Outcome::TooLarge,
                       "larger than " + std::to_string(limits.maxBytes) + " bytes, no recording");
    }
    const std::string folder = makeReplayFolder();
    if (folder.empty()) return refusal(Outcome::Failed, "cannot make a folder for the check");
    PreparedReplay replay;
    std::string error;
    if (!prepareReplayText(programPath, text, folder, &replay, &error)) {
        removeReplayFolder(folder);
        return refusal(Outcome::Malformed, error);
    }
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        removeReplayFolder(folder);
        return refusal(Outcome::Failed, "cannot start the check");
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        runChild(replay, channel[1], limits);
    }
    ::close(channel[1]);
    std::string told;
    const Waited waited = child < 0 ? Waited::TimeUp : awaitChild(channel[0], limits.maxSeconds, told);
    ::close(channel[0]);
    int status = 0;
    if (child > 0) {
        if (waited != Waited::Told) ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    removeReplayFolder(folder);

    CheckVerdict verdict;
    verdict.claimed = replay.header.points;
    if (child < 0) return refusal(Outcome::Failed, "cannot start the check");
    if (waited == Waited::Signalled) {
        verdict.outcome = Outcome::Interrupted;
        verdict.reason = "the check was interrupted";
        return verdict;
    }
    if (waited == Waited::TimeUp) {
        verdict.outcome = Outcome::TooLong;
        verdict.reason = "the check took longer than " + std::to_string(limits.maxSeconds) + " s";
        return verdict;
    }
    const std::string line = told.substr(0, told.find('\n'));
    auto after = [&line](const char* word) {
        const std::string prefix = std::string(word) + " ";
        return line.rfind(prefix, 0) == 0 ? std::optional<std::string>(line.substr(prefix.size()))
                                          : std::nullopt;
    };
    if (auto broken = after("malformed")) {
        verdict.outcome = Outcome::Malformed;
        verdict.reason = plain(*broken);
    } else if (auto bound = after("toolong")) {
        verdict.outcome = Outcome::TooLong;
        verdict.reason = plain(*bound);
    } else if (auto points = after("reached")) {
        if (*points != "none") verdict.reached = std::atoi(points->c_str());
        verdict.outcome = verdict.claimed == verdict.reached ? Outcome::Holds : Outcome::Differs;
        if (verdict.outcome == Outcome::Differs) {
            verdict.reason = "the recording does not reach its result";
        }
    } else if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) {
        // Ended without a word by its limit of processor time.
        verdict.outcome = Outcome::TooLong;
        verdict.reason = "the replay took more processor time than a check allows";
    } else {
        // Ended without a word otherwise: out of memory, or a fault of the game.
        verdict.outcome = Outcome::Failed;
        verdict.reason = "the replay ended without a result";
    }
    return verdict;
}

CheckVerdict checkRecordingFile(const std::string& programPath, const std::string& file,
                                const CheckLimits& limits) {
    std::string text;
    bool tooLarge = false;
    std::string error;
    if (!readRecordingFile(file, limits.maxBytes, &text, &tooLarge, &error)) {
        return refusal(tooLarge ? CheckVerdict::Outcome::TooLarge : CheckVerdict::Outcome::Malformed,
                       error);
    }
    CheckVerdict verdict = checkRecordingText(programPath, text, limits);
    if (!verdict.reason.empty() && verdict.outcome != CheckVerdict::Outcome::Differs) {
        verdict.reason = shownFileName(file) + ": " + verdict.reason;
    }
    return verdict;
}

int verifyRecording(const std::string& program, const std::string& file) {
    // From here on a signal ends the check, and the check leaves nothing behind.
    machineCatchSignals(true);
    const CheckVerdict verdict = checkRecordingFile(program, file);
    using Outcome = CheckVerdict::Outcome;
    if (verdict.outcome == Outcome::Interrupted || machineForcedExitPending()) {
        std::fflush(stdout);
        std::exit(255);
    }
    if (verdict.outcome != Outcome::Holds && verdict.outcome != Outcome::Differs) {
        std::fprintf(stderr, "meridoka: %s: refused\n", verdict.reason.c_str());
        return 1;
    }
    auto shown = [](std::optional<std::int32_t> points) {
        return points ? std::to_string(*points) : std::string("none");
    };
    std::printf("recorded score: %s\nreplayed score: %s\n", shown(verdict.claimed).c_str(),
                shown(verdict.reached).c_str());
    const bool agree = verdict.outcome == Outcome::Holds;
    std::puts(agree ? "the recording holds its result"
                    : "the recording does not reach its result: refused");
    std::fflush(stdout);
    return agree ? 0 : 1;
}
