// fontc SOURCE OUTPUT: turns the editable font source (8 x 16 glyphs drawn with '#' and '.')
// into the game's binary font file: a 32-byte header, then 256 glyphs of 16 x 16 pixels, each
// source pixel doubled across, so that the odd pixel columns the game keeps for its narrow
// glyphs give back exactly the drawn design.
//
// Source format: lines starting with ';' and blank lines are notes; "char 0xNN ..." starts the
// glyph of code NN, followed by exactly sixteen rows of eight pixels. Unlisted codes are blank.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kGlyphRows = 16;
constexpr int kHeaderBytes = 32;

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    std::cerr << "fontc: " << where << ": " << what << "\n";
    std::exit(1);
}

// One narrow row byte with every pixel doubled: bit j of the narrow byte becomes bits 2j and
// 2j + 1 of the 16-pixel row.
std::uint16_t doubled(std::uint8_t narrow) {
    std::uint16_t wide = 0;
    for (int j = 0; j < 8; ++j) {
        if (narrow & (1u << j)) wide = static_cast<std::uint16_t>(wide | (3u << (2 * j)));
    }
    return wide;
}

bool isNote(const std::string& line) { return line.empty() || line[0] == ';'; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fontc SOURCE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) fail(argv[1], "cannot open");

    std::vector<std::uint8_t> narrow(256 * kGlyphRows, 0);
    std::vector<bool> defined(256, false);
    std::string line;
    int lineNumber = 0;
    auto where = [&]() { return std::string(argv[1]) + ":" + std::to_string(lineNumber); };
    auto next = [&]() {
        if (!std::getline(in, line)) return false;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    };

    while (next()) {
        if (isNote(line)) continue;
        unsigned code = 0;
        char tail = 0;
        if (std::sscanf(line.c_str(), "char 0x%x%c", &code, &tail) < 1 || (tail != 0 && tail != ' ') ||
            code > 255) {
            fail(where(), "expected \"char 0xNN\", found \"" + line + "\"");
        }
        if (defined[code]) fail(where(), "code drawn twice");
        defined[code] = true;
        for (int r = 0; r < kGlyphRows; ++r) {
            if (!next()) fail(where(), "the glyph ends before its sixteenth row");
            if (line.size() != 8) fail(where(), "a row is eight pixels of '#' and '.'");
            std::uint8_t bits = 0;
            for (char c : line) {
                if (c != '#' && c != '.') fail(where(), "a row is eight pixels of '#' and '.'");
                bits = static_cast<std::uint8_t>((bits << 1) | (c == '#' ? 1 : 0));
            }
            narrow[code * kGlyphRows + r] = bits;
        }
    }

    std::vector<std::uint8_t> file(kHeaderBytes, 0);
    const char* title = "meridoka font 16x16";
    std::memcpy(file.data(), title, std::strlen(title));
    for (int n = 0; n < 256; ++n) {
        for (int r = 0; r < kGlyphRows; ++r) {
            const std::uint16_t wide = doubled(narrow[n * kGlyphRows + r]);
            file.push_back(static_cast<std::uint8_t>(wide >> 8));
            file.push_back(static_cast<std::uint8_t>(wide & 0xFF));
        }
    }
    std::ofstream out(argv[2], std::ios::binary);
    if (!out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size())))
        fail(argv[2], "cannot write");
    return 0;
}
