// What the player sees, as one picture: the PlaneScreen through the palette (black while hidden)
// with the TextScreen drawn in front in Unifont's 8 x 16 and 16 x 16 glyphs. Both hosts show
// exactly this picture, so a window screenshot and a headless shot look the same.
#pragma once

#include <cstdint>

#include "platform/kit/kit.h"
#include "machine/planescreen.h"

// 640 x 400 pixels, 0xRRGGBB each, row by row.
struct Frame {
    std::uint32_t pixels[kScreenWidth * kScreenHeight];
};

// Composes the frame from gPlaneScreen and gTextScreen. blinkPhaseOn: whether blinking text is
// shown at this moment (the headless host passes true).
void composeFrame(Frame& frame, bool blinkPhaseOn = true);
