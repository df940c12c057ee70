// What the PEDAL and FX pages draw that is not a component: the page's picture sheet, the pedals in
// their slots with the empty-slot boxes and the slot buttons, the picture that follows a drag, the
// chain boxes, the shadows under switches and lamps, and on the FX page the EQ panel and its texts.
// Everything is redrawn on each paint; the knobs, switches and lamps are painted on top by JUCE.

#include "editor/PluginEditor.h"

#include "editor/FontFamily.h"
#include "editor/ValuePopup.h"
#include "editor/widgets/ReadoutText.h"

#include <cmath>

using namespace zalmor::editor;

namespace
{
// Page numbers as setPage stores them in currentPage. The AMP page, 1, has no branch of its own in
// the tests below.
constexpr int pedalPage = 0;
constexpr int fxPage = 2;

// White at the byte nearest to 255 x the fraction.
const juce::Colour white80 (0xCCFFFFFF), white85 (0xD9FFFFFF), white70 (0xB2FFFFFF), white45 (0x73FFFFFF),
    white35 (0x59FFFFFF), white18 (0x2EFFFFFF);

// The chain boxes under the board, one per slot, 34 design pixels apart.
constexpr int chainBoxX = 717, chainBoxStep = 150, chainBoxY = 1177, chainBoxWidth = 116, chainBoxHeight = 34;
} // namespace

juce::Font ZALMORAudioProcessorEditor::boardFont (float heightInDesign, bool bold) const
{
    // Text heights are given in design pixels like the pictures, so both shrink together: 17.5 at
    // a layoutScale of 0.5 gives a font 8.75 high.
    return editorFont (heightInDesign * layoutScale, bold ? juce::Font::bold : juce::Font::plain);
}

// The order of the steps is the stacking order: sheet, then pedal pictures or EQ panel, then
// shadows, then texts. Shadows drawn any earlier would vanish under the pictures they should fall
// on.
void ZALMORAudioProcessorEditor::paintPageOverlays (juce::Graphics& g)
{
    // The page's sheet, drawn 40 design pixels higher than the canvas.
    const auto& sheet = currentPage == pedalPage ? (pedalSheetBackdrop.isValid() ? pedalSheetBackdrop : pedalSheet) : effectsSheet;
    // A sheet without a valid picture is skipped, and everything after it is still drawn.
    if (sheet.isValid())
        g.drawImage (sheet, designToScreen (0, -40, designWidth, designHeight).toFloat());

    if (currentPage == pedalPage)
        paintBoardSlots (g);
    // drawEqPanel indexes fxUnits directly, so it must not run before the units exist.
    if (currentPage == fxPage && fxUnits.size() >= 3)
        drawEqPanel (g);

    drawUnitShadows (g, currentPage == pedalPage ? boardUnits : fxUnits);

    if (currentPage == fxPage && fxUnits.size() == 3)
        drawEffectTexts (g);
}

// Each slot ends up as either an add box or a pedal picture. A picture carries the slot buttons at
// rest and a dark veil during a drag.
void ZALMORAudioProcessorEditor::paintBoardSlots (juce::Graphics& g)
{
    // Holding a pedal is not yet a drag: dragActive must be set too. drawAddBox looks at dragPedal
    // alone, so its plus sign already dims while the pedal is merely held.
    const bool dragging = board.dragPedal >= 0 && board.dragActive;
    const int dragSlot = board.dragSlot();

    for (int slot = 0; slot < numBoardSlots; ++slot)
    {
        const int pedal = board.pedalIn (slot);
        // The slot under the drag shows a placeholder even when a pedal sits in it. Catching
        // negative pedals here also keeps them from indexing pedalArt below.
        if (slot == dragSlot || pedal < 0)
        {
            drawAddBox (g, slot, slot == dragSlot);
            continue;
        }
        const auto& art = pedalArt[static_cast<size_t> (pedal)];
        if (! art.isValid())
            continue;
        const auto area = designToScreen (boardSlotColumns[static_cast<size_t> (slot)], boardSlotTop, boardSlotWidth, boardArtHeight);
        // JUCE draws images with the opacity of the current colour. Without this reset, the veil
        // of the previous slot (0x73, about 45%) would fade this picture as well.
        g.setOpacity (1.0f);
        g.drawImage (art, area.toFloat());
        if (dragging)
        {
            // The pedals that stay put are darkened under the one moving.
            g.setColour (juce::Colour (0x73000000));
            g.fillRect (area);
        }
        else
            drawSlotButtons (g, slot);
    }

    // The dragged picture floats 14 design pixels above the slots, translucent, on its own shadow.
    if (dragging && pedalArt[static_cast<size_t> (board.dragPedal)].isValid())
    {
        // Only the horizontal position follows the drag; the row stays fixed.
        const auto area = designToScreen (board.dragX, 376, boardSlotWidth, boardArtHeight);
        const float w = static_cast<float> (area.getWidth()), h = static_cast<float> (area.getHeight());
        // These offsets are screen pixels and do not scale. For a picture of 200 x 300 the shadow
        // runs from 18 to 182 across and from 28 to 292 down, so it sits low behind the picture.
        // The limits at zero cover pictures smaller than 36 pixels.
        g.setColour (juce::Colour (0x50000000));
        g.fillRoundedRectangle (static_cast<float> (area.getX()) + 18.0f, static_cast<float> (area.getY()) + 28.0f,
                                std::max (w - 36.0f, 0.0f), std::max (h - 36.0f, 0.0f), 0.03f * h);
        g.setOpacity (80.0f / 255.0f);
        g.drawImage (pedalArt[static_cast<size_t> (board.dragPedal)], area.toFloat());
        g.setOpacity (1.0f);
    }

    drawPedalChain (g);
}

