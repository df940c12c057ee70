// The layout description as the editor reads it, its finders, and the scale and centring that map
// the design canvas onto any window size.

#include "editor/LayoutDescription.h"

#include <EmbeddedAssets.h>

#include <gtest/gtest.h>

using namespace zalmor::editor;

namespace
{
// Each TEST_F below runs on its own instance of this fixture, so the embedded resource is parsed
// afresh for each of them and one test can't disturb the elements of another.
class EmbeddedLayout : public ::testing::Test
{
protected:
    void SetUp() override { parseLayout (zalmor::assets::ZALMOR_GUI_json, zalmor::assets::ZALMOR_GUI_jsonSize, elements); }

    // Row number (1-based, file order) of a found element, 0 for none.
    int row (const LayoutElement* element) const { return element == nullptr ? 0 : elements.indexOf (element) + 1; }

    LayoutElements elements;
};
} // namespace

// The smaller of width / 2000 and height / 1348 decides the scale, and the spare pixels of the
// other axis are halved into its offset. For 1024 x 690 that is 690 / 1348 = 0.51187, just under
// 1024 / 2000 = 0.512. For 3000 x 1348 the scale is 1 and (3000 - 2000) / 2 = 500 goes to offsetX.
TEST (LayoutScale, MatchesTheWorkedSizes)
{
    struct Case
    {
        int width, height;
        float scale;
        int offsetX, offsetY;
    };
    // An odd remainder is cut, not rounded up: 1500 x 1348 draws the canvas 1011 pixels high, and
    // half of the 337 left over is 168.5, stored as 168.
    const Case cases[] = {
        { 1024, 690, 0.51186943f, 0, 0 },
        { 1000, 674, 0.5f, 0, 0 },
        { 4000, 2696, 2.0f, 0, 0 },
        { 2000, 2000, 1.0f, 0, 326 },
        { 3000, 1348, 1.0f, 500, 0 },
        { 1500, 1348, 0.75000006f, 0, 168 },
    };
    for (const auto& c : cases)
    {
        const auto t = LayoutTransform::forSize (c.width, c.height);
        // EXPECT_EQ compares floats exactly, so this pins the order of the arithmetic too. The
        // last row expects 0.75000006f, and a formula that yields a plain 0.75 fails here.
        EXPECT_EQ (t.scale, c.scale) << c.width << " x " << c.height;
        EXPECT_EQ (t.offsetX, c.offsetX) << c.width << " x " << c.height;
        EXPECT_EQ (t.offsetY, c.offsetY) << c.width << " x " << c.height;
    }
}

TEST (LayoutScale, CanvasIsCentredAndFitsEverySize)
{
    // The fixed seed gives the same 500 sizes on each run, so a failure can be repeated.
    juce::Random random (13);
    for (int i = 0; i < 500; ++i)
    {
        // nextInt leaves out its upper bound, so widths run from 200 to 4199 and heights from 200
        // to 3199. That covers scales below and above 1 and bands on either axis.
        const int w = 200 + random.nextInt (4000);
        const int h = 200 + random.nextInt (3000);
        const auto t = LayoutTransform::forSize (w, h);
        const auto canvas = t.canvasBounds();
        EXPECT_GE (canvas.getX(), 0) << w << " x " << h;
        EXPECT_GE (canvas.getY(), 0) << w << " x " << h;
        EXPECT_LE (canvas.getRight(), w) << w << " x " << h;
        EXPECT_LE (canvas.getBottom(), h) << w << " x " << h;
        // The empty bands on both sides differ by at most the one pixel of an odd remainder.
        EXPECT_LE (std::abs ((w - canvas.getRight()) - canvas.getX()), 1) << w << " x " << h;
        EXPECT_LE (std::abs ((h - canvas.getBottom()) - canvas.getY()), 1) << w << " x " << h;
        // One side always touches the window.
        EXPECT_TRUE (canvas.getX() == 0 || canvas.getY() == 0) << w << " x " << h;
    }
}

TEST (LayoutScale, RoundsEachValueOnItsOwnAndInvertsToDesignPixels)
{
    // The height shows the other direction of rounding: 124 x 0.51187 = 63.47 goes down to 63.
    const auto t = LayoutTransform::forSize (1024, 690);
    // x and width 1 both round up from 0.512: the right edge is 1 + 1, not round (2 x s) = 1.
    EXPECT_EQ (t.designToScreen (1, 1, 1, 124), juce::Rectangle<int> (1, 1, 1, 63));

    const auto centred = LayoutTransform::forSize (2000, 2000);
    // The offset is added to the position only: y becomes 520 + 326 = 846, while width and height
    // are just scaled, here by 1.
    EXPECT_EQ (centred.designToScreen (100, 520, 1800, 180), juce::Rectangle<int> (100, 846, 1800, 180));

    // The sizes cover no band, a band at the sides, a band above and below, and a scale above 1.
    // The design points include both extreme corners of the canvas.
    for (const auto size : { juce::Point<int> (1024, 690), juce::Point<int> (3000, 1348), juce::Point<int> (1500, 1348), juce::Point<int> (4000, 2696) })
    {
        const auto transform = LayoutTransform::forSize (size.x, size.y);
        for (const auto design : { juce::Point<int> (0, 0), juce::Point<int> (626, 1194), juce::Point<int> (1999, 1347) })
        {
            // A rectangle of zero size carries a single point through the mapping; only its
            // position is read.
            const auto screen = transform.designToScreen (design.x, design.y, 0, 0).getPosition();
            // Back to design pixels within the rounding of one screen pixel.
            const auto back = transform.screenToDesign (screen);
            // One screen pixel spans 1 / scale design pixels, so the tolerance grows as the canvas
            // shrinks: 1 / 0.51187 = 1.95 allows 2, while at scale 2 the 0.5 is raised to 1.
            EXPECT_LE (std::abs (back.x - design.x), static_cast<int> (std::ceil (1.0f / transform.scale))) << size.x;
            EXPECT_LE (std::abs (back.y - design.y), static_cast<int> (std::ceil (1.0f / transform.scale))) << size.x;
        }
    }
}

