// A ghost: another game's recording replayed beside the player's game, in step with it.
//
// The game's state is global, so the ghost's game runs in a process of its own: the scripted
// machine (meridoka-headless --ghost) plays the recording as fast as it goes up to its game's
// start, then keeps pace with the player's game, counted in polls since each game's start. It
// runs ahead of the player's game up to its next new picture, which it hands over through shared
// memory with the poll it belongs to, and sleeps until the player's game reaches that poll: the
// player's side shows the ghost's picture of every poll without waiting for the ghost, and the
// ghost wakes about once for each picture of its own. The player's side only ever writes the
// count of its polls there (and nudges a ghost that sleeps for it), so a slow ghost falls behind
// and the player's game, its recording and its result are the same as without a ghost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/kit/frame.h"
#include "platform/replay/forwarding_host.h"

// What the ghost shows at one moment.
struct GhostPicture {
    enum class State { Starting, Playing, Finished, Stopped };
    State state = State::Starting;
    std::int64_t polls = 0;   // the polls its game has made since its start
    std::int32_t points = 0;  // its score
    int level = 0;
    std::string note;         // why it stopped (State::Stopped)
    std::uint32_t serial = 0; // which of the ghost's pictures: another one, another number
};

// The ghost's process, from the player's side.
class Ghost {
public:
    // Starts `headless` (the meridoka-headless program) replaying the recording's text. Nothing,
    // with the reason, when no process could be started.
    static std::unique_ptr<Ghost> start(const std::string& headless, const std::string& recording,
                                        std::string* error);
    ~Ghost();  // ends the process
    Ghost(const Ghost&) = delete;
    Ghost& operator=(const Ghost&) = delete;

    // Waits at most `most` for the ghost's game to start. False, with the reason, when the
    // recording was refused, plays no game, or did not reach its game in time.
    bool awaitStart(std::chrono::milliseconds most, std::string* reason);
    // Known once started: the data set the ghost's game plays with ("sha256:..."), and the clock
    // (seconds since 1970) its blocks were seeded from.
    const std::string& dataSet() const { return dataSet_; }
    std::int64_t seedSeconds() const { return seedSeconds_; }

    // The player's game has made this many polls since its start: the ghost may catch up. Never
    // waits.
    void advanceTo(std::int64_t polls);
    std::int64_t target() const;
    // Changes every time the picture or state of the ghost at the target's poll is new.
    std::uint32_t version() const;
    // The ghost at the target's poll (or where it stands, when it is behind) and, when frame is
    // given, its pixels (what the player would have seen of the ghost's game at that moment: the
    // composed frame). Never waits on the ghost: one that stands still in the middle of handing
    // over (stopped, or starved of the processor) leaves the last picture read whole, and frame
    // as it was or half new.
    GhostPicture latest(Frame* frame = nullptr) const;
    int processId() const { return pid_; }

    struct Shared;  // the memory both sides see (ghost.cpp)

private:
    Ghost() = default;

    Shared* shared_ = nullptr;
    mutable std::mutex lastReadLock_;  // latest() is asked on the game's thread and the window's
    mutable GhostPicture lastRead_;
    int pid_ = -1;
    int channel_ = -1;  // a socket: the player's side nudges the ghost through it
    std::string dataSet_;
    std::int64_t seedSeconds_ = 0;
};

// The child's side: meridoka-headless --ghost. Standard input is the recording, descriptor 3 the
// shared memory, descriptor 4 the socket to the player's side. Never returns.
[[noreturn]] void runGhostProcess(const std::string& programPath);

// Where the window finds the ghost to draw: set on the game's thread, read on the one that draws.
class GhostSlot {
public:
    void set(std::shared_ptr<Ghost> ghost) {
        std::lock_guard<std::mutex> hold(lock_);
        ghost_ = std::move(ghost);
    }
    std::shared_ptr<Ghost> get() const {
        std::lock_guard<std::mutex> hold(lock_);
        return ghost_;
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<Ghost> ghost_;
};

// In front of the player's machine (above the recorder): gets a ghost ready for every game,
// counts the player's polls since the game's start and lets the ghost follow. It only passes the
// game's calls on, and the ghost is got ready on a thread of its own (fetched, started and run
// to its game's start while the player reads the table), so the game's thread does no more than
// without a ghost and the recording below it is the same.
class GhostHost final : public ForwardingHost {
public:
    struct Options {
        std::string headless;            // the meridoka-headless program
        // Gets the ghost's recording, once, for the data set the player's game plays with
        // ("sha256:...") and the score file it read (its path as the game named it; "" when it
        // read none before its game): nothing, with the reason, when there is none. Called off
        // the game's thread: it must not touch the game's state.
        std::function<std::optional<std::string>(const std::string& dataSet, const std::string& rankingPath,
                                                 std::string* error)>
            fetch;
        bool fetchNeedsDataSet = false;  // else fetch is given "" for it
        std::optional<std::int64_t> clock;  // the clock the ghost must be seeded from (a challenge)
        std::function<void(const std::string&)> tell;  // a refusal or a stop, said to the player
        std::function<void()> changed;   // the ghost has a new picture (on the game's thread)
    };
    GhostHost(Host& inner, GhostSlot& slot, Options options);
    ~GhostHost() override;

    bool keyWaiting() override;
    void rankingRead(const char* path) override;
    void gameStarted(const char* settings) override;
    void gameEnded(std::int32_t points) override;

private:
    // What getting a ghost ready came to: the ghost, or why there is none.
    struct Ready {
        std::shared_ptr<Ghost> ghost;
        std::string said;
    };
    void prepareNext();
    Ready prepare();

    GhostSlot& slot_;
    Options options_;
    std::string dataSet_;             // the player's (read when first needed)
    std::string rankingPath_;         // the score file the game read first
    std::mutex lock_;                 // the recording, shared with the preparing thread
    std::optional<std::string> recording_;
    bool fetched_ = false;
    std::thread preparing_;
    std::optional<Ready> ready_;      // what preparing_ came to, under lock_
    std::condition_variable readyNow_;
    std::shared_ptr<Ghost> racing_;   // the ghost of the game being played
    std::int64_t polls_ = 0;
    std::uint32_t seen_ = 0;
    bool behind_ = false;
    bool toldStop_ = false;
    bool refused_ = false;            // a refused recording is not tried again
};

// The two lines under the ghost: "ghost 1230 pts" and "level 3" (", behind 2.5 s" when it is
// behind), "finished" at its game's end, or why it stopped.
std::string ghostCaption(const GhostPicture& picture, std::int64_t target);
