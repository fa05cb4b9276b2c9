// A whole game and a name entry played from a pad: the window host runs the game on SDL's
// dummy video and audio drivers while a second thread plays it on SDL's virtual joystick.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "../unit/built_folders.h"
#include "flow/flow.h"
#include "machine/machine.h"
#include "platform/sdl/sdl_host.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

SdlHost* gPadHost = nullptr;
SDL_Joystick* gPad = nullptr;

// Fails the child with a status of its own when something takes too long.
template <typename Done>
void within(std::chrono::seconds limit, Done done, int status) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) std::_Exit(status);
        std::this_thread::sleep_for(2ms);
    }
}

// Holds the button down until the window's event pump has seen it down, then lets it go until
// the pump has seen it up: one press, taken by the host however busy the machine is.
void press(SDL_GameControllerButton button) {
    SDL_JoystickSetVirtualButton(gPad, button, 1);
    within(30s, [button] { return SDL_JoystickGetButton(gPad, button) == 1; }, 9);
    SDL_JoystickSetVirtualButton(gPad, button, 0);
    within(30s, [button] { return SDL_JoystickGetButton(gPad, button) == 0; }, 9);
}

// Plugs the pad in once the window has opened, then plays: A passes the high-score table, B
// drops blocks until the well is full and the game over and high-score screens pass, then the
// name "BA" is picked, and B answers N to "RETRY? (Y/N)".
void playThePad() {
    within(30s, [] { return SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0; }, 3);
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    if (device < 0) std::_Exit(4);
    gPad = SDL_JoystickOpen(device);
    if (gPad == nullptr) std::_Exit(5);
    // The host opens the pad as a game controller when it hears of it.
    const SDL_JoystickID pad = SDL_JoystickInstanceID(gPad);
    within(30s, [pad] { return SDL_GameControllerFromInstanceID(pad) != nullptr; }, 8);
    press(SDL_CONTROLLER_BUTTON_A);  // <HIT ANY KEY>
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!gPadHost->readingName()) {
        if (std::chrono::steady_clock::now() > deadline) std::_Exit(6);
        press(SDL_CONTROLLER_BUTTON_B);
    }
    // A drop pressed just as the name entry began may have typed an N: erase it.
    press(SDL_CONTROLLER_BUTTON_B);
    press(SDL_CONTROLLER_BUTTON_B);
    for (SDL_GameControllerButton button :
         {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_A,
          SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_A,
          SDL_CONTROLLER_BUTTON_START}) {
        press(button);
    }
    within(30s, [] { return !gPadHost->readingName(); }, 7);
    // N at "RETRY? (Y/N)": pressed until the program ends, since a press that comes while the
    // ranking is drawn is not the answer.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) press(SDL_CONTROLLER_BUTTON_B);
    std::_Exit(10);
}

[[noreturn]] void runTheGameFromThePad(const fs::path& folder) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The dummy video driver gives no window the keyboard focus; let the pad be heard anyway.
    ::setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("MERIDOKA", binFolder().c_str(), 1);
    if (::chdir(folder.c_str()) != 0) std::_Exit(2);
    // As in the program: never destroyed, the game's thread ends the process.
    static SdlHost& host = *new SdlHost;
    gPadHost = &host;
    installHost(&host);
    std::thread player(playThePad);
    player.detach();
    char program[] = "meridoka";
    char configuration[] = "/CFG=padgame";
    char noTitle[] = "/TT=0";
    char quiet[] = "/BG=0";
    char fast[] = "/SP=5";
    char* argv[] = {program, configuration, noTitle, quiet, fast, nullptr};
    host.run([&] { return meridokaMain(5, argv); });
}

TEST(PadGame, AWholeGameAndANameEntryArePlayedFromThePad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = fs::temp_directory_path() / ("meridoka-pad-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::copy_file(fs::path(binFolder()) / "meridoka.cfg", folder / "padgame.cfg",
                  fs::copy_options::overwrite_existing);
    // The score file lives beside the program. Its rows (from a hand-edited file) are below
    // zero, so that the game's result ranks even without a clear.
    const fs::path scores = fs::read_symlink("/proc/self/exe").parent_path() / "padgame.scr";
    {
        std::ofstream file(scores, std::ios::binary);
        for (int row = 0; row < 10; ++row) file << "-00010 ------------ 00/00/00 00:00:00\r\n";
    }
    // The game runs in a child started afresh with this environment. SDL keeps a few blocks of
    // its own (the virtual pad's mapping) to the exit; the game's own code is leak-checked on
    // the headless machine, as for the window's tests.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    EXPECT_EXIT(runTheGameFromThePad(folder), ::testing::ExitedWithCode(0), "");
    std::ifstream file(scores, std::ios::binary);
    std::string first;
    std::getline(file, first);
    EXPECT_EQ(first.substr(0, 19), "000000 BA          ");
    fs::remove(scores);
    fs::remove_all(folder);
}

}  // namespace
