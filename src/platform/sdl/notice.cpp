// The window's notices: the text of the one shown, its picture in the text screen's glyphs, and
// its texture on the renderer.
#include "platform/sdl/notice.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "machine/planescreen.h"
#include "platform/kit/glyphs.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGlyphWidth = 8;
constexpr int kMargin = 8;  // picture pixels between the notice and the output's edges
constexpr const char* kCut = "...";

// Shared between the threads that post notices and the one that draws them, so every function
// below locks the mutex before it touches a field.
struct Board {
    std::mutex mutex;
    std::string text;
    std::uint64_t version = 0;  // counts the notices shown; 0: none yet
    Clock::time_point shownAt{};  // when it was first drawn: a window still opening loses none
    bool drawn = false;           // of its time
    std::chrono::milliseconds shownFor{};
    std::uint64_t lastAnnounced = 0;  // what noticeChanged last reported as due
    void (*wake)() = nullptr;  // wakes the thread that draws the window

    // The notice due now (0 for none).
    std::uint64_t due(Clock::time_point now) const {
        // An undrawn notice stays due however long it waits. Once drawn, it is due until shownFor
        // has passed: drawn at 10.0 s for 3 s, it is due at 12.9 s and gone at 13.0 s.
        return version != 0 && (!drawn || now - shownAt < shownFor) ? version : 0;
    }
};

Board& board() {
    static Board theBoard;
    return theBoard;
}

// The texture of the notice drawn last, the renderer's thread's own.
struct Drawn {
    SDL_Texture* texture = nullptr;
    std::uint64_t version = 0;
    int columns = 0;
    int width = 0;
    int height = 0;
};
Drawn gDrawn;

}  // namespace

void showNotice(const std::string& text, std::chrono::milliseconds shownFor) {
    std::fprintf(stderr, "meridoka: %s\n", text.c_str());
    Board& notices = board();
    std::lock_guard<std::mutex> lock(notices.mutex);
    notices.text = text;
    // Counting up even for the same text makes a repeated notice a new one, with a fresh texture
    // and its full time.
    ++notices.version;
    notices.shownAt = Clock::now();
    notices.drawn = false;
    notices.shownFor = shownFor;
    // Called with the mutex held, so the waker must not call back into a function here that takes
    // it: std::mutex is not recursive.
    if (notices.wake != nullptr) notices.wake();
}

void setNoticeWaker(void (*wake)()) {
    Board& notices = board();
    std::lock_guard<std::mutex> lock(notices.mutex);
    notices.wake = wake;
}

std::optional<std::chrono::steady_clock::time_point> noticeRunsOut() {
    Board& notices = board();
    std::lock_guard<std::mutex> lock(notices.mutex);
    if (notices.due(Clock::now()) == 0) return std::nullopt;
    // Provisional until the first draw, since drawNotice then sets shownAt again.
    return notices.shownAt + notices.shownFor;
}

// Reports each change once, a notice running out included: with version 1 announced, a second
// notice gives true (1 to 2), and so does its end (2 to 0). Asking uses the answer up, so two
// callers would take changes from each other.
bool noticeChanged() {
    Board& notices = board();
    std::lock_guard<std::mutex> lock(notices.mutex);
    const std::uint64_t due = notices.due(Clock::now());
    if (due == notices.lastAnnounced) return false;
    notices.lastAnnounced = due;
    return true;
}

// Keeps the end of a line that is too long: "recording.rep" in 10 columns becomes "...ing.rep".
// With 3 columns or fewer the dots are left out and only the last characters stay.
std::string noticeLine(const std::string& text, int maxColumns) {
    const auto fits = static_cast<std::size_t>(std::max(0, maxColumns));
    if (text.size() <= fits) return text;
    const std::size_t cut = std::char_traits<char>::length(kCut);
    if (fits <= cut) return text.substr(text.size() - fits);
    return kCut + text.substr(text.size() - (fits - cut));
}

