/*
 * Turns a key press into a host action and an action into its words. Lookups scan kHostKeys from
 * the top, so the first matching row wins, while kActionWords is indexed by the action's value.
 * The help and the JSON walk the same rows in table order.
 */
#include "platform/kit/hostkeys.h"

#include <iterator>

namespace {

// Each action's name and what it does, in the order of HostAction.
struct ActionWords {
    const char* name;
    const char* meaning;
};
// Indexed without a bounds check, so a new HostAction needs its row here at the same position.
constexpr ActionWords kActionWords[] = {
    {"screenshot", "screenshot"},
    {"recording", "save the recording of the game"},
    {"mute", "sound off/on"},
    {"scale", "scale mode (integer, fit, 4:3)"},
    {"fullscreen", "fullscreen"},
    {"quit", "quit"},
    {"ghost", "the ghost off/on"},
};

}  // namespace

const char* hostActionName(HostAction action) { return kActionWords[static_cast<int>(action)].name; }

const char* hostActionMeaning(HostAction action) { return kActionWords[static_cast<int>(action)].meaning; }

const char* hostKeyName(HostAction action) {
    for (const HostKey& key : kHostKeys) {
        if (key.action == action) return key.name;
    }
    return "";
}

std::optional<HostAction> hostActionFor(std::string_view code, int modifiers, bool inPage) {
    for (const HostKey& key : kHostKeys) {
        if (inPage && !key.inPage) continue;
        // Extra modifiers do not matter: Alt+Shift is 5, and 5 & 4 == 4 still matches Enter's row;
        // Enter alone gives 0 and fails.
        if (code == key.code && (modifiers & key.modifiers) == key.modifiers) return key.action;
    }
    return std::nullopt;
}

std::string hostKeysHelp() {
    std::string help;
    for (std::size_t i = 0; i < std::size(kHostKeys); ++i) {
        const HostKey& key = kHostKeys[i];
        // Only neighbouring rows merge, so an action's keys must stand together or its meaning is
        // printed twice.
        const bool sameAsNext = i + 1 < std::size(kHostKeys) && kHostKeys[i + 1].action == key.action;
        help += key.name;
        if (sameAsNext) {
            help += " or ";
            continue;
        }
        help += ' ';
        help += hostActionMeaning(key.action);
        if (i + 1 < std::size(kHostKeys)) help += ", ";
    }
    return help;
}

std::string hostKeysJson() {
    // Every string of the table is plain ASCII without quotes or backslashes.
    std::string json = "[";
    for (const HostKey& key : kHostKeys) {
        if (!key.inPage) continue;
        // Tests the text, not the row's position, because skipped rows write nothing and need no
        // comma.
        if (json.size() > 1) json += ',';
        json += std::string("{\"code\":\"") + key.code + "\",\"modifiers\":" + std::to_string(key.modifiers) +
                ",\"action\":\"" + hostActionName(key.action) + "\",\"name\":\"" + key.name +
                "\",\"meaning\":\"" + hostActionMeaning(key.action) + "\"}";
    }
    return json + "]";
}
