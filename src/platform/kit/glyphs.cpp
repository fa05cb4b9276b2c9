// The Unifont glyph cache: the hex file is read the first time a character is drawn, and the
// glyph of every Shift-JIS code is remembered once found (so a frame costs no conversion once a
// character has been seen). The window draws text on two threads (the game's frames, the
// main thread's notices), so the cache is looked into under a lock.
#include "platform/kit/glyphs.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/kit/sjis.h"

namespace {

// Bit 15 of a row is its leftmost pixel. A narrow glyph sits in the high byte with the low byte
// clear.
struct Glyph {
    GlyphRows rows;
    bool wide;
};

// The outline spans rows 2 to 13. The narrow edge 0x7E00 lights columns 1 to 6 and its sides
// 0x4200 only columns 1 and 6; the wide box reaches from column 1 to 14.
constexpr Glyph makeBox(bool wide) {
    Glyph box{{}, wide};
    const std::uint16_t edge = wide ? 0x7FFE : 0x7E00;
    const std::uint16_t sides = wide ? 0x4002 : 0x4200;
    for (int row = 2; row <= 13; ++row) box.rows[row] = (row == 2 || row == 13) ? edge : sides;
    return box;
}

// What a character without a glyph looks like.
constexpr Glyph kNarrowBox = makeBox(false);
constexpr Glyph kWideBox = makeBox(true);

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// bySjis points into the nodes of byCodePoint, which stay in place when the map grows but die when
// it is cleared, so the two must be reset together.
struct GlyphStore {
    std::mutex lock;
    std::string path = MERIDOKA_UNIFONT_PATH;
    bool loaded = false;
    std::unordered_map<std::uint32_t, Glyph> byCodePoint;
    std::vector<const Glyph*> bySjis = std::vector<const Glyph*>(0x10000, nullptr);
    // Tells a code not yet searched for from one searched for without success, as both are null in
    // bySjis.
    std::vector<bool> looked = std::vector<bool>(0x10000, false);

    void load() {
        // Set before the file is opened, so one that cannot be read is not tried again for each
        // character; the map stays empty and boxes are drawn.
        loaded = true;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos || colon == 0 || colon > 6) continue;
            std::uint32_t codePoint = 0;
            bool good = true;
            for (std::size_t i = 0; i < colon && good; ++i) {
                const int digit = hexDigit(line[i]);
                good = digit >= 0;
                // A bad digit of -1 spoils this value, but good is then false and the line is
                // dropped below.
                codePoint = codePoint * 16 + static_cast<std::uint32_t>(digit);
            }
            std::size_t digits = line.size() - colon - 1;
            while (digits > 0 && (line[colon + digits] == '\r' || line[colon + digits] == ' ')) --digits;
            // 32 digits make 16 rows of two, 64 make 16 rows of four.
            if (!good || (digits != 32 && digits != 64)) continue;
            Glyph glyph{{}, digits == 64};
            const int digitsPerRow = glyph.wide ? 4 : 2;
            for (int row = 0; row < kGlyphHeight && good; ++row) {
                std::uint32_t bits = 0;
                for (int i = 0; i < digitsPerRow; ++i) {
                    const int digit = hexDigit(line[colon + 1 + static_cast<std::size_t>(row * digitsPerRow + i)]);
                    good = good && digit >= 0;
                    bits = bits * 16 + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
                }
                // Narrow rows move to the high byte: the digits 18 become 0x1800.
                glyph.rows[static_cast<std::size_t>(row)] =
                    static_cast<std::uint16_t>(glyph.wide ? bits : bits << 8);
            }
            if (good) byCodePoint[codePoint] = glyph;
        }
    }

    const Glyph* find(std::uint16_t code) {
        std::lock_guard<std::mutex> hold(lock);
        if (!loaded) load();
        if (!looked[code]) {
            looked[code] = true;
            const std::uint32_t codePoint = shiftJisToCodePoint(code);
            // Code point 0 counts as no character, so it ends in a box like a missing glyph.
            auto it = codePoint == 0 ? byCodePoint.end() : byCodePoint.find(codePoint);
            bySjis[code] = it == byCodePoint.end() ? nullptr : &it->second;
        }
        return bySjis[code];
    }
};

GlyphStore& glyphStore() {
    static GlyphStore store;
    return store;
}

}  // namespace

// Only notes the path; the file is read at the next lookup.
void useGlyphFile(const std::string& path) {
    GlyphStore& store = glyphStore();
    std::lock_guard<std::mutex> hold(store.lock);
    store.path = path;
    store.loaded = false;
    store.byCodePoint.clear();
    std::fill(store.bySjis.begin(), store.bySjis.end(), nullptr);
    std::fill(store.looked.begin(), store.looked.end(), false);
}

// Fits the glyph to the cell asked for, working on a copy so the cached rows stay unchanged.
GlyphRows glyphRows(std::uint16_t code, bool wide) {
    const Glyph* glyph = glyphStore().find(code);
    if (glyph == nullptr) glyph = wide ? &kWideBox : &kNarrowBox;
    GlyphRows rows = glyph->rows;
    if (wide && !glyph->wide) {
        // Centres a narrow glyph in the 16-pixel cell: 0xFF00 becomes 0x0FF0.
        for (auto& row : rows) row = static_cast<std::uint16_t>(row >> 4);
    } else if (!wide && glyph->wide) {
        // A narrow cell keeps just the left half of a wide glyph.
        for (auto& row : rows) row &= 0xFF00;
    }
    return rows;
}
