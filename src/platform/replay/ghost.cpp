// The ghost: a recording replayed in a process of its own, a poll at a time as the player's game
// allows, its picture handed over through shared memory.
#include "platform/replay/ghost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "flow/flow.h"
#include "machine/files.h"
#include "machine/places.h"
#include "machine/planescreen.h"
#include "machine/textscreen.h"
#include "platform/headless/headless.h"
#include "platform/replay/address_sanitizer.h"
#include "platform/replay/check.h"
#include "platform/replay/ghost_replay.h"
#include "platform/replay/recording.h"
#include "rules/game.h"

extern char** environ;

// ThreadSanitizer, like AddressSanitizer, reserves far more address space than it uses.
#if defined(__SANITIZE_THREAD__)
#define MERIDOKA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MERIDOKA_THREAD_SANITIZER 1
#endif
#endif

// The memory both sides see. The ghost may run ahead of the player's game by one picture: each
// picture it hands over goes into one of two slots with the poll it is shown from, so that the
// player's side shows, at every poll, the picture the ghost's game had at that poll, without
// waiting for the ghost to catch up (and a picture of both games that changed at the same poll is
// drawn once). The older slot is written only once the player has reached the newer one's poll,
// each under a sequence count (odd while it is written). The player's side writes only `target`
// and `wakeAt`, the ghost everything else.
struct Ghost::Shared {
    struct Slot {
        std::atomic<std::uint32_t> sequence;
        std::uint32_t serial;  // which picture: counts up
        std::int64_t from;     // shown from this poll of the player's on
        std::int32_t state;
        std::int32_t points;
        std::int32_t level;
        char note[240];
        Frame frame;
    };
    Slot slots[2];
    std::atomic<std::int32_t> newest;    // the slot written last
    std::atomic<std::int64_t> standsAt;  // the polls the ghost's game has made
    std::atomic<std::int64_t> target;    // the polls the player's game has made
    std::atomic<std::int64_t> wakeAt;    // the ghost sleeps until target reaches it (kNoWake: awake)
    std::int64_t seedSeconds;            // written before the first picture of the game
    char dataSet[96];
};

