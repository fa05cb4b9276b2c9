// The TextScreen emulator: the console's 80 x 25 character screen, carried out from the bytes the
// game prints. Shift-JIS single- and double-byte characters, the console's line handling, the
// escape sequences of the game and of the sound kit's banner, and the two machine switches (the
// function-key line and the cursor). Anything else that arrives is ignored safely.
#include "machine/textscreen.h"

#include <algorithm>

TextScreen gTextScreen;

namespace {

constexpr std::uint8_t kDefaultColour = 7;  // white
constexpr int kTabWidth = 8;

constexpr TextCell kBlankCell{0, false, kDefaultColour, false, false, false};

// A cursor move of n cells: a missing count and a count of 0 both move one cell.
int moveCount(const EscapeToken& token) { return std::max(1, escapeParam(token, 0, 1)); }

// The SGR colours 30-37 count red as bit 0, green bit 1, blue bit 2; the palette counts
// blue + 2 green + 4 red.
std::uint8_t paletteColour(int sgrColour) {
    const int red = sgrColour & 1;
    const int green = (sgrColour >> 1) & 1;
    const int blue = (sgrColour >> 2) & 1;
    return static_cast<std::uint8_t>(blue + 2 * green + 4 * red);
}

}  // namespace

TextScreen::TextScreen() { reset(); }

void TextScreen::reset() {
    for (auto& row : cells_) std::fill(std::begin(row), std::end(row), kBlankCell);
    cursorRow_ = 0;
    cursorColumn_ = 0;
    wrapPending_ = false;
    savedRow_ = 0;
    savedColumn_ = 0;
    cursorVisible_ = true;
    functionKeyLine_ = true;
    colour_ = kDefaultColour;
    reverse_ = false;
    blink_ = false;
    underline_ = false;
    parser_ = EscapeParser{};
    changed();
}

void TextScreen::feed(const char* bytes, std::size_t length) {
    parser_.feed(bytes, length, [this](const EscapeToken& token) { apply(token); });
}

int TextScreen::lastRow() const { return functionKeyLine_ ? kTextRows - 2 : kTextRows - 1; }

void TextScreen::apply(const EscapeToken& token) {
    switch (token.kind) {
    case EscapeToken::kText:
        applyText(token.text, token.textLength);
        break;
    case EscapeToken::kControl:
        switch (token.control) {
        case '\r':
            cursorColumn_ = 0;
            wrapPending_ = false;
            changed();
            break;
        case '\n':
            // This console starts the new line at column 0, as text written with "\n" expects.
            lineFeed();
            cursorColumn_ = 0;
            wrapPending_ = false;
            changed();
            break;
        case '\b':
            // Left one cell; the character there stays.
            if (!wrapPending_ && cursorColumn_ > 0) --cursorColumn_;
            wrapPending_ = false;
            changed();
            break;
        case '\t':
            if (!wrapPending_) {
                cursorColumn_ = std::min(kTextColumns - 1, (cursorColumn_ / kTabWidth + 1) * kTabWidth);
                changed();
            }
            break;
        default:
            break;  // BEL and every other control byte do nothing here
        }
        break;
    case EscapeToken::kSequence:
        applySequence(token);
        break;
    case EscapeToken::kOther:
        break;
    }
}

void TextScreen::applyText(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        // The parser hands out whole characters only, so a lead byte has its trail byte.
        if (isShiftJisLead(byte) && i + 1 < length) {
            const auto trail = static_cast<std::uint8_t>(text[i + 1]);
            putCode(static_cast<std::uint16_t>(byte << 8 | trail), true);
            ++i;
        } else {
            putCode(byte, false);
        }
    }
    changed();
}

void TextScreen::putCode(std::uint16_t code, bool wide) {
    if (wrapPending_) {
        cursorColumn_ = 0;
        lineFeed();
        wrapPending_ = false;
    }
    // Both halves of a double-byte character stay on one row.
    if (wide && cursorColumn_ == kTextColumns - 1) {
        cursorColumn_ = 0;
        lineFeed();
    }
    const int width = wide ? 2 : 1;
    // Overwriting half of a double-byte character takes the whole character away.
    eraseCells(cursorRow_, cursorColumn_, cursorColumn_ + width - 1);
    TextCell* row = cells_[cursorRow_];
    row[cursorColumn_] = TextCell{code, false, colour_, reverse_, blink_, underline_};
    if (wide) row[cursorColumn_ + 1] = TextCell{0, true, colour_, reverse_, blink_, underline_};
    cursorColumn_ += width;
    if (cursorColumn_ >= kTextColumns) {
        cursorColumn_ = kTextColumns - 1;
        wrapPending_ = true;
    }
}

void TextScreen::lineFeed() {
    if (cursorRow_ >= lastRow()) {
        cursorRow_ = lastRow();
        scrollUp();
    } else {
        ++cursorRow_;
    }
}

void TextScreen::scrollUp() {
    const int bottom = lastRow();
    for (int row = 0; row < bottom; ++row) std::copy_n(cells_[row + 1], kTextColumns, cells_[row]);
    std::fill_n(cells_[bottom], kTextColumns, kBlankCell);
    changed();
}

