// The beeper and the sound tick of the window host. The audio device's own sample clock drives
// the tick (one per 48 samples at 48000 Hz), so the effect steps keep their 4 ms / 8 ms timing
// to the sample. The samples themselves come from the beeper's voice (platform/kit/beeperwave.h).
//
// Output format: raw signed 16-bit samples in the machine's byte order (little-endian here),
// one channel, 48000 samples a second.
#include <dlfcn.h>

#include <cstdio>

#include "platform/kit/beeperwave.h"
#include "platform/sdl/sdl_host.h"

namespace {

constexpr int kBufferSamples = 512;  // about 10.7 ms

// The ALSA library reports every failed probe of a missing sound card on stderr, a dozen lines in
// the middle of the game's start-up text. The game says itself, in one line, that it plays
// without sound, so those reports are turned off in the copy of the library SDL is about to use.
void quietAlsaReport(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsaReports() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);  // kept open: SDL uses it
    if (alsa == nullptr) return;
    using Report = void (*)(const char*, int, const char*, int, const char*, ...);
    auto setHandler = reinterpret_cast<int (*)(Report)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler != nullptr) setHandler(quietAlsaReport);
}

}  // namespace

void Beeper::start(SoundTick tick) {
    stop();
    tick_ = tick;
    sampleInTick_ = 0;
    voice_ = BeeperVoice{};

    const char* failure = nullptr;
    if (!audioInitialised_) {
        silenceAlsaReports();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            audioInitialised_ = true;
        } else {
            failure = SDL_GetError();
        }
    }
    if (audioInitialised_) {
        SDL_AudioSpec want{};
        want.freq = kSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = kBufferSamples;
        want.callback = audioCallback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts if the device wants another format, so the tick
        // always counts our own 48000 Hz samples.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) failure = SDL_GetError();
    }
    running_ = true;
    if (device_ != 0) {
        SDL_PauseAudioDevice(device_, paused_ ? 1 : 0);
        return;
    }

    if (!reportedNoDevice_) {
        std::fprintf(stderr, "meridoka: no sound device (%s), playing without sound\n",
                     failure != nullptr && *failure != 0 ? failure : "unknown reason");
        reportedNoDevice_ = true;
    }
    {
        std::lock_guard<std::mutex> lock(threadMutex_);
        threadStop_ = false;
        threadPaused_ = paused_;
    }
    thread_ = std::thread([this] { tickThread(); });
}

void Beeper::stop() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);  // waits for a callback in progress
        device_ = 0;
    }
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(threadMutex_);
            threadStop_ = true;
        }
        threadWake_.notify_all();
        thread_.join();
    }
    if (audioInitialised_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioInitialised_ = false;
    }
    running_ = false;
    tick_ = nullptr;
    setTone(0);
}

void Beeper::setPaused(bool paused) {
    paused_ = paused;
    if (device_ != 0) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(threadMutex_);
            threadPaused_ = paused;
        }
        threadWake_.notify_all();
    }
}

void Beeper::audioCallback(void* self, Uint8* stream, int length) {
    static_cast<Beeper*>(self)->fill(reinterpret_cast<std::int16_t*>(stream),
                                     length / static_cast<int>(sizeof(std::int16_t)));
}

void Beeper::fill(std::int16_t* samples, int count) {
    for (int i = 0; i < count; ++i) {
        if (sampleInTick_ == 0 && tick_ != nullptr) tick_(1);
        if (++sampleInTick_ == kSamplesPerTick) sampleInTick_ = 0;
        samples[i] = nextBeeperSample(voice_, toneHz_.load(std::memory_order_relaxed),
                                      muted_.load(std::memory_order_relaxed));
    }
}

// Without an audio device: one tick per millisecond of the steady clock. After a long stall
// (the process stopped, the machine suspended) the missed ticks are dropped rather than played
// all at once.
void Beeper::tickThread() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(threadMutex_);
    Clock::time_point base = Clock::now();
    std::int64_t ticksDone = 0;
    while (!threadStop_) {
        if (threadPaused_) {
            threadWake_.wait(lock, [this] { return threadStop_ || !threadPaused_; });
            base = Clock::now();
            ticksDone = 0;
            continue;
        }
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - base);
        std::int64_t due = elapsed.count();
        if (due - ticksDone > 100) ticksDone = due - 1;
        while (ticksDone < due) {
            lock.unlock();
            tick_(1);
            lock.lock();
            ++ticksDone;
            if (threadStop_ || threadPaused_) break;
        }
        threadWake_.wait_until(lock, base + std::chrono::milliseconds(ticksDone + 1),
                               [this] { return threadStop_ || threadPaused_; });
    }
}
