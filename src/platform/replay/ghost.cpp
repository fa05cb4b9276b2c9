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

// The memory both sides see. The ghost writes what it shows under a sequence count (odd while it
// writes) whenever it stands waiting for the player, and counts `changes` when its picture or
// state is new (a new count of polls alone needs no drawing); the player's side writes only
// `target`.
struct Ghost::Shared {
    std::atomic<std::uint32_t> sequence;
    std::atomic<std::uint32_t> changes;
    std::atomic<std::int64_t> target;
    std::int64_t polls;
    std::int32_t state;
    std::int32_t points;
    std::int32_t level;
    std::int64_t seedSeconds;
    char dataSet[96];
    char note[240];
    Frame frame;
};

namespace {

constexpr int kSharedFd = 3;
constexpr int kChannelFd = 4;
// A game that goes on this long (about ten minutes of play) after its recording has run out
// never ends: the ghost stops there.
constexpr std::int64_t kPollsAfterRecording = 180000;

void copyText(char* to, std::size_t size, const std::string& text) {
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(to, text.data(), length);
    to[length] = '\0';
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
            // The ghost stands before its next poll until the player's game has made as many.
            while (polls_ >= shared_.target.load(std::memory_order_acquire)) {
                publish(GhostPicture::State::Playing);
                waitForThePlayer();
            }
            ++polls_;
            if (headlessScriptFinished() && ++pollsAfterScript_ > kPollsAfterRecording) {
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
        if (!recordedDataSet_.empty() && recordedDataSet_ != dataSet) {
            stop("the recording was made with another data set");
        }
        copyText(shared_.dataSet, sizeof shared_.dataSet, dataSet);
        shared_.seedSeconds = lastClock_;
        playing_ = true;
        // The game is decided, its first picture not drawn yet: shown as the moment before its
        // first poll, so that the picture of poll 0 is the one its first poll finds.
        publish(GhostPicture::State::Playing, "", std::nullopt, -1);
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
    void publish(GhostPicture::State state, const std::string& note = "",
                 std::optional<std::int32_t> points = std::nullopt, std::int64_t pollsBefore = 0) {
        const bool changed = std::memcmp(shownPlanes_.planes, gPlaneScreen.planes,
                                         sizeof gPlaneScreen.planes) != 0 ||
                             shownPlanes_.hidden != gPlaneScreen.hidden ||
                             shownText_ != gTextScreen.changeCount() || !published_;
        const std::int32_t shownPoints = points.value_or(gGame.score * 10);
        const bool news = changed || state != shownState_ || !note.empty();
        if (changed) {
            composeFrame(composing_);
            shownPlanes_ = gPlaneScreen;
            shownText_ = gTextScreen.changeCount();
        }
        const std::uint32_t start = shared_.sequence.load(std::memory_order_relaxed);
        shared_.sequence.store(start + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        shared_.polls = polls_ + pollsBefore;
        shared_.state = static_cast<std::int32_t>(state);
        shared_.points = shownPoints;
        shared_.level = gGame.level;
        copyText(shared_.note, sizeof shared_.note, note);
        if (changed) shared_.frame = composing_;
        shared_.sequence.store(start + 2, std::memory_order_release);
        if (news) shared_.changes.fetch_add(1, std::memory_order_release);
        published_ = true;
        shownState_ = state;
    }

    Ghost::Shared& shared_;
    std::string recordedDataSet_;
    std::string folder_;
    bool playing_ = false;
    bool published_ = false;
    std::int64_t polls_ = 0;
    std::int64_t pollsAfterScript_ = 0;
    std::int64_t lastClock_ = 0;
    GhostPicture::State shownState_ = GhostPicture::State::Starting;
    PlaneScreen shownPlanes_{};
    std::uint64_t shownText_ = 0;
    Frame composing_{};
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
        shared.state = static_cast<std::int32_t>(GhostPicture::State::Stopped);
        copyText(shared.note, sizeof shared.note, reason);
        shared.sequence.fetch_add(2, std::memory_order_release);
        shared.changes.fetch_add(1, std::memory_order_release);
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
            const std::uint32_t before = shared_->sequence.load(std::memory_order_acquire);
            dataSet_ = shared_->dataSet;
            seedSeconds_ = shared_->seedSeconds;
            if (before == shared_->sequence.load(std::memory_order_acquire) && (before & 1) == 0) {
                return true;
            }
            continue;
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
    shared_->target.store(polls, std::memory_order_release);
    const char byte = 'p';
    // A full socket is a ghost that is behind: it reads the target when it catches up.
    (void)::send(channel_, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::int64_t Ghost::target() const { return shared_->target.load(std::memory_order_relaxed); }

std::uint32_t Ghost::version() const { return shared_->changes.load(std::memory_order_acquire); }

GhostPicture Ghost::latest(Frame* frame) const {
    for (;;) {
        const std::uint32_t before = shared_->sequence.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            std::this_thread::yield();
            continue;
        }
        GhostPicture picture;
        picture.state = static_cast<GhostPicture::State>(shared_->state);
        picture.polls = shared_->polls;
        picture.points = shared_->points;
        picture.level = shared_->level;
        char note[sizeof shared_->note];
        std::memcpy(note, shared_->note, sizeof note);
        note[sizeof note - 1] = '\0';
        picture.note = note;
        if (frame != nullptr) *frame = shared_->frame;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (shared_->sequence.load(std::memory_order_relaxed) == before) return picture;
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