void TextScreen::eraseCells(int row, int fromColumn, int toColumn) {
    TextCell* cells = cells_[row];
    // A double-byte character cut by the range goes as a whole.
    if (fromColumn > 0 && cells[fromColumn].wideRight) cells[fromColumn - 1] = kBlankCell;
    if (toColumn + 1 < kTextColumns && cells[toColumn + 1].wideRight) cells[toColumn + 1] = kBlankCell;
    std::fill(cells + fromColumn, cells + toColumn + 1, kBlankCell);
    changed();
}

void TextScreen::clearAll() {
    for (auto& row : cells_) std::fill(std::begin(row), std::end(row), kBlankCell);
    changed();
}

void TextScreen::moveCursor(int row, int column) {
    cursorRow_ = std::clamp(row, 0, lastRow());
    cursorColumn_ = std::clamp(column, 0, kTextColumns - 1);
    wrapPending_ = false;
    changed();
}

void TextScreen::setFunctionKeyLine(bool visible) {
    functionKeyLine_ = visible;
    // The line takes the bottom row back: text on it moves up a row, as the console makes room.
    if (cursorRow_ > lastRow()) {
        for (int row = 0; row < kTextRows - 1; ++row) {
            std::copy_n(cells_[row + 1], kTextColumns, cells_[row]);
        }
        std::fill_n(cells_[kTextRows - 1], kTextColumns, kBlankCell);
        cursorRow_ = lastRow();
        savedRow_ = std::min(savedRow_, lastRow());
    }
    changed();
}

void TextScreen::applySequence(const EscapeToken& token) {
    if (token.privateMark == '>') {
        const int what = escapeParam(token, 0, -1);
        const bool set = token.finalByte == 'h';
        if (token.finalByte != 'h' && token.finalByte != 'l') return;
        if (what == 1) setFunctionKeyLine(!set);  // ESC[>1h hides the line, ESC[>1l shows it
        if (what == 5) {                          // ESC[>5h hides the cursor, ESC[>5l shows it
            cursorVisible_ = !set;
            changed();
        }
        return;
    }
    if (token.privateMark != 0) return;

    switch (token.finalByte) {
    case 'J':
        switch (escapeParam(token, 0, 0)) {
        case 0:
            eraseCells(cursorRow_, cursorColumn_, kTextColumns - 1);
            for (int row = cursorRow_ + 1; row < kTextRows; ++row) eraseCells(row, 0, kTextColumns - 1);
            wrapPending_ = false;
            break;
        case 1:
            for (int row = 0; row < cursorRow_; ++row) eraseCells(row, 0, kTextColumns - 1);
            eraseCells(cursorRow_, 0, cursorColumn_);
            wrapPending_ = false;
            break;
        case 2:
            clearAll();
            moveCursor(0, 0);
            break;
        default:
            break;
        }
        break;
    case 'H':
    case 'f':
        // Row and column count from 1; a missing or zero one means 1.
        moveCursor(std::max(1, escapeParam(token, 0, 1)) - 1,
                   std::max(1, escapeParam(token, 1, 1)) - 1);
        break;
    case 'A':
        moveCursor(cursorRow_ - moveCount(token), cursorColumn_);
        break;
    case 'B':
        moveCursor(cursorRow_ + moveCount(token), cursorColumn_);
        break;
    case 'C':
        moveCursor(cursorRow_, cursorColumn_ + moveCount(token));
        break;
    case 'D':
        moveCursor(cursorRow_, cursorColumn_ - moveCount(token));
        break;
    case 'K':
        switch (escapeParam(token, 0, 0)) {
        case 0:
            eraseCells(cursorRow_, cursorColumn_, kTextColumns - 1);
            break;
        case 1:
            eraseCells(cursorRow_, 0, cursorColumn_);
            break;
        case 2:
            eraseCells(cursorRow_, 0, kTextColumns - 1);
            break;
        default:
            return;
        }
        wrapPending_ = false;
        break;
    case 's':
        savedRow_ = cursorRow_;
        savedColumn_ = cursorColumn_;
        break;
    case 'u':
        moveCursor(savedRow_, savedColumn_);
        break;
    case 'm':
        applyAttributes(token);
        break;
    default:
        break;
    }
}

void TextScreen::applyAttributes(const EscapeToken& token) {
    if (token.params.empty()) {
        colour_ = kDefaultColour;
        reverse_ = blink_ = underline_ = false;
        return;
    }
    for (int value : token.params) {
        if (value <= 0) {
            colour_ = kDefaultColour;
            reverse_ = blink_ = underline_ = false;
        } else if (value == 4) {
            underline_ = true;
        } else if (value == 5) {
            blink_ = true;
        } else if (value == 7) {
            reverse_ = true;
        } else if (value >= 30 && value <= 37) {
            colour_ = paletteColour(value - 30);
        }
        // 1 (bold) and the background colours 40-47 have no look of their own on this console.
    }
}
