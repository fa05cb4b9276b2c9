// The game's side of the sound library: reading the effect file and playing effects.
#pragma once

// Effect numbers and when the game plays them.
inline constexpr int kEffectRing = 1;
inline constexpr int kEffectDrop = 2;
inline constexpr int kEffectBlocked = 3;
inline constexpr int kEffectMove = 4;
inline constexpr int kEffectClear = 5;
inline constexpr int kEffectGameOver = 6;
inline constexpr int kEffectMessage = 7;

// Starts the library and reads gConfig.EFSNAME; 0 read, 1 failed (message printed).
int loadEffectFile();
// Plays effect n when gConfig.BGM is 1; returns at once.
void playEffect(int effect);
