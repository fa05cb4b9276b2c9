// The beeper and the sound tick of the window host. While an effect plays, the audio device's
// own sample clock drives the tick (one per 48 samples at 48000 Hz), so the effect steps keep
// their 4 ms / 8 ms timing to the sample; in silence no tick runs and the step cycle's phase is
// kept by the steady clock. The samples themselves come from the beeper's voice (platform/kit/beeperwave.h).
//
// Output format: raw signed 16-bit samples in the machine's byte order (little-endian here),
// one channel, 48000 samples a second.
#include <dlfcn.h>

#include <algorithm>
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

Beeper::~Beeper() {
    stop();
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            threadStop_ = true;
        }
        threadWake_.notify_all();
        thread_.join();
    }
}

void Beeper::setWakers(std::function<void()> effectEnded, std::function<void()> deviceWanted) {
    effectEnded_ = std::move(effectEnded);
    deviceWanted_ = std::move(deviceWanted);
}

std::int64_t Beeper::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// ---- The game thread -------------------------------------------------------------------------

void Beeper::start(SoundTick tick, bool device) {
    std::lock_guard<std::mutex> hold(lock_);
    tick_ = tick;
    ticker_ = Ticker::None;
    deviceAvailable_ = device;
    lastTickMs_ = nowMs();
    silentSince_ = Clock::now();
}

void Beeper::stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        tick_ = nullptr;
        ticker_ = Ticker::None;
    }
    setTone(0);
}

bool Beeper::running() const {
    std::lock_guard<std::mutex> hold(lock_);
    return tick_ != nullptr;
}

bool Beeper::sounding() const {
    std::lock_guard<std::mutex> hold(lock_);
    return ticker_ != Ticker::None;
}

bool Beeper::tickOnce(std::int64_t elapsed) {
    lastTickMs_ += elapsed;
    if (tick_(elapsed)) return true;
    // The device's ticks run ahead of the clock by what it has buffered; the clock's count
    // goes on from now.
    lastTickMs_ = std::min(lastTickMs_, nowMs());
    // The silence starts with the tick that found the effect ended, not at a catch-up that
    // found none.
    if (ticker_ != Ticker::None) silentSince_ = Clock::now();
    ticker_ = Ticker::None;
    return false;
}

bool Beeper::startTicks() {
    if (deviceOpen_ && !deviceClosing_) {
        ticker_ = Ticker::Device;
        return false;
    }
    // A device that rests is opened again, and its first tick starts the effect, so that the
    // effect is heard whole; without a device the clock ticks.
    if (deviceAvailable_) {
        ticker_ = Ticker::Waiting;
        return true;
    }
    startThreadTicks();
    return false;
}

void Beeper::startThreadTicks() {
    ticker_ = Ticker::Thread;
    if (!thread_.joinable()) thread_ = std::thread([this] { tickThread(); });
    threadWake_.notify_all();
}

void Beeper::catchUp() {
    bool wantDevice = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (tick_ == nullptr || ticker_ != Ticker::None || paused_) return;
        const std::int64_t elapsed = nowMs() - lastTickMs_;
        // Within the millisecond of the last tick the effect's state is not known without
        // another tick: the next millisecond's then comes from the device or the thread.
        if (elapsed >= 1 && !tickOnce(elapsed)) return;
        wantDevice = startTicks();
    }
    if (wantDevice && deviceWanted_) deviceWanted_();
}

// ---- The main thread --------------------------------------------------------------------------

bool Beeper::openDevice(std::string& failure) {
    if (!audioInitialised_) {
        silenceAlsaReports();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            failure = SDL_GetError();
            return false;
        }
        audioInitialised_ = true;
    }
    if (device_ != 0) return true;
    {
        std::lock_guard<std::mutex> hold(lock_);
        sampleInTick_ = 0;
        voice_ = BeeperVoice{};
    }
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kBufferSamples;
    want.callback = audioCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts if the device wants another format, so the tick always
    // counts our own 48000 Hz samples.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        failure = SDL_GetError();
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        deviceOpen_ = true;
        deviceClosing_ = false;
        silentSince_ = Clock::now();
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void Beeper::closeDevice() {
    if (device_ != 0) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            deviceClosing_ = true;
            // An effect the device was ticking waits for the device to open again.
            if (ticker_ == Ticker::Device) startTicks();
        }
        SDL_CloseAudioDevice(device_);  // waits for a callback in progress
        device_ = 0;
        std::lock_guard<std::mutex> hold(lock_);
        deviceOpen_ = false;
        deviceClosing_ = false;
    }
    if (audioInitialised_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioInitialised_ = false;
    }
}

