// The scale modes the player chooses between (F10) to show the 640 x 400 picture, and the mode of
// a first start, the same for every host.
#pragma once

#include "platform/kit/kit.h"

enum class ScaleMode {
    Integer,    // the largest whole factor that fits, square pixels, centred on black
    Fit,        // as large as fits at square pixels, drawn sharp
    FourThree,  // the same sharp fit, stretched to the 4:3 shape of the old monitors
};

// The mode of a first start in an area of width x height pixels (the usable screen, the page):
// the largest sharp picture. That is integer mode, unless its whole factor would leave more than
// a fifth of the height that the sharp fit fills unused (1x on a 1366 x 768 laptop, on a 1280 x
// 1024 screen, in a 1000 x 700 page): then the fit. An area smaller than the picture: integer
// (the picture shrunk to fit).
ScaleMode firstScaleMode(int areaWidth, int areaHeight);
