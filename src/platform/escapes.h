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
        kOther,     // any other escape (ESC and one byte, or a malformed "ESC [" one), ignored by all
    };
    Kind kind;
    const char* text = nullptr;
    std::size_t textLength = 0;
    std::uint8_t control = 0;
    char privateMark = 0;          // '>' '?' '=' or 0
    char finalByte = 0;            // 'H' 'J' 'K' 'm' 'h' 'l' ...
    std::vector<int> params;       // missing parameters are -1; empty when none are given
};

// Parameter `index` of a sequence, or `missing` when it was not given.
inline int escapeParam(const EscapeToken& token, std::size_t index, int missing) {
    if (index >= token.params.size() || token.params[index] < 0) return missing;
    return token.params[index];
}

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
    enum State { kGround, kEscape, kCsi };

    bool step(std::uint8_t byte);  // true when token_ holds a finished token
    bool flushText();              // true when pending text was moved into token_
    // Hands a finished non-text token out: at once when no text is waiting, or else the text
    // now and the token at the next step (one token per step, text always first).
    bool finish(EscapeToken::Kind kind, bool handedOut);
    bool takePending();            // true when a token held back by finish() went into token_
    bool emitText();               // true when gathered text went into token_
    EscapeToken& nextToken(bool handedOut);  // where the token this step finishes is built
    void startSequence();

    // A sequence may hold this many parameters; one with more is ignored as a whole, so no
    // stream of bytes makes the parser grow.
    static constexpr std::size_t kMaxParams = 16;
    // Parameter values stop growing here (no overflow on a long run of digits).
    static constexpr int kMaxParamValue = 9999;
    // Text is handed out in pieces of at most this many bytes.
    static constexpr std::size_t kMaxTextChunk = 4096;

    EscapeToken token_{};
    EscapeToken pending_{};
    bool hasPending_ = false;
    State state_ = kGround;
    std::vector<char> text_;       // text gathered, not yet handed out
    std::vector<char> emitted_;    // the text of the last text token handed out
    std::uint8_t pendingLead_ = 0; // a Shift-JIS lead byte waiting for its trail byte
    std::vector<int> params_;
    int currentParam_ = -1;        // the parameter being read, -1 while it has no digit
    bool paramSeen_ = false;       // a digit or ';' has been read in this sequence
    bool malformed_ = false;       // the sequence has a byte out of place or too many params
    char private_ = 0;
};

// True for a Shift-JIS lead byte (0x81-0x9F, 0xE0-0xFC).
inline bool isShiftJisLead(std::uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// True for a byte that can follow a lead byte as the second half of a character
// (0x40-0x7E, 0x80-0xFC).
inline bool isShiftJisTrail(std::uint8_t byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}
