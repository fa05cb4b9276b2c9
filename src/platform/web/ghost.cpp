// The page's ghost: the player's side tells the page its polls; the worker's side replays the
// recording a poll at a time as the player's game allows, and hands its pictures to the worker's
// script.
#include "platform/web/ghost.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <iterator>
#include <optional>
#include <string>

#include "machine/files.h"
#include "machine/places.h"
#include "machine/planescreen.h"
#include "machine/textscreen.h"
#include "platform/headless/headless.h"
#include "platform/kit/frame.h"
#include "platform/replay/check.h"
#include "platform/replay/forwarding_host.h"
#include "platform/replay/ghost_replay.h"
#include "platform/replay/recording.h"
#include "rules/game.h"

extern "C" {
void meridoka_web_sleep(double milliseconds);
// The player's side: the polls made since the game's start and the game's hint for the coming
// ones; the game's start (1) and end (0).
void meridoka_web_ghost_polls(double polls, int quiet);
void meridoka_web_ghost_game(int started);
// The worker's side: the ghost's game has started (its data set and the clock its blocks came
// from); what it shows now (the state: 1 playing, 2 finished, 3 stopped; rgba null when the
// picture has not changed).
void meridoka_web_ghost_started(const char* dataSet, double seedSeconds);
void meridoka_web_ghost_publish(int state, double polls, int points, int level, const char* note,
                                const std::uint8_t* rgba);
}

namespace {

constexpr double kPollMs = kPollMicroseconds / 1000.0;
// The ghost's polls that change its picture run together, about once a refresh of the display.
constexpr double kBatchMs = 16.7 - kPollMs;

// ---- The player's side -------------------------------------------------------------------------

class GhostFeedHost final : public ForwardingHost {
public:
    explicit GhostFeedHost(Host& inner) : ForwardingHost(inner) {}
    void quietPolls(int polls) override {
        quiet_ = polls;
        inner_.quietPolls(polls);
    }
    bool keyWaiting() override {
        if (playing_) {
            meridoka_web_ghost_polls(static_cast<double>(polls_), quiet_);
            ++polls_;
        }
        quiet_ = 0;
        return inner_.keyWaiting();
    }
    void gameStarted(const char* settings) override {
        inner_.gameStarted(settings);
        playing_ = true;
        polls_ = 0;
        meridoka_web_ghost_game(1);
    }
    void gameEnded(std::int32_t points) override {
        inner_.gameEnded(points);
        playing_ = false;
        meridoka_web_ghost_game(0);
    }

private:
    bool playing_ = false;
    std::int64_t polls_ = 0;
    int quiet_ = 0;
};

// ---- The worker's side -------------------------------------------------------------------------

// How far the player's game is, as the page last said it: `polls` made by `atMs` (the worker's
// clock), and the next `quiet` of them sure to come one a poll's time apart.
struct PlayerPace {
    bool known = false;
    double polls = 0;
    double quiet = 0;
    double atMs = 0;
};
PlayerPace gPace;

class PageGhostHost final : public ForwardingHost {
public:
    PageGhostHost(Host& script, std::string recordedDataSet)
        : ForwardingHost(script), recordedDataSet_(std::move(recordedDataSet)) {}

