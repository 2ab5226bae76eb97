// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's photographs: made with Qt in its module where the build has one (the tool links no Qt), refused
// with the reason where it has none.
#include "cli/Photo.h"
#include "PhotoBytes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(ToolPhoto, AJpegBecomesTheSheetsBitmapThroughTheModule) {
    const std::string jpeg = test::readFile(std::filesystem::path(QM_TEST_DATA) / "card-photo.jpg");
    Expected<std::string> file = cli::sheetPhotoFileOf(jpeg);
#ifdef QM_CLI_PRINT
    ASSERT_TRUE(file.ok()) << file.message();
    const test::BmpHeader h = test::bmpHeaderOf(*file);
    EXPECT_EQ(h.magic, "BM");
    EXPECT_EQ(h.fileSize, file->size());
    EXPECT_EQ(h.pixelsAt, 54u);
    EXPECT_EQ(h.infoSize, 40u);
    EXPECT_EQ(h.width, 199);
    EXPECT_EQ(h.height, 174); // bottom-up
    EXPECT_EQ(h.bits, 24);
    EXPECT_EQ(h.compression, 0u);
    EXPECT_EQ(file->size(), 54u + 600u * 174u); // 597 bytes a row, padded to 600
    // The module, once loaded, refuses what is no picture with the reader's word.
    Expected<std::string> garbage = cli::sheetPhotoFileOf("no picture at all");
    EXPECT_EQ(garbage.kind(), Fault::Invalid) << garbage.message();
#else
    EXPECT_EQ(file.kind(), Fault::Refused);
    EXPECT_EQ(file.message(), "this build of quillmark-cli reads no photographs");
#endif
}
