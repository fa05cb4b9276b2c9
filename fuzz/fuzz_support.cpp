// The fuzz machine: no window, no sound device and no terminal. Printed bytes reach only the
// TextScreen (machine.cpp feeds it), every key read gets the return key, the sound tick runs
// only inside the effect wait, the clock stands still, and the end of the program is thrown.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config/config.h"
#include "flow/reset.h"
#include "machine/host.h"
#include "platform/kit/keyboard.h"
#include "machine/textscreen.h"

namespace {

// An effect holds at most 256 values and its ending 0, each sounding 4 or 8 ms: a wait for it
// that lasts longer than that is a hang.
constexpr int kMaxWaitTicks = 257 * 8 + 20;

class FuzzHost final : public Host {
public:
    void consoleBytes(const char*, std::size_t) override {}
    bool keyWaiting() override { return false; }
    KeyPress takeKey() override {
        ++keysTaken;
        // The game never waits for ever on a machine whose keys run out: after many reads
        // something loops, which is a hang of its own.
        FUZZ_CHECK(keysTaken < 1000);
        return returnKey();
    }
    void graphicsOn() override {}
    void graphicsOff() override {}
    void beeperSetTone(unsigned) override {}
    void soundStart(SoundTick tick) override { tick_ = tick; }
    void soundStop() override { tick_ = nullptr; }
    void soundWaitUntil(bool (*done)()) override {
        for (int i = 0; tick_ != nullptr && !done(); ++i) {
            FUZZ_CHECK(i < kMaxWaitTicks);
            tick_(1);
        }
    }
    void localTime(std::tm* out) override {
        std::time_t seconds = static_cast<std::time_t>(timeSeconds());
        gmtime_r(&seconds, out);
    }
    std::int64_t timeSeconds() override { return 946684800; }  // 2000-01-01 00:00:00
    void shutdown() override { throw FuzzProgramEnd{}; }

    int keysTaken = 0;

private:
    SoundTick tick_ = nullptr;
};

FuzzHost gFuzzHost;
std::string gFolder;

void removeFolder() {
    std::error_code ignored;
    if (!gFolder.empty()) std::filesystem::remove_all(gFolder, ignored);
}

}  // namespace

void fuzzStartInput() {
    resetGameState();
    installHost(&gFuzzHost);
    gFuzzHost.keysTaken = 0;
    // Files a reader wrote under the input's names go; the next input starts with none.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(fuzzFolder(), ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

const std::string& fuzzFolder() {
    if (gFolder.empty()) {
        char pattern[] = "/tmp/meridoka-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::perror("meridoka fuzz: mkdtemp");
            std::abort();
        }
        gFolder = pattern;
        std::atexit(removeFolder);
    }
    return gFolder;
}

std::string fuzzPath(const std::string& name) { return fuzzFolder() + "/" + name; }

std::string fuzzWriteFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::string path = fuzzPath(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::perror("meridoka fuzz: cannot write the input file");
        std::abort();
    }
    return path;
}

namespace {

bool endsWithin(const char* field, std::size_t size) {
    return std::memchr(field, '\0', size) != nullptr;
}

}  // namespace

void fuzzCheckSettings() {
    for (const char* name : {gConfig.BLOCKNAME, gConfig.CHRNAME, gConfig.PANICNAME,
                             gConfig.FONTNAME, gConfig.EFSNAME, gConfig.CFG}) {
        FUZZ_CHECK(endsWithin(name, kFileNameSize));
    }
    FUZZ_CHECK(endsWithin(gConfig.ANSICHAR, kAnsiCharSize));
}

void fuzzCheckTextScreen(const TextScreen& screen) {
    FUZZ_CHECK(screen.cursorRow() >= 0 && screen.cursorRow() < kTextRows);
    FUZZ_CHECK(screen.cursorColumn() >= 0 && screen.cursorColumn() < kTextColumns);
    for (int row = 0; row < kTextRows; ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            const TextCell& cell = screen.cell(row, column);
            FUZZ_CHECK(cell.colour <= 7);
            // The two halves of a double-byte character stand together on one row.
            if (cell.wideRight) {
                FUZZ_CHECK(column > 0);
                FUZZ_CHECK(screen.cell(row, column - 1).code > 0xFF);
            }
            if (cell.code > 0xFF) {
                FUZZ_CHECK(column + 1 < kTextColumns);
                FUZZ_CHECK(screen.cell(row, column + 1).wideRight);
            }
        }
    }
}

void fuzzFail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "meridoka fuzz: %s:%d: broken: %s\n", file, line, what);
    std::abort();
}
