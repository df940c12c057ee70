// The rack tuner's face and font: embedded as arrays the tuner display takes directly, and kept
// out of the run-time lookup.

#include "EmbeddedAssets.h"
#include "PngReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const std::string tunerDir = std::string (ZALMOR_SOURCE_DIR) + "/assets/data/direct/";

std::vector<uint8_t> bytesOf (const char* data, int size)
{
    return { reinterpret_cast<const uint8_t*> (data), reinterpret_cast<const uint8_t*> (data) + size };
}
} // namespace

using namespace zalmor::assets;

TEST (RackTunerAssets, ArraysHoldTheFilesExactlyAndStayOutOfTheLookup)
{
    EXPECT_EQ (bytesOf (RackTunerFace_png, RackTunerFace_pngSize), readFileBytes (tunerDir + "RackTunerFace.png"));
    EXPECT_EQ (bytesOf (ZalmorSeg14_Bold_ttf, ZalmorSeg14_Bold_ttfSize),
               readFileBytes (tunerDir + "ZalmorSeg14-Bold.ttf"));
    for (const char* name : { "RackTunerFace_png", "ZalmorSeg14_Bold_ttf", "FONT_LICENSE_txt" })
    {
        int size = -1;
        EXPECT_EQ (getEmbeddedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
    }
}

TEST (RackTunerAssets, FaceDecodesAtTheSizeTheDisplayCropsFrom)
{
    const PngImage face = readPng (bytesOf (RackTunerFace_png, RackTunerFace_pngSize), true);
    ASSERT_TRUE (face.valid) << face.error;
    EXPECT_EQ (face.width, 2172u);
    EXPECT_EQ (face.height, 724u);
    // The band the display shows, from (30, 230), 2112 x 234, is solid panel.
    for (uint32_t y = 230; y < 230 + 234; y += 9)
        for (uint32_t x = 30; x < 30 + 2112; x += 9)
            ASSERT_EQ (face.pixel (x, y)[3], 255) << x << "," << y;
}

TEST (RackTunerAssets, FontIsTrueTypeAndShipsWithItsLicence)
{
    ASSERT_GE (ZalmorSeg14_Bold_ttfSize, 12);
    const auto font = bytesOf (ZalmorSeg14_Bold_ttf, 4);
    EXPECT_EQ (font, (std::vector<uint8_t> { 0, 1, 0, 0 }));
    // The licence travels inside every build next to the font it covers.
    const std::string text (FONT_LICENSE_txt, FONT_LICENSE_txtSize);
    EXPECT_NE (text.find ("SIL OPEN FONT LICENSE Version 1.1"), std::string::npos);
    EXPECT_NE (text.find ("Reserved Font Name"), std::string::npos);
}