    void quietPolls(int polls) override {
        quiet_ = polls;
        inner_.quietPolls(polls);
    }
    bool keyWaiting() override {
        if (playing_) {
            // The ghost stands before its next poll until the player's game has made as many.
            // The polls its own game says change nothing it sleeps through, as the page does,
            // and the others it runs a refresh's worth at a time: a falling block wakes it once
            // a row.
            if (polls_ >= allowed(emscripten_get_now())) {
                publish(1);
                const std::int64_t wanted = polls_ + std::max<std::int64_t>(1, quietUntilTheNextKey());
                while (wanted > allowed(emscripten_get_now())) {
                    const double until = timeAllowing(wanted);
                    meridoka_web_sleep(until < 0 ? -1 : std::max(0.0, until - emscripten_get_now()) + (wanted > polls_ + 1 ? 0 : kBatchMs));
                }
            }
            quiet_ = 0;
            ++polls_;
            if (headlessScriptFinished() && ++pollsAfterScript_ > kGhostPollsAfterRecording) {
                stop("the recording ended long before its game did");
            }
        } else if (headlessScriptFinished()) {
            stop("the recording plays no game");
        }
        return inner_.keyWaiting();
    }
    std::int64_t timeSeconds() override {
        lastClock_ = inner_.timeSeconds();
        return lastClock_;
    }
    void gameStarted(const char* settings) override {
        inner_.gameStarted(settings);
        if (playing_) return;
        const std::string dataSet = dataSetDigest();
        if (const std::optional<std::string> refused = ghostStartRefusal(recordedDataSet_, dataSet)) stop(*refused);
        playing_ = true;
        meridoka_web_ghost_started(dataSet.c_str(), static_cast<double>(lastClock_));
    }
    void gameEnded(std::int32_t points) override {
        publish(2, "", points);
        rest();
    }
    [[noreturn]] void shutdown() override {
        stop(playing_ ? "the recording ends before its game does" : "the recording plays no game");
    }
    [[noreturn]] void stop(const std::string& note) {
        publish(3, note);
        rest();
    }

private:
    // The polls the ghost may have made by `now`: the player's, and of the polls the player's
    // game said change nothing, those whose time has come (the page sleeps through them).
    double allowed(double now) const {
        if (!gPace.known) return 0;
        const double due = std::floor((now - gPace.atMs) / kPollMs);
        return gPace.polls + std::clamp(due, 0.0, gPace.quiet);
    }
    // The coming polls its game said change nothing, up to the recording's next key.
    std::int64_t quietUntilTheNextKey() const {
        const std::int64_t toNextKey = headlessMicrosecondsToNextEvent();
        return toNextKey < 0 ? quiet_ : std::min<std::int64_t>(quiet_, toNextKey / kPollMicroseconds);
    }
    // When the player's pace allows `polls` by the clock, or -1: not before the page says more.
    static double timeAllowing(std::int64_t polls) {
        if (!gPace.known) return -1;
        const double ahead = static_cast<double>(polls) - gPace.polls;
        if (ahead > gPace.quiet) return -1;
        return gPace.atMs + ahead * kPollMs;
    }
    // The ghost's game is over or stopped: it shows its last picture until the page ends it.
    [[noreturn]] void rest() {
        for (;;) meridoka_web_sleep(-1);
    }
    void publish(int state, const std::string& note = "", std::optional<std::int32_t> points = std::nullopt) {
        const bool changed = !published_ || shown_.differsFromTheScreen();
        if (!changed && state == shownState_ && polls_ == shownPolls_ && note.empty()) return;
        const std::uint8_t* rgba = nullptr;
        if (changed) {
            composeFrame(*frame_);
            shown_.takeTheScreen();
            // R, G, B and an opaque A a pixel, as the canvas takes them (little-endian words).
            for (std::size_t i = 0; i < std::size(frame_->pixels); ++i) {
                const std::uint32_t pixel = frame_->pixels[i];
                rgba_[i] = 0xFF000000u | ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
            }
            rgba = reinterpret_cast<const std::uint8_t*>(rgba_.get());
        }
        published_ = true;
        shownState_ = state;
        shownPolls_ = polls_;
        meridoka_web_ghost_publish(state, static_cast<double>(polls_), points.value_or(gGame.score * 10),
                                   gGame.level, note.c_str(), rgba);
    }

    std::string recordedDataSet_;
    bool playing_ = false;
    bool published_ = false;
    std::int64_t polls_ = 0;
    std::int64_t pollsAfterScript_ = 0;
    std::int64_t lastClock_ = 0;
    int quiet_ = 0;  // its game's hint for the coming polls (pollsWithoutChange)
    int shownState_ = 0;
    std::int64_t shownPolls_ = -1;
    ShownPicture shown_;
    std::unique_ptr<Frame> frame_ = std::make_unique<Frame>();
    std::unique_ptr<std::uint32_t[]> rgba_ = std::make_unique<std::uint32_t[]>(kScreenWidth * kScreenHeight);
};

}  // namespace

extern "C" {

// The page's word on the player's game (ghost.js): `polls` made since its start by `atMs` on the
// worker's clock, and the next `quiet` sure to come a poll's time apart. Wakes the ghost.
EMSCRIPTEN_KEEPALIVE void meridoka_web_ghost_pace(double polls, double quiet, double atMs) {
    gPace = {true, polls, std::max(0.0, quiet), atMs};
}

// The data set the page's games play with ("sha256:..."), for the ghost of the day's best.
EMSCRIPTEN_KEEPALIVE const char* meridoka_web_data_set() {
    static std::string digest;
    digest = dataSetDigest();
    return digest.c_str();
}

}  // extern "C"

Host& ghostFeedOver(Host& top) {
    static GhostFeedHost feed(top);
    return feed;
}

int ghostInPage(const std::string& program, const std::string& file) {
    static PreparedReplay replay;
    static PageGhostHost* host = nullptr;
    auto refuse = [](const std::string& reason) {
        meridoka_web_ghost_publish(3, 0, 0, 0, reason.c_str(), nullptr);
        for (;;) meridoka_web_sleep(-1);
    };
    std::FILE* in = std::fopen(file.c_str(), "rb");
    std::string text;
    if (in != nullptr) {
        char buffer[65536];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0 && text.size() <= kRecordingMaxBytes) {
            text.append(buffer, got);
        }
        std::fclose(in);
    }
    if (text.size() > kRecordingMaxBytes) {
        refuse("larger than " + std::to_string(kRecordingMaxBytes) + " bytes, no recording");
    }
    const std::string folder = makeReplayFolder();
    if (folder.empty()) refuse("no folder for the ghost's ranking");
    std::string error;
    if (!prepareReplayText(program, text, folder, &replay, &error)) refuse(error);
    useScoreFolder(replay.scoreFolder);
    confineWritesTo(replay.scoreFolder);
    if (!installHeadlessHost(replay.script, &error, false, ScriptUse::Recording)) refuse(error);
    host = new PageGhostHost(*installedHost(), replay.header.dataSet);
    installHost(host);
    runRecordedCommandLine(replay);
    host->stop("the recording plays no game");
}
