// SPDX-License-Identifier: GPL-3.0-or-later
// What the photograph's conversion does alike on every platform: the bounds, the crop and the BMP file.
#include "print/CardPhoto.h"

#include "print/PageLayout.h"

#include <algorithm>

namespace qm {

namespace {

unsigned byteAt(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

// Whether a JPEG's segments reach its end-of-image marker. Cut inside its picture data, a JPEG is still decoded
// by libjpeg and WIC, the missing rows grey: a card damaged on its way would show half a face. Only the markers
// are walked (the picture data stuffs every 0xFF it holds); what follows the end (a camera's trailer) is left.
bool jpegReachesItsEnd(std::string_view bytes) {
    std::size_t i = 2; // after the start-of-image marker
    while (i + 1 < bytes.size()) {
        if (byteAt(bytes, i) != 0xFF) { // stray bytes between segments, which the readers skip
            ++i;
            continue;
        }
        const unsigned marker = byteAt(bytes, i + 1);
        if (marker == 0xD9) return true;
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // fill, or no length
            i += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (i + 3 >= bytes.size()) return false;
        i += 2 + (byteAt(bytes, i + 2) << 8 | byteAt(bytes, i + 3));
        if (marker != 0xDA) continue;
        // A scan's data runs to the next marker that is neither a stuffed byte nor a restart.
        while (i + 1 < bytes.size() && !(byteAt(bytes, i) == 0xFF && byteAt(bytes, i + 1) != 0 &&
                                         (byteAt(bytes, i + 1) < 0xD0 || byteAt(bytes, i + 1) > 0xD7)))
            ++i;
    }
    return false;
}

void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b)
        out.push_back(static_cast<char>(value >> (8 * b) & 0xFF));
}

} // namespace

PhotoCrop sheetPhotoCrop(int width, int height) {
    const std::int64_t w = width, h = height;
    if (w * kPrintPhotoHeight <= h * kPrintPhotoWidth) { // taller than the sheet's photograph: top and bottom go
        const int cut = static_cast<int>(std::clamp<std::int64_t>(
            (w * kPrintPhotoHeight * 2 + kPrintPhotoWidth) / (std::int64_t{2} * kPrintPhotoWidth), 1, h));
        return {0, (height - cut) / 2, width, cut};
    }
    const int cut = static_cast<int>(std::clamp<std::int64_t>(
        (h * kPrintPhotoWidth * 2 + kPrintPhotoHeight) / (std::int64_t{2} * kPrintPhotoHeight), 1, w));
    return {(width - cut) / 2, 0, cut, height};
}

Status checkPhotoBytes(std::string_view encoded) {
    if (encoded.empty()) return Status::failure(Fault::Invalid, "the photograph is empty");
    if (encoded.size() > kMaxCardPhotoBytes)
        return Status::failure(Fault::Invalid,
                               "the photograph is larger than " + std::to_string(kMaxCardPhotoBytes >> 20) + " MiB");
    const bool jpeg =
        encoded.size() >= 3 && byteAt(encoded, 0) == 0xFF && byteAt(encoded, 1) == 0xD8 && byteAt(encoded, 2) == 0xFF;
    if (jpeg && !jpegReachesItsEnd(encoded))
        return Status::failure(Fault::Invalid, "the photograph is a JPEG cut short (it has no end)");
    return {};
}

Status checkPhotoSize(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) return Status::failure(Fault::Invalid, "the photograph has no pixels");
    if (width * height > kMaxCardPhotoPixels)
        return Status::failure(Fault::Invalid, "the photograph is " + std::to_string(width) + " x " +
                                                   std::to_string(height) + " pixels, more than the " +
                                                   std::to_string(kMaxCardPhotoPixels / 1'000'000) +
                                                   " megapixels a photograph may have");
    return {};
}

std::string bmpFileOf(const std::uint8_t* bgra, int width, int height, std::size_t stride) {
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(height);
    constexpr std::uint32_t kHeaders = 14 + 40;
    std::string out;
    out.reserve(kHeaders + pixelBytes);
    out += "BM"; // BITMAPFILEHEADER
    putLittleEndian(out, kHeaders + pixelBytes, 4);
    putLittleEndian(out, 0, 4);
    putLittleEndian(out, kHeaders, 4);
    putLittleEndian(out, 40, 4); // BITMAPINFOHEADER: a positive height is a bottom-up picture
    putLittleEndian(out, static_cast<std::uint32_t>(width), 4);
    putLittleEndian(out, static_cast<std::uint32_t>(height), 4);
    putLittleEndian(out, 1, 2);  // planes
    putLittleEndian(out, 24, 2); // bits a pixel
    putLittleEndian(out, 0, 4);  // BI_RGB
    putLittleEndian(out, pixelBytes, 4);
    putLittleEndian(out, 2835, 4); // 72 dots per inch, as pixels per metre
    putLittleEndian(out, 2835, 4);
    putLittleEndian(out, 0, 4);
    putLittleEndian(out, 0, 4);
    // The rows written in place (an import makes thousands of these): the room is made once, padding zeroed.
    const std::size_t headers = out.size();
    out.resize(headers + pixelBytes, '\0');
    char* row = out.data() + headers;
    for (int y = height - 1; y >= 0; --y, row += rowBytes) {
        const std::uint8_t* pixel = bgra + static_cast<std::size_t>(y) * stride;
        char* to = row;
        for (int x = 0; x < width; ++x, pixel += 4) {
            // Premultiplied: a colour over white adds the white its alpha leaves.
            const unsigned white = 255u - pixel[3];
            *to++ = static_cast<char>(std::min(255u, pixel[0] + white));
            *to++ = static_cast<char>(std::min(255u, pixel[1] + white));
            *to++ = static_cast<char>(std::min(255u, pixel[2] + white));
        }
    }
    return out;
}

} // namespace qm
