// The rules of the game: the Playfield, the falling block and the rest of a game's state, the
// turn of one block, landing and clearing.
#pragma once

#include <algorithm>
#include <cstdint>

inline constexpr int kBoardColumns = 15;
inline constexpr int kBoardRows = 25;
inline constexpr std::uint8_t kWallCode = 255;
inline constexpr std::uint8_t kClearMark = 0x80;   // bit 7: a cell of a group being cleared
inline constexpr int kPieceSize = 5;
inline constexpr std::int16_t kSpecialBlock = -1;
inline constexpr int kEntryColumn = 5;

struct GameState {
    std::uint8_t playfield[kBoardRows * kBoardColumns];   // row r, column c at r * 15 + c
    std::uint8_t piece[kPieceSize * kPieceSize];          // row r, column c at r * 5 + c
    std::int16_t currentBlock;
    std::int16_t nextBlock;
    std::int16_t score;            // tens of points
    std::int16_t level;
    std::int16_t speed;            // polls between two fall steps
    std::int16_t nextLevelScore;
    std::int16_t nextSpecialScore;
    std::int16_t lastLandingRow;
    std::int16_t fallFirstColumn;
    std::int16_t fallLastColumn;
};

extern GameState gGame;

// value + amount held within the signed 16-bit range instead of wrapping: a wrapped score, mark
// or level would turn negative.
inline std::int16_t saturatingAdd(std::int16_t value, int amount) {
    return static_cast<std::int16_t>(std::clamp(value + amount, -32768, 32767));
}

// The game's own pseudo-random generator: 0 to 32767, the same on every machine for one seed.
void seedRandom(std::uint32_t seed);
int nextRandom();

// The board value at (column, row); positions outside the board read as 255.
std::uint8_t boardAt(int column, int row);

// The level filter: a block index drawn at random until one is accepted. Blocks of the current
// level are always taken, blocks of a lower level one draw in `odds`, higher ones never.
std::int16_t levelFilter(int odds);

void startNewGame();
void takeNextBlock();
void loadPiece(std::int16_t block);
void drawPiece(int x, int y);
void erasePiece(int x, int y);
int testCollision(int x, int y);
void turnPieceLeft();
void turnPieceRight();

int runTurn();            // 0: the new block found no room; 1: landed and cleared

// The working values of the region search: the code the fill follows and the cells it marked.
extern std::uint8_t gRegionCode;
extern std::int16_t gRegionSize;

void landBlock(int x, int y);
void drawEdge(int column, int row, int side);
void redrawCell(int column, int row);
// One clear step; everyColumn: loose cells then fall in every column (DROP 1, and always after
// a special character's clear), else only in the columns the clear spanned.
int clearRegions(bool everyColumn);
void markRegions();
void markRegion(int column, int row);
void unmarkRegion(int column, int row);
void settleCells();
