// A signal ends a load at once: every loader of a configuration or data file looks for a pending
// signal as it reads, so a large file is not read to its end before the forced exit runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "config/config.h"
#include "data/blocks.h"
#include "data/effects.h"
#include "data/graphics.h"
#include "machine/machine.h"
#include "platform/headless/headless.h"
#include "saved_variable.h"

namespace {

namespace fs = std::filesystem;

std::string gLoaded;  // the file the loader under test reads

// How far the loader had read gLoaded when the forced exit came: 42 short of its end, 43 at
// its end, 44 when the file was not open at all.
[[noreturn]] void exitWithHowFarTheFileWasRead(int) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) != gLoaded) continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        long long position = -1;
        while (info >> key) {
            if (key == "pos:") {
                info >> position;
                break;
            }
        }
        std::_Exit(position < static_cast<long long>(fs::file_size(gLoaded)) ? 42 : 43);
    }
    std::_Exit(44);
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

std::string comment(int number) {
    std::string line = "; " + std::to_string(number) + " ";
    return line + std::string(76 - line.size(), '-') + "\n";
}

struct LoaderCase {
    const char* name;
    char* field;                    // the setting naming the file
    std::function<std::string()> contents;
    int (*load)();
};

TEST(LoaderSignalTest, ASignalPendingEndsEveryLoadBeforeItsFileIsReadThrough) {
    const LoaderCase cases[] = {
        {"test.cfg", gConfig.CFG, [] { return repeated("SPEED=123\n", 100000); }, loadConfigFile},
        {"test.blk", gConfig.BLOCKNAME,
         [] {
             std::string text;
             for (int b = 0; b < kMaxBlocks; ++b) text += comment(b) + repeated("0 0 1 0 0\n", 5);
             return text;
         },
         loadBlockFile},
        {"test.chr", gConfig.CHRNAME,
         [] {
             std::string text;
             for (int n = 0; n < kPatternCount; ++n) text += comment(n) + repeated("1234123412341234 ;" + std::string(58, '-') + "\n", 16);
             return text;
         },
         loadCharacterFile},
        {"test.efs", gConfig.EFSNAME,
         [] { return repeated(repeated("1000 ", 255) + "0\n", 16); }, loadEffectFile},
    };
    const fs::path dir = fs::temp_directory_path() / ("loader-signal-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Each file is named as a player's setup names it, found through its folder in MERIDOKA.
    SavedVariable meridoka("MERIDOKA");
    ::setenv("MERIDOKA", dir.c_str(), 1);
    for (const LoaderCase& c : cases) {
        gLoaded = (dir / c.name).string();
        std::ofstream(gLoaded, std::ios::binary) << c.contents();
        ASSERT_GT(fs::file_size(gLoaded), 4096u * 2) << c.name;  // more than one buffer of stdio
        std::strcpy(c.field, c.name);
        gConfig.BLOCKNUM = kMaxBlocks;
        EXPECT_EXIT(
            {
                ::alarm(20);  // a load that a fault keeps going fails here, not at CTest's limit
                std::string error;
                if (!installHeadlessHost("", &error, false)) std::_Exit(1);
                machineSetForcedExitHandler(exitWithHowFarTheFileWasRead);
                std::raise(SIGTERM);
                c.load();
                std::_Exit(2);
            },
            ::testing::ExitedWithCode(42), "")
            << c.name;
    }
    fs::remove_all(dir);
}

}  // namespace
