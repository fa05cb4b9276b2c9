// Drawing the ghost beside the picture or in its corner.
#include "platform/sdl/ghost_view.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/kit/glyphs.h"

namespace {

constexpr int kGlyphWidth = 8;
constexpr int kCaptionLines = 2;

// The renderer's thread's own.
struct Drawn {
    SDL_Texture* well = nullptr;
    SDL_Texture* caption = nullptr;
    int captionWidth = 0;
    int captionHeight = 0;
    const Ghost* ghost = nullptr;
    std::uint32_t version = 0;  // of `ghost`'s pictures, the one uploaded
    std::string captionText;
    std::unique_ptr<Frame> frame;
    bool hidden = false;
};
Drawn gDrawn;

// The caption's lines, each cut to `columns`.
std::vector<std::string> captionLines(const std::string& text, int columns) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= text.size() && static_cast<int>(lines.size()) < kCaptionLines) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, std::min<std::size_t>(end - at, static_cast<std::size_t>(columns))));
        at = end + 1;
    }
    return lines;
}

void drawCaption(SDL_Renderer* renderer, const GhostPlace& place, const std::string& text) {
    const int width = place.caption.w / place.textScale;
    const int height = place.caption.h / place.textScale;
    if (width <= 0 || height <= 0) return;
    if (gDrawn.caption == nullptr || gDrawn.captionWidth != width || gDrawn.captionHeight != height) {
        if (gDrawn.caption != nullptr) SDL_DestroyTexture(gDrawn.caption);
        gDrawn.caption = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, width, height);
        gDrawn.captionWidth = width;
        gDrawn.captionHeight = height;
        gDrawn.captionText.clear();
        if (gDrawn.caption == nullptr) return;
        SDL_SetTextureScaleMode(gDrawn.caption, SDL_ScaleModeNearest);
    }
    // Over the picture (the inset) it lets the picture show through; in the margin it stands on
    // black, where blending would cost the renderer and change nothing.
    SDL_SetTextureBlendMode(gDrawn.caption, place.inset ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    if (text != gDrawn.captionText) {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xC0000000);
        const std::vector<std::string> lines = captionLines(text, width / kGlyphWidth);
        for (std::size_t line = 0; line < lines.size(); ++line) {
            for (std::size_t column = 0; column < lines[line].size(); ++column) {
                const GlyphRows rows =
                    glyphRows(static_cast<unsigned char>(lines[line][column]), false);
                for (int y = 0; y < kGlyphHeight; ++y) {
                    const int py = static_cast<int>(line) * kGlyphHeight + y;
                    if (py >= height) break;
                    for (int x = 0; x < kGlyphWidth; ++x) {
                        if ((rows[y] & (0x8000 >> x)) == 0) continue;
                        const int px = static_cast<int>(column) * kGlyphWidth + x;
                        pixels[static_cast<std::size_t>(py) * width + px] = 0xFFFFFFFF;
                    }
                }
            }
        }
        SDL_UpdateTexture(gDrawn.caption, nullptr, pixels.data(), width * 4);
        gDrawn.captionText = text;
    }
    SDL_RenderCopy(renderer, gDrawn.caption, nullptr, &place.caption);
}

}  // namespace

GhostSlot& windowGhostSlot() {
    static GhostSlot slot;
    return slot;
}

