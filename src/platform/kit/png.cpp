// The screenshot writer, through libpng's simplified interface.
#include "platform/kit/png.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "machine/files.h"

bool writeFramePng(const Frame& frame, const std::string& path) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kScreenWidth) * kScreenHeight; ++i) {
        rgb[3 * i] = static_cast<std::uint8_t>(frame.pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(frame.pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(frame.pixels[i]);
    }

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kScreenWidth;
    image.height = kScreenHeight;
    image.format = PNG_FORMAT_RGB;
    // Encoded in memory, then written through the machine's one writer of whole files, so a
    // reader never sees half a picture and a failure leaves nothing behind.
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), kScreenWidth * 3,
                                  nullptr) == 0) {
        png_image_free(&image);
        return false;
    }
    std::string bytes(size, '\0');
    const bool encoded = png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(),
                                                   kScreenWidth * 3, nullptr) != 0;
    png_image_free(&image);
    if (!encoded) return false;
    bytes.resize(size);
    return replaceFile(path, bytes);
}
