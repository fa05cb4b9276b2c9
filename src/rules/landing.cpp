// Landing and clearing: a landed block is locked into the Playfield and redrawn with its
// outlines; groups of one code that are large enough are marked, cleared with an effect, scored,
// and the cells above fall into the gaps, again and again while new groups form. A special
// character instead clears every cell of the code it lands on.
#include <algorithm>
#include <cstdio>

#include "config/config.h"
#include "data/bgm.h"
#include "data/effects.h"
#include "data/graphics.h"
#include "rules/game.h"
#include "screen/draw.h"
#include "screen/gamescreen.h"

std::uint8_t gRegionCode = 0;
std::int16_t gRegionSize = 0;

namespace {

constexpr int kFirstColumn = 1;
constexpr int kLastColumn = 13;
constexpr int kLastRow = 23;   // the last playable row; row 24 is the floor
// A cell being cleared holds the code of the pattern that shows it.
constexpr std::uint8_t kClearingCode = kPatternClearing;

std::uint8_t& cellAt(int column, int row) { return gGame.playfield[row * kBoardColumns + column]; }

// The two flood fills share one explicit work list, so that a group as large as the whole well
// (312 cells) needs no deep recursion. A cell is changed when it is taken from the list, and its
// four neighbours go on the list after it, so every cell that the recursive fill would reach is
// reached exactly once and the marks and the count come out the same.
//
// The fill stays inside the playable area. Walls and floor hold 255, which no region code
// matches, so this changes nothing for the codes a block file gives; it only keeps a cell code
// of 127 (whose mark would read 255) from ever taking a wall for part of its group.
template <typename Visit>
void floodFill(int column, int row, Visit visit) {
    struct Position {
        std::int8_t column;
        std::int8_t row;
    };
    // Each changed cell adds four positions: 4 x 312 and the start are enough.
    static Position work[4 * 312 + 1];
    int count = 0;
    work[count++] = {static_cast<std::int8_t>(std::clamp(column, -1, kBoardColumns)),
                     static_cast<std::int8_t>(std::clamp(row, -1, kBoardRows))};
    while (count > 0) {
        Position here = work[--count];
        if (here.column < kFirstColumn || here.column > kLastColumn || here.row < 0 ||
            here.row > kLastRow)
            continue;
        if (!visit(cellAt(here.column, here.row))) continue;
        // Pushed in reverse, so that they are taken in the recursive order: left, right, above,
        // below.
        work[count++] = {here.column, static_cast<std::int8_t>(here.row + 1)};
        work[count++] = {here.column, static_cast<std::int8_t>(here.row - 1)};
        work[count++] = {static_cast<std::int8_t>(here.column + 1), here.row};
        work[count++] = {static_cast<std::int8_t>(here.column - 1), here.row};
    }
}

// The clear chain of one landing: the first clear earns no bonus; the k-th, from the second on,
// earns 500 x k points once the cells have settled from it.
void runClearChain(bool everyColumn) {
    if (clearRegions(everyColumn) == 0) return;
    int step = 1;
    for (;;) {
        settleCells();
        if (step >= 2) {
            addScore(static_cast<std::int16_t>(std::min(50 * step, 32767)));
            char line[24];
            std::snprintf(line, sizeof line, "BONUS+%d", 500 * step);
            pushHistory(line);
        }
        if (clearRegions(everyColumn) == 0) return;
        ++step;
    }
}

void redrawWholeWell() {
    setDrawColour(7);
    for (int row = 0; row <= kLastRow; ++row) {
        for (int column = kFirstColumn; column <= kLastColumn; ++column) redrawCell(column, row);
    }
}

}  // namespace

void landBlock(int x, int y) {
    if (gGame.currentBlock == kSpecialBlock && gConfig.SPECIAL == 1) {
        // The special character never enters the board: it vanishes and marks every cell of the
        // code it landed on, however small the groups. On the floor the code is 255, which the
        // marking leaves as it is, so nothing clears.
        erasePiece(x, y);
        std::uint8_t target = boardAt(x + 2, y + 3);
        if (target != 0 && target != kWallCode) {
            for (int row = 0; row < kBoardRows; ++row) {
                for (int column = kFirstColumn; column <= kLastColumn; ++column) {
                    if (cellAt(column, row) == target) cellAt(column, row) |= kClearMark;
                }
            }
        }
        // All columns settle after a special clear, whatever DROP says.
        runClearChain(true);
        return;
    }

    gGame.lastLandingRow = static_cast<std::int16_t>(y);
    for (int row = 0; row < kPieceSize; ++row) {
        for (int column = 0; column < kPieceSize; ++column) {
            std::uint8_t code = gGame.piece[row * kPieceSize + column];
            int boardColumn = x + column;
            int boardRow = y + row;
            // Walls, floor and anything outside the board are never written.
            if (code == 0 || boardAt(boardColumn, boardRow) == kWallCode) continue;
            cellAt(boardColumn, boardRow) = code;
        }
    }
    // One cell beyond the grid on every side, so that the neighbours' edges facing the new cells
    // are drawn again as well.
    setDrawColour(7);
    for (int row = std::max(y - 1, 0); row <= std::min(y + 5, kLastRow); ++row) {
        for (int column = std::max(x - 1, kFirstColumn); column <= std::min(x + 5, kLastColumn);
             ++column) {
            redrawCell(column, row);
        }
    }
    runClearChain(gConfig.DROP != 0);
}

