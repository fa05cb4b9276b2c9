// The page's keys as the machine's keys, by the window's rules: the playing keys by their place
// (KeyboardEvent.code: the keypad, the cursor keys, space, ESC, return, backspace, tab), every
// key that types a character by the character the player's layout types (KeyboardEvent.key).
#pragma once

#include <optional>
#include <string>

#include "machine/machine.h"

// The machine's key for a key event, or nothing for a key the machine has no key for (a
// function key, é, a dead key).
std::optional<KeyPress> machineKeyForEvent(const std::string& code, const std::string& key);
