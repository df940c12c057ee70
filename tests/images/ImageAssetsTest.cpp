// The editor's pictures: names, sizes and frame counts it loads them by, the pixel format, and
// the properties the editor relies on when it draws them (turning knobs, growing meters,
// transparent surroundings, opaque pages).

#include "PngReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{
// Ends in a slash, so file names and the subfolder name can be appended directly.
const std::string dataDir = std::string (ZALMOR_SOURCE_DIR) + "/assets/data/";

// Frames are stacked from top to bottom and height is that of the whole strip: 23220 rows with 129
// frames make frames of 180 rows.
struct Picture { const char* name; uint32_t width, height, frames; };

const std::vector<Picture>& pictures()
{
    // Serves two tests: the size and format check, and the list of files allowed in the data
    // folder. Adding or removing an entry also changes the total of 110 asserted there.
    static const std::vector<Picture> all {
        { "background.png", 2000, 1348, 1 }, { "board_background.png", 2000, 1348, 1 },
        { "zalmor_stn.png", 2000, 1348, 1 }, { "zalmorpedals.png", 2000, 1348, 1 }, { "zalmorfx.png", 2000, 1348, 1 },
        { "marnpedals.png", 1024, 1348, 1 }, { "swolepedal.png", 490, 779, 1 },
        { "cab_a.png", 2000, 163, 1 }, { "cab_b.png", 2000, 164, 1 }, { "cab_c.png", 2000, 164, 1 },
        { "no_cab.png", 2000, 163, 1 },
        { "Knob01_129.png", 160, 23220, 129 }, { "Knob03_129darker.png", 160, 23220, 129 },
        { "Knob04_129.png", 160, 23220, 129 }, { "knob_9f.png", 160, 1620, 9 }, { "knob_4f.png", 160, 720, 4 },
        { "orangeknob101.png", 128, 12928, 101 }, { "marnknob128.png", 192, 24576, 128 },
        { "meter12.png", 140, 5040, 12 }, { "led9.png", 165, 1377, 9 }, { "led4.png", 165, 348, 4 },
        { "LED OFF 256x256.png", 256, 256, 1 }, { "led_green.png", 256, 256, 1 }, { "led_yellow.png", 256, 256, 1 },
        { "led_orange.png", 256, 256, 1 }, { "led_red.png", 256, 256, 1 }, { "led_blue.png", 256, 256, 1 },
        { "led_pink.png", 256, 256, 1 }, { "led_white.png", 256, 256, 1 },
        { "Footswitch ON 512x512.png", 512, 512, 1 }, { "Footswitch OFF 512x512.png", 512, 512, 1 },
        { "Switch_on.png", 90, 106, 1 }, { "Switch_off.png", 90, 106, 1 }, { "Switch_on_led.png", 90, 106, 1 },
        { "Switch_off_led.png", 90, 106, 1 },
        { "panel_button_on.png", 148, 148, 1 }, { "panel_button_off.png", 148, 148, 1 },
        { "cab_button_on.png", 148, 148, 1 }, { "cab_button_off.png", 148, 148, 1 },
        { "page_text_pedal.png", 60, 14, 1 }, { "page_text_amp.png", 40, 14, 1 }, { "page_text_fx.png", 23, 14, 1 },
        { "page_text_tuner.png", 62, 14, 1 }, { "CAB A.png", 81, 17, 1 }, { "CAB B.png", 80, 17, 1 },
        { "CAB C.png", 80, 17, 1 }, { "IR.png", 68, 43, 1 }, { "CAB OFF.png", 52, 44, 1 },
        { "logo.png", 129, 99, 1 }, { "logo_hover.png", 129, 99, 1 }, { "logo_clicked.png", 129, 99, 1 },
        { "open.png", 42, 25, 1 }, { "openHover.png", 42, 25, 1 }, { "openClicked.png", 41, 25, 1 },
        { "left.png", 20, 32, 1 }, { "leftHover.png", 20, 32, 1 }, { "leftClicked.png", 20, 32, 1 },
        { "right.png", 20, 32, 1 }, { "rightHover.png", 20, 32, 1 }, { "rightClicked.png", 20, 32, 1 },
        { "save.png", 31, 39, 1 }, { "saveHover.png", 31, 39, 1 }, { "saveClicked.png", 31, 39, 1 },
        { "remove.png", 30, 36, 1 }, { "removeHover.png", 30, 36, 1 }, { "removeClicked.png", 30, 36, 1 },
        { "settings.png", 43, 44, 1 }, { "settingsHover.png", 43, 44, 1 }, { "settingsClicked.png", 43, 44, 1 },
        { "cord.png", 261, 478, 1 },
    };
    return all;
}

