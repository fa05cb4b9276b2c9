// The escape parser: a small state machine over the printed bytes. Text is gathered into runs
// of whole characters; control bytes and escape sequences come out as tokens of their own, in
// the order they were printed. Nothing the game (or a data file) prints can make it grow
// without bound: text runs, parameter counts and parameter values all have a ceiling.
#include "machine/escapes.h"

#include <algorithm>
#include <utility>

namespace {

// An escape that everyone ignores, told apart only by its last byte.
EscapeToken otherToken(std::uint8_t finalByte) {
    return EscapeToken{
        .kind = EscapeToken::kOther, .finalByte = static_cast<char>(finalByte), .params = {}};
}

}  // namespace

void EscapeParser::feed(const char* bytes, std::size_t length, const EscapeSink& sink) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        switch (state_) {
        case kGround:
            ground(byte, sink);
            break;
        case kEscape:
            escape(byte, sink);
            break;
        case kCsi:
            csi(byte, sink);
            break;
        }
    }
    emitText(sink);
}

void EscapeParser::emitText(const EscapeSink& sink) {
    if (text_.empty()) return;
    sink(EscapeToken{.kind = EscapeToken::kText,
                     .text = text_.data(),
                     .textLength = text_.size(),
                     .params = {}});
    text_.clear();
}

void EscapeParser::emit(const EscapeToken& token, const EscapeSink& sink) {
    emitText(sink);
    sink(token);
}

void EscapeParser::addText(std::uint8_t lead, std::uint8_t trail, const EscapeSink& sink) {
    // A piece is handed out before it passes the ceiling, never between the halves of a
    // character.
    if (text_.size() >= kMaxTextChunk) emitText(sink);
    if (lead != 0) text_.push_back(static_cast<char>(lead));
    text_.push_back(static_cast<char>(trail));
}

void EscapeParser::ground(std::uint8_t byte, const EscapeSink& sink) {
    if (pendingLead_ != 0) {
        const std::uint8_t lead = std::exchange(pendingLead_, 0);
        if (isShiftJisTrail(byte)) {
            addText(lead, byte, sink);
            return;
        }
        // Half a character cannot be shown: the lead byte is dropped and the byte after it is
        // taken for what it is.
    }
    if (byte == 0x1B) {
        state_ = kEscape;
    } else if (byte < 0x20 || byte == 0x7F) {
        emit(EscapeToken{.kind = EscapeToken::kControl, .control = byte, .params = {}}, sink);
    } else if (isShiftJisLead(byte)) {
        pendingLead_ = byte;
    } else {
        addText(0, byte, sink);
    }
}

void EscapeParser::escape(std::uint8_t byte, const EscapeSink& sink) {
    if (byte == '[') {
        startSequence();
        return;
    }
    if (byte == 0x1B) return;  // a new escape replaces the unfinished one
    state_ = kGround;
    if (byte < 0x20) {
        // A control byte ends an escape that never got its second byte; it is carried out as
        // usual.
        ground(byte, sink);
        return;
    }
    emit(otherToken(byte), sink);
}

void EscapeParser::startSequence() {
    state_ = kCsi;
    params_.clear();
    currentParam_ = -1;
    paramSeen_ = false;
    malformed_ = false;
    private_ = 0;
}

void EscapeParser::addParam() {
    if (params_.size() < kMaxParams) {
        params_.push_back(currentParam_);
    } else {
        malformed_ = true;
    }
    currentParam_ = -1;
}

void EscapeParser::csi(std::uint8_t byte, const EscapeSink& sink) {
    if (byte >= '0' && byte <= '9') {
        if (currentParam_ < 0) currentParam_ = 0;
        currentParam_ = std::min(currentParam_ * 10 + (byte - '0'), kMaxParamValue);
        paramSeen_ = true;
    } else if (byte == ';') {
        addParam();
        paramSeen_ = true;
    } else if (byte >= 0x3C && byte <= 0x3F) {  // '<' '=' '>' '?'
        if (paramSeen_ || private_ != 0) {
            malformed_ = true;
        } else {
            private_ = static_cast<char>(byte);
        }
    } else if (byte >= 0x20 && byte <= 0x3B) {  // intermediate bytes and ':' : not ours
        malformed_ = true;
    } else if (byte >= 0x40 && byte <= 0x7E) {
        endSequence(byte, sink);
    } else if (byte == 0x1B) {
        state_ = kEscape;  // the unfinished sequence is dropped
    } else {
        // Any other byte breaks the sequence off; it is then taken as ordinary output.
        state_ = kGround;
        ground(byte, sink);
    }
}

void EscapeParser::endSequence(std::uint8_t finalByte, const EscapeSink& sink) {
    state_ = kGround;
    if (paramSeen_) addParam();
    if (malformed_) {
        // Kept as an escape that everyone ignores, so its bytes never show.
        emit(otherToken(finalByte), sink);
        return;
    }
    emit(EscapeToken{.kind = EscapeToken::kSequence,
                     .privateMark = private_,
                     .finalByte = static_cast<char>(finalByte),
                     .params = std::move(params_)},
         sink);
}
