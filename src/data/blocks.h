// The BlockTable: the shapes that fall, read from the block file.
#pragma once

#include <cstdint>

inline constexpr int kMaxBlocks = 255;
inline constexpr int kBlockCells = 25;   // 5 x 5, row by row

struct BlockTable {
    std::uint8_t* cells;                  // gConfig.BLOCKNUM x 25 cell codes (allocated by the loader)
    std::int16_t level[kMaxBlocks];       // the level from which each block may come
};

extern BlockTable gBlocks;

// Reads the block file (gConfig.BLOCKNAME); 0 filled, 1 failed (message printed).
int loadBlockFile();
void freeBlockTable();
