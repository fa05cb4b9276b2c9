// The window program's manners on a Linux desktop: --help, --version and --window, telling a
// start without a terminal (from a desktop menu) from one at a terminal, making sure there is a
// display before anything is loaded, and the window's icon.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "machine/files.h"
#include "meridoka_icon.h"
#include "platform/kit/hostkeys.h"
#include "platform/sdl/notice.h"
#include "platform/sdl/sdl_host.h"

#ifndef MERIDOKA_PORT_VERSION
#define MERIDOKA_PORT_VERSION "unknown"
#endif

namespace {

constexpr const char* kWindowOption = "--window";

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

void printHelp() {
    std::printf(
        "usage: meridoka [/CFG=configuration file name] [/KEY=value | -KEY=value] ...\n"
        "       meridoka --window [items as above]\n"
        "       meridoka --replay FILE | --verify FILE\n"
        "       meridoka --help | --version\n"
        "\n"
        "Items set the game's settings for this run over the configuration file\n"
        "(meridoka.cfg unless /CFG= names another); '/?' shows the game's own help pages\n"
        "on every setting. Examples: meridoka /SPEED=200 /NEXT=0, meridoka /CFG=hard\n"
        "\n"
        "  --window   the whole run in the window, with no terminal (as from the menu);\n"
        "             also chosen when standard input is /dev/null or closed\n"
        "  --replay   watch a recording in the window (1, 2, 4, 8 speed; Q ends; other\n"
        "             keys pause)\n"
        "  --verify   play a recording headless; status 0 when it reaches the score it claims\n"
        "  --ghost best|above|mine|FILE|URL|none\n"
        "             race a game beside the well: on --challenge URL the day's best\n"
        "             (the default), the game just above your best of the day, or your\n"
        "             best of the day; else 'mine' is your best on this data set; or a\n"
        "             recording file (./best for a file so named) or URL\n"
        "  --help     this text\n"
        "  --version  the game's version and this edition's\n"
        "\n"
        "Playing: keypad 4/6 or cursor left/right move, 5 or up turns, 0 or down steps\n"
        "down, 2 or space drops, ESC pauses, return hides the game, Q quits.\n");
    // The window's keys, from the host-key table, in lines of at most 80 columns.
    std::string line = "Window keys:";
    for (const std::string& word : splitWords(hostKeysHelp() + ".")) {
        if (line.size() + 1 + word.size() > 80) {
            std::printf("%s\n", line.c_str());
            line = word;
        } else {
            line += " " + word;
        }
    }
    std::printf("%s\nSee meridoka(6) for the files and the environment.\n", line.c_str());
}

// Standard input is /dev/null itself (not merely some character device).
bool stdinIsDevNull() {
    struct stat input {};
    struct stat null {};
    return ::fstat(STDIN_FILENO, &input) == 0 && ::stat("/dev/null", &null) == 0 &&
           S_ISCHR(input.st_mode) && input.st_rdev == null.st_rdev;
}

bool stdinClosed() { return ::fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF; }

bool variableSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

// Without the user's runtime folder (XDG_RUNTIME_DIR unset or no folder, as after su) neither
// a Wayland compositor nor a sound server (PipeWire, PulseAudio) can be reached by its usual
// name, and each client library says so on stderr before SDL moves on to the next driver. Those
// are left out then, unless the player named a driver, or a server by a full path.
void leaveOutUnreachableServers() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat folder {};
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &folder) == 0 &&
        S_ISDIR(folder.st_mode)) {
        return;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!variableSet("SDL_VIDEODRIVER") && (wayland == nullptr || wayland[0] != '/')) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
    if (!variableSet("SDL_AUDIODRIVER") && !variableSet("PULSE_SERVER")) {
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "alsa");
    }
}

// SDL's video, on a driver that shows something unless one was asked for by name. A display
// that is named but does not answer yet (a server just started, busy at a login) gets a few
// more tries over about a second before SDL settles for an invisible driver, or, where only
// the X driver is allowed, before its failure is taken as the answer.
bool startVideo() {
    constexpr int kTries = 6;
    const bool displayNamed = variableSet("DISPLAY") || variableSet("WAYLAND_DISPLAY");
    for (int attempt = 1;; ++attempt) {
        const bool lastTry = !displayNamed || attempt == kTries;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (lastTry) return false;
        } else {
            const char* driver = SDL_GetCurrentVideoDriver();
            const bool invisible = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 ||
                                                         std::strcmp(driver, "dummy") == 0);
            if (!invisible || variableSet("SDL_VIDEODRIVER") || lastTry) return true;
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        SDL_Delay(200);
    }
}

}  // namespace

