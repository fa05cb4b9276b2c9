// The screens around a game: the title picture with its credits, the high-score table and the
// panic screen.
#pragma once

int showTitle();
void showHighScores(int highlight);   // highlight: row 0-9, or -1
void showPanicScreen();
