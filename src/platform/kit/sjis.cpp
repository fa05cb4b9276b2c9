// Shift-JIS conversion through iconv, one character at a time so that a byte that does not
// convert costs only its own "?".
#include "platform/kit/sjis.h"

#include <iconv.h>

#include <mutex>

#include "machine/textscreen.h"

namespace {

// One iconv conversion, opened on first use. iconv handles keep state, so each use holds the
// lock; the game prints from one thread, but a host may convert from another.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input or nothing: true when every byte converted.
    bool convert(const char* in, std::size_t inLength, char* out, std::size_t& outLength) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid()) return false;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char* input = const_cast<char*>(in);
        std::size_t inLeft = inLength;
        char* output = out;
        std::size_t outLeft = outLength;
        const std::size_t result = iconv(handle_, &input, &inLeft, &output, &outLeft);
        outLength -= outLeft;
        return result != static_cast<std::size_t>(-1) && inLeft == 0;
    }

private:
    iconv_t handle_;
    std::mutex mutex_;
};

Converter& toUtf8() {
    static Converter converter("UTF-8", "CP932");
    return converter;
}

Converter& toUtf32() {
    static Converter converter("UTF-32LE", "CP932");
    return converter;
}

}  // namespace

std::string shiftJisToUtf8(const char* bytes, std::size_t length) {
    std::string out;
    out.reserve(length * 2);
    std::size_t i = 0;
    while (i < length) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        std::size_t size = 1;
        if (isShiftJisLead(byte) && i + 1 < length &&
            isShiftJisTrail(static_cast<std::uint8_t>(bytes[i + 1]))) {
            size = 2;
        }
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
        } else {
            char buffer[8];
            std::size_t produced = sizeof buffer;
            if (toUtf8().convert(bytes + i, size, buffer, produced)) {
                out.append(buffer, produced);
            } else {
                out.push_back('?');
            }
        }
        i += size;
    }
    return out;
}

std::uint32_t shiftJisToCodePoint(std::uint16_t code) {
    char in[2];
    std::size_t length = 0;
    if (code > 0xFF) in[length++] = static_cast<char>(code >> 8);
    in[length++] = static_cast<char>(code & 0xFF);
    unsigned char out[8];
    std::size_t produced = sizeof out;
    if (!toUtf32().convert(in, length, reinterpret_cast<char*>(out), produced) || produced != 4) return 0;
    return static_cast<std::uint32_t>(out[0]) | static_cast<std::uint32_t>(out[1]) << 8 |
           static_cast<std::uint32_t>(out[2]) << 16 | static_cast<std::uint32_t>(out[3]) << 24;
}

std::string textScreenAsUtf8() {
    std::string out;
    std::string row;
    for (int r = 0; r < kTextRows; ++r) {
        row.clear();
        for (int column = 0; column < kTextColumns; ++column) {
            const TextCell& cell = gTextScreen.cell(r, column);
            if (cell.wideRight) continue;
            if (cell.code == 0) {
                row.push_back(' ');
            } else if (cell.code > 0xFF) {
                row.push_back(static_cast<char>(cell.code >> 8));
                row.push_back(static_cast<char>(cell.code & 0xFF));
            } else {
                row.push_back(static_cast<char>(cell.code));
            }
        }
        std::string line = shiftJisToUtf8(row.data(), row.size());
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out.push_back('\n');
    }
    return out;
}