// Serves two cases: the placeholder for a drag is the bare outline, while an empty slot also gets
// the plus sign and, when hovered, its caption.
void ZALMORAudioProcessorEditor::drawAddBox (juce::Graphics& g, int slot, bool placeholder)
{
    const bool dragCandidate = board.dragPedal >= 0;
    // A negative hoverButton means the pointer is on the slot but on none of its buttons. While a
    // pedal is held no box lights up.
    const bool hot = ! placeholder && ! dragCandidate && slot == board.hoverSlot && board.hoverButton < 0;
    const int column = boardSlotColumns[static_cast<size_t> (slot)];
    const auto box = designToScreen (column + 20, 410, 450, 739).toFloat();

    g.setColour (juce::Colour (hot ? 0x66FFFFFFu : 0x30FFFFFFu));
    g.drawRoundedRectangle (box, 0.03f * box.getHeight(), 3.0f);
    if (placeholder)
        return;

    // A plus sign in the middle.
    g.setColour (hot ? white80 : (dragCandidate ? white18 : white35));
    const float s = layoutScale;
    // The bars never get thinner than 2 pixels, while their length keeps scaling: at a scale of
    // 0.25 the arm is 8.5 long and the thickness is 2 instead of 1.5.
    const float thickness = std::max (6.0f * s, 2.0f);
    const float arm = 34.0f * s;
    const auto centre = box.getCentre();
    g.fillRoundedRectangle (centre.x - arm, centre.y - thickness / 2.0f, 2.0f * arm, thickness, thickness / 2.0f);
    g.fillRoundedRectangle (centre.x - thickness / 2.0f, centre.y - arm, thickness, 2.0f * arm, thickness / 2.0f);

    if (hot)
    {
        g.setColour (white70);
        g.setFont (boardFont (17.5f, true));
        // The box is centred at 779.5 and the plus reaches 34 further down, to 813.5, so the
        // caption starts 15.5 design pixels below it.
        g.drawText ("ADD PEDAL", designToScreen (column, 829, boardSlotWidth, 30), juce::Justification::centredTop, false);
    }
}

void ZALMORAudioProcessorEditor::drawSlotButtons (juce::Graphics& g, int slot)
{
    const int pedal = board.pedalIn (slot);
    if (pedal < 0)
        return;
    // The buttons hang on the right edge of the pedal's picture, not of the slot, so they depend
    // on which pedal is in it.
    const int artRight = PedalBoardModel::artRight (slot, pedal);

    for (const int button : { replaceSlotButton, removeSlotButton })
    {
        // The remove button ends exactly at artRight; the replace button lies 46 design pixels
        // further left.
        const int left = artRight - slotButtonSize - (button == replaceSlotButton ? 46 : 0);
        const auto square = designToScreen (left, slotButtonY, slotButtonSize, slotButtonSize).toFloat();
        const bool hot = slot == board.hoverSlot && button == board.hoverButton;
        const float size = square.getWidth();

        g.setColour (juce::Colour (hot ? 0xE8303036u : 0xB018181Bu));
        g.fillEllipse (square);
        g.setColour (hot ? white85 : white35);
        // The inset of 0.75 is half the stroke width, which keeps the ring inside the disc.
        g.drawEllipse (square.getX() + 0.75f, square.getY() + 0.75f, std::max (size - 1.5f, 0.0f), std::max (size - 1.5f, 0.0f), 1.5f);

        // The glyph: two opposed arrows to replace, a cross to remove.
        g.setColour (hot ? juce::Colours::white : white70);
        const float cx = square.getX() + size / 2.0f, cy = square.getY() + size / 2.0f;
        const float r = 0.22f * size;
        // The glyph scales with the button, but its stroke stops at 1.5 pixels: a 40 pixel button
        // gives r = 8.8 and t = 3, and below 20 pixels the limit takes over.
        const float t = std::max (0.075f * size, 1.5f);
        if (button == replaceSlotButton)
        {
            g.drawArrow ({ cx - r, cy - 0.55f * r, cx + r, cy - 0.55f * r }, t, 2.8f * t, 2.4f * t);
            g.drawArrow ({ cx + r, cy + 0.55f * r, cx - r, cy + 0.55f * r }, t, 2.8f * t, 2.4f * t);
        }
        else
        {
            g.drawLine (cx - r, cy - r, cx + r, cy + r, t);
            g.drawLine (cx - r, cy + r, cx + r, cy - r, t);
        }
    }

    // The hovered button says what it does, just left of the replace button.
    if (slot == board.hoverSlot && board.hoverButton >= 0)
    {
        g.setColour (white80);
        g.setFont (boardFont (17.5f, true));
        // The text ends at artRight - 310 + 218, which is artRight - 92, for both words, so it
        // stays put when the pointer moves from one button to the other.
        g.drawText (board.hoverButton == replaceSlotButton ? "REPLACE" : "REMOVE", designToScreen (artRight - 310, slotButtonY, 218, 34),
                    juce::Justification::centredRight, false);
    }
}

