// The PlaneScreen: the 640 x 400 graphics screen of three bit planes, as memory. The drawing
// primitives write it byte by byte; a host only reads it to show it.
#pragma once

#include <cstdint>

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 400;
inline constexpr int kPlaneBytesPerLine = 80;
inline constexpr int kPlaneBytes = kPlaneBytesPerLine * kScreenHeight;  // 32000

// Plane indices. A pixel's colour number is blue + 2 x green + 4 x red.
enum PlaneIndex { kBluePlane = 0, kGreenPlane = 1, kRedPlane = 2 };

struct PlaneScreen {
    // Byte b of line y holds pixels 8b to 8b + 7, the most significant bit leftmost.
    std::uint8_t planes[3][kPlaneBytes];
    // While set only the TextScreen is seen (on black); the planes keep their contents.
    bool hidden;
};

extern PlaneScreen gPlaneScreen;

// Counts the writes into the planes (every drawing primitive, a title picture read in, the
// program's reset). While it stands still the planes hold the same pixels, so a redraw of what
// was drawn since is skipped (the falling block is drawn again at every poll). It only grows.
extern std::uint64_t gPlaneWrites;

// While set, the drawing primitives draw nothing and the planes stay as they are: the checks of
// recordings, which nobody sees. No rule reads the planes back (the regression corpus, replayed
// with and without drawing, reaches the same results). The hidden flag works as ever.
extern bool gPlanesDiscardDrawing;

// The fixed eight-colour palette as 0xRRGGBB, indexed by colour number.
inline constexpr std::uint32_t kPalette[8] = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF,
                                              0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
