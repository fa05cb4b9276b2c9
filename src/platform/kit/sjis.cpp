// Shift-JIS conversion through iconv, one character at a time so that a byte that does not
// convert costs only its own "?".
#include "platform/kit/sjis.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "machine/textscreen.h"

namespace {

// One iconv conversion, opened on first use. iconv handles keep state, so each use holds the
// lock; the game prints from one thread, but a host may convert from another.
class Converter {
public:
    // A failed iconv_open is kept as it is, not thrown: every later convert then returns false, so
    // callers fall back to "?" or 0.
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(handle_);
    }
    // A copy would share the handle and close it a second time in its destructor.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open reports failure as -1 cast to its handle type, not as null.
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input or nothing: true when every byte converted.
    bool convert(const char* in, std::size_t inLength, char* out, std::size_t& outLength) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid()) return false;
        // Puts the handle back in its initial state, so nothing left by an earlier failed
        // character affects this one.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char* input = const_cast<char*>(in);
        std::size_t inLeft = inLength;
        char* output = out;
        std::size_t outLeft = outLength;
        const std::size_t result = iconv(handle_, &input, &inLeft, &output, &outLeft);
        // outLength comes in as the room in out and leaves as the bytes written: 8 with 5 left
        // over becomes 3.
        outLength -= outLeft;
        return result != static_cast<std::size_t>(-1) && inLeft == 0;
    }

private:
    iconv_t handle_;
    std::mutex mutex_;
};

#ifdef MERIDOKA_CP932_TABLE_PATH
// A C library without a CP932 converter (the page's) looks each character up in a table that
// the build made with the build machine's own converter (65536 little-endian code points, 0
// for none), so that it finds the same characters as every other host.
class TableConverter {
public:
    explicit TableConverter(bool utf8) : utf8_(utf8) {}

    // Takes the same arguments as Converter::convert, so callers compile against either, but
    // accepts just one character of one or two bytes.
    bool convert(const char* in, std::size_t inLength, char* out, std::size_t& outLength) {
        // Read once, at the first conversion, and shared by both converters; a failed read leaves
        // it empty for the rest of the run, and every conversion then fails.
        static const std::vector<std::uint32_t> table = readTable();
        if (inLength < 1 || inLength > 2 || table.empty()) return false;
        std::uint32_t code = static_cast<std::uint8_t>(in[0]);
        // Bytes 0x82 0xA0 give index 0x82A0; two bytes never exceed 0xFFFF, the table's last
        // entry.
        if (inLength == 2) code = code << 8 | static_cast<std::uint8_t>(in[1]);
        const std::uint32_t point = table[code];
        // Zero marks a missing character, except at code 0, whose own code point is zero.
        if (point == 0 && code != 0) return false;
        unsigned char bytes[4];
        std::size_t size = 0;
        if (!utf8_) {
            for (int i = 0; i < 4; ++i) bytes[size++] = static_cast<unsigned char>(point >> (8 * i));
        } else if (point < 0x80) {
            bytes[size++] = static_cast<unsigned char>(point);
        } else if (point < 0x800) {
            bytes[size++] = static_cast<unsigned char>(0xC0 | point >> 6);
            bytes[size++] = static_cast<unsigned char>(0x80 | (point & 0x3F));
        } else {
            // Three bytes cover code points up to 0xFFFF: 0x3042 becomes E3 81 82.
            bytes[size++] = static_cast<unsigned char>(0xE0 | point >> 12);
            bytes[size++] = static_cast<unsigned char>(0x80 | (point >> 6 & 0x3F));
            bytes[size++] = static_cast<unsigned char>(0x80 | (point & 0x3F));
        }
        if (size > outLength) return false;
        std::memcpy(out, bytes, size);
        outLength = size;
        return true;
    }

private:
    static std::vector<std::uint32_t> readTable() {
        std::vector<std::uint32_t> table(0x10000);
        std::FILE* file = std::fopen(MERIDOKA_CP932_TABLE_PATH, "rb");
        if (file == nullptr) return {};
        unsigned char word[4];
        for (std::uint32_t& point : table) {
            // A table cut short is dropped whole, so no character is looked up in a half-filled
            // one.
            if (std::fread(word, 1, 4, file) != 4) {
                std::fclose(file);
                return {};
            }
            point = word[0] | word[1] << 8 | word[2] << 16 | static_cast<std::uint32_t>(word[3]) << 24;
        }
        std::fclose(file);
        return table;
    }

    bool utf8_;
};

TableConverter& toUtf8() {
    static TableConverter converter(true);
    return converter;
}

TableConverter& toUtf32() {
    static TableConverter converter(false);
    return converter;
}
#else
Converter& toUtf8() {
    static Converter converter("UTF-8", "CP932");
    return converter;
}

Converter& toUtf32() {
    // Naming the byte order keeps iconv from writing a byte order mark first, so one character
    // gives exactly the four bytes shiftJisToCodePoint expects.
    static Converter converter("UTF-32LE", "CP932");
    return converter;
}
#endif

}  // namespace

std::string shiftJisToUtf8(const char* bytes, std::size_t length) {
    std::string out;
    out.reserve(length * 2);
    std::size_t i = 0;
    while (i < length) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        std::size_t size = 1;
        // A lead byte at the end, or before a byte that is no trail, is taken alone, and the next
        // byte is read afresh. A well-formed pair that does not convert costs one "?" for both
        // bytes.
        if (isShiftJisLead(byte) && i + 1 < length &&
            isShiftJisTrail(static_cast<std::uint8_t>(bytes[i + 1]))) {
            size = 2;
        }
        // ASCII skips the converter, so it survives even when no converter could be opened.
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
        } else {
            char buffer[8];
            // Set again for each character, because convert overwrites it with the length written.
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
    // Code 0 also gives 0, so callers cannot tell it from a failure.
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
            // An empty cell becomes a space, which keeps later columns in place and lets the
            // trimming below remove it at the row's end.
            if (cell.code == 0) {
                row.push_back(' ');
            } else if (cell.code > 0xFF) {
                row.push_back(static_cast<char>(cell.code >> 8));
                row.push_back(static_cast<char>(cell.code & 0xFF));
            } else {
                row.push_back(static_cast<char>(cell.code));
            }
        }
        // The row is converted whole, after both bytes of each wide character are in it. Trimming
        // removes ASCII spaces only; a full-width space at the end stays.
        std::string line = shiftJisToUtf8(row.data(), row.size());
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out.push_back('\n');
    }
    return out;
}