GhostPlace ghostPlace(int width, int height, SDL_Rect* picture, bool hidden) {
    GhostPlace place;
    if (hidden) return place;
    const int margin = width - picture->w;
    // A window as wide as 16:9 leaves a ninth of the picture's width beside it.
    if (margin * 10 >= picture->w) {
        place.shown = true;
        int wellWidth = std::min(margin, picture->w);
        place.textScale = std::max(1, wellWidth / (kGlyphWidth * 36));
        int captionHeight = kCaptionLines * kGlyphHeight * place.textScale;
        // The ghost and its caption fit the height.
        wellWidth = std::min(wellWidth, (height - captionHeight) * kScreenWidth / kScreenHeight);
        if (wellWidth <= 0) return GhostPlace{};
        const int wellHeight = wellWidth * kScreenHeight / kScreenWidth;
        const int left = (width - picture->w - wellWidth) / 2;
        picture->x = left;
        place.well = {left + picture->w, picture->y + std::max(0, (picture->h - wellHeight - captionHeight) / 2),
                      wellWidth, wellHeight};
        if (place.well.y + wellHeight + captionHeight > height) place.well.y = height - wellHeight - captionHeight;
        place.caption = {place.well.x, place.well.y + wellHeight, wellWidth, captionHeight};
        return place;
    }
    // Narrower: a quarter of the picture in its top left corner (over the game's name and the
    // high score, clear of the well and the next block), the caption inside it.
    place.shown = true;
    place.inset = true;
    const int wellWidth = picture->w / 4;
    const int wellHeight = picture->h / 4;
    place.well = {picture->x, picture->y, wellWidth, wellHeight};
    place.textScale = 1;
    const int captionHeight = std::min(wellHeight, kCaptionLines * kGlyphHeight);
    place.caption = {place.well.x, place.well.y + wellHeight - captionHeight, wellWidth, captionHeight};
    return place;
}

GhostPlace placeGhost(int width, int height, SDL_Rect* picture) {
    if (!windowGhostSlot().get()) return GhostPlace{};
    return ghostPlace(width, height, picture, gDrawn.hidden);
}

void drawGhost(SDL_Renderer* renderer, const GhostPlace& place) {
    const std::shared_ptr<Ghost> ghost = windowGhostSlot().get();
    if (!ghost || !place.shown) return;
    if (gDrawn.well == nullptr) {
        gDrawn.well = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                        kScreenWidth, kScreenHeight);
        if (gDrawn.well == nullptr) return;
    }
    // At a whole multiple of its size the picture is copied as it is (smoothing it gives the
    // same pixels and costs the renderer more); otherwise it is smoothed.
    const bool whole = place.well.w % kScreenWidth == 0 && place.well.h % kScreenHeight == 0 &&
                       place.well.w / kScreenWidth == place.well.h / kScreenHeight;
    SDL_SetTextureScaleMode(gDrawn.well, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    if (!gDrawn.frame) gDrawn.frame = std::make_unique<Frame>();
    // The ghost's picture goes up only when it is another one.
    GhostPicture now = ghost->latest();
    if (ghost.get() != gDrawn.ghost || now.serial != gDrawn.version) {
        now = ghost->latest(gDrawn.frame.get());
        SDL_UpdateTexture(gDrawn.well, nullptr, gDrawn.frame->pixels, kScreenWidth * 4);
        gDrawn.ghost = ghost.get();
        gDrawn.version = now.serial;
    }
    SDL_RenderCopy(renderer, gDrawn.well, nullptr, &place.well);
    if (place.inset) {
        // The inset's edge, so that it reads as a picture of its own.
        SDL_SetRenderDrawColor(renderer, 0x80, 0x80, 0x80, 255);
        SDL_RenderDrawRect(renderer, &place.well);
    }
    drawCaption(renderer, place, ghostCaption(now, ghost->target()));
}

bool toggleGhost(bool* hiddenNow) {
    if (!windowGhostSlot().get()) return false;
    gDrawn.hidden = !gDrawn.hidden;
    *hiddenNow = gDrawn.hidden;
    return true;
}

void releaseGhost() {
    if (gDrawn.well != nullptr) SDL_DestroyTexture(gDrawn.well);
    if (gDrawn.caption != nullptr) SDL_DestroyTexture(gDrawn.caption);
    gDrawn.well = nullptr;
    gDrawn.caption = nullptr;
    gDrawn.captionWidth = gDrawn.captionHeight = 0;
    gDrawn.ghost = nullptr;
    gDrawn.captionText.clear();
}
