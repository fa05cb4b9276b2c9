// The window's notices: the line that fits, its picture in the text screen's glyphs, and the
// window being told to draw again when one comes and when it goes.
#include <gtest/gtest.h>

#include <thread>

#include "platform/kit/glyphs.h"
#include "platform/sdl/notice.h"

namespace {

TEST(Notice, ALongLineKeepsItsEndWhereTheFileNameIs) {
    struct Case {
        const char* text;
        int columns;
        const char* line;
    } cases[] = {
        {"Scale: fit (F10)", 40, "Scale: fit (F10)"},
        {"Scale: fit (F10)", 16, "Scale: fit (F10)"},
        {"Screen saved to /home/player/Pictures/meridoka-1.png", 20, "...es/meridoka-1.png"},
        {"abcdef", 3, "def"},
        {"abcdef", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.columns));
        EXPECT_EQ(noticeLine(c.text, c.columns), c.line);
    }
}

TEST(Notice, ThePictureIsTheTextInTheFontsGlyphsOnADarkBox) {
    const NoticeImage image = renderNotice("F9 ok", 80);
    ASSERT_EQ(image.width, 5 * 8 + 2 * kNoticePadding);
    ASSERT_EQ(image.height, 16 + 2 * kNoticePadding);
    int ink = 0;
    for (int i = 0; i < 5; ++i) {
        const GlyphRows rows = glyphRows(static_cast<unsigned char>("F9 ok"[i]), false);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool set = (rows[static_cast<std::size_t>(y)] & (0x8000u >> x)) != 0;
                const std::uint32_t pixel = image.pixels[static_cast<std::size_t>(
                    (kNoticePadding + y) * image.width + kNoticePadding + 8 * i + x)];
                EXPECT_EQ(pixel, set ? kNoticeInk : kNoticeBox) << i << " " << x << "," << y;
                ink += set ? 1 : 0;
            }
        }
    }
    EXPECT_GT(ink, 40);  // the glyphs were found: letters, not empty boxes
    // The box's edge holds no ink.
    for (int x = 0; x < image.width; ++x) EXPECT_EQ(image.pixels[static_cast<std::size_t>(x)], kNoticeBox);

    // Lines one under the other, the box as wide as the widest.
    const NoticeImage two = renderNotice("ok\nF9 ok", 80);
    ASSERT_EQ(two.width, image.width);
    ASSERT_EQ(two.height, 2 * 16 + 2 * kNoticePadding);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const auto at = [&](const NoticeImage& picture, int row) {
                return picture.pixels[static_cast<std::size_t>(row * picture.width + x)];
            };
            EXPECT_EQ(at(two, kNoticePadding + 16 + y), at(image, kNoticePadding + y));
        }
    }
}

TEST(Notice, TheWindowIsToldOnceWhenOneComesAndOnceWhenItGoes) {
    noticeChanged();  // whatever an earlier test left
    EXPECT_FALSE(noticeChanged());
    showNotice("Sound off (F9)");
    EXPECT_TRUE(noticeChanged());
    EXPECT_FALSE(noticeChanged());
    // A second notice while the first is up replaces it: drawn again.
    showNotice("Sound on (F9)");
    EXPECT_TRUE(noticeChanged());
    EXPECT_FALSE(noticeChanged());
    // Its time starts when it is first drawn: a window that takes long to open loses none of it.
    std::this_thread::sleep_for(kNoticeShownFor + std::chrono::milliseconds(100));
    EXPECT_FALSE(noticeChanged());
    EXPECT_TRUE(noticeRunsOut().has_value());
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 400, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    drawNotice(renderer, 640, 400);
    releaseNotice();
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    EXPECT_FALSE(noticeChanged());
    // It runs out: drawn again without it.
    const auto deadline = std::chrono::steady_clock::now() + kNoticeShownFor * 3;
    bool went = false;
    while (!went && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        went = noticeChanged();
    }
    EXPECT_TRUE(went);
    EXPECT_FALSE(noticeChanged());
}

}  // namespace