PngImage decode (const std::string& name)
{
    // Tests that look at pixels load through here, with true as the second argument; the format
    // test passes false and uses only header fields and chunk names.
    return readPngFile (dataDir + name, true);
}

// Sub-image of frame k of a strip.
struct Frame
{
    // Only a reference, so the PngImage must outlive the frame. Never build a Frame from a
    // temporary image.
    const PngImage& png;
    uint32_t top, height;
    // y counts from the top of the frame, not of the strip.
    const uint8_t* at (uint32_t x, uint32_t y) const { return png.pixel (x, top + y); }
};

Frame frameOf (const PngImage& png, uint32_t frames, uint32_t k)
{
    // Frame 2 of a 1620-row strip with 9 frames starts at row 360 and is 180 rows high. A
    // remainder would be dropped silently here; the size test checks that there is none.
    const uint32_t h = png.height / frames;
    return { png, k * h, h };
}

// Averages over every channel of every pixel, alpha and clear surroundings included, on a scale of
// 0 to 255. Both frames must have the same size, since the loops follow the first one.
double meanAbsDifference (const Frame& a, const Frame& b)
{
    double sum = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.png.width; ++x)
            for (int c = 0; c < 4; ++c)
                sum += std::abs (int (a.at (x, y)[c]) - int (b.at (x, y)[c]));
    return sum / (double (a.height) * a.png.width * 4);
}

// How much light a frame gives off: brightest channel weighted by coverage.
double brightness (const Frame& f)
{
    double sum = 0;
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.png.width; ++x)
        {
            const uint8_t* p = f.at (x, y);
            // A clear pixel adds nothing, whatever colour it stores; a brightest channel of 200 at
            // alpha 51 adds 200 * 0.2 = 40. The result is a sum, not a mean, so only frames of
            // equal size can be compared.
            sum += std::max ({ p[0], p[1], p[2] }) * (p[3] / 255.0);
        }
    return sum;
}
} // namespace

TEST (Pictures, HaveTheSizesFrameCountsAndFormatTheEditorLoadsThemWith)
{
    for (const auto& pic : pictures())
    {
        SCOPED_TRACE (pic.name);
        const PngImage png = readPngFile (dataDir + pic.name, false);
        ASSERT_TRUE (png.valid) << png.error;
        EXPECT_EQ (png.width, pic.width);
        EXPECT_EQ (png.height, pic.height);
        // frameOf divides the height by the frame count, so a remainder would leave rows that
        // belong to no frame.
        EXPECT_EQ (png.height % pic.frames, 0u) << "rows left over below the last frame";
        EXPECT_EQ (png.bitDepth, 8);
        // Colour type 6 is the PNG code for truecolour with alpha, the layout in which the pixel
        // tests find alpha at index 3.
        EXPECT_EQ (png.colourType, 6) << "not RGBA";
        EXPECT_EQ (png.interlace, 0);
        // Only image data: a text or time chunk would make the regenerated file differ.
        EXPECT_EQ (png.chunkTypes.front(), "IHDR");
        for (const auto& type : png.chunkTypes)
            EXPECT_TRUE (type == "IHDR" || type == "IDAT" || type == "IEND") << "chunk " << type;
    }
}

TEST (Pictures, KnobStripsTurnInEvenSteps)
{
    struct Strip { const char* name; uint32_t frames; };
    for (const Strip& s : { Strip { "Knob01_129.png", 129 }, Strip { "Knob03_129darker.png", 129 },
                            Strip { "Knob04_129.png", 129 }, Strip { "knob_9f.png", 9 }, Strip { "knob_4f.png", 4 },
                            Strip { "orangeknob101.png", 101 }, Strip { "marnknob128.png", 128 } })
    {
        SCOPED_TRACE (s.name);
        const PngImage png = decode (s.name);
        ASSERT_TRUE (png.valid) << png.error;
        // The start values lie outside any possible difference, so the first pair of frames sets
        // both.
        double smallest = 1e9, largest = 0;
        for (uint32_t k = 0; k + 1 < s.frames; ++k)
        {
            // Compares each frame with the next, 128 pairs for 129 frames. The last frame is not
            // compared with the first, as a strip does not have to close into a full turn.
            const double d = meanAbsDifference (frameOf (png, s.frames, k), frameOf (png, s.frames, k + 1));
            smallest = std::min (smallest, d);
            largest = std::max (largest, d);
        }
        EXPECT_GT (smallest, 0.2) << "two neighbouring frames look the same: the pointer stalls";
        // A relative limit, so strips with large and small pointers share one rule: if the
        // smallest step is 0.5, every step must stay below 1.0.
        EXPECT_LT (largest, 2.0 * smallest) << "uneven steps: the knob jumps while turning";
    }
}