void ZALMORAudioProcessorEditor::drawPedalChain (juce::Graphics& g)
{
    if (boardUnits.size() < 4)
        return;
    const bool dragging = board.dragPedal >= 0 && board.dragActive;
    const int arrowSize = static_cast<int> (std::round (34.0f * layoutScale));

    for (int slot = 0; slot < numBoardSlots; ++slot)
    {
        const int pedal = board.pedalIn (slot);
        const auto box = designToScreen (chainBoxX + chainBoxStep * slot, chainBoxY, chainBoxWidth, chainBoxHeight).toFloat();
        // The first flag marks the pedal being dragged, the second an empty slot. They cannot both
        // be set, since a drag needs a pedal number of 0 or more.
        drawReadoutText (g, box, pedal >= 0 ? pedalBoardText (pedal).shortName : "EMPTY", dragging && pedal == board.dragPedal, pedal < 0);

        // The last box has no successor and gets no arrow. For slot 0 the box ends at 717 + 116 =
        // 833 and the arrow's square runs to 867, where the box of slot 1 begins.
        if (slot < numBoardSlots - 1)
        {
            // The arrow fills the gap to the next box.
            const auto gap = designToScreen (chainBoxX + chainBoxWidth + chainBoxStep * slot, chainBoxY, chainBoxHeight, chainBoxHeight);
            g.setColour (white45);
            g.setFont (juce::Font (0.55f * static_cast<float> (arrowSize)));
            // The bytes are the UTF-8 form of the right arrow, U+2192. The explicit pointer type
            // makes JUCE decode them as one character.
            g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")), gap, juce::Justification::centred, false);
        }
    }
}

// radiusFactor scales half the control's width, and heightFactor moves the centre down by that
// share of its height. A 100 x 100 control at the origin with 1.3 and 0.1 gets its centre at (50,
// 60) and a radius of 65.
void ZALMORAudioProcessorEditor::drawControlShadow (juce::Graphics& g, const juce::Component* component, float radiusFactor, float heightFactor)
{
    // This test lets drawUnitShadows pass every unit: those that updatePageVisibility has hidden
    // cast no shadow.
    if (component == nullptr || ! component->isVisible())
        return;
    // Bounds are relative to the parent, so they fit this drawing only for direct children of the
    // editor.
    const auto b = component->getBounds().toFloat();
    const float half = b.getWidth() / 2.0f;
    const float r = half * radiusFactor;
    if (r <= 1.0f)
        return;

    // A soft elliptical pool of shade a little below the control's centre.
    const juce::Point<float> centre (b.getX() + half, b.getY() + b.getHeight() * (heightFactor + 0.5f));
    // The shade falls from alpha 140 in the centre to 71 at 55% of the radius and to nothing at
    // the rim. The casts select the 0 to 255 overload of withAlpha rather than the one taking a
    // fraction.
    juce::ColourGradient shade (juce::Colours::black.withAlpha (static_cast<juce::uint8> (140)), centre,
                                juce::Colours::transparentBlack, centre.translated (r, 0.0f), true);
    shade.addColour (0.55, juce::Colours::black.withAlpha (static_cast<juce::uint8> (71)));
    g.setGradientFill (shade);
    g.fillEllipse (centre.x - r, centre.y - 0.92f * r, 2.0f * r, 1.84f * r);
}

