// The sharp fit, drawn on the processor where the picture changed.
#include "platform/kit/sharp_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// A smooth scale samples the enlarged picture at each target pixel's centre, between the two
// nearest enlarged pixels; these are copies of picture pixels, so the sample blends two picture
// pixels only where it falls across the edge between them.
std::vector<SharpScaler::Tap> SharpScaler::taps(int targetSize, int pictureSize, int factor) {
    std::vector<Tap> out(static_cast<std::size_t>(targetSize));
    const int enlarged = pictureSize * factor;
    for (int t = 0; t < targetSize; ++t) {
        const double at = (t + 0.5) * enlarged / targetSize - 0.5;
        const double left = std::floor(at);
        const unsigned weight = static_cast<unsigned>(std::lround((at - left) * 256));
        const int e0 = std::clamp(static_cast<int>(left), 0, enlarged - 1);
        const int e1 = std::clamp(static_cast<int>(left) + 1, 0, enlarged - 1);
        Tap& tap = out[static_cast<std::size_t>(t)];
        tap.first = e0 / factor;
        tap.second = e1 / factor;
        tap.weight = tap.first == tap.second ? 0 : std::min(weight, 256u);
        if (tap.weight == 256) {  // all of the second: no blend
            tap.first = tap.second;
            tap.weight = 0;
        }
    }
    return out;
}

void SharpScaler::resize(int width, int height, int factor) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    factor_ = std::max(factor, 1);
    columns_ = taps(width_, kScreenWidth, factor_);
    rows_ = taps(height_, kScreenHeight, factor_);
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
    whole_ = true;
}

namespace {

// (1 - w) x a + w x b in each of the three channels, w in 256ths.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, unsigned w) {
    if (w == 0 || a == b) return a;
    const unsigned v = 256 - w;
    const std::uint32_t redBlue = (((a & 0xFF00FF) * v + (b & 0xFF00FF) * w + 0x800080) >> 8) & 0xFF00FF;
    const std::uint32_t green = (((a & 0x00FF00) * v + (b & 0x00FF00) * w + 0x008000) >> 8) & 0x00FF00;
    return redBlue | green;
}

}  // namespace

void SharpScaler::draw(int x0, int x1, int y0, int y1, const Frame& frame) {
    for (int y = y0; y <= y1; ++y) {
        const Tap& row = rows_[static_cast<std::size_t>(y)];
        const std::uint32_t* upper = frame.pixels + row.first * kScreenWidth;
        const std::uint32_t* lower = frame.pixels + row.second * kScreenWidth;
        std::uint32_t* out = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        for (int x = x0; x <= x1; ++x) {
            const Tap& column = columns_[static_cast<std::size_t>(x)];
            const std::uint32_t top = blend(upper[column.first], upper[column.second], column.weight);
            if (row.weight == 0) {
                out[x] = top;
                continue;
            }
            const std::uint32_t bottom = blend(lower[column.first], lower[column.second], column.weight);
            out[x] = blend(top, bottom, row.weight);
        }
    }
}

SharpScaler::Area SharpScaler::scale(const Frame& frame) {
    if (width_ == 0 || height_ == 0) return {};
    constexpr std::size_t kPixels = static_cast<std::size_t>(kScreenWidth) * kScreenHeight;
    // The picture's rows and columns that changed since the frame before.
    int top = 0;
    int bottom = kScreenHeight - 1;
    int left = 0;
    int right = kScreenWidth - 1;
    if (!whole_ && previous_.size() == kPixels) {
        top = kScreenHeight;
        bottom = -1;
        left = kScreenWidth;
        right = -1;
        for (int y = 0; y < kScreenHeight; ++y) {
            const std::uint32_t* now = frame.pixels + y * kScreenWidth;
            const std::uint32_t* before = previous_.data() + y * kScreenWidth;
            if (std::memcmp(now, before, kScreenWidth * sizeof *now) == 0) continue;
            top = std::min(top, y);
            bottom = y;
            int first = 0;
            while (now[first] == before[first]) ++first;
            int last = kScreenWidth - 1;
            while (now[last] == before[last]) --last;
            left = std::min(left, first);
            right = std::max(right, last);
        }
        if (bottom < 0) return {};
    }
    previous_.assign(frame.pixels, frame.pixels + kPixels);
    whole_ = false;

    // The target's columns and rows that blend any of them.
    auto span = [](const std::vector<Tap>& taps, int first, int last, int* from, int* to) {
        const int size = static_cast<int>(taps.size());
        int a = 0;
        while (a < size && taps[static_cast<std::size_t>(a)].second < first &&
               taps[static_cast<std::size_t>(a)].first < first) {
            ++a;
        }
        int b = size - 1;
        while (b >= a && taps[static_cast<std::size_t>(b)].first > last &&
               taps[static_cast<std::size_t>(b)].second > last) {
            --b;
        }
        *from = a;
        *to = b;
    };
    int x0, x1, y0, y1;
    span(columns_, left, right, &x0, &x1);
    span(rows_, top, bottom, &y0, &y1);
    if (x0 > x1 || y0 > y1) return {};
    draw(x0, x1, y0, y1, frame);
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}
