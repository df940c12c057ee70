// What the PEDAL and FX pages paint besides their components, read from the editor's own painting:
// a drag in progress, the hover of a slot and a slot button, a pedal without its picture, the chain
// arrows and the echo's division text.

#include "support/EditorTestSupport.h"

#include "tests/support/ProcessorTestSupport.h"

#include <cmath>

using zalmor::testing::HeadlessEditor;
using zalmor::testing::meanDifference;
using zalmor::testing::setParameter;
using namespace zalmor::editor;

namespace
{
using R = juce::Rectangle<int>;
constexpr int scream = 0, snarl = 1;

// The PEDAL or FX page at scale 1 with a board.
void showPage (HeadlessEditor& h, int page, int pedalChain, int width = 2000, int height = 1348)
{
    auto& e = h.editor();
    e.setSize (width, height);
    setParameter (h.processor(), "pedalChain", static_cast<float> (pedalChain));
    EditorTestAccess::setCurrentPage (e, page);
    EditorTestAccess::relayout (e);
    e.timerCallback();
}

double brightness (const juce::Image& image, R area)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt (x, y).getBrightness();
    return sum / static_cast<double> (area.getWidth() * area.getHeight());
}

// The board picture alone, as the page paints it under everything else.
juce::Image boardPicture (HeadlessEditor& h)
{
    return EditorTestAccess::boardBackgroundImage (h.editor()).rescaled (h.editor().getWidth(), h.editor().getHeight(),
                                                                         juce::Graphics::highResamplingQuality);
}
} // namespace

TEST (BoardOverlays, WhileAPedalIsDraggedItsSlotIsAnOutlineTheOthersDarkenAndItsChainBoxLights)
{
    HeadlessEditor h;
    showPage (h, 0, 0x21);
    const auto still = h.pageSnapshot();

    // As a drag leaves it: the pedal held, its controls hidden.
    auto& board = EditorTestAccess::board (h.editor());
    board.dragPedal = scream;
    board.dragActive = true;
    board.dragX = 300; // the floating picture covers x 300 to 790
    EditorTestAccess::layoutBoard (h.editor());
    const auto dragging = h.pageSnapshot();
    const auto picture = boardPicture (h);

    // SCREAM's own slot, left of the floating picture: the board shows through, inside the outline.
    const R screamSlot (60, 500, 230, 600);
    EXPECT_GT (meanDifference (still, screamSlot, picture, screamSlot), 20.0) << "its picture stood there";
    EXPECT_LT (meanDifference (dragging, screamSlot, picture, screamSlot), 1.0);

    // SNARL, right of the floating picture, darkened to 0.55 of itself.
    const R snarlPicture (800, 500, 200, 600);
    EXPECT_NEAR (brightness (dragging, snarlPicture) / brightness (still, snarlPicture), 1.0 - 0x73 / 255.0, 0.04);

    // No slot buttons while dragging: SNARL's stood at x 892 to 972.
    const R snarlButtons (892, 344, 80, 34);
    EXPECT_GT (meanDifference (still, snarlButtons, picture, snarlButtons), 5.0);
    EXPECT_LT (meanDifference (dragging, snarlButtons, picture, snarlButtons), 1.0);

    // The dragged pedal's chain box lights up (its left end, clear of its word).
    const R screamBox (722, 1185, 12, 18);
    EXPECT_GT (brightness (dragging, screamBox), brightness (still, screamBox) + 0.08);
}

