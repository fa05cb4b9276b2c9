// The effect file reader of the sound library, and the playback of what it read: the first and
// the last effect are played to their end on the sound tick.
#include <cstdio>

#include "config/config.h"
#include "data/bgm.h"
#include "data/effects.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzStartInput();
    std::string path = fuzzWriteFile("fuzz.efs", data, size);
    std::snprintf(gConfig.EFSNAME, kFileNameSize, "%s", path.c_str());
    int result = 1;
    fuzzRun([&] { result = loadEffectFile(); });
    const int count = bgmEffectCount();
    FUZZ_CHECK(count >= 0 && count <= kMaxEffects);
    FUZZ_CHECK((result == 0) == (count > 0));
    for (int effect = 1; effect <= count; ++effect) {
        int length = -1;
        const std::uint16_t* tones = bgmEffectTones(effect, &length);
        FUZZ_CHECK(tones != nullptr && length >= 0 && length <= kMaxEffectTones);
        for (int i = 0; i < length; ++i) FUZZ_CHECK(tones[i] != 0);
        FUZZ_CHECK(tones[length] == 0);
    }
    if (count > 0) {
        for (int effect : {1, count}) {
            FUZZ_CHECK(bgmStartEffect(effect) == 0);
            FUZZ_CHECK(bgmWaitEffect() == 0);
        }
    }
    FUZZ_CHECK(bgmStartEffect(count + 1) == 5);
    bgmShutdown();
    return 0;
}
