// Where the 640 x 400 picture goes in the window, for each scale mode the player can choose.
#pragma once

#include <SDL.h>

#include "platform/kit/scaling.h"

// F10's order: integer, fit, 4:3, integer again.
ScaleMode nextScaleMode(ScaleMode mode);
// The mode's name in the state file and in messages ("integer", "fit", "4:3"), and back
// (false for a name that is none of them).
const char* scaleModeName(ScaleMode mode);
bool scaleModeFromName(const char* name, ScaleMode* mode);

struct PictureLayout {
    SDL_Rect target;  // in the drawable area's pixels
    // 0: the picture goes straight to the target (nearest neighbour). Otherwise the picture is
    // shown as if first enlarged by this whole factor with nearest neighbour, then scaled
    // smoothly down to the target, so that no picture pixel is blurred across more than one
    // screen pixel (drawn in one step by platform/kit/sharp_scaler.h).
    int sharpFactor;
};

// The picture's place in a drawable area of width x height pixels. A window smaller than the
// picture shows it shrunk to fit in every mode.
PictureLayout pictureLayout(ScaleMode mode, int width, int height);

// The first window in an area of width x height (the usable screen less the window's frame), in
// the first start's mode (platform/kit/scaling.h): the largest whole factor in integer mode, or
// the fit in a window of the picture's own shape.
struct FirstWindow {
    int width;
    int height;
    ScaleMode mode;
};
FirstWindow firstWindow(int areaWidth, int areaHeight);
