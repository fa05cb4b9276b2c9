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
    if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    scaled_ = nullptr;
    scaler_.resize(0, 0, 1);
    texture_ = nullptr;
    renderer_ = nullptr;
}

void Presenter::show(const Frame& frame, ScaleMode mode) {
    if (renderer_ == nullptr) return;
    SDL_UpdateTexture(texture_, nullptr, frame.pixels, kScreenWidth * 4);
    if (!frame_) frame_ = std::make_unique<Frame>();
    *frame_ = frame;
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
    if (layout.sharpFactor > 0) {
        if (SDL_Texture* sharp = sharpPicture(layout)) source = sharp;
    }
    // A picture that fills the window leaves no border to blacken (the fit of a first start).
    const bool filled = layout.target.x == 0 && layout.target.y == 0 && layout.target.w == width &&
                        layout.target.h == height;
    if (!filled) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    SDL_Rect target = layout.target;
    const GhostPlace ghost = placeGhost(width, height, &target);  // in a margin, moves the picture
    SDL_RenderCopy(renderer_, source, nullptr, &target);
    drawGhost(renderer_, ghost);
    drawNotice(renderer_, width, height);
    SDL_RenderPresent(renderer_);
}

// One smooth scale of the picture at a whole factor, drawn on the processor where the frame
// changed: the renderer only copies it (the picture enlarged and scaled down by the renderer
// cost the software rasterizer three times the integer picture's work at every frame).
SDL_Texture* Presenter::sharpPicture(const PictureLayout& layout) {
    if (!frame_) return nullptr;
    const int width = layout.target.w;
    const int height = layout.target.h;
    if (scaled_ == nullptr || scaler_.width() != width || scaler_.height() != height ||
        scaler_.factor() != layout.sharpFactor) {
        if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
        scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                    width, height);
        if (scaled_ == nullptr) {
            scaler_.resize(0, 0, 1);
            return nullptr;  // the picture straight to the target, as in integer mode
        }
        SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeNearest);
        scaler_.resize(width, height, layout.sharpFactor);
    }
    const SharpScaler::Area changed = scaler_.scale(*frame_);
    if (!changed.empty()) {
        const SDL_Rect area{changed.x, changed.y, changed.width, changed.height};
        SDL_UpdateTexture(scaled_, &area,
                          scaler_.pixels() + static_cast<std::size_t>(changed.y) * static_cast<std::size_t>(width) + changed.x,
                          width * 4);
    }
    return scaled_;
}
