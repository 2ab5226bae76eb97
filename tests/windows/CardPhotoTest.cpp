// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's photographs on Windows, read by the Imaging Component: small JPEG and PNG files made into the
// sheet's BMP (cut to its proportions, laid on white, turned as EXIF says); what is no picture refused.
#include "cli/Photo.h"
#include "PhotoBytes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <vector>

using namespace qm;

namespace {

const std::filesystem::path kData = QM_TEST_DATA;

struct Sample {
    int x, y;
    test::Rgb colour;
};

bool alike(test::Rgb a, test::Rgb b) {
    return std::abs(a.r - b.r) <= 24 && std::abs(a.g - b.g) <= 24 && std::abs(a.b - b.b) <= 24;
}

// Wine's JPEG decoder gives no metadata, so no orientation: there a picture is shown as it is stored.
bool underWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

} // namespace

TEST(WindowsCardPhoto, TheImagingComponentMakesTheSheetsBitmap) {
    const test::Rgb red{255, 0, 0}, green{0, 255, 0}, white{255, 255, 255};
    const struct {
        const char* file;
        std::vector<Sample> samples;
    } cases[] = {
        // 160 x 160 red under a blue band of 8 rows, which the crop (rows 10 to 149) cuts away.
        {"card-photo.jpg", {{99, 87, red}, {0, 0, red}, {198, 173, red}}},
        // A red square in the middle of a transparent picture.
        {"card-photo.png", {{99, 87, red}, {0, 0, white}, {198, 173, white}}},
        // Stored red left and green right, with orientation 6: shown red above and green below.
        {"card-photo-turned.jpg", underWine() ? std::vector<Sample>{{150, 30, green}, {40, 140, red}}
                                              : std::vector<Sample>{{150, 30, red}, {40, 140, green}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Expected<std::string> file = cli::sheetPhotoFileOf(test::readFile(kData / c.file));
        ASSERT_TRUE(file.ok()) << file.message();
        const test::BmpHeader h = test::bmpHeaderOf(*file);
        EXPECT_EQ(h.magic, "BM");
        EXPECT_EQ(h.fileSize, file->size());
        EXPECT_EQ(h.width, 199);
        EXPECT_EQ(h.height, 174);
        EXPECT_EQ(h.bits, 24);
        for (const Sample& s : c.samples) {
            const test::Rgb got = test::bmpPixel(*file, s.x, s.y);
            EXPECT_TRUE(alike(got, s.colour))
                << "at " << s.x << "," << s.y << ": " << got.r << " " << got.g << " " << got.b;
        }
    }
}

TEST(WindowsCardPhoto, WhatIsNoPictureOrTooLargeIsRefusedWithTheReason) {
    const std::string jpeg = test::readFile(kData / "card-photo.jpg");
    const std::string png = test::readFile(kData / "card-photo.png");
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"garbage", std::string(2000, '\x5A'), "no picture format"},
        {"a JPEG cut short", jpeg.substr(0, jpeg.size() / 2), "cut short"},
        {"a PNG cut short", png.substr(0, png.size() / 2), "the photograph"},
        // Refused from its header, before WIC decodes a pixel; Wine's PNG decoder refuses it already on opening.
        {"a PNG claiming 60000 x 60000 pixels", test::pngClaiming(60000, 60000),
         underWine() ? "no picture format" : "more than the 32 megapixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Expected<std::string> file = cli::sheetPhotoFileOf(c.bytes);
        ASSERT_FALSE(file.ok());
        EXPECT_EQ(file.kind(), Fault::Invalid);
        EXPECT_NE(file.message().find(c.reason), std::string::npos) << file.message();
    }
}
