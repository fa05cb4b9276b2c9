// Shows the window's frames, in step with the display's refresh (on the main thread).
#include "platform/sdl/presenter.h"

#include "platform/sdl/ghost_view.h"
#include "platform/sdl/notice.h"

bool Presenter::start(SDL_Window* window) {
    stop();
    renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ != nullptr) {
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     kScreenWidth, kScreenHeight);
    }
    if (texture_ == nullptr) {
        error_ = SDL_GetError();
        stop();
        return false;
    }
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    return true;
}

void Presenter::stop() {
    releaseNotice();
    releaseGhost();
    if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    enlarged_ = nullptr;
    enlargedFactor_ = 0;
    texture_ = nullptr;
    renderer_ = nullptr;
}

void Presenter::show(const Frame& frame, ScaleMode mode) {
    if (renderer_ == nullptr) return;
    SDL_UpdateTexture(texture_, nullptr, frame.pixels, kScreenWidth * 4);
    draw(mode);  // waits for the refresh when the renderer has vsync
}

void Presenter::redraw(ScaleMode mode) {
    if (renderer_ != nullptr) draw(mode);
}

void Presenter::draw(ScaleMode mode) {
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0) {
        return;
    }
    const PictureLayout layout = pictureLayout(mode, width, height);
    SDL_Texture* source = texture_;
    if (layout.sharpFactor > 0 && SDL_RenderTargetSupported(renderer_)) {
        if (enlargedFactor_ != layout.sharpFactor) {
            if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
            enlarged_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                          kScreenWidth * layout.sharpFactor,
                                          kScreenHeight * layout.sharpFactor);
            enlargedFactor_ = enlarged_ != nullptr ? layout.sharpFactor : 0;
            if (enlarged_ != nullptr) SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
        }
        if (enlarged_ != nullptr && SDL_SetRenderTarget(renderer_, enlarged_) == 0) {
            SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            source = enlarged_;
        }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Rect target = layout.target;
    const GhostPlace ghost = placeGhost(width, height, &target);  // in a margin, moves the picture
    SDL_RenderCopy(renderer_, source, nullptr, &target);
    drawGhost(renderer_, ghost);
    drawNotice(renderer_, width, height);
    SDL_RenderPresent(renderer_);
}
