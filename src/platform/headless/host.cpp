// The headless host: the game's machine driven by a script instead of a person. Keys, screen
// dumps, clock settings and the beep log stand on a timeline of virtual time counted in polls;
// nothing sleeps, so a whole game runs as fast as the game's own code allows and every run of
// the same script gives the same game.
#include "platform/headless/headless.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "machine/host.h"
#include "platform/kit/frame.h"
#include "platform/kit/keyboard.h"
#include "platform/kit/png.h"
#include "platform/kit/sjis.h"
#include "machine/planescreen.h"

namespace {

constexpr std::int64_t kMicrosecondsPerMillisecond = 1000;
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
// One wait may be as long as a trillion polls (about a century of virtual time); the timeline
// never runs past kEndOfTime, so no sum of waits can overflow.
constexpr std::int64_t kMaxWaitPolls = 1000000000000;
constexpr std::int64_t kEndOfTime = std::int64_t{1} << 62;
// A wait for an effect that never ends gives up after an hour of virtual time.
constexpr std::int64_t kSoundWaitGuardMilliseconds = 3600 * 1000;
// With no clock in the script the machine's clock starts at 2000-01-01 00:00:00: a fixed start
// keeps runs repeatable (the game seeds its random numbers from the clock).
constexpr std::int64_t kDefaultClockSeconds = 946684800;

// AfterEffect marks the end of one of the game's waits for an effect: recordings count the
// polls after it from there, since the effect's length in polls differs a little between a
// window's audio clock and the virtual one.
enum class EventKind { Key, Shot, Planes, Text, Clock, Beeps, AfterEffect };

struct ScriptEvent {
    EventKind kind;
    std::int64_t waitPolls;  // due this many polls after the event before it was carried out
    KeyPress key;            // Key
    std::string path;        // Shot, Planes, Text, Beeps
    std::int64_t clockSeconds;  // Clock
};

// ---- The script ----------------------------------------------------------------------------

struct ScriptToken {
    std::string text;
    int line;
};

std::vector<ScriptToken> splitScript(const std::string& script) {
    std::vector<ScriptToken> tokens;
    int line = 1;
    std::size_t i = 0;
    while (i < script.size()) {
        char c = script[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#') {
            while (i < script.size() && script[i] != '\n') ++i;
        } else {
            std::size_t start = i;
            while (i < script.size() && !std::isspace(static_cast<unsigned char>(script[i])) &&
                   script[i] != '#') {
                ++i;
            }
            tokens.push_back({script.substr(start, i - start), line});
        }
    }
    return tokens;
}

std::optional<KeyPress> namedKey(std::string_view word) {
    if (word.size() == 3 && word.substr(0, 2) == "KP" && word[2] >= '0' && word[2] <= '9') {
        return keypadKey(word[2] - '0');
    }
    if (word == "SPACE") return spaceKey();
    if (word == "ESC") return escKey();
    if (word == "CR") return returnKey();
    if (word == "BS") return backspaceKey();
    if (word == "TAB") return tabKey();
    if (word == "UP") return cursorUpKey();
    if (word == "DOWN") return cursorDownKey();
    if (word == "LEFT") return cursorLeftKey();
    if (word == "RIGHT") return cursorRightKey();
    return std::nullopt;
}

// The whole text as an unsigned decimal number of at most `maxDigits` digits (no sign, no
// blank).
std::optional<std::uint64_t> parseDecimal(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A count of polls: decimal digits only (as many as kMaxWaitPolls has), at most kMaxWaitPolls.
std::optional<std::int64_t> parsePolls(std::string_view text) {
    const std::optional<std::uint64_t> value = parseDecimal(text, 13);
    if (!value || *value > static_cast<std::uint64_t>(kMaxWaitPolls)) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

// Exactly `digits` decimal digits.
std::optional<unsigned> parseDigits(std::string_view text, std::size_t digits) {
    if (text.size() != digits) return std::nullopt;
    const std::optional<std::uint64_t> value = parseDecimal(text, digits);
    if (!value) return std::nullopt;
    return static_cast<unsigned>(*value);
}

// Two hex digits, as `key` takes a scan code and a character code.
std::optional<std::uint8_t> parseHexByte(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    if (text.size() != 2 || error != std::errc() || stop != end) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

std::optional<KeyPress> parseRawKey(std::string_view scanCode, std::string_view charCode) {
    auto scan = parseHexByte(scanCode);
    auto character = parseHexByte(charCode);
    if (!scan || !character) return std::nullopt;
    return KeyPress{*scan, *character};
}

// "YYYY-MM-DD" and "HH:MM:SS" as seconds since 1970 on a clock without time zone. Years from
// 1970 to 9999 are taken, so the seconds the game seeds from are never negative.
std::optional<std::int64_t> parseClock(std::string_view date, std::string_view time) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
    if (time.size() != 8 || time[2] != ':' || time[5] != ':') return std::nullopt;
    auto year = parseDigits(date.substr(0, 4), 4);
    auto month = parseDigits(date.substr(5, 2), 2);
    auto day = parseDigits(date.substr(8, 2), 2);
    auto hour = parseDigits(time.substr(0, 2), 2);
    auto minute = parseDigits(time.substr(3, 2), 2);
    auto second = parseDigits(time.substr(6, 2), 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    const std::chrono::year_month_day calendarDate{std::chrono::year(static_cast<int>(*year)),
                                                   std::chrono::month(*month),
                                                   std::chrono::day(*day)};
    if (*year < 1970 || !calendarDate.ok()) return std::nullopt;
    if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    const auto moment = std::chrono::sys_days(calendarDate) + std::chrono::hours(*hour) +
                        std::chrono::minutes(*minute) + std::chrono::seconds(*second);
    return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

// A token of a script from anyone is shown escaped (and cut short), never as it stands.
std::string quoted(const std::string& text) {
    std::string out(1, '\'');
    out.append(printableText(text, 40));
    out.push_back('\'');
    return out;
}

bool parseScript(const std::string& script, ScriptUse use, std::vector<ScriptEvent>* events,
                 std::string* error) {
    std::vector<ScriptToken> tokens = splitScript(script);
    std::int64_t pendingWait = 0;
    auto fail = [&](int line, const std::string& message) {
        if (error != nullptr) *error = "script line " + std::to_string(line) + ": " + message;
        return false;
    };
    auto add = [&](ScriptEvent event) {
        event.waitPolls = pendingWait;
        pendingWait = 0;
        events->push_back(std::move(event));
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const ScriptToken& token = tokens[i];
        const std::string& word = token.text;
        if (auto key = namedKey(word)) {
            add({EventKind::Key, 0, *key, {}, 0});
        } else if (word.size() == 1 && word[0] > ' ' && word[0] < 0x7F) {
            auto typed = keyForCharacter(word[0]);
            if (!typed) return fail(token.line, "no key types " + quoted(word));
            add({EventKind::Key, 0, *typed, {}, 0});
        } else if (word == "key") {
            if (i + 2 >= tokens.size()) {
                return fail(token.line, "'key' needs a scan code and a character code in hex");
            }
            auto raw = parseRawKey(tokens[i + 1].text, tokens[i + 2].text);
            if (!raw) {
                return fail(token.line, "'key' needs two hex bytes (00 to FF), not " +
                                            quoted(tokens[i + 1].text + " " + tokens[i + 2].text));
            }
            i += 2;
            add({EventKind::Key, 0, *raw, {}, 0});
        } else if (word == "aftereffect") {
            add({EventKind::AfterEffect, 0, {}, {}, 0});
        } else if (word == "wait") {
            if (i + 1 >= tokens.size()) return fail(token.line, "'wait' needs a number of polls");
            const ScriptToken& count = tokens[++i];
            auto polls = parsePolls(count.text);
            if (!polls) {
                return fail(count.line, "'wait' needs a number of polls (0 to " +
                                            std::to_string(kMaxWaitPolls) + "), not " +
                                            quoted(count.text));
            }
            if (pendingWait + *polls > kMaxWaitPolls) {
                return fail(count.line, "'wait' " + quoted(count.text) +
                                            ": the waits before one event add up to more than " +
                                            std::to_string(kMaxWaitPolls) + " polls");
            }
            pendingWait += *polls;
        } else if (use == ScriptUse::Recording &&
                   (word == "shot" || word == "planes" || word == "text" || word == "beeps")) {
            // A recording may come from anyone: it plays keys and sets the clock, and writes
            // no file.
            return fail(token.line, quoted(word) + " has no place in a recording");
        } else if (word == "shot" || word == "planes" || word == "text" || word == "beeps") {
            if (i + 1 >= tokens.size()) {
                return fail(token.line, quoted(word) + " needs a file name");
            }
            EventKind kind = word == "shot"     ? EventKind::Shot
                             : word == "planes" ? EventKind::Planes
                             : word == "text"   ? EventKind::Text
                                                : EventKind::Beeps;
            add({kind, 0, {}, tokens[++i].text, 0});
        } else if (word == "clock") {
            if (i + 2 >= tokens.size()) {
                return fail(token.line, "'clock' needs a date and time as YYYY-MM-DD HH:MM:SS");
            }
            const ScriptToken& date = tokens[i + 1];
            const ScriptToken& time = tokens[i + 2];
            auto seconds = parseClock(date.text, time.text);
            if (!seconds) {
                return fail(date.line, "'clock' needs a valid date and time as "
                                       "YYYY-MM-DD HH:MM:SS (1970 or later), not " +
                                           quoted(date.text + " " + time.text));
            }
            i += 2;
            add({EventKind::Clock, 0, {}, {}, *seconds});
        } else {
            return fail(token.line, "unknown token " + quoted(word));
        }
    }
    // A wait after the last event delays nothing and is dropped.
    return true;
}

// ---- The host ------------------------------------------------------------------------------

class HeadlessHost final : public Host {
public:
    HeadlessHost(std::vector<ScriptEvent> events, bool echo)
        : events_(std::move(events)), echo_(echo) {
        dueAt_ = dueAfter(0);
        // Settings at the head of the script hold from the program's start; a dump there waits
        // for the game's first look at the keyboard, so it shows what the game has drawn.
        while (next_ < events_.size() && dueAt_ <= now_ &&
               (events_[next_].kind == EventKind::Clock ||
                events_[next_].kind == EventKind::Beeps)) {
            carryOut(events_[next_++]);
            dueAt_ = dueAfter(now_);
        }
    }

    ~HeadlessHost() override { closeBeeps(); }

    const std::string& output() const { return output_; }
    std::int64_t polls() const { return polls_; }
    std::int64_t now() const { return now_; }
    bool graphics() const { return graphics_; }

    void consoleBytes(const char* bytes, std::size_t length) override {
        output_.append(bytes, length);
        if (echo_) std::fwrite(bytes, 1, length, stdout);
    }

    // One poll: what is due now happens, the answer is given, and the poll's time passes.
    bool keyWaiting() override {
        machineCheckForcedExit();
        carryOutDue();
        if (scriptRunOut() && ++pollsAfterScript_ > kHeadlessPollsAfterScript) endOfScript();
        bool waiting = keyBuffered_;
        ++polls_;
        advanceTo(std::min(now_ + kPollMicroseconds, kEndOfTime));
        return waiting;
    }

    KeyPress takeKey() override {
        machineCheckForcedExit();
        carryOutDue();
        // The game waits: the timeline jumps to each next event in turn until a key arrives.
        while (!keyBuffered_) {
            if (next_ >= events_.size()) return endOfScript();
            advanceTo(std::max(now_, dueAt_));
            // A key wanted before the effect wait that the script expects first: the mark
            // gives way, or the game would wait for ever.
            if (nextIs(EventKind::AfterEffect)) passAfterEffect();
            carryOutDue();
        }
        keyBuffered_ = false;
        dueAt_ = dueAfter(now_);
        return keyForGame(bufferedKey_, nameEntry_);
    }

    void nameEntry(bool active) override { nameEntry_ = active; }

    void graphicsOn() override { graphics_ = true; }
    void graphicsOff() override { graphics_ = false; }

    void beeperSetTone(unsigned hz) override {
        silent_ = false;  // an effect starts with the beeper silenced: tick again
        if (hz == tone_) return;
        tone_ = hz;
        if (beeps_ != nullptr) {
            std::fprintf(beeps_, "%lld %u\n",
                         static_cast<long long>(now_ / kMicrosecondsPerMillisecond), hz);
        }
    }

    void soundStart(SoundTick tick) override {
        tick_ = tick;
        silent_ = false;
        lastTick_ = now_ / kMicrosecondsPerMillisecond;
    }

    void soundStop() override {
        tick_ = nullptr;
        beeperSetTone(0);
    }

    // The effect plays out on the virtual clock, one millisecond at a time.
    void soundWaitUntil(bool (*done)()) override {
        for (std::int64_t step = 0; step < kSoundWaitGuardMilliseconds; ++step) {
            if (tick_ == nullptr || done()) break;
            machineCheckForcedExit();
            advanceTo((now_ / kMicrosecondsPerMillisecond + 1) * kMicrosecondsPerMillisecond);
            carryOutDue();
        }
        if (nextIs(EventKind::AfterEffect) && dueAt_ <= now_) passAfterEffect();
    }

    void localTime(std::tm* out) override {
        std::time_t seconds = static_cast<std::time_t>(timeSeconds());
        gmtime_r(&seconds, out);
    }

    // A clock setting due now takes effect at the reading itself, so that a recording's clock
    // lines reach the reading they were taken from even between two looks at the keyboard.
    std::int64_t timeSeconds() override {
        while (!keyBuffered_ && nextIs(EventKind::Clock) && dueAt_ <= now_) {
            carryOut(events_[next_++]);
            dueAt_ = dueAfter(now_);
        }
        return clockSeconds_ + (now_ - clockSetAt_) / kMicrosecondsPerSecond;
    }

    std::int64_t microsecondsToNextEvent() const {
        if (keyBuffered_) return 0;
        if (next_ >= events_.size()) return -1;
        return std::max<std::int64_t>(0, dueAt_ - now_);
    }

    bool scriptFinished() const { return !keyBuffered_ && next_ >= events_.size(); }
    std::size_t eventsCarriedOut() const { return next_; }

    void shutdown() override {
        std::fflush(stdout);
        closeBeeps();
    }

private:
    // The moment the next event is due, counted from `from`.
    std::int64_t dueAfter(std::int64_t from) const {
        if (next_ >= events_.size()) return kEndOfTime;
        return std::min(from + events_[next_].waitPolls * kPollMicroseconds, kEndOfTime);
    }

    // Moves the clock on to `until`, running the sound tick at every whole millisecond passed
    // while an effect plays. The game does not run while the clock moves on, so nothing can
    // start an effect: once the tick reports silence the rest of the stretch passes in one go,
    // and the next tick is told how many milliseconds went by.
    // In silence the tick only counts the milliseconds of its cycle, which it does as well for
    // many at once: it is not called again until an effect starts (which silences the beeper
    // first), and then counts them all in its next call, at the same millisecond as ever.
    void advanceTo(std::int64_t until) {
        for (std::int64_t ms = now_ / kMicrosecondsPerMillisecond + 1;
             tick_ != nullptr && !silent_ && ms * kMicrosecondsPerMillisecond <= until; ++ms) {
            now_ = ms * kMicrosecondsPerMillisecond;
            const bool playing = tick_(ms - lastTick_);
            lastTick_ = ms;
            if (!playing) silent_ = true;
        }
        now_ = until;
    }

    // Carries out every event that is due, in order. A key stays in the buffer until the game
    // takes it; the events after it wait for that.
    void carryOutDue() {
        while (!keyBuffered_ && next_ < events_.size() && dueAt_ <= now_ &&
               !nextIs(EventKind::AfterEffect)) {
            const ScriptEvent& event = events_[next_++];
            carryOut(event);
            if (event.kind != EventKind::Key) dueAt_ = dueAfter(now_);
        }
    }

    bool nextIs(EventKind kind) const {
        return next_ < events_.size() && events_[next_].kind == kind;
    }

    // The end of an effect wait (or a key read that cannot wait for one): the count to the next
    // event starts here.
    void passAfterEffect() {
        ++next_;
        dueAt_ = dueAfter(std::max(now_, dueAt_));
    }

    void carryOut(const ScriptEvent& event) {
        switch (event.kind) {
        case EventKind::Key:
            bufferedKey_ = event.key;
            keyBuffered_ = true;
            break;
        case EventKind::Shot: writeShot(event.path); break;
        case EventKind::Planes: writePlanes(event.path); break;
        case EventKind::Text: writeText(event.path); break;
        case EventKind::Clock:
            clockSeconds_ = event.clockSeconds;
            clockSetAt_ = now_;
            break;
        case EventKind::Beeps: openBeeps(event.path); break;
        case EventKind::AfterEffect: break;
        }
    }

    // Every event has been carried out, the last key taken.
    bool scriptRunOut() const { return next_ >= events_.size() && !keyBuffered_; }

    // The script has run out while the game waits for a key, or long enough ago while it goes
    // on without one: the run ends as on the termination signal. Should the game's handler
    // already be running, the key it gets answers nothing.
    KeyPress endOfScript() {
        machineRequestForcedExit(SIGTERM);
        machineCheckForcedExit();
        return KeyPress{scan::kNone, 0};
    }

    void writeShot(const std::string& path) {
        if (!frame_) frame_ = std::make_unique<Frame>();
        composeFrame(*frame_, true);
        if (!writeFramePng(*frame_, path)) cannotWrite(path);
    }

    void writePlanes(const std::string& path) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return cannotWrite(path);
        bool ok = true;
        for (PlaneIndex plane : {kBluePlane, kGreenPlane, kRedPlane}) {
            ok = ok && std::fwrite(gPlaneScreen.planes[plane], 1, kPlaneBytes, file) ==
                           static_cast<std::size_t>(kPlaneBytes);
        }
        ok = std::fclose(file) == 0 && ok;
        if (!ok) cannotWrite(path);
    }

    void writeText(const std::string& path) {
        std::string text = textScreenAsUtf8();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return cannotWrite(path);
        bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        ok = std::fclose(file) == 0 && ok;
        if (!ok) cannotWrite(path);
    }

    // A new beep log starts empty: the lines of one run are not mixed with an earlier run's.
    void openBeeps(const std::string& path) {
        closeBeeps();
        beeps_ = std::fopen(path.c_str(), "w");
        if (beeps_ == nullptr) cannotWrite(path);
    }

    void closeBeeps() {
        if (beeps_ != nullptr) {
            if (std::fclose(beeps_) != 0) {
                std::fputs("meridoka-headless: cannot write the beep log\n", stderr);
            }
            beeps_ = nullptr;
        }
    }

    static void cannotWrite(const std::string& path) {
        std::fprintf(stderr, "meridoka-headless: cannot write '%s'\n", path.c_str());
    }

    std::vector<ScriptEvent> events_;
    bool echo_;
    std::size_t next_ = 0;          // the next event of the script not carried out
    std::int64_t dueAt_ = 0;        // when events_[next_] is due (once no key is buffered)
    bool keyBuffered_ = false;
    KeyPress bufferedKey_{0, 0};
    bool nameEntry_ = false;
    std::int64_t now_ = 0;          // virtual time in microseconds
    std::int64_t polls_ = 0;
    std::int64_t pollsAfterScript_ = 0;  // polls since the script ran out
    SoundTick tick_ = nullptr;
    std::int64_t lastTick_ = 0;     // the millisecond of the tick's last call
    bool silent_ = false;           // the tick said no effect plays, and none started since
    unsigned tone_ = 0;
    std::FILE* beeps_ = nullptr;
    std::int64_t clockSeconds_ = kDefaultClockSeconds;
    std::int64_t clockSetAt_ = 0;
    bool graphics_ = false;
    std::unique_ptr<Frame> frame_;
    std::string output_;
};

std::unique_ptr<HeadlessHost> gHeadlessHost;

}  // namespace

bool installHeadlessHost(const std::string& script, std::string* error, bool echoToStdout,
                         ScriptUse use) {
    std::vector<ScriptEvent> events;
    if (!parseScript(script, use, &events, error)) return false;
    auto host = std::make_unique<HeadlessHost>(std::move(events), echoToStdout);
    installHost(host.get());
    gHeadlessHost = std::move(host);  // the one it replaces goes only once it is uninstalled
    return true;
}

const std::string& headlessConsoleOutput() {
    static const std::string kNothing;
    return gHeadlessHost ? gHeadlessHost->output() : kNothing;
}

std::int64_t headlessPollCount() { return gHeadlessHost ? gHeadlessHost->polls() : 0; }

std::int64_t headlessNowMicroseconds() { return gHeadlessHost ? gHeadlessHost->now() : 0; }

bool headlessGraphicsActive() { return gHeadlessHost && gHeadlessHost->graphics(); }

std::int64_t headlessMicrosecondsToNextEvent() {
    return gHeadlessHost ? gHeadlessHost->microsecondsToNextEvent() : -1;
}

bool headlessScriptFinished() { return !gHeadlessHost || gHeadlessHost->scriptFinished(); }

std::size_t headlessEventsCarriedOut() { return gHeadlessHost ? gHeadlessHost->eventsCarriedOut() : 0; }

std::string canonicalScript(const std::string& script, std::size_t count, std::string* error) {
    std::vector<ScriptEvent> events;
    if (!parseScript(script, ScriptUse::Recording, &events, error)) return "";
    std::string out;
    for (std::size_t i = 0; i < count && i < events.size(); ++i) {
        const ScriptEvent& event = events[i];
        if (event.waitPolls > 0) out += "wait " + std::to_string(event.waitPolls) + " ";
        switch (event.kind) {
        case EventKind::Key: out += scriptTokenFor(event.key); break;
        case EventKind::AfterEffect: out += "aftereffect"; break;
        case EventKind::Clock: {
            const std::time_t seconds = static_cast<std::time_t>(event.clockSeconds);
            std::tm moment{};
            gmtime_r(&seconds, &moment);
            char text[32];
            std::strftime(text, sizeof text, "clock %Y-%m-%d %H:%M:%S", &moment);
            out += text;
            break;
        }
        default: break;  // a recording holds no other kind (parseScript refuses them)
        }
        out += "\n";
    }
    return out;
}

std::string printableText(const std::string& text, std::size_t maxLength) {
    std::string out;
    std::size_t shown = 0;
    for (unsigned char c : text) {
        if (shown == maxLength) {
            out.append("...");
            break;
        }
        ++shown;
        if (c >= ' ' && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        }
    }
    return out;
}

std::string scriptTokenFor(KeyPress key) {
    static const char* const kNames[] = {"KP0", "KP1", "KP2", "KP3", "KP4", "KP5", "KP6", "KP7",
                                         "KP8", "KP9", "SPACE", "ESC", "CR", "BS", "TAB",
                                         "LEFT", "RIGHT", "UP", "DOWN"};
    auto same = [key](KeyPress other) {
        return other.scanCode == key.scanCode && other.charCode == key.charCode;
    };
    for (const char* name : kNames) {
        if (same(*namedKey(name))) return name;
    }
    // "#" would start a comment.
    if (key.charCode > ' ' && key.charCode < 0x7F && key.charCode != '#') {
        auto typed = keyForCharacter(static_cast<char>(key.charCode));
        if (typed && same(*typed)) return std::string(1, static_cast<char>(key.charCode));
    }
    char raw[16];
    std::snprintf(raw, sizeof raw, "key %02X %02X", key.scanCode, key.charCode);
    return raw;
}
