// The window's presenter on SDL's dummy video driver (SDL's software renderer, which keeps what
// it drew): in the sharp modes a frame is drawn only where the picture changed, to the pixels a
// drawing of the whole window gives, and the whole window is drawn again after a notice and when
// the host asks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/sdl/notice.h"
#include "platform/sdl/presenter.h"

namespace {

// A window of the picture's shape that no whole factor fills: the fit blends.
constexpr int kWindowWidth = 1000;
constexpr int kWindowHeight = 625;
constexpr std::uint32_t kMark = 0xFF00FF;  // drawn by the test, never by the game

class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("presenter", 0, 0, kWindowWidth, kWindowHeight, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        ASSERT_TRUE(presenter_.start(window_)) << presenter_.error();
        frame_ = std::make_unique<Frame>();
        for (std::uint32_t& pixel : frame_->pixels) pixel = 0;
        // A still picture around the block: the well's walls.
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x : {200, 201, 440, 441}) frame_->pixels[y * kScreenWidth + x] = 0xAAAAAA;
        }
    }
    void TearDown() override {
        presenter_.stop();
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The frame with a block of 5 x 5 cells of 16 pixels at the cell (column, row).
    const Frame& withBlock(int column, int row) {
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 208; x < 432; ++x) frame_->pixels[y * kScreenWidth + x] = 0;
        }
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 80; ++x) {
                const bool edge = x % 16 == 0 || y % 16 == 0;
                frame_->pixels[(row * 16 + y) * kScreenWidth + column * 16 + x] = edge ? 0xFFFF55 : 0xAA0000;
            }
        }
        return *frame_;
    }

    // What the window's back buffer holds: the picture presented last.
    std::vector<std::uint32_t> output() {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWindowWidth) * kWindowHeight);
        EXPECT_EQ(SDL_RenderReadPixels(SDL_GetRenderer(window_), nullptr, SDL_PIXELFORMAT_RGB888,
                                       pixels.data(), kWindowWidth * 4),
                  0)
            << SDL_GetError();
        for (std::uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
        return pixels;
    }

    // Puts a mark in the window's top left corner, far from the block: a frame drawn only where
    // it changed leaves it, a whole one covers it.
    void mark() {
        SDL_Renderer* renderer = SDL_GetRenderer(window_);
        SDL_SetRenderDrawColor(renderer, 0xFF, 0x00, 0xFF, 0xFF);
        const SDL_Rect corner{0, 0, 4, 4};
        SDL_RenderFillRect(renderer, &corner);
    }
    bool marked() { return output()[0] == kMark; }
    // The pixels with the mark's place as the picture has it there (black).
    static void unmark(std::vector<std::uint32_t>& pixels) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) pixels[static_cast<std::size_t>(y * kWindowWidth + x)] = 0;
        }
    }

    SDL_Window* window_ = nullptr;
    Presenter presenter_;
    std::unique_ptr<Frame> frame_;
};

TEST_F(PresenterTest, AFallingBlockInTheFitIsDrawnWhereItChangedToTheWholePicturesPixels) {
    for (ScaleMode mode : {ScaleMode::Fit, ScaleMode::FourThree}) {
        SCOPED_TRACE(scaleModeName(mode));
        presenter_.show(withBlock(17, 0), mode, true);
        const std::vector<std::uint32_t> first = output();
        // The block falls and moves aside, a frame at a time, each drawn in part.
        for (const auto& [column, row] : {std::pair{17, 1}, {17, 2}, {16, 2}, {16, 3}, {18, 3}}) {
            mark();
            presenter_.show(withBlock(column, row), mode, false);
            EXPECT_TRUE(marked()) << column << "," << row;
        }
        std::vector<std::uint32_t> inParts = output();
        EXPECT_NE(inParts, first);
        unmark(inParts);
        presenter_.redraw(mode);
        EXPECT_EQ(output(), inParts);
    }
}

TEST_F(PresenterTest, TheWholeWindowIsDrawnWhenTheHostAsksOrTheModeChanges) {
    presenter_.show(withBlock(17, 0), ScaleMode::Fit, true);
    mark();
    presenter_.show(withBlock(17, 1), ScaleMode::Fit, true);
    EXPECT_FALSE(marked());
    // The integer picture is drawn whole at every frame, and the fit again after it.
    int row = 2;
    for (ScaleMode mode : {ScaleMode::Integer, ScaleMode::Integer, ScaleMode::Fit}) {
        SCOPED_TRACE(scaleModeName(mode));
        mark();
        presenter_.show(withBlock(17, row++), mode, false);
        EXPECT_FALSE(marked());
    }
}

TEST_F(PresenterTest, AfterANoticeTheWholeWindowIsDrawnWithoutIt) {
    presenter_.show(withBlock(17, 0), ScaleMode::Fit, true);
    const std::vector<std::uint32_t> plain = output();
    // A notice that runs out once drawn: over the next frame, drawn in part, and gone after.
    showNotice("Scale: fit (F10)", std::chrono::milliseconds(1));
    presenter_.show(withBlock(17, 0), ScaleMode::Fit, false);
    EXPECT_NE(output(), plain);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (noticeRunsOut() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(noticeRunsOut());
    mark();
    presenter_.show(withBlock(17, 0), ScaleMode::Fit, false);
    EXPECT_EQ(output(), plain);
    noticeChanged();  // told: the next test finds no notice news of this one's
}

}  // namespace
