// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "rules/game.h"
#include <cstdio>
#include <cstdlib>

GameState gGame{};

#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

void seedRandom(std::uint32_t) { UNBUILT("seedRandom"); }
int nextRandom() { UNBUILT("nextRandom"); }
std::uint8_t boardAt(int, int) { UNBUILT("boardAt"); }
void startNewGame() { UNBUILT("startNewGame"); }
void takeNextBlock() { UNBUILT("takeNextBlock"); }
void loadPiece(std::int16_t) { UNBUILT("loadPiece"); }
void drawPiece(int, int) { UNBUILT("drawPiece"); }
void erasePiece(int, int) { UNBUILT("erasePiece"); }
int testCollision(int, int) { UNBUILT("testCollision"); }
void turnPieceLeft() { UNBUILT("turnPieceLeft"); }
void turnPieceRight() { UNBUILT("turnPieceRight"); }