void drawEdge(int column, int row, int side) {
    int left = (column + gCellColumnOffset) * 16;
    int top = row * 16;
    switch (side) {
    case 0:
        moveTo(left + 15, top);
        lineTo(left + 15, top + 15);
        break;
    case 1:
        moveTo(left, top);
        lineTo(left, top + 15);
        break;
    case 2:
        moveTo(left, top);
        lineTo(left + 15, top);
        break;
    case 3:
        moveTo(left, top + 15);
        lineTo(left + 15, top + 15);
        break;
    default:
        break;
    }
}

void redrawCell(int column, int row) {
    std::uint8_t code = boardAt(column, row);
    drawCell(column, row, code);
    if (code == 0) return;
    // Each side whose neighbour differs gets its line, so two cells of different codes both draw
    // their facing edge, side by side.
    static constexpr int kNeighbour[4][2] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}};
    for (int side = 0; side < 4; ++side) {
        if (boardAt(column + kNeighbour[side][0], row + kNeighbour[side][1]) != code) {
            drawEdge(column, row, side);
        }
    }
}

void markRegion(int column, int row) {
    floodFill(column, row, [](std::uint8_t& cell) {
        if (cell != gRegionCode) return false;
        ++gRegionSize;
        cell |= kClearMark;
        return true;
    });
}

void unmarkRegion(int column, int row) {
    floodFill(column, row, [](std::uint8_t& cell) {
        if (cell != gRegionCode) return false;
        cell &= static_cast<std::uint8_t>(~kClearMark);
        return true;
    });
}

void markRegions() {
    // A small group is measured again from each of its cells that the scan reaches later, since
    // the first measurement takes its marks away again; the outcome is the same either way.
    for (int row = 0; row <= kLastRow; ++row) {
        for (int column = kFirstColumn; column <= kLastColumn; ++column) {
            std::uint8_t cell = cellAt(column, row);
            if (cell == 0 || (cell & kClearMark) != 0) continue;
            gRegionCode = cell;
            gRegionSize = 0;
            markRegion(column, row);
            if (gRegionSize < gConfig.CLEARBLOCK) {
                gRegionCode |= kClearMark;
                unmarkRegion(column, row);
            }
        }
    }
}

int clearRegions(bool everyColumn) {
    gGame.fallFirstColumn = 0;
    markRegions();
    if (!everyColumn) {
        // Only the columns from the leftmost to the rightmost marked cell settle.
        for (int column = kFirstColumn; column <= kLastColumn; ++column) {
            for (int row = 0; row < kBoardRows; ++row) {
                std::uint8_t cell = cellAt(column, row);
                if ((cell & kClearMark) == 0 || cell == kWallCode) continue;
                gGame.fallLastColumn = static_cast<std::int16_t>(column);
                if (gGame.fallFirstColumn == 0) gGame.fallFirstColumn = static_cast<std::int16_t>(column);
            }
        }
    } else {
        gGame.fallLastColumn = 14;
    }

    int cleared = 0;
    bool isDouble = false;
    std::uint8_t firstCode = 0;
    for (int row = 0; row <= kLastRow; ++row) {
        for (int column = kFirstColumn; column <= kLastColumn; ++column) {
            std::uint8_t& cell = cellAt(column, row);
            if ((cell & kClearMark) == 0 || cell == kWallCode) continue;
            if (cleared == 0) {
                firstCode = cell;
            } else if (cell != firstCode) {
                isDouble = true;
            }
            cell = kClearingCode;
            drawCell(column, row, kClearingCode);
            ++cleared;
        }
    }
    if (cleared == 0) return 0;

    // The cleared cells show pattern 11 for as long as the clear effect plays.
    playEffect(kEffectClear);
    bgmWaitEffect();

    addScore(static_cast<std::int16_t>(cleared));
    char line[24];
    std::snprintf(line, sizeof line, "CLEAR %d", cleared);
    pushHistory(line);
    if (isDouble) {
        addScore(200);
        pushHistory("DOUBLE2000");
    }
    // At most one level per clear step, however far the score has passed the mark. The mark
    // stops at 32767 instead of wrapping to a negative value that every score would pass.
    if (gGame.score > gGame.nextLevelScore) {
        gGame.nextLevelScore = saturatingAdd(gGame.nextLevelScore, gConfig.LEVELPT);
        gGame.level = saturatingAdd(gGame.level, 1);
        pushHistory("<LEVEL UP>");
    }
    // Every clear step makes the fall faster, down to the floor, whatever the level.
    gGame.speed = static_cast<std::int16_t>(std::max(gGame.speed - 2, int{gConfig.SPEEDMIN}));

    // Landed cells of code 11 go with the cleared ones: the code means "being cleared".
    for (int row = 0; row <= kLastRow; ++row) {
        for (int column = kFirstColumn; column <= kLastColumn; ++column) {
            if (cellAt(column, row) == kClearingCode) {
                cellAt(column, row) = 0;
                drawCell(column, row, 0);
            }
        }
    }
    return 1;
}

void settleCells() {
    // Cells fall one by one and one row per pass: rows are visited from the bottom up, so a loose
    // column moves down one row in each pass, and every move is drawn at once, so the fall is
    // seen row by row. Outside the fall range nothing moves, even over a gap.
    bool moved = true;
    while (moved) {
        moved = false;
        for (int row = kLastRow; row >= 0; --row) {
            for (int column = gGame.fallFirstColumn; column <= gGame.fallLastColumn; ++column) {
                if (column < 0 || column >= kBoardColumns) continue;
                std::uint8_t cell = cellAt(column, row);
                if (cell == 0 || cell == kWallCode || cellAt(column, row + 1) != 0) continue;
                cellAt(column, row + 1) = cell;
                cellAt(column, row) = 0;
                drawCell(column, row, 0);
                drawCell(column, row + 1, cell);
                moved = true;
            }
        }
    }
    redrawWholeWell();
}
