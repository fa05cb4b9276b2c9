// Splits the byte stream the game prints into text, control bytes and escape sequences. The
// TextScreen emulator carries them out; the terminal phase of the window host re-emits only the
// harmless ones, so no byte from a data file ever reaches the user's terminal as a sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Where the parser hands out each finished token, in the order the bytes were printed.
using EscapeSink = std::function<void(const EscapeToken&)>;

// Keeps state across calls, so a sequence or double-byte character split over two writes is
// still seen whole.
class EscapeParser {
public:
    // Calls sink(token) for each complete token of the bytes, text that is still gathering
    // included at the end. Text tokens point into an internal buffer valid only during the
    // sink's call.
    void feed(const char* bytes, std::size_t length, const EscapeSink& sink);

private:
    enum State { kGround, kEscape, kCsi };

    // One step of the state machine for each state; a byte that ends an escape or a sequence
    // it does not belong to is handed on to ground() and taken for what it is.
    void ground(std::uint8_t byte, const EscapeSink& sink);
    void escape(std::uint8_t byte, const EscapeSink& sink);
    void csi(std::uint8_t byte, const EscapeSink& sink);

    // Adds a character to the gathered text: lead and trail byte, or (lead 0) one byte.
    void addText(std::uint8_t lead, std::uint8_t trail, const EscapeSink& sink);
    void emitText(const EscapeSink& sink);  // the gathered text, if any
    // Hands out a non-text token, after the text gathered before it.
    void emit(const EscapeToken& token, const EscapeSink& sink);
    void startSequence();
    void endSequence(std::uint8_t finalByte, const EscapeSink& sink);
    void addParam();  // the parameter being read joins the list, or marks the sequence malformed

    // A sequence may hold this many parameters; one with more is ignored as a whole, so no
    // stream of bytes makes the parser grow.
    static constexpr std::size_t kMaxParams = 16;
    // Parameter values stop growing here (no overflow on a long run of digits).
    static constexpr int kMaxParamValue = 9999;
    // Text is handed out in pieces of at most this many bytes.
    static constexpr std::size_t kMaxTextChunk = 4096;

    State state_ = kGround;
    std::vector<char> text_;       // text gathered, not yet handed out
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
