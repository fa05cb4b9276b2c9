// meridoka-corpus: replays the recordings of the regression corpus through the checking host,
// each in a child process of its own, and prints one line for each:
//
//   NAME OUTCOME reached=N level=L polls=P screen=HEX
//
// OUTCOME is held (the replay reached the score its header claims, ranked under a name),
// differs, unranked, data (another data set), too-long or malformed; screen is the SHA-256 of
// the final screen (the planes, the hidden flag and every cell of the text screen), "-" with
// --discard, where the planes draw nothing.
//
//   meridoka-corpus [--discard] [--jobs N] LIST
//
// LIST has one line a recording: its name, the data set's folder and the recording's file.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/planescreen.h"
#include "machine/textscreen.h"
#include "platform/headless/headless.h"
#include "platform/replay/checking_host.h"
#include "platform/replay/recording.h"
#include "platform/replay/sha256.h"

namespace {

struct Entry {
    std::string name;
    std::string dataFolder;
    std::string file;
};

std::string screenDigest() {
    Sha256 hash;
    hash.add(std::string_view(reinterpret_cast<const char*>(gPlaneScreen.planes), sizeof gPlaneScreen.planes));
    hash.add(gPlaneScreen.hidden ? "h" : "s");
    for (int row = 0; row < kTextRows; ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            const TextCell& cell = gTextScreen.cell(row, column);
            const char bytes[7] = {static_cast<char>(cell.code >> 8), static_cast<char>(cell.code & 0xFF),
                                   static_cast<char>(cell.wideRight), static_cast<char>(cell.colour),
                                   static_cast<char>(cell.reverse), static_cast<char>(cell.blink),
                                   static_cast<char>(cell.underline)};
            hash.add(std::string_view(bytes, sizeof bytes));
        }
    }
    return hash.finishHex();
}

// One line, written at once so that the lines of children running side by side never mix.
[[noreturn]] void say(const std::string& line) {
    const std::string text = line + "\n";
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
}

[[noreturn]] void replayOne(const std::string& program, const Entry& entry, const std::string& folder,
                            bool discard) {
    ::setenv("MERIDOKA", entry.dataFolder.c_str(), 1);
    static PreparedReplay replay;
    std::string text;
    std::string error;
    bool tooLarge = false;
    if (!readRecordingFile(entry.file, kRecordingMaxBytes, &text, &tooLarge, &error) ||
        !prepareReplayText(program, text, folder, &replay, &error)) {
        say(entry.name + " malformed");
    }
    // The server's bounds: two hours of polls, two days of the game's clock.
    const ReplayBounds bounds{2LL * 3600 * 300, 48LL * 3600 * 1000000, std::string()};
    const std::string name = entry.name;
    auto told = [name, discard](const ReplayEnd& end) {
        const char* outcome = "held";
        switch (end.why) {
        case ReplayEnd::Why::TooManyPolls:
        case ReplayEnd::Why::ClockTooFar:
            outcome = "too-long";
            break;
        case ReplayEnd::Why::OtherDataSet:
        case ReplayEnd::Why::OtherSettings:
            outcome = "data";
            break;
        case ReplayEnd::Why::Finished:
            if (replay.header.points != end.reached) {
                outcome = "differs";
            } else if (!end.rankedName) {
                outcome = "unranked";
            }
            break;
        }
        say(name + " " + outcome + " reached=" +
            (end.reached ? std::to_string(*end.reached) : std::string("none")) +
            " level=" + std::to_string(end.level) + " polls=" + std::to_string(end.polls) +
            " screen=" + (discard ? std::string("-") : screenDigest()));
    };
    replayChecked(replay, bounds, discard, told, &error);
    say(entry.name + " malformed");
}

}  // namespace

int main(int argc, char** argv) {
    bool discard = false;
    int jobs = 1;
    int next = 1;
    for (; next < argc - 1; ++next) {
        if (std::strcmp(argv[next], "--discard") == 0) {
            discard = true;
        } else if (std::strcmp(argv[next], "--jobs") == 0 && next + 1 < argc - 1) {
            jobs = std::max(1, std::atoi(argv[++next]));
        } else {
            break;
        }
    }
    if (next != argc - 1) {
        std::cerr << "usage: meridoka-corpus [--discard] [--jobs N] LIST\n";
        return 2;
    }
    std::ifstream list(argv[next]);
    std::vector<Entry> entries;
    for (std::string line; std::getline(list, line);) {
        std::istringstream words(line);
        Entry entry;
        if (words >> entry.name >> entry.dataFolder >> entry.file) entries.push_back(entry);
    }
    const std::string program = machineProgramPath();
    std::vector<std::pair<pid_t, std::string>> running;
    int failed = 0;
    auto reap = [&running, &failed]() {
        int status = 0;
        const pid_t done = ::wait(&status);
        for (auto it = running.begin(); it != running.end(); ++it) {
            if (it->first != done) continue;
            removeReplayFolder(it->second);
            running.erase(it);
            break;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    };
    std::fflush(nullptr);
    for (const Entry& entry : entries) {
        if (static_cast<int>(running.size()) >= jobs) reap();
        const std::string folder = makeReplayFolder();
        if (folder.empty()) {
            std::cerr << "meridoka-corpus: no folder for a replay\n";
            return 1;
        }
        const pid_t child = ::fork();
        if (child == 0) replayOne(program, entry, folder, discard);
        if (child < 0) {
            std::cerr << "meridoka-corpus: cannot fork\n";
            return 1;
        }
        running.emplace_back(child, folder);
    }
    while (!running.empty()) reap();
    if (failed > 0) std::cerr << "meridoka-corpus: " << failed << " replays ended without a line\n";
    return failed > 0 ? 1 : 0;
}
