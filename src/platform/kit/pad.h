// A pad as the machine's keys, the same for every host: each host names its pad's buttons in
// these terms (the window from SDL's game controller, the page from the Gamepad API's standard
// mapping). The d-pad and the left stick move left, right and down and turn (up); A turns and
// answers Y, B drops and answers N; Start is ESC (pause), Back is return (panic). A pad has no
// letters, so while the game reads a name, up and down step through the characters a name
// accepts (shown in the name as they are picked), A takes one, B erases one and Start ends it.
#pragma once

#include <optional>
#include <vector>

#include "machine/machine.h"
#include "platform/kit/kit.h"

// The pad's buttons the game gives a meaning to (the stick's directions count as the d-pad's).
enum class PadButton { A, B, Back, Start, Up, Down, Left, Right };

inline constexpr PadButton kPadButtons[] = {PadButton::A,  PadButton::B,    PadButton::Back, PadButton::Start,
                                            PadButton::Up, PadButton::Down, PadButton::Left, PadButton::Right};

// The machine's key for a pad button outside the name entry.
KeyPress machineKeyForPadButton(PadButton button);
// Whether a held button repeats its key, as a keyboard's key repeat would (left, right, down).
bool padButtonRepeats(PadButton button);

// The name entry from a pad: up and down type the character being picked in place (erasing the
// one picked before), A takes it, B erases (the character being picked, or the last one taken),
// Start ends. A new place starts from the character taken last ('A' at first).
class PadNamePicker {
public:
    void reset();
    // The key presses a button gives at the name entry (none for the others).
    std::vector<KeyPress> press(PadButton button);

private:
    std::vector<KeyPress> step(int direction);
    bool picking_ = false;  // a character being picked stands in the name
    char current_ = 'A';
};
