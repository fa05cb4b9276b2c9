// The interrupt and termination signals: a signal wakes every wait of a host through the wake
// pipe, even one that began after the signal came; the forced exit runs outside the signal, at
// the next check, and also when the program was about to end in the ordinary way.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/headless/headless.h"
#include "machine/host.h"
#include "machine/machine.h"

namespace {

[[noreturn]] void exitWith42(int) { std::_Exit(42); }
[[noreturn]] void exitWithSignalNumber(int signalNumber) { std::_Exit(signalNumber); }

bool wakePipeReadable() {
    struct pollfd wake {forcedExitWakeFd(), POLLIN, 0};
    return ::poll(&wake, 1, 0) == 1 && (wake.revents & POLLIN) != 0;
}

// Every child starts here: a child that a fault keeps waiting is ended by the alarm after 20
// seconds (a death by SIGALRM, which no case expects), not by the test runner's own limit.
void installQuietHost() {
    ::alarm(20);
    std::string error;
    ASSERT_TRUE(installHeadlessHost("", &error, false)) << error;
}

// Every case runs in a child process: a signal, once noted, stays pending for the whole run.
TEST(SignalTest, ASignalBeforeTheWaitStillWakesIt) {
    EXPECT_EXIT(
        {
            installQuietHost();
            machineSetForcedExitHandler(exitWith42);
            if (wakePipeReadable()) std::_Exit(1);
            std::raise(SIGTERM);  // noted only: the handler does not run inside the signal
            if (!wakePipeReadable()) std::_Exit(2);
            const auto start = std::chrono::steady_clock::now();
            // Twenty seconds unless woken: a wait the signal does not wake fails at that bound.
            sleepWakingOnSignal(std::int64_t{20} * 1000000);
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) std::_Exit(3);
            machineCheckForcedExit();
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(42), "");
}

TEST(SignalTest, TheHandlerLearnsWhichSignalCame) {
    for (int signalNumber : {SIGINT, SIGTERM}) {
        EXPECT_EXIT(
            {
                installQuietHost();
                machineSetForcedExitHandler(exitWithSignalNumber);
                std::raise(signalNumber);
                keyWaiting();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(signalNumber), "");
    }
}

TEST(SignalTest, AnOrdinaryEndWithASignalPendingIsTheForcedExit) {
    EXPECT_EXIT(
        {
            installQuietHost();
            machineSetForcedExitHandler(exitWith42);
            std::raise(SIGINT);
            machineExit(1);
        },
        ::testing::ExitedWithCode(42), "");
}

// Neither the signal that started the handler nor a second one during it wakes the handler's
// own waits for ever: the check empties the pipe, and inside the handler it runs nothing.
void handlerThatIsSignalledAgain(int) {
    if (wakePipeReadable()) std::_Exit(43);
    std::raise(SIGTERM);
    if (!wakePipeReadable()) std::_Exit(44);
    machineCheckForcedExit();
    std::_Exit(wakePipeReadable() ? 45 : 42);
}

TEST(SignalTest, TheCheckEmptiesTheWakePipe) {
    EXPECT_EXIT(
        {
            installQuietHost();
            machineSetForcedExitHandler(handlerThatIsSignalledAgain);
            std::raise(SIGTERM);
            std::raise(SIGINT);
            machineCheckForcedExit();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(42), "");
}

}  // namespace
