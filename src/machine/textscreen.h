// The TextScreen: the 80 x 25 character screen in front of the PlaneScreen, an emulator fed by
// the bytes the game prints (Shift-JIS text and escape sequences). Shared by both hosts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/escapes.h"

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

// Text colours of the character screen (colour numbers of the palette: 1 blue ... 7 white).
struct TextCell {
    std::uint16_t code;      // 0 empty; a single byte, or a double-byte code lead << 8 | trail
    bool wideRight;          // the right half of the double-byte character in the cell before
    std::uint8_t colour;     // 0..7 palette colour number
    bool reverse;
    bool blink;
    bool underline;
};

class TextScreen {
public:
    TextScreen();
    void reset();                               // blank screen, cursor home, defaults
    void feed(const char* bytes, std::size_t length);

    const TextCell& cell(int row, int column) const { return cells_[row][column]; }
    int cursorRow() const { return cursorRow_; }        // 0-based
    int cursorColumn() const { return cursorColumn_; }  // 0-based
    bool cursorVisible() const { return cursorVisible_; }
    bool functionKeyLineVisible() const { return functionKeyLine_; }
    // Grows with every change of what the screen shows, so a host knows when to redraw.
    std::uint64_t changeCount() const { return changes_; }

private:
    void apply(const EscapeToken& token);
    void applyText(const char* text, std::size_t length);
    void applySequence(const EscapeToken& token);
    void applyAttributes(const EscapeToken& token);
    void putCode(std::uint16_t code, bool wide);
    void lineFeed();
    void clearAll();
    void eraseCells(int row, int fromColumn, int toColumn);  // both ends included
    void scrollUp();
    void setFunctionKeyLine(bool visible);
    void moveCursor(int row, int column);                     // clamped to the text area
    int lastRow() const;  // the lowest row text may use: 23 while the function-key line shows
    void changed() { ++changes_; }

    TextCell cells_[kTextRows][kTextColumns];
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
    // Set after a character was written in the last column: the cursor stays there and the
    // next character starts a new line, so a line of exactly 80 columns takes one row.
    bool wrapPending_ = false;
    int savedRow_ = 0;
    int savedColumn_ = 0;
    bool cursorVisible_ = true;
    bool functionKeyLine_ = true;
    std::uint8_t colour_ = 7;
    bool reverse_ = false;
    bool blink_ = false;
    bool underline_ = false;
    std::uint64_t changes_ = 0;
    EscapeParser parser_;
};

extern TextScreen gTextScreen;
