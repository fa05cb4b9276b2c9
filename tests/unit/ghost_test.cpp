// The ghost's process (platform/replay/ghost.h) against the scripted machine's own replay of the
// same recording: the same picture at the same polls since the game's start, the recorded score
// at its end; a recording that cannot race is refused with a reason; a ghost that stands still
// never holds the player's side up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "flow/flow.h"
#include "loader_fixture.h"
#include "machine/places.h"
#include "platform/replay/check.h"
#include "platform/replay/ghost.h"
#include "platform/replay/recorder.h"

namespace {

using namespace std::chrono_literals;

std::string headlessProgram() { return binFolder() + "/meridoka-headless"; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs body in a child process and waits for it (bounded by the test's own timeout).
template <typename Body>
void inChild(Body body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Saves the recording so far at the program's end, into folder.
class SaveAtEnd final : public ForwardingHost {
public:
    SaveAtEnd(RecordingHost& recorder, std::string folder)
        : ForwardingHost(recorder), recorder_(recorder), folder_(std::move(folder)) {}
    [[noreturn]] void shutdown() override {
        const std::optional<std::string> saved = recorder_.saveInto(folder_);
        if (saved) std::filesystem::rename(*saved, folder_ + "/game.replay");
        ::_exit(saved ? 0 : 4);
    }

private:
    RecordingHost& recorder_;
    std::string folder_;
};

// The scripted machine replaying a recording, composing the picture when its game has made each
// of `samples` polls since its start (into folder/shot-N).
class Sampler final : public ForwardingHost {
public:
    Sampler(Host& script, std::vector<std::int64_t> samples, std::string folder)
        : ForwardingHost(script), samples_(std::move(samples)), folder_(std::move(folder)) {}
    bool keyWaiting() override {
        if (started_) {
            if (next_ < samples_.size() && polls_ == samples_[next_]) {
                auto frame = std::make_unique<Frame>();
                composeFrame(*frame);
                std::ofstream(folder_ + "/shot-" + std::to_string(polls_), std::ios::binary)
                    .write(reinterpret_cast<const char*>(frame->pixels), sizeof frame->pixels);
                if (++next_ == samples_.size()) ::_exit(0);
            }
            ++polls_;
        }
        return inner_.keyWaiting();
    }
    void gameStarted(const char* settings) override {
        inner_.gameStarted(settings);
        started_ = true;
    }

private:
    std::vector<std::int64_t> samples_;
    std::string folder_;
    std::size_t next_ = 0;
    std::int64_t polls_ = 0;
    bool started_ = false;
};

class GhostTest : public LoaderTest {
protected:
    // A game of the default data set played by script, as the window records it.
    std::string record(const std::string& script, const std::string& item = "/TT=0") {
        useDefaultDataSet();
        const std::string folder = dir_;
        inChild([&] {
            useScoreFolder(folder);
            std::string error;
            if (!installHeadlessHost(script, &error, false)) ::_exit(5);
            std::vector<std::string> arguments = {headlessProgram(), "/TT=0", item};
            static RecordingHost recorder(*installedHost(), {arguments[1], arguments[2]});
            static SaveAtEnd saving(recorder, folder);
            ::installHost(&saving);
            std::vector<char*> argv = {arguments[0].data(), arguments[1].data(), arguments[2].data(),
                                       nullptr};
            meridokaMain(3, argv.data());
        });
        return readFile(folder + "/game.replay");
    }

    // The scripted machine's pictures of the recording at those polls of its game.
    void replayShots(const std::string& recording, const std::vector<std::int64_t>& samples) {
        const std::string folder = dir_;
        inChild([&] {
            const std::string scores = makeReplayFolder();
            PreparedReplay replay;
            std::string error;
            if (!prepareReplayText(headlessProgram(), recording, scores, &replay, &error)) ::_exit(5);
            useScoreFolder(replay.scoreFolder);
            if (!installHeadlessHost(replay.script, &error, false, ScriptUse::Recording)) ::_exit(6);
            static Sampler sampler(*installedHost(), samples, folder);
            ::installHost(&sampler);
            runRecordedCommandLine(replay);
        });
    }

    // Waits (bounded) until the ghost shows its game at `polls`, or has ended.
    static GhostPicture waitFor(Ghost& ghost, std::int64_t polls, Frame* frame) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            const GhostPicture now = ghost.latest(frame);
            if (now.polls == polls || now.state != GhostPicture::State::Playing ||
                std::chrono::steady_clock::now() > deadline) {
                return now;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
};

constexpr const char* kGame = "clock 2026-12-21 06:53:15 y CR wait 40 KP4 wait 9 KP4 wait 30 KP6 "
                              "wait 60 KP2 wait 90 KP5 wait 200000 x a b c CR n";

TEST_F(GhostTest, ShowsTheScriptedMachinesPictureAtTheSamePollsAndEndsWithTheRecordedScore) {
    const std::string recording = record(kGame);
    ASSERT_FALSE(recording.empty());
    RecordingHeader header;
    ASSERT_TRUE(parseRecordingHeader(recording, &header, nullptr));
    ASSERT_TRUE(header.points.has_value());
    const std::vector<std::int64_t> samples = {0, 1, 45, 46, 300, 1000, 2000};
    replayShots(recording, samples);

    std::string error;
    std::unique_ptr<Ghost> ghost = Ghost::start(headlessProgram(), recording, &error);
    ASSERT_TRUE(ghost) << error;
    std::string reason;
    ASSERT_TRUE(ghost->awaitStart(10s, &reason)) << reason;
    EXPECT_EQ(ghost->dataSet(), header.dataSet);
    auto frame = std::make_unique<Frame>();
    for (std::int64_t polls : samples) {
        SCOPED_TRACE(polls);
        ghost->advanceTo(polls);
        const GhostPicture now = waitFor(*ghost, polls, frame.get());
        ASSERT_EQ(now.state, GhostPicture::State::Playing);
        ASSERT_EQ(now.polls, polls);
        const std::string expected = readFile(dir_ + "/shot-" + std::to_string(polls));
        ASSERT_EQ(expected.size(), sizeof frame->pixels);
        EXPECT_EQ(std::memcmp(expected.data(), frame->pixels, expected.size()), 0);
    }
    // The pictures differ along the game: the samples show a game going on.
    EXPECT_NE(readFile(dir_ + "/shot-0"), readFile(dir_ + "/shot-2000"));
    ghost->advanceTo(100000000);
    const GhostPicture end = waitFor(*ghost, -1, nullptr);
    EXPECT_EQ(end.state, GhostPicture::State::Finished) << end.note;
    EXPECT_EQ(end.points, *header.points);
    EXPECT_EQ(ghostCaption(end, ghost->target()), "ghost " + std::to_string(*header.points) + " pts\nfinished");
}

// The ghost's process state as /proc shows it: 'S' while it sleeps in a wait.
char processState(int pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// The ghost runs ahead to its next picture: the picture of the poll where it changes is there
// when the player's game reaches that poll, though the ghost's process does not run meanwhile
// (so the window draws both games' new pictures at once).
TEST_F(GhostTest, TheNextPictureIsReadyAtItsPollWithoutTheGhostRunning) {
    const std::string recording = record(kGame);
    std::vector<std::int64_t> samples;
    for (std::int64_t polls = 30; polls <= 70; ++polls) samples.push_back(polls);
    replayShots(recording, samples);
    std::int64_t change = -1;
    for (std::size_t i = 1; i < samples.size() && change < 0; ++i) {
        if (readFile(dir_ + "/shot-" + std::to_string(samples[i - 1])) !=
            readFile(dir_ + "/shot-" + std::to_string(samples[i]))) {
            change = samples[i];
        }
    }
    ASSERT_GT(change, 0) << "no picture changes between polls 30 and 70";

    std::string error;
    std::unique_ptr<Ghost> ghost = Ghost::start(headlessProgram(), recording, &error);
    ASSERT_TRUE(ghost) << error;
    std::string reason;
    ASSERT_TRUE(ghost->awaitStart(10s, &reason)) << reason;
    ghost->advanceTo(change - 1);
    auto frame = std::make_unique<Frame>();
    ASSERT_EQ(waitFor(*ghost, change - 1, frame.get()).polls, change - 1);
    const std::uint32_t before = ghost->version();
    // It has run on to the next change and sleeps until the player's game gets there.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (processState(ghost->processId()) != 'S' && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(::kill(ghost->processId(), SIGSTOP), 0);
    ghost->advanceTo(change);
    const GhostPicture now = ghost->latest(frame.get());
    ::kill(ghost->processId(), SIGCONT);
    EXPECT_EQ(now.polls, change);
    EXPECT_NE(ghost->version(), before);
    const std::string expected = readFile(dir_ + "/shot-" + std::to_string(change));
    ASSERT_EQ(expected.size(), sizeof frame->pixels);
    EXPECT_EQ(std::memcmp(expected.data(), frame->pixels, expected.size()), 0);
}

TEST_F(GhostTest, AGhostThatStandsStillNeverHoldsThePlayerUpAndSaysItIsBehind) {
    const std::string recording = record(kGame);
    std::string error;
    std::unique_ptr<Ghost> ghost = Ghost::start(headlessProgram(), recording, &error);
    ASSERT_TRUE(ghost) << error;
    std::string reason;
    ASSERT_TRUE(ghost->awaitStart(10s, &reason)) << reason;
    ASSERT_EQ(::kill(ghost->processId(), SIGSTOP), 0);
    // Far more nudges than its socket holds: every one returns at once.
    for (std::int64_t polls = 1; polls <= 200000; ++polls) ghost->advanceTo(polls);
    const GhostPicture now = ghost->latest();
    EXPECT_LT(now.polls, 200000);
    EXPECT_NE(ghostCaption(now, ghost->target()).find(", behind "), std::string::npos)
        << ghostCaption(now, ghost->target());
    ::kill(ghost->processId(), SIGCONT);
}

// Every block clears where it lands (CLEARBLOCK 1): a game without keys never ends. Its ghost
// plays on after the recording has run out, then stops with a note.
TEST_F(GhostTest, AGameThatNeverEndsStopsWithANote) {
    const std::string recording = record("clock 2026-12-21 06:53:15 y CR wait 3000", "/CB=1");
    std::string error;
    std::unique_ptr<Ghost> ghost = Ghost::start(headlessProgram(), recording, &error);
    ASSERT_TRUE(ghost) << error;
    std::string reason;
    ASSERT_TRUE(ghost->awaitStart(10s, &reason)) << reason;
    ghost->advanceTo(100000000);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (ghost->latest().state == GhostPicture::State::Playing && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    const GhostPicture end = ghost->latest();
    EXPECT_EQ(end.state, GhostPicture::State::Stopped);
    EXPECT_EQ(end.note, "the recording ended long before its game did");
    EXPECT_GT(end.polls, 180000);
    EXPECT_EQ(ghostCaption(end, ghost->target()), "ghost stopped\n" + end.note);
}

TEST_F(GhostTest, ARecordingThatCannotRaceIsRefusedWithAReason) {
    const std::string recording = record(kGame);
    const std::string head = recording.substr(0, recording.find("\nclock ") + 1);
    std::string otherData = recording;
    const std::size_t digest = otherData.find("# data: sha256:");
    ASSERT_NE(digest, std::string::npos);
    otherData.replace(digest + 15, 4, "0000");
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"no recording", "wait 3 KP4\n", ""},
        {"another data set", otherData, "the recording was made with another data set"},
        {"no game", head + "clock 2026-12-21 06:53:15\n", "the recording plays no game"},
        {"no game, only keys", head + "clock 2026-12-21 06:53:15\nwait 99999999 x\n",
         "the recording plays no game"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::unique_ptr<Ghost> ghost = Ghost::start(headlessProgram(), c.text, &error);
        ASSERT_TRUE(ghost) << error;
        std::string reason;
        EXPECT_FALSE(ghost->awaitStart(20s, &reason));
        EXPECT_FALSE(reason.empty());
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    std::string error;
    EXPECT_FALSE(Ghost::start(headlessProgram(), std::string(kRecordingMaxBytes + 1, '#'), &error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

}  // namespace
