// The run of the game: entry, start-up stages, main loop, game over, every exit.
#pragma once

#include <string>

// The program file's own path, kept at start-up.
extern std::string gProgramPath;

// The game's main: returns the exit status of a normal end (other ends exit from inside).
int meridokaMain(int argc, char** argv);
[[noreturn]] void onForcedExit(int signalNumber);
void drainKeys();

int gameOver();      // 1 retry, 0 end
int recordScore();   // row index of the new entry
void enterName(char* name);   // 12 characters and a terminator
void resetGameOverState();    // no unsaved or kept result to report
