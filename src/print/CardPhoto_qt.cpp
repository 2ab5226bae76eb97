// SPDX-License-Identifier: GPL-3.0-or-later
// The photograph decoded by Qt's image readers, a JPEG by libjpeg itself. QImage and QImageReader need no
// application object and are reentrant: the tool's module and an import's worker thread call this as the program
// does.
#include "print/CardPhoto.h"

#include "print/PageLayout.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <jpeglib.h>

namespace qm {

namespace {

// The sheet's photograph is cut from the picture and scaled down smoothly; a picture whose shorter side is at
// least twice this is read at a fraction of its size where its format can. Scaled alike in both directions, the
// crop is the same however the picture is turned: its shorter side at 1.25 times the sheet's width leaves the crop
// larger than the sheet.
double readingFactor(int width, int height) {
    return 1.25 * kPrintPhotoWidth / std::min(width, height);
}

QImage sheetOf(const QImage& picture) {
    const PhotoCrop crop = sheetPhotoCrop(picture.width(), picture.height());
    // The crop as a view of the picture's rows, not a copy.
    const QImage cut(picture.constBits() + static_cast<qsizetype>(crop.y) * picture.bytesPerLine() +
                         static_cast<qsizetype>(crop.x) * (picture.depth() / 8),
                     crop.width, crop.height, picture.bytesPerLine(), picture.format());
    return cut.scaled(kPrintPhotoWidth, kPrintPhotoHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

unsigned readBytes(const std::uint8_t* p, int count, bool bigEndian) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i)
        value |= static_cast<unsigned>(p[i]) << (8 * (bigEndian ? count - 1 - i : i));
    return value;
}

// The orientation an EXIF segment (APP1, "Exif\0\0" and a TIFF header) gives its picture's first image: 1 to 8,
// 1 (as stored) where it tells none or cannot be read.
int exifOrientation(const jpeg_saved_marker_ptr markers) {
    for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
        const std::uint8_t* tiff = m->data + 6;
        const std::size_t size = m->data_length - 6;
        const bool big = tiff[0] == 'M' && tiff[1] == 'M';
        if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) continue;
        const std::size_t ifd = readBytes(tiff + 4, 4, big);
        if (ifd > size - 2) continue;
        const unsigned entries = readBytes(tiff + ifd, 2, big);
        for (std::size_t e = 0; e < entries && ifd + 2 + 12 * (e + 1) <= size; ++e) {
            const std::uint8_t* entry = tiff + ifd + 2 + 12 * e;
            if (readBytes(entry, 2, big) != 0x0112) continue; // Orientation, a SHORT held in the entry itself
            const unsigned value = readBytes(entry + 8, 2, big);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

// The picture as it is shown: EXIF's orientations as mirrorings and turns by a quarter clockwise.
QImage turned(const QImage& picture, int orientation) {
    const bool mirror = orientation == 2 || orientation == 3 || orientation == 7;
    const bool flip = orientation == 3 || orientation == 4 || orientation == 5;
    const int quarters = orientation >= 5 ? (orientation == 8 ? 3 : 1) : 0;
    QImage out = mirror || flip ? picture.mirrored(mirror, flip) : picture;
    return quarters ? out.transformed(QTransform().rotate(90 * quarters)) : out;
}

// libjpeg's errors leave its calls by a jump back to the decoder; its warnings (data it could make nothing of) are
// passed over as Qt's reader passes them over.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf back{};
};

[[noreturn]] void jumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->back, 1); // NOLINT(cert-err52-cpp): libjpeg's way out
}

void noMessage(j_common_ptr /*info*/) {}

