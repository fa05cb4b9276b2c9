// The mode of a first start.
#include "platform/kit/scaling.h"

#include <algorithm>

#include "machine/planescreen.h"

ScaleMode firstScaleMode(int areaWidth, int areaHeight) {
    if (areaWidth < kScreenWidth || areaHeight < kScreenHeight) return ScaleMode::Integer;
    const int whole = std::min(areaWidth / kScreenWidth, areaHeight / kScreenHeight);
    const long fitHeight = std::min<long>(areaHeight, static_cast<long>(areaWidth) * kScreenHeight / kScreenWidth);
    // Integer unless its picture is less than four fifths as tall as the fit's.
    return static_cast<long>(kScreenHeight) * whole * 5 >= fitHeight * 4 ? ScaleMode::Integer : ScaleMode::Fit;
}
