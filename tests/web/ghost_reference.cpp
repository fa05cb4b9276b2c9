// The scripted machine's side of the page's ghost test, run in a folder with the data set:
//
//     ghost_reference record OUT ITEM... < SCRIPT    a game played by the script, recorded as the
//                                                     window and the page record it, into OUT
//     ghost_reference shots RECORDING FOLDER POLL... the recording replayed, its picture when its
//                                                     game has made each POLL polls since its start
//                                                     (FOLDER/shot-POLL: 640 x 400 RGBA bytes)
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "machine/places.h"
#include "platform/headless/headless.h"
#include "platform/kit/frame.h"
#include "platform/replay/check.h"
#include "platform/replay/recorder.h"
#include "platform/replay/recording.h"

namespace {

// Saves the recording at the program's end.
class SaveAtEnd final : public ForwardingHost {
public:
    SaveAtEnd(RecordingHost& recorder, std::string out) : ForwardingHost(recorder), recorder_(recorder), out_(std::move(out)) {}
    [[noreturn]] void shutdown() override {
        const std::string folder = std::filesystem::path(out_).parent_path().string();
        const std::optional<std::string> saved = recorder_.saveInto(folder.empty() ? "." : folder);
        if (saved) std::filesystem::rename(*saved, out_);
        std::_Exit(saved ? 0 : 4);
    }

private:
    RecordingHost& recorder_;
    std::string out_;
};

// The picture at each sampled count of polls since the game's start, as the ghost stands there:
// before the poll that follows them.
class Sampler final : public ForwardingHost {
public:
    Sampler(Host& script, std::vector<std::int64_t> samples, std::string folder)
        : ForwardingHost(script), samples_(std::move(samples)), folder_(std::move(folder)) {}
    bool keyWaiting() override {
        if (started_) {
            for (std::int64_t sample : samples_) {
                if (sample != polls_) continue;
                auto frame = std::make_unique<Frame>();
                composeFrame(*frame);
                std::vector<std::uint8_t> rgba;
                for (std::uint32_t pixel : frame->pixels) {
                    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                                             static_cast<std::uint8_t>(pixel), 0xFF});
                }
                std::ofstream(folder_ + "/shot-" + std::to_string(polls_), std::ios::binary)
                    .write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
                if (++written_ == samples_.size()) std::_Exit(0);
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
    std::size_t written_ = 0;
    std::int64_t polls_ = 0;
    bool started_ = false;
};

int record(const std::string& out, std::vector<std::string> items) {
    const std::string script{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    useScoreFolder(std::filesystem::current_path().string());
    std::string error;
    if (!installHeadlessHost(script, &error, false)) {
        std::fprintf(stderr, "ghost_reference: %s\n", error.c_str());
        return 5;
    }
    static RecordingHost recorder(*installedHost(), items);
    static SaveAtEnd saving(recorder, out);
    installHost(&saving);
    std::vector<std::string> arguments = {machineProgramPath()};
    arguments.insert(arguments.end(), items.begin(), items.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return meridokaMain(static_cast<int>(arguments.size()), argv.data());
}

int shots(const std::string& file, const std::string& folder, std::vector<std::int64_t> samples) {
    static PreparedReplay replay;
    if (installRecordingsScript(machineProgramPath(), file, replay) == nullptr) return 5;
    static Sampler sampler(*installedHost(), std::move(samples), folder);
    installHost(&sampler);
    runRecordedCommandLine(replay);
    std::fprintf(stderr, "ghost_reference: the game ended before every sample\n");
    return 6;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "record" && argc >= 3) return record(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (mode == "shots" && argc >= 5) {
        std::vector<std::int64_t> samples;
        for (int i = 4; i < argc; ++i) samples.push_back(std::atoll(argv[i]));
        return shots(argv[2], argv[3], samples);
    }
    std::fprintf(stderr, "usage: ghost_reference record OUT ITEM... < SCRIPT | shots RECORDING FOLDER POLL...\n");
    return 2;
}
