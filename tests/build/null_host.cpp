// The null-host program: the game library and a host that does nothing, linked alone. It is
// built with the tests so that the linker proves the game reaches no host: a call from the
// game into the headless machine, the window, the replay code or the host kit leaves a symbol
// undefined here and stops the build. Run, it prints what the game prints and
// answers Q to the first key asked for: no to the score file's question at start-up.
#include <cstdio>

#include "flow/flow.h"
#include "machine/host.h"

namespace {

class NullHost final : public Host {
public:
    // What the game prints goes to stdout as it is, so a test sees how far the game came.
    void consoleBytes(const char* bytes, std::size_t length) override { std::fwrite(bytes, 1, length, stdout); }
    bool keyWaiting() override { return false; }
    KeyPress takeKey() override { return KeyPress{0x10, 'q'}; }  // the Q key
    void graphicsOn() override {}
    void graphicsOff() override {}
    void beeperSetTone(unsigned) override {}
    void soundStart(SoundTick) override {}
    void soundStop() override {}
    void soundWaitUntil(bool (*)()) override {}
    void localTime(std::tm* out) override { *out = std::tm{}; }
    std::int64_t timeSeconds() override { return 0; }
    void shutdown() override {}
};

}  // namespace

int main(int argc, char** argv) {
    static NullHost host;
    installHost(&host);
    return meridokaMain(argc, argv);
}
