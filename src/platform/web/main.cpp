// The page: the game in a browser. page.js starts it once the player's files are back from the
// browser's storage, and calls in here with the keys, touches and pads. Those calls come while
// the game sleeps in one of its waits: they only hand things over to it, and never wait or
// write a file themselves (what needs that, F8's recording, is done at the game's next wait).
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "machine/machine.h"
#include "platform/kit/hostkeys.h"
#include "platform/kit/keyboard.h"
#include "platform/kit/scaling.h"
#include "platform/kit/sjis.h"
#include "platform/web/ghost.h"
#include "platform/web/replay.h"
#include "platform/web/web_host.h"

namespace {

WebHost& page() {
    // Never destroyed: the game ends from anywhere through machineExit.
    static WebHost& host = *new WebHost;
    return host;
}

}  // namespace

extern "C" {

// A key went down in the page (KeyboardEvent.code and .key, the modifier bits of WebHost). 1
// when the game or the host took it.
EMSCRIPTEN_KEEPALIVE int meridoka_web_key(const char* code, const char* key, int modifiers) {
    return page().keyDown(code, key, modifiers) ? 1 : 0;
}

// A touch button: left, right, turn, down, drop, pause, return (0 to 6), as the keypad's keys
// and ESC and return.
EMSCRIPTEN_KEEPALIVE void meridoka_web_touch(int button) {
    static const KeyPress kButtons[] = {keypadKey(4), keypadKey(6), keypadKey(5), keypadKey(0),
                                        keypadKey(2), escKey(), returnKey()};
    if (button >= 0 && button < static_cast<int>(std::size(kButtons))) page().machineKey(kButtons[button]);
}

// The sound as the player left it last time (F9).
EMSCRIPTEN_KEEPALIVE void meridoka_web_set_muted(int muted) { page().setMuted(muted != 0); }

// The on-screen keyboard: the key that types this character (backspace and return included).
EMSCRIPTEN_KEEPALIVE void meridoka_web_type(int character) {
    if (character == 8) return page().machineKey(backspaceKey());
    if (character == 13) return page().machineKey(returnKey());
    if (std::optional<KeyPress> key = keyForCharacter(static_cast<char>(character))) {
        page().machineKey(*key);
    }
}

EMSCRIPTEN_KEEPALIVE void meridoka_web_pad(unsigned buttons, double stickX, double stickY) {
    page().padState(buttons, stickX, stickY);
}

EMSCRIPTEN_KEEPALIVE void meridoka_web_pads(int count) { page().padsConnected(count); }

EMSCRIPTEN_KEEPALIVE void meridoka_web_redraw() { page().redraw(); }

// The page's document.visibilityState: 1 visible, 0 hidden.
EMSCRIPTEN_KEEPALIVE void meridoka_web_visible(int visible) { page().setVisible(visible != 0); }

// The scale mode of a first start in the page's area of width x height device pixels, chosen as
// the window chooses it (0 integer, 1 fit: the page's order of the modes).
EMSCRIPTEN_KEEPALIVE int meridoka_web_first_scale(int width, int height) {
    return static_cast<int>(firstScaleMode(width, height));
}

// The text screen's rows as UTF-8 lines, as the scripted machine's `text` writes them.
EMSCRIPTEN_KEEPALIVE const char* meridoka_web_text() {
    static std::string text;
    text = textScreenAsUtf8();
    return text.c_str();
}

// The host's keys the page takes (platform/kit/hostkeys.h), as JSON: page.js keeps them from
// the browser and names them in its menu.
EMSCRIPTEN_KEEPALIVE const char* meridoka_web_host_keys() {
    static const std::string keys = hostKeysJson();
    return keys.c_str();
}

// The score file the game reads and writes (empty before it has been read).
EMSCRIPTEN_KEEPALIVE const char* meridoka_web_score_path() { return page().scorePath().c_str(); }

}  // extern "C"

int main(int argc, char** argv) {
    // The page's C library starts with a mask that leaves a new file readable by nobody (the
    // page's file system checks modes); the usual one instead.
    ::umask(022);
    installHost(&page());
    // page.js puts "--challenge-clock SECONDS" first for the day's challenge: the page's own
    // option, not the game's (the recording's command line leaves it out).
    std::optional<std::int64_t> challenge;
    if (argc >= 3 && std::strcmp(argv[1], "--challenge-clock") == 0) {
        challenge = std::strtoll(argv[2], nullptr, 10);
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    // The ghost's worker (ghost.js) runs the program with "--ghost FILE": the page's own option.
    if (argc == 3 && std::strcmp(argv[1], "--ghost") == 0) machineExit(ghostInPage(machineProgramPath(), argv[2]));
    int status = argc == 3 && std::strcmp(argv[1], "--replay") == 0
                     ? replayInPage(page(), machineProgramPath(), argv[2])
                     : playRecordedInPage(page(), argc, argv, challenge);
    machineExit(status);
}
