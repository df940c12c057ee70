// The layout description the editor places every fixed control and picture from.

#include "PngReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace
{
const std::string dataDir = std::string (ZALMOR_SOURCE_DIR) + "/assets/data/";

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 can be.
std::string lower (std::string s)
{
    std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return char (std::tolower (c)); });
    return s;
}

std::string trimmed (const std::string& s)
{
    // An empty or all-blank name leaves nothing to keep and gives an empty string; without that
    // exit substr would be handed npos and throw. For " meter in left" the kept range runs from 1
    // to 13, so 13 characters.
    const auto first = s.find_first_not_of (" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr (first, s.find_last_not_of (" \t\r\n") - first + 1);
}

class LayoutDescription : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A file that can't be opened comes back as no bytes, and the check stops the test before
        // the parser sees them. The raw bytes stay beside the parsed form because file size and a
        // byte-order mark don't show in it; ordered_json keeps keys in file order, where plain
        // json would sort them.
        bytes = readFileBytes (dataDir + "ZALMOR_GUI.json");
        ASSERT_FALSE (bytes.empty());
        layout = nlohmann::ordered_json::parse (bytes.begin(), bytes.end());
    }

    // The editor's lookup: trimmed name, ignoring case, first match in file order.
    const nlohmann::ordered_json* find (const std::string& name, const std::string& groupFragment = {}) const
    {
        // An empty fragment is found at position 0 of any group, so leaving it out accepts them
        // all. The result points into layout and lives no longer than it; no match gives null.
        for (const auto& e : layout)
            if (lower (trimmed (e["name"].get<std::string>())) == lower (trimmed (name))
                && lower (e["group"].get<std::string>()).find (lower (groupFragment)) != std::string::npos)
                return &e;
        return nullptr;
    }

    std::vector<uint8_t> bytes;
    nlohmann::ordered_json layout;
};
} // namespace

TEST_F (LayoutDescription, IsAnArrayOfSixtyTwoElementsWithTheEightKeysInOrder)
{
    ASSERT_GE (bytes.size(), 3u);
    // The JSON parser skips a byte-order mark without complaint, so it has to be looked for in the
    // raw bytes.
    EXPECT_FALSE (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) << "byte-order mark";
    EXPECT_EQ (bytes.size(), 12525u);

    ASSERT_TRUE (layout.is_array());
    ASSERT_EQ (layout.size(), 62u);
    const std::vector<std::string> keys { "name", "group", "type", "style", "x", "y", "width", "height" };
    const std::set<std::string> types { "unknown", "knob", "switch", "button" };
    const std::set<std::string> styles { "", "pedal", "led" };
    for (const auto& e : layout)
    {
        ASSERT_TRUE (e.is_object());
        std::vector<std::string> seen;
        for (auto it = e.begin(); it != e.end(); ++it)
            seen.push_back (it.key());
        EXPECT_EQ (seen, keys) << e.dump();
        for (const char* k : { "name", "group", "type", "style" })
            EXPECT_TRUE (e[k].is_string()) << k << " in " << e.dump();
        for (const char* k : { "x", "y", "width", "height" })
            EXPECT_TRUE (e[k].is_number_integer()) << k << " in " << e.dump();
        EXPECT_TRUE (types.count (e["type"].get<std::string>())) << e.dump();
        EXPECT_TRUE (styles.count (e["style"].get<std::string>())) << e.dump();

        // Right and bottom edges may touch the canvas border: the background, 0 + 2000 by 0 +
        // 1348, just fits.
        const int x = e["x"], y = e["y"], w = e["width"], h = e["height"];
        EXPECT_TRUE (x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= 2000 && y + h <= 1348)
            << "outside the canvas: " << e.dump();
    }
}

TEST_F (LayoutDescription, HoldsTheRectanglesTheEditorLooksUp)
{
    struct Case { const char* name; const char* group; int x, y, w, h; };
    const Case cases[] = {
        { "IN", "", 186, 19, 146, 163 },                 // a plain lookup finds the top-bar knob
        { "in", "amp knobs", 317, 831, 160, 186 },
        { "  meter in left  ", "", 116, 0, 69, 192 },   // stored with a leading blank
        { "meter out left", "meters", 1800, 0, 69, 192 },
        { "tunerfames", "", 829, 563, 340, 130 },
        { "background", "", 0, 0, 2000, 1348 },
        { "info_background", "", 147, 415, 1704, 387 },
        { "ampSelect", "", 460, 831, 160, 186 },
        { "led9", "", 459, 819, 165, 153 },
        { "CABOFF", "", 1228, 1196, 148, 148 },
        { "PAGETUNER", "", 1204, 13, 148, 148 },
        { "preset label box", "", 786, 221, 550, 32 },
        { "cord", "", 12, 870, 238, 478 },
    };
    for (const auto& c : cases)
    {
        const auto* e = find (c.name, c.group);
        ASSERT_NE (e, nullptr) << c.name;
        EXPECT_EQ ((*e)["x"], c.x) << c.name;
        EXPECT_EQ ((*e)["y"], c.y) << c.name;
        EXPECT_EQ ((*e)["width"], c.w) << c.name;
        EXPECT_EQ ((*e)["height"], c.h) << c.name;
    }
    // Two elements answer to "in". Without a fragment the pedal knob at 186, 19 comes first; "amp
    // knobs" reaches the one at 317, 831.
    EXPECT_EQ ((*find ("in"))["group"], "pedal knobs/knob01_129");
    // Trimming serves the comparison alone; the element keeps its stored name, blank included.
    EXPECT_EQ ((*find ("meter in left"))["name"], " meter in left");
}

// A picture drawn into an element at its own pixel size must match the element, or the editor
// would stretch it.
TEST_F (LayoutDescription, AgreesWithThePicturesDrawnAtTheirOwnSize)
{
    struct Case { const char* element; const char* picture; int frames; };
    const Case cases[] = {
        { "background", "background.png", 1 },
        { "cab_a", "cab_a.png", 1 }, { "cab_b", "cab_b.png", 1 },
        { "cab_c", "cab_c.png", 1 }, { "no_cab", "no_cab.png", 1 },
        { "CAB A", "CAB A.png", 1 }, { "CAB B", "CAB B.png", 1 },
        { "CAB C", "CAB C.png", 1 }, { "CAB OFF", "CAB OFF.png", 1 },
        { "remove", "remove.png", 1 }, { "save", "save.png", 1 },
        { "left", "left.png", 1 }, { "right", "right.png", 1 },
        { "led9", "led9.png", 9 },
    };
    for (const auto& c : cases)
    {
        // The lookup ignores case but not the underscore, so "cab_a" and "CAB A" are separate
        // elements.
        const auto* e = find (c.element);
        ASSERT_NE (e, nullptr) << c.element;
        const PngImage png = readPngFile (dataDir + c.picture, false);
        ASSERT_TRUE (png.valid) << c.picture << ": " << png.error;
        EXPECT_EQ (int (png.width), (*e)["width"].get<int>()) << c.picture;
        // Frames are stacked from top to bottom, so the element has the height of one: a led9
        // picture of 1377 rows gives 1377 / 9 = 153.
        EXPECT_EQ (int (png.height) / c.frames, (*e)["height"].get<int>()) << c.picture;
    }
}
