// GameConfig: every setting of the game in one record, with its defaults; the configuration
// file reader, the item parser and the command-line steps.
#pragma once

#include <cstdint>

inline constexpr int kFileNameSize = 80;   // up to 79 characters and a terminator
inline constexpr int kAnsiCharSize = 26;   // up to 25 bytes and a terminator
inline constexpr int kConfigItemSize = 40; // an item of up to 39 characters
inline constexpr const char* kVersion = MERIDOKA_GAME_VERSION;  // set by the build
inline constexpr const char* kDefaultConfigName = "meridoka.cfg";

struct GameConfig {
    char BLOCKNAME[kFileNameSize];
    char CHRNAME[kFileNameSize];
    char PANICNAME[kFileNameSize];
    char FONTNAME[kFileNameSize];
    char EFSNAME[kFileNameSize];
    char CFG[kFileNameSize];
    std::int16_t BLOCKNUM;
    std::int16_t SPEED;
    std::int16_t SPEEDMIN;
    std::int16_t CLEARBLOCK;
    std::int16_t LEVELPT;     // held in tens of points
    std::int16_t DROP;
    std::int16_t NEXT;
    std::int16_t SPECIAL;
    std::int16_t SPECIALPT;   // held in tens of points
    std::int16_t SPECIALHIGHT;
    std::int16_t SPECIALRATE;
    std::int16_t BGM;
    std::int16_t NETWORK;
    std::int16_t TITLE;
    std::int16_t BLOCKDEMO;
    char ANSICHAR[kAnsiCharSize];
};

extern GameConfig gConfig;

// Puts every field back to its built-in default (the game starts this way).
void resetGameConfig();

// What a number may be preceded by: the items of the configuration take every white-space
// character, the level lines of the block file only blanks and tabs.
enum class NumberBlanks { AllWhiteSpace, SpacesAndTabs };
// The standard string-to-int rule on the game's 16-bit machine: leading blanks, an optional
// sign, digits up to the first other character, no digits giving 0; the value wraps in 16 bits
// as it did there instead of overflowing.
std::int16_t parseNumber16(const char* text, NumberBlanks blanks);

// Applies one item ("KEY=value"); 0 when applied, or when empty or a comment; 1 when no key
// matched. The caller's text is not changed.
int applyConfigItem(const char* item);
// Cleans a line read from a file in place: blanks, tabs and quotes out, comments cut.
void cleanConfigLine(char* line);
// Reads the file named by gConfig.CFG and applies its items; 0 read, 1 not found (message
// printed). An unknown key with "=" ends the program with status 1.
int loadConfigFile();

// The command-line steps of start-up. Step 1-2: the configuration name, and "/?" (shows the
// usage and ends with status 1). Returns the index of the first item argument.
int takeConfigNameFromCommandLine(int argc, char** argv);
// Step 4: applies the item arguments from firstItem on; an unknown one ends with status 1.
void applyCommandLineItems(int argc, char** argv, int firstItem);
// Step 5: SPEEDMIN is lowered to SPEED if larger.
void lowerSpeedMinToSpeed();
