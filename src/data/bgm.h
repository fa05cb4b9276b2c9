// The BGM Library: the effect-sound kit. It holds the EffectBank and plays its tone sequences on
// the beeper, one step per 4 ms (every fourth step 8 ms) of the machine's 1 kHz sound tick.
#pragma once

#include <cstdint>

inline constexpr int kMaxEffects = 16;
inline constexpr int kMaxEffectTones = 256;

void bgmPrintBanner();
void bgmStart();                          // empty bank, nothing playing, the tick running
int bgmReadEffectFile(const char* path);  // 0 added, 1 cannot open, 2 no complete sequence
int bgmStartEffect(int effect);           // 0 started, 5 no such effect
int bgmWaitEffect();                      // 6 nothing playing, 0 after the effect ended
void bgmShutdown();                       // silent, tick stopped; nothing when not started
bool bgmStarted();
// The bank empty, nothing playing, the step cycle at its start; the tick must be stopped already
// (bgmShutdown), as resetGameState does.
void bgmReset();
int bgmEffectCount();                     // complete sequences held
// Tone values of effect n (1-based) up to its terminating 0, for tests and tools.
const std::uint16_t* bgmEffectTones(int effect, int* count);
