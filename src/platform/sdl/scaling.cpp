// Where the picture goes in the window, for each scale mode.
#include "platform/sdl/scaling.h"

#include <algorithm>
#include <cstring>

#include "machine/planescreen.h"

namespace {

// The largest rectangle of shape shapeWidth : shapeHeight inside width x height, centred.
SDL_Rect fitShape(int width, int height, int shapeWidth, int shapeHeight) {
    SDL_Rect target{};
    // Cross-multiplied to compare the two shapes without rounding. For 1000 x 800 and 640:400,
    // 400000 < 512000, so the width is the limit and the height becomes 625.
    if (static_cast<long>(width) * shapeHeight < static_cast<long>(height) * shapeWidth) {
        target.w = width;
        target.h = static_cast<int>(static_cast<long>(width) * shapeHeight / shapeWidth);
    } else {
        target.h = height;
        target.w = static_cast<int>(static_cast<long>(height) * shapeWidth / shapeHeight);
    }
    // An odd pixel left over goes to the right or bottom: 800 - 625 = 175 gives y = 87.
    target.x = (width - target.w) / 2;
    target.y = (height - target.h) / 2;
    return target;
}

}  // namespace

ScaleMode nextScaleMode(ScaleMode mode) {
    switch (mode) {
    case ScaleMode::Integer: return ScaleMode::Fit;
    case ScaleMode::Fit: return ScaleMode::FourThree;
    case ScaleMode::FourThree: break;
    }
    return ScaleMode::Integer;
}

const char* scaleModeName(ScaleMode mode) {
    switch (mode) {
    case ScaleMode::Integer: return "integer";
    case ScaleMode::Fit: return "fit";
    case ScaleMode::FourThree: break;
    }
    return "4:3";
}

// Matches the exact spelling, case included; *mode is untouched when nothing matches, so a
// caller's default survives.
bool scaleModeFromName(const char* name, ScaleMode* mode) {
    for (ScaleMode each : {ScaleMode::Integer, ScaleMode::Fit, ScaleMode::FourThree}) {
        if (std::strcmp(name, scaleModeName(each)) == 0) {
            *mode = each;
            return true;
        }
    }
    return false;
}

PictureLayout pictureLayout(ScaleMode mode, int width, int height) {
    // The smaller quotient, so that both sides fit: 1920 x 1080 gives min(3, 2) = 2. It is 0 when
    // either side is smaller than the picture.
    const int whole = std::min(width / kScreenWidth, height / kScreenHeight);
    if (mode == ScaleMode::Integer || whole < 1) {
        if (whole < 1) return {fitShape(width, height, kScreenWidth, kScreenHeight), 0};
        SDL_Rect target{(width - kScreenWidth * whole) / 2, (height - kScreenHeight * whole) / 2,
                        kScreenWidth * whole, kScreenHeight * whole};
        return {target, 0};
    }
    const SDL_Rect target = mode == ScaleMode::Fit
                                ? fitShape(width, height, kScreenWidth, kScreenHeight)
                                : fitShape(width, height, 4, 3);
    // The next whole factor at or above the target's size in both directions.
    const int factor = std::max((target.w + kScreenWidth - 1) / kScreenWidth,
                                (target.h + kScreenHeight - 1) / kScreenHeight);
    // An exact multiple needs no smoothing, so 1280 x 800 in fit mode gives 0. At 1920 x 1080 the
    // fit target is 1728 x 1080 and the factor 3: the picture is enlarged to 1920 x 1200, then
    // scaled down.
    const bool exact = target.w == kScreenWidth * factor && target.h == kScreenHeight * factor;
    return {target, exact ? 0 : factor};
}

FirstWindow firstWindow(int areaWidth, int areaHeight) {
    // The window is never made smaller than the picture, even if it then exceeds the area. This
    // also keeps the whole factor below at 1 or more.
    if (areaWidth < kScreenWidth || areaHeight < kScreenHeight) {
        return {kScreenWidth, kScreenHeight, ScaleMode::Integer};
    }
    if (firstScaleMode(areaWidth, areaHeight) == ScaleMode::Integer) {
        const int whole = std::min(areaWidth / kScreenWidth, areaHeight / kScreenHeight);
        return {kScreenWidth * whole, kScreenHeight * whole, ScaleMode::Integer};
    }
    // A width of whole eighths, so that the window has the picture's shape to the pixel.
    const int width = fitShape(areaWidth, areaHeight, kScreenWidth, kScreenHeight).w / 8 * 8;
    // The height is 5/8 of the width, so a multiple of 8 divides without remainder. An area of
    // 1366 x 768 fits a width of 1228, cut to 1224, and the height is exactly 765.
    return {width, width * kScreenHeight / kScreenWidth, ScaleMode::Fit};
}
