// Splits the byte stream the game prints into text, control bytes and escape sequences. The
// TextScreen emulator carries them out; the terminal phase of the window host re-emits only the
// harmless ones, so no byte from a data file ever reaches the user's terminal as a sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct EscapeToken {
    enum Kind {
        kText,      // printable bytes (Shift-JIS, single- and double-byte), in text/textLength
        kControl,   // one control byte (CR, LF, BS, TAB, BEL, ...) in control
        kSequence,  // "ESC [" [private] params final, e.g. ESC[5;32m or ESC[>1h
        kOther,     // any other escape (ESC followed by one byte), ignored by everyone
    };
    Kind kind;
    const char* text = nullptr;
    std::size_t textLength = 0;
    std::uint8_t control = 0;
    char privateMark = 0;          // '>' '?' '=' or 0
    char finalByte = 0;            // 'H' 'J' 'K' 'm' 'h' 'l' ...
    std::vector<int> params;       // missing parameters are -1; empty when none are given
};

// Keeps state across calls, so a sequence or double-byte character split over two writes is
// still seen whole.
class EscapeParser {
public:
    // Calls sink(token) for each complete token of the bytes. Text tokens point into an internal
    // buffer valid only during the call.
    template <typename Sink>
    void feed(const char* bytes, std::size_t length, Sink&& sink) {
        for (std::size_t i = 0; i < length; ++i) {
            if (step(static_cast<std::uint8_t>(bytes[i]))) sink(token_);
        }
        if (flushText()) sink(token_);
    }

private:
    bool step(std::uint8_t byte);  // true when token_ holds a finished token
    bool flushText();              // true when pending text was moved into token_

    EscapeToken token_{};
    int state_ = 0;
    std::vector<char> text_;
    std::vector<char> emitted_;
    std::uint8_t pendingLead_ = 0;
    std::vector<int> params_;
    bool paramStarted_ = false;
    char private_ = 0;
    char pendingFinal_ = 0;
    std::uint8_t pendingControl_ = 0;
    int pendingKind_ = -1;
};

// True for a Shift-JIS lead byte (0x81-0x9F, 0xE0-0xFC).
inline bool isShiftJisLead(std::uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
