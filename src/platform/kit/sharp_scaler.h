// The sharp fit drawn on the processor: the 640 x 400 picture at a size that is no whole
// multiple of it, as if it were enlarged by a whole factor with nearest neighbour and that
// scaled smoothly down to the target (the look of the window's fit and 4:3 modes), in one step
// and only where the picture changed. Each target pixel is a blend of at most two picture
// pixels in each direction, so no picture pixel is blurred across more than one target pixel,
// and a changed frame costs what it changed: a falling block, a few hundred target pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/kit/frame.h"
#include "platform/kit/kit.h"

class SharpScaler {
public:
    // A part of the target, in its pixels.
    struct Area {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool empty() const { return width <= 0 || height <= 0; }
    };

    // The target's size, and the whole factor the picture is thought enlarged by first (the
    // next one at or above the target's size). The next scale draws the whole target.
    void resize(int width, int height, int factor);
    int width() const { return width_; }
    int height() const { return height_; }
    int factor() const { return factor_; }

    // Scales what changed in frame since the frame scaled before (all of it after a resize)
    // into pixels(); the part of the target that changed, empty when nothing did.
    Area scale(const Frame& frame);
    // The target, width() x height() pixels of 0xRRGGBB, row by row.
    const std::uint32_t* pixels() const { return pixels_.data(); }

private:
    // A target column or row: the two picture columns or rows it blends, and the second one's
    // weight in 256ths.
    struct Tap {
        int first;
        int second;
        unsigned weight;
    };
    static std::vector<Tap> taps(int targetSize, int pictureSize, int factor);
    void draw(int x0, int x1, int y0, int y1, const Frame& frame);

    int width_ = 0;
    int height_ = 0;
    int factor_ = 0;
    std::vector<Tap> columns_;
    std::vector<Tap> rows_;
    std::vector<std::uint32_t> pixels_;
    std::vector<std::uint32_t> previous_;  // the frame scaled last
    bool whole_ = true;                    // the next scale draws everything
};
