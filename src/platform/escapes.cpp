// The escape parser: a small state machine over the printed bytes. Text is gathered into runs
// of whole characters; control bytes and escape sequences come out as tokens of their own, in
// the order they were printed. Nothing the game (or a data file) prints can make it grow
// without bound: text runs, parameter counts and parameter values all have a ceiling.
#include "platform/escapes.h"

#include <utility>

bool EscapeParser::takePending() {
    if (!hasPending_) return false;
    std::swap(token_, pending_);
    hasPending_ = false;
    return true;
}

bool EscapeParser::emitText() {
    if (text_.empty()) return false;
    emitted_.swap(text_);
    text_.clear();
    token_.kind = EscapeToken::kText;
    token_.text = emitted_.data();
    token_.textLength = emitted_.size();
    return true;
}

bool EscapeParser::flushText() {
    // At most one of the two is waiting: a token is held back only while text was waiting,
    // and that text went out at the same moment.
    return takePending() || emitText();
}

EscapeToken& EscapeParser::nextToken(bool handedOut) {
    return handedOut || !text_.empty() ? pending_ : token_;
}

bool EscapeParser::finish(EscapeToken::Kind kind, bool handedOut) {
    EscapeToken& target = nextToken(handedOut);
    target.kind = kind;
    target.text = nullptr;
    target.textLength = 0;
    if (handedOut) {
        hasPending_ = true;  // text_ is empty: the token waits alone for the next step
    } else if (!text_.empty()) {
        emitText();          // the text goes first; the token follows at the next step
        hasPending_ = true;
    }
    return true;
}

void EscapeParser::startSequence() {
    state_ = kCsi;
    params_.clear();
    currentParam_ = -1;
    paramSeen_ = false;
    malformed_ = false;
    private_ = 0;
}

bool EscapeParser::step(std::uint8_t byte) {
    // A token held back for text that went out at the last step goes out now. This step then
    // hands out nothing else: text is empty while a token is held back, so anything this byte
    // finishes can wait in its place.
    const bool handedOut = takePending();
    EscapeToken& next = nextToken(handedOut);

    for (;;) {
        switch (state_) {
        case kGround:
            if (pendingLead_ != 0) {
                const std::uint8_t lead = pendingLead_;
                pendingLead_ = 0;
                if (isShiftJisTrail(byte)) {
                    bool out = handedOut;
                    if (!out && text_.size() >= kMaxTextChunk) out = emitText();
                    text_.push_back(static_cast<char>(lead));
                    text_.push_back(static_cast<char>(byte));
                    return out;
                }
                // Half a character cannot be shown: the lead byte is dropped and the byte
                // after it is taken for what it is.
            }
            if (byte == 0x1B) {
                state_ = kEscape;
                return handedOut;
            }
            if (byte < 0x20 || byte == 0x7F) {
                next.control = byte;
                next.privateMark = 0;
                next.finalByte = 0;
                next.params.clear();
                return finish(EscapeToken::kControl, handedOut);
            }
            if (isShiftJisLead(byte)) {
                pendingLead_ = byte;
                return handedOut;
            }
            {
                bool out = handedOut;
                if (!out && text_.size() >= kMaxTextChunk) out = emitText();
                text_.push_back(static_cast<char>(byte));
                return out;
            }

        case kEscape:
            if (byte == '[') {
                startSequence();
                return handedOut;
            }
            if (byte == 0x1B) return handedOut;  // a new escape replaces the unfinished one
            if (byte < 0x20) {
                // A control byte ends an escape that never got its second byte; it is
                // carried out as usual.
                state_ = kGround;
                continue;
            }
            state_ = kGround;
            next.control = 0;
            next.privateMark = 0;
            next.finalByte = static_cast<char>(byte);
            next.params.clear();
            return finish(EscapeToken::kOther, handedOut);

        case kCsi:
            if (byte >= '0' && byte <= '9') {
                if (currentParam_ < 0) currentParam_ = 0;
                currentParam_ = currentParam_ * 10 + (byte - '0');
                if (currentParam_ > kMaxParamValue) currentParam_ = kMaxParamValue;
                paramSeen_ = true;
                return handedOut;
            }
            if (byte == ';') {
                if (params_.size() < kMaxParams) {
                    params_.push_back(currentParam_);
                } else {
                    malformed_ = true;
                }
                currentParam_ = -1;
                paramSeen_ = true;
                return handedOut;
            }
            if (byte >= 0x3C && byte <= 0x3F) {  // '<' '=' '>' '?'
                if (paramSeen_ || private_ != 0) {
                    malformed_ = true;
                } else {
                    private_ = static_cast<char>(byte);
                }
                return handedOut;
            }
            if (byte >= 0x20 && byte <= 0x3B) {  // intermediate bytes and ':' : not ours
                malformed_ = true;
                return handedOut;
            }
            if (byte >= 0x40 && byte <= 0x7E) {
                state_ = kGround;
                if (paramSeen_) {
                    if (params_.size() < kMaxParams) {
                        params_.push_back(currentParam_);
                    } else {
                        malformed_ = true;
                    }
                }
                next.control = 0;
                next.finalByte = static_cast<char>(byte);
                if (malformed_) {
                    // Kept as an escape that everyone ignores, so its bytes never show.
                    next.privateMark = 0;
                    next.params.clear();
                    return finish(EscapeToken::kOther, handedOut);
                }
                next.privateMark = private_;
                next.params = params_;
                return finish(EscapeToken::kSequence, handedOut);
            }
            if (byte == 0x1B) {
                state_ = kEscape;  // the unfinished sequence is dropped
                return handedOut;
            }
            // Any other byte breaks the sequence off; it is then taken as ordinary output.
            state_ = kGround;
            continue;
        }
    }
}
