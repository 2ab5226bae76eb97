// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures as bytes for the photograph tests on both platforms: a PNG that only claims a size, and the sheet's
// BMP file read back field by field and pixel by pixel (no picture library on Windows).
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::test {

// A PNG's signature, header, an empty picture data and its end: a few bytes claiming `width` x `height` pixels
// (a reader takes the header as whole once it meets the picture data).
inline std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    auto big = [](std::string& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>(v >> shift & 0xFF));
    };
    auto chunk = [&](std::string& out, std::string_view type, const std::string& data) {
        big(out, static_cast<std::uint32_t>(data.size()));
        const std::string typed = std::string(type) + data;
        out += typed;
        big(out, static_cast<std::uint32_t>(
                     ::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
    };
    std::string header;
    big(header, width);
    big(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits a channel, RGB, deflate, no filter, no interlace
    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", "");
    chunk(out, "IEND", "");
    return out;
}

// A BMP file's headers, as far as the sheet's reader cares.
struct BmpHeader {
    std::string magic;
    std::uint32_t fileSize = 0, pixelsAt = 0, infoSize = 0;
    std::int32_t width = 0, height = 0; // a positive height: bottom-up
    std::uint16_t bits = 0;
    std::uint32_t compression = 0;
};

inline std::uint32_t littleEndianAt(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int b = size - 1; b >= 0; --b)
        v = v << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(b)));
    return v;
}

inline BmpHeader bmpHeaderOf(std::string_view file) {
    if (file.size() < 54) return {};
    return {std::string(file.substr(0, 2)),
            littleEndianAt(file, 2, 4),
            littleEndianAt(file, 10, 4),
            littleEndianAt(file, 14, 4),
            static_cast<std::int32_t>(littleEndianAt(file, 18, 4)),
            static_cast<std::int32_t>(littleEndianAt(file, 22, 4)),
            static_cast<std::uint16_t>(littleEndianAt(file, 28, 2)),
            littleEndianAt(file, 30, 4)};
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The colour at (x, y) from the top left of a 24-bit bottom-up BMP.
inline Rgb bmpPixel(std::string_view file, int x, int y) {
    const BmpHeader h = bmpHeaderOf(file);
    const std::size_t row = (static_cast<std::size_t>(h.width) * 3 + 3) & ~std::size_t(3);
    const std::size_t at =
        h.pixelsAt + static_cast<std::size_t>(h.height - 1 - y) * row + static_cast<std::size_t>(x) * 3;
    return {static_cast<unsigned char>(file.at(at + 2)), static_cast<unsigned char>(file.at(at + 1)),
            static_cast<unsigned char>(file.at(at))};
}

} // namespace qm::test