TEST (BoardOverlays, HoverLightsAnEmptySlotOrASlotButtonAndNothingOnAPicture)
{
    HeadlessEditor h;
    showPage (h, 0, 0x1);
    auto& board = EditorTestAccess::board (h.editor());
    const auto plain = h.pageSnapshot();

    // The empty slot 2: its outline, its plus sign and "ADD PEDAL" under it.
    board.setHover ({ 1, noSlotButton });
    const auto emptyHovered = h.pageSnapshot();
    const R outline (539, 600, 3, 100), plus (750, 770, 30, 20), caption (690, 830, 150, 18);
    for (const auto& area : { outline, plus, caption })
        EXPECT_GT (brightness (emptyHovered, area), brightness (plain, area) + 0.02) << area.toString();

    // SCREAM's picture outside its buttons: nothing changes.
    board.setHover ({ 0, noSlotButton });
    const auto pictureHovered = h.pageSnapshot();
    EXPECT_EQ (meanDifference (pictureHovered, pictureHovered.getBounds(), plain, plain.getBounds()), 0.0);

    // Its remove button: the circle lights and the word shows left of the replace button.
    board.setHover ({ 0, removeSlotButton });
    const auto buttonHovered = h.pageSnapshot();
    const int right = PedalBoardModel::artRight (0, scream);
    const R removeCircle (right - 34, 344, 34, 34), word (right - 310, 344, 218, 34);
    EXPECT_GT (brightness (buttonHovered, removeCircle), brightness (plain, removeCircle) + 0.02);
    EXPECT_GT (meanDifference (buttonHovered, word, plain, word), 1.0);
}

TEST (BoardOverlays, APedalWithoutItsPictureLeavesItsSlotBlankYetTheSlotAnswers)
{
    HeadlessEditor h;
    EditorTestAccess::pedalArt (h.editor(), snarl) = {};
    showPage (h, 0, 0x21);
    const auto shot = h.pageSnapshot();
    const auto picture = boardPicture (h);
    // Above its controls (which stand as ever) the slot shows neither picture, buttons nor add box.
    const R slot (520, 330, 490, 140);
    EXPECT_LT (meanDifference (shot, slot, picture, slot), 1.0);

    auto& board = EditorTestAccess::board (h.editor());
    const auto hit = board.hitTest ({ 765, 800 });
    EXPECT_EQ (hit, (BoardHit { 1, noSlotButton }));
    EXPECT_EQ (board.press (hit, 765, true), PedalBoardModel::PressAction::showSlotMenu);
}

TEST (BoardOverlays, TheChainArrowsFillTheGapsBetweenTheBoxesBesideTheBands)
{
    HeadlessEditor h;
    showPage (h, 0, 0x4321, 3000, 1348); // 500 pixels of band on either side
    const auto shot = h.pageSnapshot();
    for (int i = 0; i < 3; ++i)
    {
        // The arrow's lit pixels, between box i's right edge and box i + 1's left edge.
        const int gapLeft = 500 + 833 + 150 * i;
        double sum = 0.0, count = 0.0;
        for (int y = 1177; y < 1211; ++y)
            for (int x = gapLeft; x < gapLeft + 34; ++x)
                if (shot.getPixelAt (x, y).getBrightness() > 0.3f)
                {
                    sum += x;
                    count += 1.0;
                }
        ASSERT_GT (count, 10.0) << "no arrow after box " << i;
        EXPECT_NEAR (sum / count, gapLeft + 17, 2.5) << "box " << i;
    }
}

TEST (BoardOverlays, TheEchoNamesItsNoteDivisionOnlyWhileSynced)
{
    HeadlessEditor h;
    showPage (h, 2, 0x1);
    setParameter (h.processor(), "fx1Sync", 0.0f);
    setParameter (h.processor(), "fx1Time", 0.0f);
    h.editor().timerCallback();
    const auto free = h.pageSnapshot();

    setParameter (h.processor(), "fx1Sync", 1.0f);
    h.editor().timerCallback();
    const auto synced = h.pageSnapshot();

    // The synced painting is the free one with "1/64T" written over it, in the page's text look.
    const auto area = EditorTestAccess::echoDivisionTextArea (h.editor());
    EXPECT_EQ (area, R (155, 615, 280, 30));
    const auto expectedWith = [&] (const char* text)
    {
        auto expected = free.createCopy();
        juce::Graphics g (expected);
        g.setColour (juce::Colour (0xCCFFFFFF));
        g.setFont (EditorTestAccess::boardFont (h.editor(), 17.5f, true));
        g.drawText (text, area, juce::Justification::centredTop, false);
        return expected;
    };
    EXPECT_GT (meanDifference (synced, area, free, area), 1.0);
    EXPECT_LT (meanDifference (synced, area, expectedWith ("1/64T"), area), 0.05);
    EXPECT_GT (meanDifference (synced, area, expectedWith ("1/64"), area), 0.2);
}