// A decoder's state and its rows, kept by each thread for the next photograph: thousands are made in a row.
struct JpegDecoder {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    std::vector<std::uint8_t> pixels;
    JpegDecoder() {
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = jumpBack;
        errors.manager.output_message = noMessage;
        jpeg_create_decompress(&info);
        jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    }
    ~JpegDecoder() { jpeg_destroy_decompress(&info); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    std::string failure() {
        char text[JMSG_LENGTH_MAX] = {};
        (*errors.manager.format_message)(reinterpret_cast<j_common_ptr>(&info), text);
        jpeg_abort_decompress(&info);
        return text;
    }
};

JpegDecoder& decoder() {
    thread_local JpegDecoder d;
    return d;
}

// A JPEG decoded straight into 32-bit rows at the smallest of libjpeg's scales (eighths) that still leaves the
// sheet's crop larger than the sheet; none where libjpeg would not give those rows (CMYK: Qt's reader turns it).
std::optional<Expected<QImage>> decodedJpeg(std::string_view encoded, int& orientation) {
    JpegDecoder& d = decoder();
    jpeg_decompress_struct& info = d.info;
    jpeg_abort_decompress(&info); // whatever the last one left (an allocation that failed midway)
    std::string why;
    if (setjmp(d.errors.back) != 0) { // NOLINT(cert-err52-cpp)
        why = d.failure();
        return Expected<QImage>(Status::failure(Fault::Invalid, "the photograph could not be read (" + why + ")"));
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(encoded.data()),
                 static_cast<unsigned long>(encoded.size()));
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        jpeg_abort_decompress(&info);
        return std::nullopt;
    }
    const int width = static_cast<int>(info.image_width), height = static_cast<int>(info.image_height);
    if (Status sizeOk = checkPhotoSize(width, height); !sizeOk.ok()) {
        jpeg_abort_decompress(&info);
        return Expected<QImage>(sizeOk);
    }
    orientation = exifOrientation(info.marker_list);
    if (const double factor = readingFactor(width, height); factor <= 0.5) {
        info.scale_num = static_cast<unsigned>(std::clamp(static_cast<int>(std::ceil(8 * factor)), 1, 8));
        info.scale_denom = 8;
    }
    info.out_color_space = JCS_EXT_BGRX; // Qt's RGB32 in memory, its fourth byte 0xFF
    jpeg_start_decompress(&info);
    const std::size_t stride = std::size_t{info.output_width} * 4;
    d.pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = d.pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // A view of the thread's rows: the caller is done with it before this thread decodes another.
    return Expected<QImage>(QImage(d.pixels.data(), static_cast<int>(info.output_width),
                                   static_cast<int>(info.output_height), static_cast<qsizetype>(stride),
                                   QImage::Format_RGB32));
}

// A picture of many pixels that is not read at a fraction (a long strip) leaves no rows of that size behind.
void releaseLargeRows() {
    if (decoder().pixels.capacity() > (std::size_t{8} << 20)) std::vector<std::uint8_t>().swap(decoder().pixels);
}

bool isJpeg(std::string_view bytes) {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

Expected<std::string> bmpOf(const QImage& sheet) {
    if (sheet.isNull()) return Status::failure(Fault::Invalid, "the photograph could not be scaled");
    return bmpFileOf(sheet.constBits(), sheet.width(), sheet.height(), static_cast<std::size_t>(sheet.bytesPerLine()));
}

} // namespace

Expected<std::string> sheetPhotoFileOf(std::string_view encoded) {
    if (Status bytesOk = checkPhotoBytes(encoded); !bytesOk.ok()) return bytesOk;
    if (isJpeg(encoded)) {
        int orientation = 1;
        if (std::optional<Expected<QImage>> picture = decodedJpeg(encoded, orientation)) {
            if (!picture->ok()) return picture->status();
            Expected<std::string> file = bmpOf(sheetOf(orientation == 1 ? **picture : turned(**picture, orientation)));
            releaseLargeRows();
            return file;
        }
    }
    QByteArray bytes = QByteArray::fromRawData(encoded.data(), static_cast<qsizetype>(encoded.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return Status::failure(Fault::Invalid, "the photograph is in no picture format this program reads");
    // The size from the header, before a pixel is decoded: a small file may claim a huge picture. A format that
    // tells no size first is bounded by Qt's allocation limit (process-wide, so left as it is: 128 MiB).
    if (const QSize size = reader.size(); size.isValid()) {
        if (Status sizeOk = checkPhotoSize(size.width(), size.height()); !sizeOk.ok()) return sizeOk;
        // Only where the picture is at least twice that: a smaller one is decoded whole and scaled once.
        if (const double factor = readingFactor(size.width(), size.height()); factor <= 0.5)
            reader.setScaledSize(QSize(std::max(1, static_cast<int>(std::lround(size.width() * factor))),
                                       std::max(1, static_cast<int>(std::lround(size.height() * factor)))));
    }
    const QImage picture = reader.read();
    if (picture.isNull())
        return Status::failure(Fault::Invalid,
                               "the photograph could not be read (" + reader.errorString().toStdString() + ")");
    return bmpOf(sheetOf(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
}

} // namespace qm
