// The rack tuner's face and font as the arrays the tuner display is built from.

#include "PngReader.h"
#include "RackTunerAssets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const std::string tunerDir = std::string (ZALMOR_SOURCE_DIR) + "/assets/tuner/";

std::vector<uint8_t> bytesOf (const char* data, int size)
{
    return { reinterpret_cast<const uint8_t*> (data), reinterpret_cast<const uint8_t*> (data) + size };
}
} // namespace

TEST (RackTunerAssets, ArraysHoldTheFilesExactly)
{
    EXPECT_EQ (bytesOf (rackTunerFacePng, rackTunerFacePngSize), readFileBytes (tunerDir + "RackTunerFace.png"));
    EXPECT_EQ (bytesOf (rackTunerFontTtf, rackTunerFontTtfSize), readFileBytes (tunerDir + "DSEG14Classic-Bold.ttf"));
}

TEST (RackTunerAssets, FaceDecodesAtTheSizeTheDisplayCropsFrom)
{
    const PngImage face = readPng (bytesOf (rackTunerFacePng, rackTunerFacePngSize), true);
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
    ASSERT_GE (rackTunerFontTtfSize, 12);
    const auto font = bytesOf (rackTunerFontTtf, 4);
    EXPECT_EQ (font, (std::vector<uint8_t> { 0, 1, 0, 0 }));
    const auto licence = readFileBytes (tunerDir + "DSEG-LICENSE.txt");
    const std::string text (licence.begin(), licence.end());
    EXPECT_NE (text.find ("SIL OPEN FONT LICENSE Version 1.1"), std::string::npos);
    EXPECT_NE (text.find ("Reserved Font Name"), std::string::npos);
}
