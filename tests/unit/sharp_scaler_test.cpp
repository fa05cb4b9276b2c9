// The sharp fit drawn on the processor: it looks as the picture enlarged by a whole factor and
// then scaled smoothly would (the window's way before), blurs no picture pixel across more than
// one target pixel, and a frame that changed in one place is drawn anew there only, to the
// same pixels as a drawing of the whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "platform/kit/sharp_scaler.h"

namespace {

std::unique_ptr<Frame> randomFrame(unsigned seed) {
    auto frame = std::make_unique<Frame>();
    std::mt19937 random(seed);
    // Runs of the palette's colours, as the game's pictures are.
    for (int i = 0; i < kScreenWidth * kScreenHeight;) {
        const std::uint32_t colour = kPalette[random() % 8];
        for (int run = 1 + static_cast<int>(random() % 12); run > 0 && i < kScreenWidth * kScreenHeight; --run) {
            frame->pixels[i++] = colour;
        }
    }
    return frame;
}

int channel(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// The old way, spelled out: the picture enlarged by the factor, then sampled at each target
// pixel's centre between the four nearest enlarged pixels.
double referenceChannel(const Frame& frame, int factor, int width, int height, int x, int y, int shift) {
    const int ew = kScreenWidth * factor;
    const int eh = kScreenHeight * factor;
    const double u = (x + 0.5) * ew / width - 0.5;
    const double v = (y + 0.5) * eh / height - 0.5;
    const int u0 = static_cast<int>(std::floor(u));
    const int v0 = static_cast<int>(std::floor(v));
    const double fu = u - u0;
    const double fv = v - v0;
    auto enlarged = [&](int ex, int ey) {
        ex = std::clamp(ex, 0, ew - 1);
        ey = std::clamp(ey, 0, eh - 1);
        return channel(frame.pixels[(ey / factor) * kScreenWidth + ex / factor], shift);
    };
    return (1 - fv) * ((1 - fu) * enlarged(u0, v0) + fu * enlarged(u0 + 1, v0)) +
           fv * ((1 - fu) * enlarged(u0, v0 + 1) + fu * enlarged(u0 + 1, v0 + 1));
}

TEST(SharpScaler, LooksAsThePictureEnlargedAndScaledSmoothly) {
    const auto frame = randomFrame(7);
    // The fit on a 1920 x 1080 screen, and a 4:3 target.
    const int sizes[][3] = {{1656, 1035, 3}, {1066, 800, 2}};
    for (const auto& size : sizes) {
        SharpScaler scaler;
        scaler.resize(size[0], size[1], size[2]);
        const SharpScaler::Area all = scaler.scale(*frame);
        EXPECT_EQ(all.x, 0);
        EXPECT_EQ(all.y, 0);
        EXPECT_EQ(all.width, size[0]);
        EXPECT_EQ(all.height, size[1]);
        int off = 0;
        for (int y = 0; y < size[1]; y += 7) {
            for (int x = 0; x < size[0]; x += 3) {
                const std::uint32_t got = scaler.pixels()[y * size[0] + x];
                for (int shift : {0, 8, 16}) {
                    const double want = referenceChannel(*frame, size[2], size[0], size[1], x, y, shift);
                    if (std::abs(channel(got, shift) - want) > 2.0) ++off;
                }
            }
        }
        EXPECT_EQ(off, 0) << size[0] << " x " << size[1];
    }
}

TEST(SharpScaler, EachPictureEdgeBlursAcrossOneTargetPixelAtMost) {
    // Columns of black and white, one picture pixel wide each.
    auto frame = std::make_unique<Frame>();
    for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) frame->pixels[i] = (i % 2) ? 0xFFFFFF : 0;
    SharpScaler scaler;
    scaler.resize(1656, 1035, 3);
    scaler.scale(*frame);
    int blendsInARow = 0;
    int pure = 0;
    for (int x = 0; x < 1656; ++x) {
        const std::uint32_t pixel = scaler.pixels()[500 * 1656 + x];
        if (pixel == 0 || pixel == 0xFFFFFF) {
            ++pure;
            blendsInARow = 0;
        } else {
            ++blendsInARow;
            EXPECT_LE(blendsInARow, 1) << "at column " << x;
        }
    }
    // Every picture column shows pure in at least one target column.
    EXPECT_GE(pure, kScreenWidth);
}

TEST(SharpScaler, AChangeIsDrawnWhereItIsToTheSamePixelsAsTheWhole) {
    const auto before = randomFrame(1);
    auto after = std::make_unique<Frame>(*before);
    // A block of 5 x 5 cells moves down a row: two rows of cells change.
    for (int y = 96; y < 96 + 32; ++y) {
        for (int x = 13 * 16; x < 18 * 16; ++x) after->pixels[y * kScreenWidth + x] ^= 0xFF00FF;
    }
    SharpScaler step;
    step.resize(1656, 1035, 3);
    step.scale(*before);
    const SharpScaler::Area changed = step.scale(*after);
    SharpScaler whole;
    whole.resize(1656, 1035, 3);
    whole.scale(*after);
    EXPECT_EQ(std::vector<std::uint32_t>(step.pixels(), step.pixels() + 1656 * 1035),
              std::vector<std::uint32_t>(whole.pixels(), whole.pixels() + 1656 * 1035));
    // Only the target pixels over those picture pixels (and the blends at their edges).
    const double scale = 1656.0 / kScreenWidth;
    EXPECT_NEAR(changed.x, 13 * 16 * scale, 2);
    EXPECT_NEAR(changed.x + changed.width, 18 * 16 * scale, 2);
    EXPECT_NEAR(changed.y, 96 * scale, 2);
    EXPECT_NEAR(changed.y + changed.height, 128 * scale, 2);

    EXPECT_TRUE(step.scale(*after).empty());  // nothing changed since
    step.resize(1656, 1035, 3);
    EXPECT_EQ(step.scale(*after).width, 1656);  // a resize draws the whole again
}

}  // namespace