TEST (Pictures, MeterAndLampStripsLightMoreWithEveryFrame)
{
    struct Strip { const char* name; uint32_t frames; };
    // The comparison is strict, so two equal frames fail as well as a darker one. Twelve frames
    // give eleven comparisons.
    for (const Strip& s : { Strip { "meter12.png", 12 }, Strip { "led9.png", 9 } })
    {
        SCOPED_TRACE (s.name);
        const PngImage png = decode (s.name);
        ASSERT_TRUE (png.valid) << png.error;
        for (uint32_t k = 0; k + 1 < s.frames; ++k)
            EXPECT_LT (brightness (frameOf (png, s.frames, k)), brightness (frameOf (png, s.frames, k + 1)))
                << "frame " << k + 1 << " is not brighter than frame " << k;
    }
}

// Controls and overlays are drawn over the page: anything outside their shape must be clear,
// or each would show as a box. Page pictures are drawn first and must cover everything.
TEST (Pictures, ControlsAreTransparentAroundTheirShapeAndPagesAreOpaque)
{
    const char* framedOnTransparent[] = { "Knob01_129.png", "orangeknob101.png", "marnknob128.png", "knob_9f.png",
                                          "meter12.png", "led9.png", "LED OFF 256x256.png", "led_red.png",
                                          "Footswitch ON 512x512.png", "Footswitch OFF 512x512.png", "Switch_on.png",
                                          "Switch_off_led.png", "cord.png", "zalmor_stn.png", "zalmorpedals.png",
                                          "zalmorfx.png", "marnpedals.png", "CAB A.png", "page_text_pedal.png",
                                          "logo.png", "settings.png" };
    for (const char* name : framedOnTransparent)
    {
        SCOPED_TRACE (name);
        const PngImage png = decode (name);
        ASSERT_TRUE (png.valid) << png.error;
        // The first branch picks out the 129-frame knobs by shape. knob_9f.png is also 160 wide,
        // but its 1620 rows are neither divisible by 129 nor above 2000, so it goes on to the name
        // checks. Names that match nothing count as one frame; a new strip in the list above
        // therefore needs its own branch, or only the corners of the whole strip are tested.
        const uint32_t frames = png.height % 129 == 0 && png.width == 160 && png.height > 2000 ? 129
                              : std::string (name) == "orangeknob101.png" ? 101
                              : std::string (name) == "marnknob128.png" ? 128
                              : std::string (name) == "knob_9f.png" ? 9
                              : std::string (name) == "meter12.png" ? 12
                              : std::string (name) == "led9.png" ? 9 : 1;
        for (uint32_t k = 0; k < frames; ++k)
        {
            const Frame f = frameOf (png, frames, k);
            // The corners are taken from every frame, not just from the strip, because each frame
            // is drawn on its own. One corner that is not fully clear ends the test.
            for (auto [x, y] : { std::pair<uint32_t, uint32_t> { 0, 0 }, { png.width - 1, 0 }, { 0, f.height - 1 },
                                 { png.width - 1, f.height - 1 } })
                ASSERT_EQ (f.at (x, y)[3], 0) << "corner " << x << "," << y << " of frame " << k;
        }
    }

    for (const char* name : { "background.png", "board_background.png", "cab_a.png", "cab_b.png", "cab_c.png",
                              "no_cab.png" })
    {
        SCOPED_TRACE (name);
        const PngImage png = decode (name);
        ASSERT_TRUE (png.valid) << png.error;
        size_t seeThrough = 0;
        // Pixels are four bytes with alpha last, so starting at 3 and stepping by 4 visits alpha
        // alone. Each comparison adds 1 for a pixel that is not fully opaque.
        for (size_t i = 3; i < png.rgba.size(); i += 4)
            seeThrough += png.rgba[i] != 255;
        EXPECT_EQ (seeThrough, 0u);
    }
}

