// A small world for the rules' unit tests: the headless machine, zeroed pattern and font banks,
// a block table built in the test, and boards written as text. Every test starts from
// resetGameState (main.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "data/blocks.h"
#include "data/graphics.h"
#include "flow/reset.h"
#include "platform/headless/headless.h"
#include "machine/planescreen.h"
#include "rules/game.h"
#include "screen/draw.h"
#include "screen/gamescreen.h"

class RulesTest : public ::testing::Test {
public:
    void SetUp() override { installHost(""); }

    // Puts the whole world back to its start (resetGameState), installs the headless machine with
    // a script, and sets the rules' scene: default settings without sound, an empty well, zeroed
    // banks, an empty history.
    void installHost(const std::string& script) {
        resetGameState();
        std::string error;
        ASSERT_TRUE(installHeadlessHost(script, &error, false)) << error;
        gConfig.BGM = 0;
        gConfig.LEVELPT = 30000;
        gConfig.SPECIAL = 0;
        gPatterns.bytes = new std::uint8_t[kPatternCount * kPatternBytes]();
        gFont.wide = new std::uint8_t[256 * kWideGlyphBytes]();
        gFont.narrow = new std::uint8_t[256 * kNarrowGlyphBytes]();
        clearHistory();
        gCellColumnOffset = 13;
        setBlocks({{"00000", "00000", "00100", "00000", "00000"}}, {1});
        gGame.level = 1;
        gGame.speed = 10;
        gGame.nextLevelScore = 30000;
        gGame.lastLandingRow = 25;
        setBoard({});
    }

    // The block table from 5 x 5 pictures of digits, with their levels.
    static void setBlocks(const std::vector<std::vector<std::string>>& shapes,
                          const std::vector<std::int16_t>& levels) {
        delete[] gBlocks.cells;
        gBlocks.cells = new std::uint8_t[shapes.size() * kBlockCells]();
        for (std::size_t b = 0; b < shapes.size(); ++b) {
            for (int r = 0; r < 5; ++r) {
                for (int c = 0; c < 5; ++c) {
                    gBlocks.cells[b * kBlockCells + r * 5 + c] = static_cast<std::uint8_t>(shapes[b][r][c] - '0');
                }
            }
            gBlocks.level[b] = levels[b];
        }
        gConfig.BLOCKNUM = static_cast<std::int16_t>(shapes.size());
    }

    // The falling block from a 5 x 5 picture of digits.
    static void setPiece(const std::vector<std::string>& rows) {
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 5; ++c) gGame.piece[r * 5 + c] = static_cast<std::uint8_t>(rows[r][c] - '0');
        }
    }

    // An empty well with walls and floor, then the given rows of the playable area laid on its
    // bottom (the last string is row 23): 13 characters each, '.' empty, '0'-'9' and 'A'-'F'
    // for codes 0 to 15.
    static void setBoard(const std::vector<std::string>& bottomRows) {
        for (int row = 0; row < kBoardRows; ++row) {
            for (int column = 0; column < kBoardColumns; ++column) {
                bool wall = column == 0 || column == kBoardColumns - 1 || row == kBoardRows - 1;
                gGame.playfield[row * kBoardColumns + column] = wall ? kWallCode : 0;
            }
        }
        int top = 24 - static_cast<int>(bottomRows.size());
        for (std::size_t i = 0; i < bottomRows.size(); ++i) {
            for (int c = 0; c < 13; ++c) {
                gGame.playfield[(top + static_cast<int>(i)) * kBoardColumns + c + 1] = codeOf(bottomRows[i][c]);
            }
        }
    }

    // The lowest `count` playable rows in the same notation ('#' for anything with bit 7 set).
    static std::vector<std::string> boardRows(int count) {
        std::vector<std::string> rows;
        for (int row = 24 - count; row < 24; ++row) {
            std::string text;
            for (int column = 1; column <= 13; ++column) {
                std::uint8_t cell = gGame.playfield[row * kBoardColumns + column];
                text += cell == 0 ? '.' : (cell & kClearMark) ? '#' : "0123456789ABCDEF"[cell & 15];
            }
            rows.push_back(text);
        }
        return rows;
    }

    // True when the playable rows above the lowest `count` are all empty and the walls are whole.
    static bool restIsEmpty(int count) {
        for (int row = 0; row < kBoardRows; ++row) {
            for (int column = 0; column < kBoardColumns; ++column) {
                std::uint8_t cell = gGame.playfield[row * kBoardColumns + column];
                bool wall = column == 0 || column == kBoardColumns - 1 || row == kBoardRows - 1;
                if (wall && cell != kWallCode) return false;
                if (!wall && row < 24 - count && cell != 0) return false;
            }
        }
        return true;
    }

    static std::uint8_t codeOf(char c) {
        if (c == '.') return 0;
        if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
        return static_cast<std::uint8_t>(c - '0');
    }

    // The history panel, newest line first, with the padding blanks cut and without the empty
    // lines.
    static std::vector<std::string> history() {
        std::vector<std::string> lines;
        for (const auto& line : gHistory.lines) {
            std::string text(line);
            text.erase(text.find_last_not_of(' ') + 1);
            if (!text.empty()) lines.push_back(text);
        }
        return lines;
    }

    // The colour number of one pixel of the PlaneScreen.
    static int pixel(int x, int y) {
        int index = y * kPlaneBytesPerLine + x / 8;
        std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
        int blue = (gPlaneScreen.planes[kBluePlane][index] & bit) ? 1 : 0;
        int green = (gPlaneScreen.planes[kGreenPlane][index] & bit) ? 1 : 0;
        int red = (gPlaneScreen.planes[kRedPlane][index] & bit) ? 1 : 0;
        return blue + 2 * green + 4 * red;
    }

    // Fills pattern n with colour 7, so that a drawn cell of it shows.
    static void solidPattern(int n) { std::memset(gPatterns.bytes + n * kPatternBytes, 0xFF, kPatternBytes); }
};
