// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A contact card's photograph (the image file's own bytes) made into the file the sheet shows a photograph
// from: a BMP of kPrintPhotoWidth x kPrintPhotoHeight. Decoded by the platform's readers (Qt's image readers,
// the Windows Imaging Component); what both do alike (the crop, the bounds, the BMP) is in CardPhoto.cpp.
#include "base/Status.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// A phone's photograph is a few megapixels; a picture claiming more than this is refused before it is decoded.
// It fits in Qt's default allocation limit (128 MiB) at 4 bytes a pixel, so that both platforms take the same.
inline constexpr std::int64_t kMaxCardPhotoPixels = 32'000'000;
// The encoded bytes: a card's photograph is kilobytes, a camera's original a few megabytes.
inline constexpr std::size_t kMaxCardPhotoBytes = std::size_t(64) << 20;

// The BMP file's bytes (24 bits a pixel, bottom-up, rows padded to 4 bytes): the picture, turned as its EXIF
// orientation says where the reader tells it, cut to the sheet's proportions around its middle and scaled
// smoothly to the sheet's size; what is transparent is laid on white. Fault::Invalid, with the reason, for
// bytes that are no picture this platform reads or a picture larger than kMaxCardPhotoPixels.
Expected<std::string> sheetPhotoFileOf(std::string_view encoded);

// The part of a picture the sheet shows: the largest rectangle of the sheet's proportions, centred.
struct PhotoCrop {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PhotoCrop&) const = default;
};
PhotoCrop sheetPhotoCrop(int width, int height);

// Before decoding: refuses empty bytes, more than kMaxCardPhotoBytes, and a JPEG cut short (the readers would
// give its missing part grey).
Status checkPhotoBytes(std::string_view encoded);
// Refuses a picture of no pixels or of more than kMaxCardPhotoPixels.
Status checkPhotoSize(std::int64_t width, std::int64_t height);

// The BMP file of pixels held as premultiplied BGRA bytes (Qt's ARGB32_Premultiplied in memory, WIC's
// 32bppPBGRA), rows top-down `stride` bytes apart, laid on white.
std::string bmpFileOf(const std::uint8_t* bgra, int width, int height, std::size_t stride);

} // namespace qm
