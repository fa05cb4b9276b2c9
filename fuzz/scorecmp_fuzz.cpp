// scorecmp: its dialogue on standard input and the score files it reads. The input is the typed
// dialogue, then the files "1", "2", ... each after a line "#file": for example
// "1\n2\n\nout\n" "\n#file\n" (a score file) "\n#file\n" (another one).
// Every file it writes must be a ranking the game can read back.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "fuzz_support.h"
#include "scorecmp/scorecmp.h"

namespace {

constexpr const char* kFileSeparator = "\n#file\n";
constexpr int kMaxFiles = 14;  // the twelve the tool takes, and more

std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Ten lines of 37 characters and CR LF, with the separators the game checks.
void checkWrittenRanking(const std::string& text) {
    FUZZ_CHECK(text.size() == 390);
    for (std::size_t line = 0; line < 10; ++line) {
        const char* row = text.data() + line * 39;
        FUZZ_CHECK(row[5] == '0' && row[6] == ' ' && row[19] == ' ' && row[28] == ' ');
        FUZZ_CHECK(row[37] == '\r' && row[38] == '\n');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t dialogueEnd = input.find(kFileSeparator);
    std::string dialogue = input.substr(0, dialogueEnd);
    // Names typed stay inside the private folder: no path reaches any other file.
    if (dialogue.find('/') != std::string::npos) return -1;

    fuzzStartInput();
    static bool started = false;
    if (!started) {
        // The dialogue's questions and lists are not looked at; the files it writes are.
        if (std::freopen("/dev/null", "w", stdout) == nullptr || ::chdir(fuzzFolder().c_str()) != 0) {
            std::perror("meridoka fuzz: scorecmp set-up");
            std::abort();
        }
        started = true;
    }
    std::map<std::string, std::string> given;
    for (int number = 1; dialogueEnd != std::string::npos && number <= kMaxFiles; ++number) {
        std::size_t start = dialogueEnd + std::char_traits<char>::length(kFileSeparator);
        dialogueEnd = input.find(kFileSeparator, start);
        std::string name = std::to_string(number);
        given[name] = input.substr(start, dialogueEnd == std::string::npos ? std::string::npos
                                                                           : dialogueEnd - start);
        fuzzWriteFile(name, reinterpret_cast<const std::uint8_t*>(given[name].data()),
                      given[name].size());
    }
    std::string stdinPath = fuzzWriteFile(
        "stdin", reinterpret_cast<const std::uint8_t*>(dialogue.data()), dialogue.size());
    given["stdin"] = dialogue;
    if (std::freopen(stdinPath.c_str(), "rb", stdin) == nullptr) {
        std::perror("meridoka fuzz: stdin");
        std::abort();
    }
    int status = runScorecmp();
    FUZZ_CHECK(status == 0 || status == 1);
    std::fflush(stdout);
    for (const auto& entry : std::filesystem::directory_iterator(fuzzFolder())) {
        if (!entry.is_regular_file()) continue;
        auto known = given.find(entry.path().filename().string());
        if (known != given.end() && known->second == contentOf(entry.path())) continue;
        checkWrittenRanking(contentOf(entry.path()));
    }
    return 0;
}
