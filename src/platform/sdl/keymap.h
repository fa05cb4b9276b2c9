// The window's keys as the machine's keys: a pure function of what SDL reports for a key press,
// so that it can be tried with the scancode and key code pairs of any keyboard layout.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>

#include "machine/machine.h"

// The machine's key for an SDL key press, or nothing for a key the machine lacks.
// The keypad, the cursor keys, space, ESC, return, backspace and tab are taken by their place
// (scancode), so Num Lock and the layout never move the playing keys. Every other key is taken
// by the character the player's layout gives it (keycode), with the machine's scan code of the
// key that types that character there: on a French keyboard the key marked A gives A.
std::optional<KeyPress> machineKeyFor(SDL_Scancode scancode, SDL_Keycode keycode,
                                      std::uint16_t modifiers);