std::optional<Beeper::Clock::time_point> Beeper::serviceDevice(Clock::time_point now) {
    bool open = false;
    bool rest = false;
    std::optional<Clock::time_point> next;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (tick_ != nullptr && ticker_ == Ticker::Waiting && deviceAvailable_ && device_ == 0) {
            open = true;
        } else if (device_ != 0 && (ticker_ == Ticker::None || tick_ == nullptr)) {
            if (now - silentSince_ >= kDeviceRest) {
                rest = true;
                deviceClosing_ = true;  // no effect is handed to it meanwhile
            } else {
                next = silentSince_ + kDeviceRest;
            }
        }
    }
    if (rest) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        std::lock_guard<std::mutex> hold(lock_);
        deviceOpen_ = false;
        deviceClosing_ = false;
    }
    if (open) {
        std::string failure;
        if (!openDevice(failure)) {
            std::lock_guard<std::mutex> hold(lock_);
            deviceAvailable_ = false;  // the clock's ticks go on alone
            if (ticker_ == Ticker::Waiting) startThreadTicks();
        }
    }
    return next;
}

void Beeper::setPaused(bool paused) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (paused == paused_) return;
        paused_ = paused;
        // The time without the focus does not count: the ticks go on from where they stood.
        if (!paused) lastTickMs_ = nowMs();
    }
    threadWake_.notify_all();
}

// ---- The ticks ---------------------------------------------------------------------------------

void Beeper::audioCallback(void* self, Uint8* stream, int length) {
    static_cast<Beeper*>(self)->fill(reinterpret_cast<std::int16_t*>(stream),
                                     length / static_cast<int>(sizeof(std::int16_t)));
}

void Beeper::fill(std::int16_t* samples, int count) {
    bool ended = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const bool muted = muted_.load(std::memory_order_relaxed);
        for (int i = 0; i < count; ++i) {
            if (sampleInTick_ == 0 && tick_ != nullptr && !paused_ && !deviceClosing_ &&
                ticker_ != Ticker::None) {
                // The device's ticks go on from the catch-up's, one per 48 samples: the time
                // until its next buffer is not counted, so the effect's first value is heard
                // for its whole step, as every other.
                ticker_ = Ticker::Device;
                if (!tickOnce(1)) ended = true;
            }
            if (++sampleInTick_ == kSamplesPerTick) sampleInTick_ = 0;
            samples[i] = nextBeeperSample(voice_, paused_ ? 0 : toneHz_.load(std::memory_order_relaxed),
                                          muted);
        }
    }
    if (ended && effectEnded_) effectEnded_();
}

// Without the device: one tick per millisecond of the steady clock, while an effect plays. After
// a long stall (the process stopped, the machine suspended) the missed ticks are dropped rather
// than played all at once.
void Beeper::tickThread() {
    std::unique_lock<std::mutex> lock(lock_);
    while (!threadStop_) {
        if (ticker_ != Ticker::Thread || paused_ || tick_ == nullptr) {
            threadWake_.wait(lock);
            continue;
        }
        const std::int64_t now = nowMs();
        if (now - lastTickMs_ > 100) lastTickMs_ = now - 1;
        bool ended = false;
        while (lastTickMs_ < now && !ended) ended = !tickOnce(1);
        if (ended) {
            lock.unlock();
            if (effectEnded_) effectEnded_();
            lock.lock();
            continue;
        }
        threadWake_.wait_until(lock, Clock::time_point(std::chrono::milliseconds(lastTickMs_ + 1)));
    }
}