namespace {

constexpr int kSharedFd = 3;
constexpr int kChannelFd = 4;
constexpr std::int64_t kNoWake = INT64_MAX;
void copyText(char* to, std::size_t size, const std::string& text) {
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(to, text.data(), length);
    to[length] = '\0';
}

// What the ghost hands over, written into the slot the player's side no longer shows; the frame
// is composed in place when compose is set.
struct HandOver {
    GhostPicture::State state;
    std::int64_t from;
    std::int32_t points;
    std::int32_t level;
    std::string note;
    bool compose;
};
void handOver(Ghost::Shared& shared, std::uint32_t serial, const HandOver& what) {
    const int older = 1 - shared.newest.load(std::memory_order_relaxed);
    Ghost::Shared::Slot& slot = shared.slots[older];
    const std::uint32_t start = slot.sequence.load(std::memory_order_relaxed);
    slot.sequence.store(start + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slot.serial = serial;
    slot.from = what.from;
    slot.state = static_cast<std::int32_t>(what.state);
    slot.points = what.points;
    slot.level = what.level;
    copyText(slot.note, sizeof slot.note, what.note);
    if (what.compose) composeFrame(slot.frame);
    slot.sequence.store(start + 2, std::memory_order_release);
    shared.newest.store(older, std::memory_order_release);
}

// ---- The ghost's process ---------------------------------------------------------------------

class GhostProcessHost final : public ForwardingHost {
public:
    GhostProcessHost(Host& script, Ghost::Shared& shared, std::string recordedDataSet,
                     std::string folder)
        : ForwardingHost(script), shared_(shared), recordedDataSet_(std::move(recordedDataSet)),
          folder_(std::move(folder)) {}

    bool keyWaiting() override {
        if (playing_) {
            // Level with the player's game or ahead of it, every new picture is handed over with
            // the poll it belongs to; behind it, the pictures it passes are never shown. Where it
            // stands is said once its picture there is handed over.
            if (polls_ >= shared_.target.load(std::memory_order_acquire)) publish(GhostPicture::State::Playing);
            shared_.standsAt.store(polls_, std::memory_order_release);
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
        copyText(shared_.dataSet, sizeof shared_.dataSet, dataSet);
        shared_.seedSeconds = lastClock_;
        playing_ = true;
        // The game is decided, its first picture not drawn yet: shown as the moment before its
        // first poll, so that the picture of poll 0 is the one its first poll finds.
        shared_.standsAt.store(-1, std::memory_order_release);
        publish(GhostPicture::State::Playing, "", std::nullopt, true);
        nudge();
    }
    void gameEnded(std::int32_t points) override {
        publish(GhostPicture::State::Finished, "", points);
        end();
    }
    [[noreturn]] void shutdown() override {
        stop(playing_ ? "the recording ends before its game does" : "the recording plays no game");
    }

    [[noreturn]] void stop(const std::string& note) {
        publish(GhostPicture::State::Stopped, note);
        nudge();
        end();
    }

private:
    [[noreturn]] void end() {
        removeReplayFolder(folder_);
        ::_exit(0);
    }
    // Tells the player's side that the start is decided.
    void nudge() {
        const char byte = 's';
        (void)::send(kChannelFd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // Stands until the player's game has made `polls` polls: the player's side nudges the
    // socket once target reaches wakeAt.
    void standUntil(std::int64_t polls) {
        while (shared_.target.load(std::memory_order_seq_cst) < polls) {
            shared_.wakeAt.store(polls, std::memory_order_seq_cst);
            if (shared_.target.load(std::memory_order_seq_cst) < polls) waitForThePlayer();
            shared_.wakeAt.store(kNoWake, std::memory_order_seq_cst);
        }
    }
    void waitForThePlayer() {
        struct pollfd watched[2] = {{kChannelFd, POLLIN, 0}, {forcedExitWakeFd(), POLLIN, 0}};
        if (::poll(watched, forcedExitWakeFd() < 0 ? 1 : 2, 1000) < 0 && errno != EINTR) end();
        if ((watched[1].revents & POLLIN) != 0) end();
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char bytes[256];
            // Nothing more to read: the player's side is gone.
            if (::recv(kChannelFd, bytes, sizeof bytes, MSG_DONTWAIT) == 0) end();
        }
    }
    // Hands over the picture of the moment before the next poll when it or the state is new (a
    // new count of polls alone needs no drawing), once the player's game has reached the picture
    // handed over before it. `first`: the game's start, shown from the moment before poll 0.
    void publish(GhostPicture::State state, const std::string& note = "",
                 std::optional<std::int32_t> points = std::nullopt, bool first = false) {
        const std::int32_t shownPoints = points.value_or(gGame.score * 10);
        const bool changed = shown_.differsFromTheScreen() || first;
        if (!changed && state == shownState_ && note.empty() && shownPoints == shownPoints_ &&
            gGame.level == shownLevel_) {
            return;
        }
        standUntil(shared_.slots[shared_.newest.load(std::memory_order_relaxed)].from);
        handOver(shared_, ++serial_,
                 {state, first ? -1 : polls_, shownPoints, gGame.level, note, changed});
        if (changed) shown_.takeTheScreen();
        shownState_ = state;
        shownPoints_ = shownPoints;
        shownLevel_ = gGame.level;
    }

    Ghost::Shared& shared_;
    std::string recordedDataSet_;
    std::string folder_;
    bool playing_ = false;
    std::int64_t polls_ = 0;
    std::int64_t pollsAfterScript_ = 0;
    std::int64_t lastClock_ = 0;
    std::uint32_t serial_ = 0;
    GhostPicture::State shownState_ = GhostPicture::State::Starting;
    std::int32_t shownPoints_ = 0;
    int shownLevel_ = 0;
    ShownPicture shown_;
};

// The ghost ends when the player's side is gone: its socket reads the end (waitForThePlayer).
// No parent-death signal: that follows the thread that started the ghost, not the program.
void limitGhostProcess() {
#if !defined(MERIDOKA_ADDRESS_SANITIZER) && !defined(MERIDOKA_THREAD_SANITIZER)
    struct rlimit memory {};
    memory.rlim_cur = memory.rlim_max = static_cast<rlim_t>(CheckLimits{}.maxMemoryBytes);
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    struct rlimit core {};
    ::setrlimit(RLIMIT_CORE, &core);
    // The player's game comes first: on a busy machine the ghost falls behind, not the game.
    ::setpriority(PRIO_PROCESS, 0, 10);
}

}  // namespace

[[noreturn]] void runGhostProcess(const std::string& programPath) {
    limitGhostProcess();
    void* memory = ::mmap(nullptr, sizeof(Ghost::Shared), PROT_READ | PROT_WRITE, MAP_SHARED,
                          kSharedFd, 0);
    if (memory == MAP_FAILED) ::_exit(1);
    auto& shared = *static_cast<Ghost::Shared*>(memory);
    static GhostProcessHost* host = nullptr;
    auto refuse = [&shared](const std::string& reason) {
        handOver(shared, 1, {GhostPicture::State::Stopped, 0, 0, 0, reason, false});
        const char byte = 's';
        (void)::send(kChannelFd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::_exit(0);
    };
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kRecordingMaxBytes) {
            refuse("larger than " + std::to_string(kRecordingMaxBytes) + " bytes, no recording");
        }
    }
    const std::string folder = makeReplayFolder();
    if (folder.empty()) refuse("no folder for the ghost's ranking");
    PreparedReplay replay;
    std::string error;
    if (!prepareReplayText(programPath, text, folder, &replay, &error)) {
        removeReplayFolder(folder);
        refuse(error);
    }
    useScoreFolder(replay.scoreFolder);
    confineWritesTo(replay.scoreFolder);
    if (!installHeadlessHost(replay.script, &error, false, ScriptUse::Recording)) {
        removeReplayFolder(folder);
        refuse(error);
    }
    host = new GhostProcessHost(*installedHost(), shared, replay.header.dataSet, folder);
    installHost(host);
    runRecordedCommandLine(replay);
    host->stop("the recording plays no game");
}

// ---- The player's side -----------------------------------------------------------------------

std::unique_ptr<Ghost> Ghost::start(const std::string& headless, const std::string& recording,
                                    std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error != nullptr) *error = why;
        return std::unique_ptr<Ghost>();
    };
    if (recording.size() > kRecordingMaxBytes) {
        return fail("larger than " + std::to_string(kRecordingMaxBytes) + " bytes, no recording");
    }
    const int memory = ::memfd_create("meridoka-ghost", MFD_CLOEXEC);
    if (memory < 0 || ::ftruncate(memory, sizeof(Shared)) != 0) {
        if (memory >= 0) ::close(memory);
        return fail("no memory to share with the ghost");
    }
    void* mapped = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    // The recording reaches the ghost as a file of its own, so that starting never waits.
    const int input = ::memfd_create("meridoka-ghost-recording", MFD_CLOEXEC);
    int channel[2] = {-1, -1};
    if (mapped == MAP_FAILED || input < 0 ||
        ::write(input, recording.data(), recording.size()) != static_cast<ssize_t>(recording.size()) ||
        ::lseek(input, 0, SEEK_SET) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        if (mapped != MAP_FAILED) ::munmap(mapped, sizeof(Shared));
        ::close(memory);
        if (input >= 0) ::close(input);
        return fail("cannot start the ghost");
    }
    std::unique_ptr<Ghost> ghost(new Ghost);
    ghost->shared_ = new (mapped) Shared{};
    ghost->shared_->wakeAt.store(kNoWake);
    ghost->channel_ = channel[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, memory, kSharedFd);
    posix_spawn_file_actions_adddup2(&actions, channel[1], kChannelFd);
    std::vector<char*> argv = {const_cast<char*>(headless.c_str()), const_cast<char*>("--ghost"),
                               nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, headless.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(memory);
    ::close(input);
    ::close(channel[1]);
    if (spawned != 0) return fail("cannot start " + shownFileName(headless) + ": " + std::strerror(spawned));
    ghost->pid_ = pid;
    return ghost;
}

Ghost::~Ghost() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (channel_ >= 0) ::close(channel_);
    if (shared_ != nullptr) ::munmap(shared_, sizeof(Shared));
}