StartOptions takeStartOptions(int& argc, char** argv) {
    StartOptions options;
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        printHelp();
        std::exit(0);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("meridoka %s\nLinux edition %s\n", kVersion, MERIDOKA_PORT_VERSION);
        std::exit(0);
    }
    // --window may stand anywhere; the game's own arguments keep their order (a /CFG= item
    // is still the first of them).
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kWindowOption) == 0) {
            options.windowOnly = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    const bool windowAskedFor = options.windowOnly;
    // A pipe or a file on stdin answers the questions (scripts, tests); /dev/null or no stdin
    // at all is how a desktop starts a program: nobody could answer at a terminal.
    if (stdinClosed()) {
        // Nothing the program opens later (the display's connection) may take descriptor 0.
        ::open("/dev/null", O_RDONLY);
        options.windowOnly = true;
    }
    if (stdinIsDevNull()) options.windowOnly = true;
    const bool helpPages = argc >= 2 && (std::strstr(argv[1], "/?") != nullptr ||
                                         std::strstr(argv[1], "-?") != nullptr);
    if (helpPages && !windowAskedFor) {
        options.windowOnly = false;
        options.needsDisplay = false;
    }
    return options;
}

void requireDisplay() {
    // Without a display SDL either fails or falls back to a window nobody can see or type into;
    // a player would wait for ever, so say so instead (unless that driver was asked for by name).
    leaveOutUnreachableServers();
    if (!startVideo()) {
        const bool named = variableSet("DISPLAY") || variableSet("WAYLAND_DISPLAY");
        std::fprintf(stderr, "meridoka: no display to open the window on (%s%s)\n", SDL_GetError(),
                     named ? "" : ": is DISPLAY or WAYLAND_DISPLAY set?");
        std::exit(1);
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool invisible = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 ||
                                                 std::strcmp(driver, "dummy") == 0);
    if (invisible && !variableSet("SDL_VIDEODRIVER")) {
        // A display that is named but never answered is a different fault from none at all.
        const char* named = variableSet("DISPLAY")           ? "DISPLAY"
                            : variableSet("WAYLAND_DISPLAY") ? "WAYLAND_DISPLAY"
                                                             : nullptr;
        if (named != nullptr) {
            std::fprintf(stderr,
                         "meridoka: no display to open the window on (%s=%s does not answer; "
                         "SDL found only its '%s' driver)\n",
                         named, std::getenv(named), driver);
        } else {
            std::fprintf(stderr,
                         "meridoka: no display to open the window on (SDL found only its '%s' "
                         "driver: is DISPLAY or WAYLAND_DISPLAY set?)\n", driver);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        std::exit(1);
    }
    // The video stays initialised to the end (SDL_Quit at shutdown), so the window opens on the
    // display connection made here rather than on a second one.
}

void setWindowIcon(SDL_Window* window) {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(kIconPixels), kIconSize, kIconSize, 32, kIconSize * 4,
        SDL_PIXELFORMAT_ARGB8888);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

std::string unreadableRankingNotice(const std::string& path) {
    // A backup stands in for the file by itself where it applies (machine/files.h): one that is
    // here now does not, and is named for the player to look into.
    std::string text = "The score file does not read as one:\n" + path + "\n";
    const std::string backup = path + ".bak";
    if (isRegularFile(backup)) {
        text += "Nor does its backup, from before its last write:\n" + backup + "\n";
    } else {
        text += "No backup of it lies beside it.\n";
    }
    text += "Mend the file, or move it away to start a new ranking.";
    return text;
}

// Shown until the window closes: a start-up error waits for a key there.
void SdlHost::rankingUnreadable(const char* path) {
    showNotice(unreadableRankingNotice(path), std::chrono::hours(24));
}

void SdlHost::commandLineRefused(const char* argument) {
    std::string text = "'";
    text += argument;
    text += "' is no setting: meridoka /? lists the game's settings, meridoka --help the rest";
    showNotice(text, std::chrono::hours(24));
}
