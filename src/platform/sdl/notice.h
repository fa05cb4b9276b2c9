// The window's notices: a short line drawn over the picture for a few seconds, saying what a
// window key did (the scale mode chosen, the sound on or off) and where a file went or why it
// could not be saved. A notice is drawn only into the window's output, after the picture: never
// into the planes, the TextScreen, a screenshot or a recording. Each notice is written to stderr
// as well, for a player at a terminal.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How long a notice stays, counted from the first time it is drawn.
inline constexpr std::chrono::milliseconds kNoticeShownFor{4000};

// Shows the text (ASCII, lines parted by "\n"; other bytes show as boxes) from now on for the
// time given, in place of the one shown, and writes "meridoka: TEXT" to stderr. Safe from any
// thread.
void showNotice(const std::string& text, std::chrono::milliseconds shownFor = kNoticeShownFor);

// True once each time the notice to be seen changed (one appeared, or the shown one ran out)
// since the last call: the window's picture must be drawn again. Called by the host at its
// polls and waits, which come often enough (within the host's longest sleep) for a notice's end.
bool noticeChanged();
// When the notice shown now runs out (none without one): the window is drawn again then.
std::optional<std::chrono::steady_clock::time_point> noticeRunsOut();
// Called (with the notices' own lock held: it must only wake, never show a notice) whenever a
// notice is shown, from whatever thread showed it, so that the window's thread draws it at once.
void setNoticeWaker(void (*wake)());

// Draws the notice due now over what the renderer holds for an output of width x height
// pixels (the last step before the present); true when it drew one. Called on the renderer's
// thread.
bool drawNotice(SDL_Renderer* renderer, int width, int height);
// Frees what drawNotice made with the renderer, before the renderer is destroyed.
void releaseNotice();

// The notice's picture: the text in the text screen's 8 x 16 glyphs on a dark box, 0xAARRGGBB
// pixels row by row, one row of glyphs a line. A line longer than maxColumns keeps its end
// (where a file's name is) after "...".
struct NoticeImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};
inline constexpr int kNoticePadding = 4;  // pixels of box around the text
inline constexpr std::uint32_t kNoticeInk = 0xFFFFFFFF;
inline constexpr std::uint32_t kNoticeBox = 0xD0000000;
NoticeImage renderNotice(const std::string& text, int maxColumns);
// A line as it is drawn when at most maxColumns characters fit.
std::string noticeLine(const std::string& text, int maxColumns);
