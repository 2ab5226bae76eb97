// SPDX-License-Identifier: GPL-3.0-or-later
// A card's photograph made into the sheet's photograph file with Qt's readers: cut to the sheet's proportions
// around its middle, scaled, laid on white, turned as its EXIF says, read back by Qt; what is no picture, cut
// short or too large is refused with the reason.
#include "print/CardPhoto.h"
#include "print/PageLayout.h"
#include "PhotoBytes.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

using namespace qm;

namespace {

const std::filesystem::path kData = QM_TEST_DATA;

QImage painted(QSize size, QColor background, const std::vector<std::pair<QRect, QColor>>& areas) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source); // an area's alpha as given, not blended
    for (const auto& [rect, colour] : areas)
        painter.fillRect(rect, colour);
    return image;
}

std::string encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, 95)) << format;
    return bytes.toStdString();
}

// 400 x 400, red, with a blue band along the top that the crop cuts away (the sheet keeps rows 25 to 374).
QImage squareWithABand() {
    return painted({400, 400}, Qt::red, {{QRect(0, 0, 400, 16), Qt::blue}});
}

struct Sample {
    QPoint at;
    QColor colour;
};

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 &&
           std::abs(a.blue() - b.blue()) <= 24;
}

} // namespace

TEST(CardPhoto, TheCropKeepsTheSheetsProportionsAroundTheMiddle) {
    const struct {
        int width, height;
        PhotoCrop crop;
    } cases[] = {
        {400, 400, {0, 25, 400, 350}},                           // square: top and bottom go
        {800, 200, {285, 0, 229, 200}},                          // wide: the sides go
        {kPrintPhotoWidth, kPrintPhotoHeight, {0, 0, 199, 174}}, // the sheet's own size: all kept
        {1, 1000, {0, 499, 1, 1}},                               // never an empty rectangle
        {1000, 1, {499, 0, 1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sheetPhotoCrop(c.width, c.height), c.crop) << c.width << " x " << c.height;
}

TEST(CardPhoto, APictureIsCutToTheSheetScaledAndLaidOnWhite) {
    const QColor red(255, 0, 0), green(0, 255, 0), white(255, 255, 255);
    const QPoint centre(kPrintPhotoWidth / 2, kPrintPhotoHeight / 2), topLeft(0, 0),
        bottomRight(kPrintPhotoWidth - 1, kPrintPhotoHeight - 1);
    const QImage wide =
        painted({800, 200}, Qt::red, {{QRect(0, 0, 200, 200), Qt::green}, {QRect(600, 0, 200, 200), Qt::green}});
    const QImage transparent = painted({400, 400}, Qt::transparent, {{QRect(100, 100, 200, 200), Qt::red}});
    const QImage halfTransparent = painted({400, 400}, QColor(0, 0, 255, 128), {});
    const struct {
        const char* what;
        std::string bytes;
        std::vector<Sample> samples;
    } cases[] = {
        {"a square JPEG loses its top band",
         encoded(squareWithABand(), "JPEG"),
         {{centre, red}, {topLeft, red}, {bottomRight, red}}},
        {"a square PNG too", encoded(squareWithABand(), "PNG"), {{centre, red}, {topLeft, red}}},
        {"a BMP too", encoded(squareWithABand(), "BMP"), {{centre, red}, {topLeft, red}}},
        {"a wide picture loses its sides",
         encoded(wide, "PNG"),
         {{centre, red}, {QPoint(0, centre.y()), red}, {QPoint(bottomRight.x(), centre.y()), red}}},
        {"what is transparent is white", encoded(transparent, "PNG"), {{centre, red}, {topLeft, white}}},
        {"half transparent blue is light blue", encoded(halfTransparent, "PNG"), {{centre, QColor(127, 127, 255)}}},
        // Stored red left and green right, with orientation 6: shown red above and green below.
        {"a JPEG is turned as its EXIF orientation says",
         test::readFile(kData / "card-photo-turned.jpg"),
         {{QPoint(150, 30), red}, {QPoint(40, 140), green}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Off the GUI thread, as an import makes them.
        Expected<std::string> file = std::async(std::launch::async, [&] { return sheetPhotoFileOf(c.bytes); }).get();
        ASSERT_TRUE(file.ok()) << file.message();
        const QImage back = QImage::fromData(QByteArray::fromStdString(*file), "BMP");
        ASSERT_EQ(back.size(), QSize(kPrintPhotoWidth, kPrintPhotoHeight));
        EXPECT_FALSE(back.hasAlphaChannel());
        for (const Sample& s : c.samples) {
            const QColor got = back.pixelColor(s.at);
            EXPECT_TRUE(near(got, s.colour)) << "at " << s.at.x() << "," << s.at.y() << ": " << got.name().toStdString()
                                             << ", not " << s.colour.name().toStdString();
        }
    }
}

// A JPEG with an EXIF segment saying `orientation`, after its start-of-image marker (a little-endian TIFF header,
// one entry).
std::string withOrientation(const std::string& jpeg, int orientation) {
    std::string exif = std::string("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24) +
                       static_cast<char>(orientation) + std::string(7, '\0');
    const std::size_t length = exif.size() + 2;
    return jpeg.substr(0, 2) + "\xFF\xE1" + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + exif +
           jpeg.substr(2);
}

TEST(CardPhoto, AJpegIsTurnedAsQtsReaderTurnsItForEveryOrientation) {
    // Four quarters of four colours, at a size read at a fraction (the sheet's crop keeps a part of each).
    const QImage quarters = painted(
        {720, 720}, Qt::white,
        {{QRect(0, 0, 360, 360), Qt::red}, {QRect(360, 0, 360, 360), Qt::green}, {QRect(0, 360, 360, 360), Qt::blue}});
    const std::string jpeg = encoded(quarters, "JPEG");
    const QPoint sheetAt[] = {{50, 43}, {149, 43}, {50, 130}, {149, 130}};
    const QPoint shownAt[] = {{180, 180}, {540, 180}, {180, 540}, {540, 540}};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const std::string bytes = withOrientation(jpeg, orientation);
        QByteArray data = QByteArray::fromStdString(bytes);
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QImage shown = reader.read();
        ASSERT_EQ(shown.size(), QSize(720, 720));
        Expected<std::string> file = sheetPhotoFileOf(bytes);
        ASSERT_TRUE(file.ok()) << file.message();
        const QImage back = QImage::fromData(QByteArray::fromStdString(*file), "BMP");
        for (int q = 0; q < 4; ++q) {
            const QColor want = shown.pixelColor(shownAt[q]), got = back.pixelColor(sheetAt[q]);
            EXPECT_TRUE(near(got, want)) << "quarter " << q << ": " << got.name().toStdString() << ", not "
                                         << want.name().toStdString();
        }
    }
}

TEST(CardPhoto, WhatIsNoPictureCutShortOrTooLargeIsRefusedWithTheReason) {
    const std::string jpeg = encoded(squareWithABand(), "JPEG");
    const std::string png = encoded(squareWithABand(), "PNG");
    std::string noise(4096, '\0');
    std::mt19937 random(7);
    for (char& byte : noise)
        byte = static_cast<char>(random());
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"nothing", "", "empty"},
        {"random bytes", noise, "no picture format"},
        {"a JPEG cut in its picture data", jpeg.substr(0, jpeg.size() * 2 / 3), "cut short"},
        {"a JPEG cut in its header", jpeg.substr(0, 40), "cut short"},
        {"a JPEG that ends before its picture", std::string("\xFF\xD8\xFF\xD9", 4), "could not be read"},
        {"a PNG cut in its picture data", png.substr(0, png.size() * 2 / 3), "could not be read"},
        // Refused from its header: had it been decoded, Qt's allocation limit would say so instead.
        {"a PNG claiming 60000 x 60000 pixels", test::pngClaiming(60000, 60000), "more than the 32 megapixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Expected<std::string> file = sheetPhotoFileOf(c.bytes);
        ASSERT_FALSE(file.ok());
        EXPECT_EQ(file.kind(), Fault::Invalid);
        EXPECT_NE(file.message().find(c.reason), std::string::npos) << file.message();
    }
}
