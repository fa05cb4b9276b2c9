// The terminal phase of the window host: what the game prints before the window opens and after
// it closes goes to stdout as UTF-8, and the console wait reads the terminal's keyboard. The
// game's bytes come from data files too (file names, configuration items), so only a short list
// of harmless sequences is passed on; nothing else reaches the user's terminal as a command.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/escapes.h"
#include "platform/kit/keyboard.h"
#include "platform/kit/sjis.h"
#include "machine/machine.h"
#include "platform/sdl/sdl_host.h"

namespace {

// The key a byte without a key of its own stands for (end of input, an unknown control byte, a
// terminal's function-key sequence): it has no scan code the game knows and types nothing.
constexpr std::uint8_t kNoScanCode = scan::kNone;

EscapeParser gTerminalParser;
bool gColoursChanged = false;

// The terminal's mode while a raw read is in progress, for putting it back on any end.
struct termios gSavedMode {};
volatile std::sig_atomic_t gRawActive = 0;

void put(const std::string& text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

// Text converted from Shift-JIS, with every control character taken out, C1 ones (U+0080 to
// U+009F, which some terminals obey as commands) included.
std::string printableUtf8(const char* bytes, std::size_t length) {
    std::string utf8 = shiftJisToUtf8(bytes, length);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x20 || byte == 0x7F) continue;
        if (byte == 0xC2 && i + 1 < utf8.size()) {
            auto next = static_cast<unsigned char>(utf8[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

// The one form in which each harmless sequence is passed on, rebuilt from its numbers, or ""
// for a sequence the terminal must not see.
std::string harmlessSequence(const EscapeToken& token) {
    if (token.privateMark != 0) return "";
    const std::vector<int>& params = token.params;
    switch (token.finalByte) {
    case 'J':
        if (params.size() == 1 && params[0] == 2) return "\x1b[2J\x1b[H";
        return "";
    case 'H':
    case 'f': {
        if (params.size() > 2) return "";
        int row = escapeParam(token, 0, 1);
        int column = escapeParam(token, 1, 1);
        if (row < 1) row = 1;
        if (column < 1) column = 1;
        if (row > 999 || column > 999) return "";
        return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    }
    case 'm': {
        std::string out = "\x1b[";
        for (std::size_t i = 0; i < params.size(); ++i) {
            int value = escapeParam(token, i, 0);
            if (value > 49) return "";
            if (i > 0) out += ';';
            out += std::to_string(value);
        }
        gColoursChanged = true;
        return out + "m";
    }
    case 'K': {
        if (params.size() > 1) return "";
        int form = escapeParam(token, 0, 0);
        if (form > 2) return "";
        return form == 0 ? "\x1b[K" : "\x1b[" + std::to_string(form) + "K";
    }
    default:
        return "";
    }
}

void emitToken(const EscapeToken& token) {
    switch (token.kind) {
    case EscapeToken::kText:
        put(printableUtf8(token.text, token.textLength));
        break;
    case EscapeToken::kControl:
        if (token.control == '\r' || token.control == '\n' || token.control == '\t' ||
            token.control == '\b') {
            std::fputc(token.control, stdout);
        }
        break;
    case EscapeToken::kSequence:
        put(harmlessSequence(token));
        break;
    case EscapeToken::kOther:
        break;
    }
}

// The key a byte typed on the terminal stands for.
KeyPress keyForByte(unsigned char byte) {
    switch (byte) {
    case '\r':
    case '\n':
        return returnKey();
    case 0x1B:
        return escKey();
    case 0x08:
    case 0x7F:
        return backspaceKey();
    case '\t':
        return tabKey();
    case ' ':
        return spaceKey();
    default:
        break;
    }
    if (byte > 0x20 && byte < 0x7F) {
        if (std::optional<KeyPress> key = keyForCharacter(static_cast<char>(byte))) return *key;
    }
    return KeyPress{kNoScanCode, 0};
}

extern "C" void restoreAndDie(int signalNumber) {
    if (gRawActive) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// Waits until stdin has something to read (or is at its end) or a signal arrives: false for a
// signal. The wake pipe is watched beside stdin, so a signal that came after the question was
// printed but before this wait began ends the wait at once.
bool waitForInputOrSignal() {
    struct pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {forcedExitWakeFd(), POLLIN, 0}};
    for (;;) {
        int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR) continue;  // the signal's byte is in the pipe now
        if (ready < 0) return true;                 // the read reports what is wrong
        return watched[1].revents == 0;
    }
}

// One read from stdin after the wait above; -1 with EINTR for a signal.
ssize_t readInputOrSignal(unsigned char* bytes, std::size_t size) {
    if (!waitForInputOrSignal()) {
        errno = EINTR;
        return -1;
    }
    return ::read(STDIN_FILENO, bytes, size);
}

// One read from the terminal in raw mode without echo. Ctrl-C stays the interrupt signal: the
// wait then ends, the mode is put back and the forced exit runs.
KeyPress readTerminalKey() {
    struct termios mode {};
    if (tcgetattr(STDIN_FILENO, &mode) != 0) return KeyPress{kNoScanCode, 0};
    gSavedMode = mode;
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    for (;;) {
        gRawActive = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &mode);
        unsigned char bytes[16];
        ssize_t got = readInputOrSignal(bytes, sizeof bytes);
        int readError = errno;
        tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
        gRawActive = 0;
        if (got > 0) {
            // A key that sends several bytes (cursor and function keys, a UTF-8 character) is one
            // key press that types no character of the machine's.
            if (got > 1) return KeyPress{kNoScanCode, 0};
            return keyForByte(bytes[0]);
        }
        if (got == 0) return KeyPress{kNoScanCode, 0};
        if (readError != EINTR) return KeyPress{kNoScanCode, 0};
        machineCheckForcedExit();
    }
}

}  // namespace

void terminalWrite(const char* bytes, std::size_t length) {
    gTerminalParser.feed(bytes, length, [](const EscapeToken& token) { emitToken(token); });
    std::fflush(stdout);
}

KeyPress terminalReadKey() {
    std::fflush(stdout);
    if (isatty(STDIN_FILENO)) return readTerminalKey();
    for (;;) {
        unsigned char byte = 0;
        ssize_t got = readInputOrSignal(&byte, 1);
        if (got == 1) return keyForByte(byte);
        if (got == 0 || errno != EINTR) return KeyPress{kNoScanCode, 0};
        machineCheckForcedExit();
    }
}

std::vector<KeyPress> terminalTakeTypedKeys() {
    std::vector<KeyPress> keys;
    if (!isatty(STDIN_FILENO)) return keys;
    struct termios mode {};
    if (tcgetattr(STDIN_FILENO, &mode) != 0) return keys;
    gSavedMode = mode;
    // Out of line mode the line typed so far can be read at once; with VMIN 0 a read that
    // finds nothing returns at once.
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    std::string typed;
    gRawActive = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    char bytes[256];
    for (ssize_t got; (got = ::read(STDIN_FILENO, bytes, sizeof bytes)) > 0;) {
        typed.append(bytes, static_cast<std::size_t>(got));
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
    gRawActive = 0;

    for (std::size_t i = 0; i < typed.size();) {
        const auto byte = static_cast<unsigned char>(typed[i++]);
        if (byte == 0x1B && i < typed.size() && (typed[i] == '[' || typed[i] == 'O')) {
            // A cursor or function key: ESC [ or ESC O, then parameters up to a final byte.
            const bool csi = typed[i++] == '[';
            while (csi && i < typed.size() && static_cast<unsigned char>(typed[i]) < 0x40) ++i;
            if (i < typed.size()) ++i;
            keys.push_back(KeyPress{kNoScanCode, 0});
        } else if (byte >= 0x80) {
            // A UTF-8 character: its continuation bytes belong to it.
            while (i < typed.size() && (static_cast<unsigned char>(typed[i]) & 0xC0) == 0x80) ++i;
            keys.push_back(KeyPress{kNoScanCode, 0});
        } else {
            keys.push_back(keyForByte(byte));
        }
    }
    return keys;
}

void terminalRestore() {
    if (gRawActive) {
        tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
        gRawActive = 0;
    }
    // The farewell leaves the text white; give the terminal its own colours back.
    if (gColoursChanged && isatty(STDOUT_FILENO)) std::fputs("\x1b[m", stdout);
    gColoursChanged = false;
    std::fflush(stdout);
}

void terminalInstallEndHandlers() {
    struct sigaction action {};
    action.sa_handler = restoreAndDie;
    sigemptyset(&action.sa_mask);
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
}