NoticeImage renderNotice(const std::string& text, int maxColumns) {
    std::vector<std::string> lines;
    std::size_t widest = 0;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        // On the last line end is npos; the huge count that gives is clamped by substr to the rest
        // of the text. Empty text still makes one empty line.
        lines.push_back(noticeLine(text.substr(start, end - start), maxColumns));
        widest = std::max(widest, lines.back().size());
        if (end == std::string::npos) break;
        start = end + 1;
    }
    NoticeImage image;
    image.width = static_cast<int>(widest) * kGlyphWidth + 2 * kNoticePadding;
    image.height = static_cast<int>(lines.size()) * kGlyphHeight + 2 * kNoticePadding;
    image.pixels.assign(static_cast<std::size_t>(image.width * image.height), kNoticeBox);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const int top = kNoticePadding + static_cast<int>(n) * kGlyphHeight;
        for (std::size_t i = 0; i < lines[n].size(); ++i) {
            const GlyphRows rows = glyphRows(static_cast<unsigned char>(lines[n][i]), false);
            const int left = kNoticePadding + static_cast<int>(i) * kGlyphWidth;
            for (int y = 0; y < kGlyphHeight; ++y) {
                for (int x = 0; x < kGlyphWidth; ++x) {
                    // Bit 15 is the leftmost pixel, so the eight columns read bits 15 down to 8 of
                    // each row.
                    if ((rows[static_cast<std::size_t>(y)] & (0x8000u >> x)) == 0) continue;
                    image.pixels[static_cast<std::size_t>((top + y) * image.width + left + x)] =
                        kNoticeInk;
                }
            }
        }
    }
    return image;
}

bool drawNotice(SDL_Renderer* renderer, int width, int height) {
    std::string text;
    std::uint64_t version = 0;
    {
        // The lock covers only the copying of the text, so a thread posting a notice does not wait
        // for the rendering.
        Board& notices = board();
        std::lock_guard<std::mutex> lock(notices.mutex);
        version = notices.due(Clock::now());
        if (version == 0) return false;
        if (!notices.drawn) {
            notices.drawn = true;
            notices.shownAt = Clock::now();
        }
        text = notices.text;
    }
    // As large as the picture's pixels are at a whole factor, at least 1:1.
    const int scale = std::max(1, std::min(width / kScreenWidth, height / kScreenHeight));
    const int columns = (width / scale - 2 * kMargin - 2 * kNoticePadding) / kGlyphWidth;
    if (columns < 1) return false;
    // The scale is no reason to rebuild: the texture holds unscaled pixels and is enlarged when
    // copied.
    if (gDrawn.texture == nullptr || gDrawn.version != version || gDrawn.columns != columns) {
        // Clearing the record first means a failed creation leaves a null texture, and the next
        // draw tries again.
        releaseNotice();
        const NoticeImage image = renderNotice(text, columns);
        gDrawn.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STATIC, image.width, image.height);
        if (gDrawn.texture == nullptr) return false;
        SDL_UpdateTexture(gDrawn.texture, nullptr, image.pixels.data(), image.width * 4);
        SDL_SetTextureBlendMode(gDrawn.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(gDrawn.texture, SDL_ScaleModeNearest);
        gDrawn.version = version;
        gDrawn.columns = columns;
        gDrawn.width = image.width;
        gDrawn.height = image.height;
    }
    // Bottom left corner: with height 800, scale 2 and a picture 30 high, the top is 800 - 38 * 2
    // = 724 and the bottom 784, a margin of 16.
    const SDL_Rect place{kMargin * scale, height - (kMargin + gDrawn.height) * scale,
                         gDrawn.width * scale, gDrawn.height * scale};
    SDL_RenderCopy(renderer, gDrawn.texture, nullptr, &place);
    return true;
}

// Call it while the renderer still exists, because SDL destroys a renderer's textures along with
// it.
void releaseNotice() {
    if (gDrawn.texture != nullptr) SDL_DestroyTexture(gDrawn.texture);
    gDrawn = Drawn{};
}