// The editor cuts pedals 1 to 4 out of the sheet at (column, 430, 490, 779) and the two Marn
// pedals at (30 | 520, 430, 490, 779), and draws the sheets 40 pixels higher than the canvas,
// so nothing may lie above the pedals where the top bar and preset bar would be covered.
TEST (Pictures, PedalSheetsHoldTheirPedalsWhereTheEditorCutsThem)
{
    // columns holds the left edge of each cut rectangle.
    struct Sheet { const char* name; std::vector<uint32_t> columns; };
    for (const Sheet& s : { Sheet { "zalmorpedals.png", { 30, 520, 1015, 1510 } }, Sheet { "marnpedals.png", { 30, 520 } } })
    {
        SCOPED_TRACE (s.name);
        const PngImage png = decode (s.name);
        ASSERT_TRUE (png.valid) << png.error;
        for (uint32_t col : s.columns)
        {
            // Half of the 490 by 779 cut, so this is the middle of the pedal: for column 30 it is
            // pixel (275, 820).
            EXPECT_EQ (png.pixel (col + 245, 430 + 390)[3], 255) << "no opaque pedal in column " << col;
            // Outside the cut rectangle the pedal would lose part of itself.
            for (uint32_t y = 0; y < png.height; y += 7)
            {
                // The rectangle covers rows 430 to 1208. With steps of 7, the last row tested
                // above it is 427 and the first below it is 1211.
                if (y >= 430 && y < 430 + 779)
                    continue;
                ASSERT_EQ (png.pixel (col + 245, y)[3], 0) << "art outside the cut rectangle at y " << y;
            }
        }
        // Every row is tested but only every third column, which shortens the scan; art one or two
        // pixels wide could fall between the samples.
        for (uint32_t y = 0; y < 322; ++y)
            for (uint32_t x = 0; x < png.width; x += 3)
                ASSERT_EQ (png.pixel (x, y)[3], 0) << "would cover the top bar at " << x << "," << y;
    }

    const PngImage fx = decode ("zalmorfx.png");
    ASSERT_TRUE (fx.valid) << fx.error;
    // Effect units at design (197, 395), (737, 395), (1274, 470), drawn 40 higher.
    for (auto [x, y] : { std::pair<uint32_t, uint32_t> { 197 + 191, 435 + 372 }, { 737 + 192, 435 + 372 },
                         { 1274 + 40, 510 + 560 } })
        EXPECT_EQ (fx.pixel (x, y)[3], 255) << x << "," << y;
    // Because the sheet is drawn 40 higher, its row 322 falls on design row 282; everything above
    // that must stay clear.
    for (uint32_t y = 0; y < 322; ++y)
        for (uint32_t x = 0; x < fx.width; x += 3)
            ASSERT_EQ (fx.pixel (x, y)[3], 0) << "would cover the top bar at " << x << "," << y;
}

// The catalogue's lookup serves every file directly in the data folder, so nothing may lie there
// that is not one of its resources, and every one of the 110 must be there.
TEST (AssetFolder, HoldsOnlyResourcesOfTheCatalogue)
{
    std::set<std::string> allowed { "ZALMOR_GUI.json", "CAB1.wav", "CAB2.wav", "CAB3.wav" };
    for (const auto& pic : pictures())
        allowed.insert (pic.name);
    // Gives 36 names, from amp01.nam to bampb09.nam. The zero is a fixed prefix, so this form
    // works only for single-digit numbers.
    for (const char* family : { "amp", "ampb", "bamp", "bampb" })
        for (int i = 1; i <= 9; ++i)
            allowed.insert (std::string (family) + "0" + std::to_string (i) + ".nam");
    // 4 fixed names, 70 pictures and 36 models. A set drops duplicates, so a name listed twice
    // would also show up here as a lower count.
    ASSERT_EQ (allowed.size(), 110u);

    std::set<std::string> present;
    // Subfolders are passed over by the regular-file test, and names that begin with a dot are
    // ignored, so hidden files left by a desktop do not fail the test.
    for (const auto& entry : std::filesystem::directory_iterator (dataDir))
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
            present.insert (entry.path().filename().string());
    // Checking both directions names each surplus and each missing file, which the bare count
    // below could not do.
    for (const auto& name : present)
        EXPECT_TRUE (allowed.count (name)) << name << " would be embedded but is no resource";
    for (const auto& name : allowed)
        EXPECT_TRUE (present.count (name)) << name << " missing";
    EXPECT_EQ (present.size(), 110u);

    // The subfolder holds the arrays outside the lookup: the tuner's face, its font and licence.
    std::set<std::string> direct;
    // Nothing is filtered here: a hidden file or a nested folder would fail the comparison too. If
    // the subfolder does not exist, the iterator throws and the test fails.
    for (const auto& entry : std::filesystem::directory_iterator (dataDir + "direct"))
        direct.insert (entry.path().filename().string());
    EXPECT_EQ (direct, (std::set<std::string> { "RackTunerFace.png", "ZalmorSeg14-Bold.ttf", "FONT-LICENSE.txt" }));
}