void ZALMORAudioProcessorEditor::drawUnitShadows (juce::Graphics& g, const std::vector<BoardUnit>& units)
{
    for (const auto& unit : units)
    {
        drawControlShadow (g, unit.footswitch.get(), 1.3f, 0.1f);
        drawControlShadow (g, unit.lamp.get(), 1.6f, 0.12f);
        drawControlShadow (g, unit.switch1.get(), 1.25f, 0.12f);
        drawControlShadow (g, unit.switch2.get(), 1.25f, 0.12f);
    }
}

void ZALMORAudioProcessorEditor::drawEqPanel (juce::Graphics& g)
{
    // The dark display the faders stand in, over the contour unit's picture.
    const auto& u = fxUnits[contourUnit];
    // The panel is a fixed share of the unit, cut to whole design pixels: a width of 510 gives a
    // left inset of 20 and a panel width of 469.
    const auto panel = designToScreen (u.x + static_cast<int> (0.04 * u.width), u.y + static_cast<int> (0.155 * u.height),
                                       static_cast<int> (0.92 * u.width), static_cast<int> (0.535 * u.height))
                           .toFloat();
    const float x = panel.getX(), y = panel.getY(), w = panel.getWidth(), h = panel.getHeight();
    const float corner = 0.06f * h;

    g.setColour (juce::Colour (0x1C000000));
    // Five translucent layers, reaching 7 pixels out at first and 1.4 at last, add up to a halo
    // that darkens towards the panel.
    for (int n = 5; n >= 1; --n)
    {
        const float m = 1.4f * static_cast<float> (n);
        g.fillRoundedRectangle (x - m, y - m, std::max (w + 2.0f * m, 0.0f), std::max (h + 2.0f * m, 0.0f), 0.5f * m + corner);
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xF2101012), x, y, juce::Colour (0xF01A1A1E), x, y + h, false));
    g.fillRoundedRectangle (panel, corner);

    g.setColour (juce::Colour (0x22FFFFFF));
    // The highlight stops short of the rounded corners, where a straight line would stick out.
    g.drawLine (x + corner, y + 0.75f, x + w - corner, y + 0.75f, 1.5f);

    g.setColour (juce::Colour (0x70000000));
    g.drawRoundedRectangle (panel, corner, 1.0f);
}

void ZALMORAudioProcessorEditor::drawEffectTexts (juce::Graphics& g)
{
    static constexpr const char* reverbTypes[4] = { "ROOM", "PLATE", "HALL", "SPRING" };
    g.setColour (white80);
    g.setFont (boardFont (17.5f, true));
    // Rounding and clamping keep the index inside the table: 2.6 becomes 3, SPRING, and 7 is held
    // at 3 too.
    const int type = juce::jlimit (0, 3, static_cast<int> (std::round (parameterValue ("fx2Type", 1.0f))));
    g.drawText (reverbTypes[type], reverbTypeTextArea(), juce::Justification::centredTop, false);

    // A negative division leaves its text area blank.
    if (shownEchoDivision >= 0)
        g.drawText (echoDivisionName (juce::jlimit (0, 20, shownEchoDivision)), echoDivisionTextArea(), juce::Justification::centredTop, false);

    // The band labels under the faders, white on a dark outline.
    static constexpr const char* bands[10] = { "31", "62", "125", "250", "500", "1k", "2k", "4k", "8k", "16k" };
    static constexpr int outline[8][2] = { { -2, -2 }, { 2, -2 }, { -2, 2 }, { 2, 2 }, { -2, 0 }, { 2, 0 }, { 0, -2 }, { 0, 2 } };
    const auto& u = fxUnits[contourUnit];
    g.setFont (juce::Font (17.5f * layoutScale, juce::Font::bold));
    for (int k = 0; k < 10; ++k)
    {
        // Label centres in percent of the unit's width, from 10.4 to 10.4 + 8.8 x 9 = 89.6, so the
        // row is symmetrical.
        const double xp = 10.4 + 8.8 * k;
        // 140 is half the label box's width, which puts the centred text on the computed position.
        const int left = static_cast<int> (std::round (u.x + u.width * xp / 100.0)) - 140;
        // At 64% of the height the labels start inside the EQ panel, which ends near 15.5 + 53.5 =
        // 69%.
        const int top = static_cast<int> (std::round (u.y + u.height * 64.0 / 100.0));
        const auto box = designToScreen (left, top, 280, 30);
        g.setColour (juce::Colour (0xD0000000));
        // The dark copies must come first, as the white one has to lie on top. Their offsets are
        // screen pixels, so the outline keeps its thickness at every scale.
        for (const auto& offset : outline)
            g.drawText (bands[k], box.translated (offset[0], offset[1]), juce::Justification::centredTop, false);
        g.setColour (juce::Colours::white);
        g.drawText (bands[k], box, juce::Justification::centredTop, false);
    }
}
