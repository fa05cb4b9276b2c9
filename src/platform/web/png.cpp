// The screenshot writer of the page's C library, which has no zlib: the frame as a 640 x 400
// RGB PNG whose picture data is stored in deflate's uncompressed blocks. (The player's F12 is
// encoded by the browser's own deflate in page.js; this one serves the scripted machine's
// `shot`, where a script asks for one.)
#include "platform/kit/png.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t length) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

}  // namespace

bool writeFramePng(const Frame& frame, const std::string& path) {
    std::vector<std::uint8_t> rows;
    rows.reserve(static_cast<std::size_t>(kScreenHeight) * (1 + kScreenWidth * 3));
    for (int y = 0; y < kScreenHeight; ++y) {
        rows.push_back(0);  // no filter
        for (int x = 0; x < kScreenWidth; ++x) {
            const std::uint32_t pixel = frame.pixels[y * kScreenWidth + x];
            rows.push_back(static_cast<std::uint8_t>(pixel >> 16));
            rows.push_back(static_cast<std::uint8_t>(pixel >> 8));
            rows.push_back(static_cast<std::uint8_t>(pixel));
        }
    }
    // zlib: a header, stored blocks of at most 65535 bytes, the Adler-32 of the data.
    std::vector<std::uint8_t> zlib = {0x78, 0x01};
    for (std::size_t done = 0; done < rows.size();) {
        const std::size_t size = std::min<std::size_t>(65535, rows.size() - done);
        zlib.push_back(done + size == rows.size() ? 1 : 0);
        zlib.push_back(static_cast<std::uint8_t>(size));
        zlib.push_back(static_cast<std::uint8_t>(size >> 8));
        zlib.push_back(static_cast<std::uint8_t>(~size));
        zlib.push_back(static_cast<std::uint8_t>(~size >> 8));
        zlib.insert(zlib.end(), rows.begin() + static_cast<std::ptrdiff_t>(done),
                    rows.begin() + static_cast<std::ptrdiff_t>(done + size));
        done += size;
    }
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : rows) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(zlib, b << 16 | a);

    std::vector<std::uint8_t> header;
    put32(header, kScreenWidth);
    put32(header, kScreenHeight);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
    std::vector<std::uint8_t> png = {137, 80, 78, 71, 13, 10, 26, 10};
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", {});

    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    bool good = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    good = std::fclose(file) == 0 && good;
    if (good) good = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!good) std::remove(temporary.c_str());
    return good;
}
