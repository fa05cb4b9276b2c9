// Where the 640 x 400 picture goes in the window, for each scale mode the player can choose.
#pragma once

#include <SDL.h>

enum class ScaleMode {
    Integer,    // the largest whole factor that fits, square pixels, centred on black
    Fit,        // as large as fits at square pixels, drawn sharp
    FourThree,  // the same sharp fit, stretched to the 4:3 shape of the old monitors
};

// F10's order: integer, fit, 4:3, integer again.
ScaleMode nextScaleMode(ScaleMode mode);
// The mode's name in the state file and in messages ("integer", "fit", "4:3"), and back
// (false for a name that is none of them).
const char* scaleModeName(ScaleMode mode);
bool scaleModeFromName(const char* name, ScaleMode* mode);

struct PictureLayout {
    SDL_Rect target;  // in the drawable area's pixels
    // 0: the picture goes straight to the target (nearest neighbour). Otherwise the picture is
    // first enlarged by this whole factor with nearest neighbour, then scaled smoothly down to
    // the target, so that no picture pixel is blurred across more than one screen pixel.
    int sharpFactor;
};

// The picture's place in a drawable area of width x height pixels. A window smaller than the
// picture shows it shrunk to fit in every mode.
PictureLayout pictureLayout(ScaleMode mode, int width, int height);

// The first window in an area of width x height (the usable screen less the window's frame):
// the largest sharp picture. That is the largest whole factor in integer mode, unless it would
// leave more than a fifth of the height that the sharp fit fills unused (1x on a 1366 x 768
// laptop, or on a 1280 x 1024 screen): then the fit, in a window of the picture's own shape.
struct FirstWindow {
    int width;
    int height;
    ScaleMode mode;
};
FirstWindow firstWindow(int areaWidth, int areaHeight);
