// The game screen: the well between the panels, the score and the five-line history panel.
#pragma once

#include <cstdint>

inline constexpr int kHistoryLines = 5;
inline constexpr int kHistoryBufferSize = 24;

struct HistoryPanel {
    char lines[kHistoryLines][kHistoryBufferSize];   // 0 newest; "" empty
};

extern HistoryPanel gHistory;
// The author line under "WRITTEN BY" (at most 10 characters).
extern const char* const kAuthorLine;

void drawGameScreen();
void addScore(std::int16_t tens);
void pushHistory(const char* text);
void clearHistory();
