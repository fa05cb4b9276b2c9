// A host that passes every service on to another host: the base of the hosts that stand
// between the game and its machine to record a game, play one back or check its result.
#pragma once

#include "machine/host.h"

class ForwardingHost : public Host {
public:
    explicit ForwardingHost(Host& inner) : inner_(inner) {}
    // Stacked over another forwarding host (a recorder, say), a host forwards to that host
    // itself. A copy would forward to the other's inner host and skip the other: there is none.
    explicit ForwardingHost(ForwardingHost& inner) : inner_(inner) {}
    ForwardingHost(const ForwardingHost&) = delete;
    ForwardingHost& operator=(const ForwardingHost&) = delete;

    void consoleBytes(const char* bytes, std::size_t length) override {
        inner_.consoleBytes(bytes, length);
    }
    bool keyWaiting() override { return inner_.keyWaiting(); }
    void quietPolls(int polls) override { inner_.quietPolls(polls); }
    KeyPress takeKey() override { return inner_.takeKey(); }
    KeyPress takeConsoleKey() override { return inner_.takeConsoleKey(); }
    void nameEntry(bool active) override { inner_.nameEntry(active); }
    void graphicsOn() override { inner_.graphicsOn(); }
    void graphicsOff() override { inner_.graphicsOff(); }
    void beeperSetTone(unsigned hz) override { inner_.beeperSetTone(hz); }
    void soundStart(SoundTick tick) override { inner_.soundStart(tick); }
    void soundStop() override { inner_.soundStop(); }
    void soundWaitUntil(bool (*done)()) override { inner_.soundWaitUntil(done); }
    void localTime(std::tm* out) override { inner_.localTime(out); }
    std::int64_t timeSeconds() override { return inner_.timeSeconds(); }
    void gameStarted(const char* settings) override { inner_.gameStarted(settings); }
    void gameEnded(std::int32_t points) override { inner_.gameEnded(points); }
    void rankingRead(const char* path) override { inner_.rankingRead(path); }
    void showWhileWaiting() override { inner_.showWhileWaiting(); }
    void rankingUnreadable(const char* path) override { inner_.rankingUnreadable(path); }
    void commandLineRefused(const char* argument) override { inner_.commandLineRefused(argument); }
    void rankingWritten(const char* path, const RankedResult* rows, int count) override {
        inner_.rankingWritten(path, rows, count);
    }
    void beforeExit(int status) override { inner_.beforeExit(status); }
    void shutdown() override { inner_.shutdown(); }

protected:
    Host& inner_;
};
