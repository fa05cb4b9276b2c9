// The host's own keys: keys the game never reads, which the window and the page take for
// themselves (screenshot, recording, sound, scale, full screen, quit, the ghost). This table is the one
// place they are written: the window's host, the page's host and the page's script (which gets
// it from the page's program as JSON) all look keys up here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/kit/kit.h"

enum class HostAction { kScreenshot, kRecording, kMute, kScale, kFullscreen, kQuit, kGhost };

// Modifier bits, as both hosts report them with a key.
inline constexpr int kHostShift = 1, kHostCtrl = 2, kHostAlt = 4, kHostMeta = 8;

struct HostKey {
    const char* code;   // the key by its place, as KeyboardEvent.code names it ("F12", "Enter")
    int modifiers;      // the modifiers it needs held (others may be held as well)
    HostAction action;
    const char* name;   // the key as the player reads it ("Alt+Return")
    bool inPage;        // the page leaves Ctrl+C to the browser (copy)
};

inline constexpr HostKey kHostKeys[] = {
    {"F11", 0, HostAction::kFullscreen, "F11", true},
    {"Enter", kHostAlt, HostAction::kFullscreen, "Alt+Return", true},
    {"F10", 0, HostAction::kScale, "F10", true},
    {"F12", 0, HostAction::kScreenshot, "F12", true},
    {"F9", 0, HostAction::kMute, "F9", true},
    {"F8", 0, HostAction::kRecording, "F8", true},
    // The ghost beside the well, shown or hidden; at the window the game's key while none races.
    {"F7", 0, HostAction::kGhost, "F7", true},
    // At the window, as at the terminal, Ctrl+C is the interrupt.
    {"KeyC", kHostCtrl, HostAction::kQuit, "Ctrl+C", false},
};

// The action's name ("screenshot") and what it does, for the page and the help.
const char* hostActionName(HostAction action);
const char* hostActionMeaning(HostAction action);

// The first key of the action, as the player reads it ("F10").
const char* hostKeyName(HostAction action);

// The host key for a key by its place and the modifiers held; inPage: among the page's only.
std::optional<HostAction> hostActionFor(std::string_view code, int modifiers, bool inPage);

// "F11 or Alt+Return fullscreen, F10 scale mode (integer, fit, 4:3), ...": every key the
// window takes, for its help.
std::string hostKeysHelp();

// The page's rows as JSON: [{"code": "F11", "modifiers": 0, "action": "fullscreen",
// "name": "F11", "meaning": "..."}, ...].
std::string hostKeysJson();
