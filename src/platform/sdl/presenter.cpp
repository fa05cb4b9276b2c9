// The thread that shows the window's frames, in step with the display's refresh.
#include "platform/sdl/presenter.h"

#include <cstring>

#include "platform/sdl/notice.h"

bool Presenter::start(SDL_Window* window) {
    stop();
    stopping_ = false;
    frameWaiting_ = false;
    redrawWaiting_ = false;
    startDone_ = false;
    startOk_ = false;
    thread_ = std::thread(&Presenter::run, this, window);
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return startDone_; });
    if (startOk_) return true;
    lock.unlock();
    thread_.join();
    return false;
}

void Presenter::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool Presenter::readyForFrame() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !frameWaiting_;
}

void Presenter::show(const Frame& frame, ScaleMode mode) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mode_ = mode;
        std::memcpy(handedOver_->pixels, frame.pixels, sizeof frame.pixels);
        frameWaiting_ = true;
    }
    wake_.notify_all();
}

void Presenter::redraw(ScaleMode mode) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mode_ = mode;
        redrawWaiting_ = true;
    }
    wake_.notify_all();
}

bool Presenter::makeRenderer(SDL_Window* window) {
    renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ != nullptr) {
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     kScreenWidth, kScreenHeight);
    }
    if (texture_ == nullptr) {
        error_ = SDL_GetError();
        freeRenderer();
        return false;
    }
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    std::memset(shown_->pixels, 0, sizeof shown_->pixels);
    return true;
}

void Presenter::freeRenderer() {
    releaseNotice();
    if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    enlarged_ = nullptr;
    enlargedFactor_ = 0;
    texture_ = nullptr;
    renderer_ = nullptr;
}

void Presenter::run(SDL_Window* window) {
    const bool ok = makeRenderer(window);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        startDone_ = true;
        startOk_ = ok;
    }
    wake_.notify_all();
    if (!ok) return;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || frameWaiting_ || redrawWaiting_; });
        if (stopping_) break;
        const bool newFrame = frameWaiting_;
        if (newFrame) std::swap(handedOver_, shown_);
        frameWaiting_ = false;
        redrawWaiting_ = false;
        const ScaleMode mode = mode_;
        lock.unlock();
        if (newFrame) SDL_UpdateTexture(texture_, nullptr, shown_->pixels, kScreenWidth * 4);
        draw(mode);  // waits for the refresh when the renderer has vsync
        lock.lock();
    }
    lock.unlock();
    freeRenderer();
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
    SDL_RenderCopy(renderer_, source, nullptr, &layout.target);
    drawNotice(renderer_, width, height);
    SDL_RenderPresent(renderer_);
}
