// The host's own keys: which key and modifiers take which action, in the window and the page.
#include <gtest/gtest.h>

#include <optional>

#include "platform/kit/hostkeys.h"

namespace {

// Each row is one key press put to hostActionFor, and the nullopt rows matter as much as the
// others: they pin the presses the host must leave alone.
TEST(HostKeys, EachKeyTakesItsActionWithTheModifiersItNeeds) {
    struct Case {
        // Matched with case: "F8" saves the recording, while "f8" takes no action.
        const char* code;
        // Flags joined with |. An extra Shift does not stop F11 or Alt+Enter from matching.
        int modifiers;
        bool inPage;
        std::optional<HostAction> action;
    } cases[] = {
        {"F11", 0, false, HostAction::kFullscreen},
        {"F11", kHostShift, true, HostAction::kFullscreen},
        {"Enter", kHostAlt, true, HostAction::kFullscreen},
        {"Enter", kHostAlt | kHostShift, false, HostAction::kFullscreen},
        {"Enter", 0, false, std::nullopt},  // return alone is the game's
        {"F10", 0, true, HostAction::kScale},
        {"F12", 0, true, HostAction::kScreenshot},
        {"F9", 0, false, HostAction::kMute},
        {"F8", 0, true, HostAction::kRecording},
        {"KeyC", kHostCtrl, false, HostAction::kQuit},
        {"KeyC", kHostCtrl, true, std::nullopt},  // the page leaves Ctrl+C to the browser
        {"KeyC", 0, false, std::nullopt},
        {"F7", 0, false, HostAction::kGhost},
        {"F7", 0, true, HostAction::kGhost},
        {"F6", 0, false, std::nullopt},
        {"f8", 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostActionFor(c.code, c.modifiers, c.inPage), c.action)
            << c.code << " with modifiers " << c.modifiers << (c.inPage ? " in the page" : " in the window");
    }
}

TEST(HostKeys, TheHelpAndThePageNameEveryKey) {
    EXPECT_EQ(hostKeysHelp(),
              "F11 or Alt+Return fullscreen, F10 scale mode (integer, fit, 4:3), F12 screenshot, "
              "F9 sound off/on, F8 save the recording of the game, F7 the ghost off/on, Ctrl+C quit");
    const std::string json = hostKeysJson();
    // Walks the key table itself, so a key added there is checked without a change here.
    for (const HostKey& key : kHostKeys) {
        // The closing quote keeps a short code from matching a longer one, as F1 would in F11.
        const std::string row = std::string("\"code\":\"") + key.code + "\"";
        // Checks both ways: a key with inPage false must be absent from the JSON.
        EXPECT_EQ(json.find(row) != std::string::npos, key.inPage) << key.code;
    }
    // Alt is written as the number 4. The pattern stops after the name, so further fields may
    // follow.
    EXPECT_NE(json.find("{\"code\":\"Enter\",\"modifiers\":4,\"action\":\"fullscreen\",\"name\":\"Alt+Return\""),
              std::string::npos)
        << json;
    EXPECT_STREQ(hostKeyName(HostAction::kMute), "F9");
}

}  // namespace
