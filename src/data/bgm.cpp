// The BGM Library, our own: the EffectBank of up to 16 tone sequences read from an effect file,
// and their playback on the beeper from the machine's 1 kHz sound tick.
#include "data/bgm.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "machine/files.h"
#include "machine/machine.h"

namespace {

constexpr int kTicksPerCycle = 20;

struct EffectBank {
    std::uint16_t tones[kMaxEffects][kMaxEffectTones + 1];  // each ends with a 0
    int length[kMaxEffects];
    int count;
    int playing;     // number of the effect now playing (1-based), meaningful while isPlaying
    int position;    // index of its next value
};

// The playback state is shared between the game thread and the sound tick: every access holds
// gBankLock. The flag is also atomic so that the wait's check needs no lock.
EffectBank gBank{};
std::mutex gBankLock;
std::atomic<bool> gIsPlaying{false};
// Only the tick counts ticks, so the count needs no lock; the idle ticks (most of them) take none.
int gTickInCycle = 0;  // 0 to 19, free running
bool gStarted = false;

// The last of `elapsed` milliseconds of the machine (the ones before it were idle, so only the
// count moves on for them). The sequence steps on the 4th, 8th, 12th and 16th tick of every
// cycle of 20: three steps of 4 ms and one of 8 ms, 200 values a second. The count runs freely,
// so an effect starts at whatever step comes next. Returns whether an effect is still playing.
bool bgmTick(std::int64_t elapsed) {
    gTickInCycle = static_cast<int>((gTickInCycle + elapsed % kTicksPerCycle) % kTicksPerCycle);
    const int tick = gTickInCycle;  // the tick just counted is number tick (1-based), 0 = 20th
    if (tick == 0 || tick % 4 != 0) return gIsPlaying.load();
    if (!gIsPlaying.load()) return false;
    std::lock_guard<std::mutex> hold(gBankLock);
    if (!gIsPlaying.load()) return false;  // cut off while the lock was taken
    const std::uint16_t value = gBank.tones[gBank.playing - 1][gBank.position];
    if (value != 0) {
        beeperSetTone(value);
        ++gBank.position;
    } else {
        beeperSetTone(0);
        gIsPlaying.store(false);
        gBank.position = 0;
    }
    return gIsPlaying.load();
}

bool effectEnded() { return !gIsPlaying.load(); }

}  // namespace

void bgmPrintBanner() {
    consolePrint("\x1b[36mBGM Library ver1.00\x1b[m use TIMER interrupt\r\n"
                 "(C) the meridoka developers\r\n"
                 "\r\n"
                 "\x1b[m");
}

void bgmStart() {
    {
        std::lock_guard<std::mutex> hold(gBankLock);
        gBank = EffectBank{};
        gIsPlaying.store(false);
    }
    gStarted = true;
    gTickInCycle = 0;
    soundStart(bgmTick);
}

int bgmReadEffectFile(const char* path) {
    std::FILE* stream = openRegularFile(path, "rb");
    if (stream == nullptr) return 1;
    consolePrint(path);
    consolePrint("\x1b[5;32m\r\nloading, please wait....\x1b[m\x1b[>5h");

    // Reading appends to the bank; a sequence counts only once its end has been read.
    std::uint16_t tones[kMaxEffectTones + 1];
    int length = 0;
    int added = 0;
    int held;
    {
        std::lock_guard<std::mutex> hold(gBankLock);
        held = gBank.count;
    }
    auto endSequence = [&]() {
        tones[length] = 0;
        std::lock_guard<std::mutex> hold(gBankLock);
        std::copy(tones, tones + length + 1, gBank.tones[gBank.count]);
        gBank.length[gBank.count] = length;
        ++gBank.count;
        ++held;
        ++added;
        length = 0;
    };
    int c = std::fgetc(stream);
    while (held < kMaxEffects && c != EOF) {
        machineCheckForcedExit();  // a signal ends even a long load at once
        // Skip to the next digit; a ";" met on the way comments out the rest of its line.
        if (c < '0' || c > '9') {
            if (c == ';') {
                while (c != EOF && c != '\n') c = std::fgetc(stream);
            }
            if (c != EOF) c = std::fgetc(stream);
            continue;
        }
        std::uint16_t value = 0;
        while (c >= '0' && c <= '9') {
            value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(c - '0'));
            c = std::fgetc(stream);
        }
        // A number needs a character after it to count: one at the very end of the file is lost.
        if (c == EOF) break;
        // The character that ended the number goes with it, even a ";": no comment starts there.
        c = std::fgetc(stream);
        if (value == 0) {
            endSequence();
        } else {
            tones[length++] = value;
            if (length == kMaxEffectTones) endSequence();
        }
    }
    std::fclose(stream);
    consolePrint("\x1b[>5l\r\x1b[0K");
    return added > 0 ? 0 : 2;
}

int bgmStartEffect(int effect) {
    {
        std::lock_guard<std::mutex> hold(gBankLock);
        if (effect < 1 || effect > gBank.count) return 5;
        // Cut off what is playing before silencing, so that no step of it can sound again.
        gIsPlaying.store(false);
    }
    // The beeper is called without the lock held: the host may hold its own audio lock while it
    // runs the tick, which takes ours.
    beeperSetTone(0);
    std::lock_guard<std::mutex> hold(gBankLock);
    gBank.playing = effect;
    gBank.position = 0;
    gIsPlaying.store(true);  // last: the tick steps only a fully set effect
    return 0;
}

int bgmWaitEffect() {
    if (!gIsPlaying.load()) return 6;
    soundWaitUntil(effectEnded);
    if (gIsPlaying.load()) {
        // The tick is not running, so nothing will end the effect: end it here rather than wait
        // for ever.
        {
            std::lock_guard<std::mutex> hold(gBankLock);
            gIsPlaying.store(false);
            gBank.position = 0;
        }
        beeperSetTone(0);
    }
    return 0;
}

void bgmShutdown() {
    if (!gStarted) return;
    gStarted = false;
    soundStop();
    std::lock_guard<std::mutex> hold(gBankLock);
    gIsPlaying.store(false);
    gBank = EffectBank{};
}

bool bgmStarted() { return gStarted; }

void bgmReset() {
    std::lock_guard<std::mutex> hold(gBankLock);
    gStarted = false;
    gIsPlaying.store(false);
    gBank = EffectBank{};
    gTickInCycle = 0;
}

int bgmEffectCount() {
    std::lock_guard<std::mutex> hold(gBankLock);
    return gBank.count;
}

const std::uint16_t* bgmEffectTones(int effect, int* count) {
    std::lock_guard<std::mutex> hold(gBankLock);
    if (effect < 1 || effect > gBank.count) {
        if (count != nullptr) *count = 0;
        return nullptr;
    }
    if (count != nullptr) *count = gBank.length[effect - 1];
    return gBank.tones[effect - 1];
}