TEST_F (EmbeddedLayout, HoldsTheSixtyTwoElementsWithTrimmedNames)
{
    // ASSERT rather than EXPECT, because the fixed indices below would reach past a shorter list.
    ASSERT_EQ (elements.size(), 62);
    EXPECT_EQ (elements[0]->name, "Rectangle 1 copy");
    EXPECT_EQ (elements[17]->name, "meter out left"); // " meter out left" in the file
    EXPECT_EQ (elements[53]->name, "background");
    // Ties the design constants to the resource: if the background changes size there, the scale
    // would be worked out from the wrong canvas.
    EXPECT_EQ (elements[53]->width, designWidth);
    EXPECT_EQ (elements[53]->height, designHeight);
    EXPECT_EQ (elements[25]->group, "pedal knobs/knob01_129");
    EXPECT_EQ (elements[24]->style, "led");
    EXPECT_EQ (elements[58]->type, "button");
}

// The whole-name finders ignore case and return the first match in file order, so "IN" gives row
// 26 although row 37 also bears that name. A group is matched by a fragment, again ignoring case:
// "PEDAL KNOBS" finds "pedal knobs/knob01_129". A name that exists only in other groups gives
// null, with no fallback to them.
TEST_F (EmbeddedLayout, FindersResolveDuplicatesBlanksAndFragments)
{
    struct Case
    {
        const char* what;
        const LayoutElement* found;
        // Rows count from 1, so row 26 is elements[25]; 0 stands for a null result.
        int expectedRow;
    };
    const Case cases[] = {
        { "plain \"IN\" is the top-bar knob", findLayoutElement (elements, "IN"), 26 },
        { "\"in\" in the amp knobs", findLayoutElementInGroup (elements, "in", "amp knobs"), 37 },
        { "\"in\" in the pedal knobs", findLayoutElementInGroup (elements, "in", "PEDAL KNOBS"), 26 },
        { "an empty group fragment matches any group", findLayoutElementInGroup (elements, "in", ""), 26 },
        { "blanks around the name", findLayoutElement (elements, "  meter in left \t"), 20 },
        { "first name containing \"CAB\"", findLayoutElementContaining (elements, "CAB"), 13 },
        { "an empty name fragment is the first element", findLayoutElementContaining (elements, ""), 1 },
        { "the name fragment is not trimmed", findLayoutElementContaining (elements, " copy"), 1 },
        { "group and name fragments", findLayoutElementByFragments (elements, "meters", "meter in left"), 20 },
        { "first of two matches in file order", findLayoutElementByFragments (elements, "meters", "meter in"), 19 },
        { "spelled as in the resource", findLayoutElement (elements, "tunerfames"), 4 },
        { "unknown name", findLayoutElement (elements, "nothing here"), 0 },
        { "known name in the wrong group", findLayoutElementInGroup (elements, "gate", "amp knobs"), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (row (c.found), c.expectedRow) << c.what;
}

TEST (LayoutText, ByteOrderMarkAndMalformedTextAreHandled)
{
    // The second object carries a fraction and a number written as a string, to show how loosely
    // typed values are read.
    const juce::String text = R"([{"name":" a ","group":"g","type":"knob","style":"","x":1,"y":2,"width":3,"height":4}, 7, "x",
                                  {"name":"b","group":"h","type":"","style":"led","x":5.6,"y":"6","width":7,"height":8}])";
    LayoutElements plain, marked;
    parseLayout (text, plain);
    parseLayout (juce::String::charToString (0xFEFF) + text, marked);

    ASSERT_EQ (plain.size(), 2); // the number and the string are not objects
    ASSERT_EQ (marked.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (plain[i]->name, marked[i]->name);
        EXPECT_EQ (plain[i]->x, marked[i]->x);
    }
    EXPECT_EQ (plain[0]->name, "a");
    // The fraction is cut off, not rounded: 5.6 becomes 5.
    EXPECT_EQ (plain[1]->x, 5);
    EXPECT_EQ (plain[1]->y, 6);

    // Anything but an array leaves no element, and parsing replaces what was there.
    for (const char* bad : { "", "{\"name\":\"a\"}", "[{\"name\":", "null" })
    {
        LayoutElements elements;
        // Filling the list with two elements first makes the check count: a parser that returned
        // early on bad text would leave them behind.
        parseLayout (text, elements);
        parseLayout (bad, elements);
        EXPECT_TRUE (elements.isEmpty()) << bad;
    }
}