bool Ghost::awaitStart(std::chrono::milliseconds most, std::string* reason) {
    const auto deadline = std::chrono::steady_clock::now() + most;
    for (;;) {
        const GhostPicture now = latest();
        if (now.state == GhostPicture::State::Playing) {
            // Written before the game's first picture, and never again.
            dataSet_ = shared_->dataSet;
            seedSeconds_ = shared_->seedSeconds;
            return true;
        }
        if (now.state != GhostPicture::State::Starting) {
            *reason = now.note.empty() ? "the ghost stopped" : now.note;
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            *reason = "the recording did not reach its game in " +
                      std::to_string(most.count() / 1000) + " s";
            return false;
        }
        struct pollfd watched = {channel_, POLLIN, 0};
        const int waited = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
        if (waited > 0) {
            char bytes[64];
            if (::recv(channel_, bytes, sizeof bytes, MSG_DONTWAIT) == 0 &&
                latest().state == GhostPicture::State::Starting) {
                *reason = "the ghost's replay ended without a word";
                return false;
            }
        }
    }
}

void Ghost::advanceTo(std::int64_t polls) {
    shared_->target.store(polls, std::memory_order_seq_cst);
    // Only a ghost that stands waiting for this poll is nudged: a full socket is a ghost that is
    // behind, and it reads the target when it catches up.
    std::int64_t waitsFor = shared_->wakeAt.load(std::memory_order_seq_cst);
    if (polls >= waitsFor && shared_->wakeAt.compare_exchange_strong(waitsFor, kNoWake)) {
        const char byte = 'p';
        (void)::send(channel_, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

std::int64_t Ghost::target() const { return shared_->target.load(std::memory_order_relaxed); }

std::uint32_t Ghost::version() const { return latest().serial; }

GhostPicture Ghost::latest(Frame* frame) const {
    for (int tries = 0;; ++tries) {
        if (tries == 64) {  // the ghost stands still half-way: what was read whole last
            std::lock_guard<std::mutex> hold(lastReadLock_);
            return lastRead_;
        }
        const std::int64_t target = shared_->target.load(std::memory_order_acquire);
        const int newest = shared_->newest.load(std::memory_order_acquire);
        // The newer picture once the player's game has reached its poll, else the older one.
        const Shared::Slot& newer = shared_->slots[newest];
        const std::uint32_t newerSequence = newer.sequence.load(std::memory_order_acquire);
        const std::int64_t from = newer.from;
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((newerSequence & 1) != 0 || newer.sequence.load(std::memory_order_relaxed) != newerSequence) {
            std::this_thread::yield();
            continue;
        }
        const Shared::Slot& shown = from <= target ? newer : shared_->slots[1 - newest];
        const std::uint32_t before = shown.sequence.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            std::this_thread::yield();
            continue;
        }
        GhostPicture picture;
        picture.serial = shown.serial;
        picture.state = static_cast<GhostPicture::State>(shown.state);
        // In step, or behind: where the ghost's game stands.
        picture.polls = std::min(target, shared_->standsAt.load(std::memory_order_acquire));
        picture.points = shown.points;
        picture.level = shown.level;
        char note[sizeof shown.note];
        std::memcpy(note, shown.note, sizeof note);
        note[sizeof note - 1] = '\0';
        picture.note = note;
        if (frame != nullptr) *frame = shown.frame;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (shown.sequence.load(std::memory_order_relaxed) == before) {
            std::lock_guard<std::mutex> hold(lastReadLock_);
            lastRead_ = picture;
            return picture;
        }
    }
}

// ---- In front of the player's game -------------------------------------------------------------

GhostHost::GhostHost(Host& inner, GhostSlot& slot, Options options)
    : ForwardingHost(inner), slot_(slot), options_(std::move(options)) {}

GhostHost::~GhostHost() {
    if (preparing_.joinable()) preparing_.join();
}

GhostHost::Ready GhostHost::prepare() {
    std::string recording;
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (!recording_) {
            hold.unlock();
            std::string error;
            std::optional<std::string> fetched = options_.fetch(dataSet_, rankingPath_, &error);
            if (!fetched) return {nullptr, "No ghost: " + error};
            hold.lock();
            recording_ = std::move(fetched);
        }
        recording = *recording_;
    }
    std::string reason;
    std::shared_ptr<Ghost> ghost = Ghost::start(options_.headless, recording, &reason);
    if (!ghost) return {nullptr, "No ghost: " + reason};
    if (!ghost->awaitStart(std::chrono::seconds(10), &reason)) return {nullptr, "Ghost refused: " + reason};
    if (options_.clock && ghost->seedSeconds() != *options_.clock) {
        return {nullptr, "Ghost refused: the recording's game started from another clock than "
                         "today's challenge"};
    }
    return {ghost, ""};
}

void GhostHost::prepareNext() {
    if (refused_) return;
    if (preparing_.joinable()) preparing_.join();
    ready_.reset();
    preparing_ = std::thread([this] {
        Ready ready = prepare();
        std::lock_guard<std::mutex> hold(lock_);
        ready_ = std::move(ready);
        readyNow_.notify_all();
    });
}

void GhostHost::rankingRead(const char* path) {
    inner_.rankingRead(path);
    if (fetched_) return;
    // Ahead of the first game, while the player reads the table. The data set is read now only
    // when the fetch needs it: reading it takes the game's thread a few milliseconds, which a
    // recording made on the scripted machine would show in its next wait for a key.
    fetched_ = true;
    rankingPath_ = path;
    if (options_.fetchNeedsDataSet) dataSet_ = dataSetDigest();
    prepareNext();
}

bool GhostHost::keyWaiting() {
    if (racing_) {
        // The ghost stands where the player's game stands: as many polls made since the start.
        racing_->advanceTo(polls_);
        ++polls_;
        const std::uint32_t version = racing_->version();
        // Falling behind, or catching up again, changes the caption too.
        const GhostPicture now = racing_->latest();
        const bool behind = (polls_ - now.polls) * kPollMicroseconds > 100000;
        if (version != seen_ || behind != behind_) {
            seen_ = version;
            behind_ = behind;
            if (options_.changed) options_.changed();
            if (now.state == GhostPicture::State::Stopped && !toldStop_) {
                toldStop_ = true;
                if (options_.tell) options_.tell("The ghost stopped: " + now.note);
            }
        }
    }
    return inner_.keyWaiting();
}

void GhostHost::gameStarted(const char* settings) {
    inner_.gameStarted(settings);
    racing_.reset();
    slot_.set(nullptr);
    if (!fetched_) {  // no ranking was read: a ghost got ready now
        fetched_ = true;
        if (options_.fetchNeedsDataSet) dataSet_ = dataSetDigest();
        prepareNext();
    }
    if (refused_ || !preparing_.joinable()) return;
    std::optional<Ready> ready;
    {
        std::unique_lock<std::mutex> hold(lock_);
        // Ready long since, as a rule; a ghost that is not ready in time does not race.
        readyNow_.wait_for(hold, std::chrono::seconds(10), [this] { return ready_.has_value(); });
        ready = std::move(ready_);
        ready_.reset();
    }
    if (!ready) {
        refused_ = true;
        if (options_.tell) options_.tell("Ghost refused: it was not ready when the game started");
        return;
    }
    preparing_.join();
    if (dataSet_.empty()) dataSet_ = dataSetDigest();
    if (ready->ghost && ready->ghost->dataSet() != dataSet_) {
        ready->ghost.reset();
        ready->said = "Ghost refused: the recording was made with another data set";
    }
    if (!ready->ghost) {
        refused_ = true;
        if (options_.tell) options_.tell(ready->said);
        return;
    }
    racing_ = std::move(ready->ghost);
    polls_ = 0;
    seen_ = 0;
    behind_ = false;
    toldStop_ = false;
    slot_.set(racing_);
    if (options_.changed) options_.changed();
}

void GhostHost::gameEnded(std::int32_t points) {
    inner_.gameEnded(points);
    // The ghost stands where the race ended; the next game races a fresh one.
    prepareNext();
}

std::string ghostCaption(const GhostPicture& picture, std::int64_t target) {
    using State = GhostPicture::State;
    const std::string score = "ghost " + std::to_string(picture.points) + " pts";
    switch (picture.state) {
    case State::Starting:
        return "ghost\nstarting";
    case State::Finished:
        return score + "\nfinished";
    case State::Stopped:
        return "ghost stopped\n" + picture.note;
    case State::Playing:
        break;
    }
    std::string caption = score + "\nlevel " + std::to_string(picture.level);
    // Behind by more than a tenth of a second: said, in seconds of play.
    const std::int64_t behind = target - picture.polls;
    if (behind * kPollMicroseconds > 100000) {
        char text[32];
        std::snprintf(text, sizeof text, ", behind %.1f s",
                      static_cast<double>(behind * kPollMicroseconds) / 1e6);
        caption += text;
    }
    return caption;
}
