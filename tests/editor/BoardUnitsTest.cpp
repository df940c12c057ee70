// The pedal and effect units on an editor without a window: the pictures cut from their sheets,
// every unit's controls bound to its parameters both ways and for MIDI learn, the switch pictures and
// lamps kept in step, the footswitch, and where the units and the readouts under them are placed at
// any size.

#include "support/EditorTestSupport.h"

#include "tests/support/ProcessorTestSupport.h"

#include <EmbeddedAssets.h>

#include <cmath>

using zalmor::testing::HeadlessEditor;
using zalmor::testing::clickAndPump;
using zalmor::testing::embeddedImage;
using zalmor::testing::rawValueOf;
using zalmor::testing::setParameter;
using namespace zalmor::editor;

namespace
{
using R = juce::Rectangle<int>;

// The same pixels in both images.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // The size check comes first so that the loops below, which run over a's size, never ask b for
    // a pixel outside it. Two images without pixels count as equal, since then nothing is
    // compared.
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    // Compares each seventh pixel in both directions: a 490 x 779 picture takes 70 x 112 = 7840
    // comparisons instead of 381710. A difference that lies wholly between the sampled pixels goes
    // unnoticed.
    for (int y = 0; y < a.getHeight(); y += 7)
        for (int x = 0; x < a.getWidth(); x += 7)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Chooses which slider style and look-and-feel the control test expects: a film strip of 101
// frames for orangeKnob, one of 128 for marnKnob, and a vertical slider with FaderLookAndFeel for
// fader. A unit with faders must also be the one that has isEq set.
enum Look
{
    orangeKnob,
    marnKnob,
    fader
};

// One unit as the player sees it: what its controls stand for and how they look.
struct UnitCase
{
    const char* name;
    bool effect; // on the FX page
    // Counts within the list that effect chooses, not across both, so SCREAM and ECHO are both 0.
    int index;
    // In the order of the unit's own sliders: the k-th id here is tested against the k-th slider
    // there, so swapping two ids fails the test.
    std::vector<const char*> sliders;
    // Null where the unit has no such switch; the test then demands that the button is absent too.
    const char* switch1;
    const char* switch2;
    const char* onParameter;
    Look look;
    const char* lampData;
    int lampSize;
};

// The table is a function-local static, built on the first call and shared afterwards. The lamp
// pointers refer to embedded data that lives as long as the program, so keeping them there is
// fine.
const std::vector<UnitCase>& unitCases()
{
    using namespace zalmor::assets;
    static const std::vector<UnitCase> cases = {
        { "SCREAM", false, 0, { "p1Drive", "p1Tone", "p1Level", "p1Mix" }, "p1Mode", nullptr, "p1On", orangeKnob, led_green_png, led_green_pngSize },
        { "SNARL", false, 1, { "p2Dist", "p2Tone", "p2Level", "p2Mix" }, "p2Mode", nullptr, "p2On", orangeKnob, led_yellow_png, led_yellow_pngSize },
        { "HYPER", false, 2, { "p3Fuzz", "p3Tone", "p3Burn", "p3Mix" }, "p3Mode", nullptr, "p3On", orangeKnob, led_orange_png, led_orange_pngSize },
        { "CHAOS", false, 3, { "p4Dist", "p4Level", "p4High", "p4Low", "p4Mix" }, "p4Mode", nullptr, "p4On", orangeKnob, led_red_png, led_red_pngSize },
        { "MERCILESS DRIVE", false, 4, { "p5Level", "p5Tone", "p5Drive" }, nullptr, nullptr, "p5On", marnKnob, led_green_png, led_green_pngSize },
        { "MERCILESS ZU-Z", false, 5, { "p6Bass", "p6Tone", "p6Level", "p6Drive" }, "p6Push", nullptr, "p6On", marnKnob, led_red_png, led_red_pngSize },
        { "SWOLE", false, 6, { "p7Loudness", "p7Filter", "p7Sustain", "p7Mix" }, "p7Crunch", "p7Scoop", "p7On", orangeKnob, led_blue_png, led_blue_pngSize },
        { "ECHO", true, 0, { "fx1Time", "fx1Feedback", "fx1Tone", "fx1Mix" }, "fx1Sync", "fx1PingPong", "fx1On", orangeKnob, led_blue_png, led_blue_pngSize },
        { "CHAMBER", true, 1, { "fx2Decay", "fx2Tone", "fx2Blend", "fx2Type" }, "fx2Shimmer", nullptr, "fx2On", orangeKnob, led_pink_png, led_pink_pngSize },
        { "CONTOUR", true, 2, { "fx3b31", "fx3b62", "fx3b125", "fx3b250", "fx3b500", "fx3b1k", "fx3b2k", "fx3b4k", "fx3b8k", "fx3b16k" },
          nullptr, nullptr, "fx3On", fader, led_white_png, led_white_pngSize },
    };
    return cases;
}

// Returns a reference into the editor's own vector, not a copy, so it must not be kept across
// anything that resizes or refills that vector. The index is not checked here; the test of the
// unit counts covers the range the table uses.
BoardUnit& unitOf (ZALMORAudioProcessorEditor& e, const UnitCase& c)
{
    auto& units = c.effect ? EditorTestAccess::fxUnits (e) : EditorTestAccess::boardUnits (e);
    return units[static_cast<size_t> (c.index)];
}
} // namespace

TEST (BoardUnits, ThereAreSevenPedalUnitsAndThreeEffectUnits)
{
    HeadlessEditor h;
    EXPECT_EQ (EditorTestAccess::boardUnits (h.editor()).size(), 7u);
    EXPECT_EQ (EditorTestAccess::fxUnits (h.editor()).size(), 3u);
}

// Runs through the table on one editor and checks each unit in the same order: that its parts
// exist, its sliders, its switches, then footswitch and lamp. Switches and footswitches are put
// back to the value they had, while the sliders are left at the start of their range.
TEST (BoardUnits, EveryControlFollowsItsParameterBothWaysAndOpensItsMidiMenu)
{
    HeadlessEditor h;
    auto& e = h.editor();
    auto& processor = h.processor();
    EditorTestAccess::setCurrentPage (e, 2);

    for (const auto& c : unitCases())
    {
        SCOPED_TRACE (c.name);
        auto& unit = unitOf (e, c);
        // These are ASSERTs because the code below indexes both lists with the same k and
        // dereferences the footswitch and the lamp; going on after a mismatch would read past an
        // end or through null.
        ASSERT_EQ (unit.sliders.size(), c.sliders.size());
        ASSERT_EQ (unit.switch1 != nullptr, c.switch1 != nullptr);
        ASSERT_EQ (unit.switch2 != nullptr, c.switch2 != nullptr);
        ASSERT_NE (unit.footswitch, nullptr);
        ASSERT_NE (unit.lamp, nullptr);
        EXPECT_EQ (unit.onParameterId, juce::String (c.onParameter));
        EXPECT_EQ (unit.isEq, c.look == fader);

        for (size_t k = 0; k < c.sliders.size(); ++k)
        {
            const juce::String id (c.sliders[k]);
            SCOPED_TRACE (id);
            auto& slider = *unit.sliders[k];
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.valueTreeState.getParameter (id));
            ASSERT_NE (parameter, nullptr);
            // The target is taken at 80 percent of this range and then snapped. For the reverb
            // type, 0 to 3 in whole steps, 0.8 x 3 = 2.4 becomes 2; unsnapped, the comparison
            // within 0.001 could not hold for a stepped parameter.
            const auto range = parameter->getNormalisableRange();

            // The parameter moves the control, and the control the parameter.
            const float target = range.snapToLegalValue (range.start + 0.8f * (range.end - range.start));
            setParameter (processor, c.sliders[k], target);
            EXPECT_NEAR (slider.getValue(), target, 1.0e-3);
            // The slider stands well away from the range's start after the step above, so this is
            // a real change and its listeners are told. The synchronous notification runs them
            // before setValue returns, which is why the parameter can be read on the next line.
            slider.setValue (range.start, juce::sendNotificationSync);
            EXPECT_NEAR (rawValueOf (processor, id), range.start, 1.0e-3);

            // Checks that a handler is installed, without calling it, so no menu opens in this
            // test.
            EXPECT_TRUE (static_cast<bool> (slider.onRightClick)) << "no MIDI menu";
            // The property tells the formats apart: the reverb type is shown by name, the other
            // controls as a setting. The value popup test at the end shows the results, such as
            // "HALL" and "5.0".
            EXPECT_EQ (slider.getProperties()["boardFmt"].toString(), id == "fx2Type" ? "type" : "setting");
            EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
            if (c.look == fader)
            {
                EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearVertical);
                EXPECT_NE (dynamic_cast<FaderLookAndFeel*> (&slider.getLookAndFeel()), nullptr);
            }
            else
            {
                EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
                const auto* look = dynamic_cast<FilmStripLookAndFeel*> (&slider.getLookAndFeel());
                ASSERT_NE (look, nullptr);
                EXPECT_EQ (look->getFrameCount(), c.look == marnKnob ? 128 : 101);
            }
        }

        // Switches: a click flips the parameter through its attachment, the host's change comes back.
        for (const auto& [button, id] : { std::pair { unit.switch1.get(), c.switch1 }, std::pair { unit.switch2.get(), c.switch2 } })
        {
            // The asserts on switch1 and switch2 above make a null button and a null id go
            // together, so past this line the id can be used.
            if (button == nullptr)
                continue;
            SCOPED_TRACE (id);
            EXPECT_TRUE (static_cast<bool> (button->onRightClick)) << "no MIDI menu";
            EXPECT_TRUE (button->getClickingTogglesState());
            // The switch parameters read 0 or 1, so 1 - before is the flipped value, and putting
            // before back afterwards is itself a change from the host's side.
            const float before = rawValueOf (processor, id);
            clickAndPump (*button);
            EXPECT_EQ (rawValueOf (processor, id), 1.0f - before);
            setParameter (processor, id, before);
            EditorTestAccess::syncBoardUnits (e);
            EXPECT_EQ (button->getToggleState(), before > 0.5f);
        }

        // The footswitch flips the on switch and the lamp follows; so it does when the host switches.
        auto& footswitch = *unit.footswitch;
        EXPECT_TRUE (static_cast<bool> (footswitch.onRightClick)) << "no MIDI menu";
        // The button keeps no on/off state of its own, unlike the two switches: the on parameter
        // holds the state and the lamp shows it.
        EXPECT_FALSE (footswitch.getClickingTogglesState());
        // The == of juce::Image asks whether both share the same pixel data, not whether they look
        // alike, so this passes only if the lamp holds the very image that embeddedImage returns.
        EXPECT_TRUE (unit.lamp->onImage == embeddedImage (c.lampData, c.lampSize));
        EXPECT_TRUE (unit.lamp->offImage == embeddedImage (zalmor::assets::LED_OFF_256x256_png, zalmor::assets::LED_OFF_256x256_pngSize));
        const float before = rawValueOf (processor, c.onParameter);
        clickAndPump (footswitch);
        EXPECT_EQ (rawValueOf (processor, c.onParameter), 1.0f - before);
        // If the unit was off, before is 0 and the lamp must now be lit; if it was on, the lamp
        // must be dark. The test makes no syncBoardUnits call here, while after the host's change
        // below it does.
        EXPECT_EQ (unit.lamp->on, before < 0.5f);
        setParameter (processor, c.onParameter, before);
        EditorTestAccess::syncBoardUnits (e);
        EXPECT_EQ (unit.lamp->on, before > 0.5f);
    }
}

// A click must reach the parameter as one plain value change, with neither a gesture begin nor a
// gesture end around it. Code that wraps the write in a gesture would fail here even though the
// value came out right.
TEST (BoardUnits, AFootswitchWritesWithoutAGesture)
{
    HeadlessEditor h;
    auto* parameter = h.processor().valueTreeState.getParameter ("p3On");
    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        // A begin and an end each add one to gestures, so a single complete gesture would count as
        // 2.
        int changes = 0, gestures = 0;
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override { ++gestures; }
    } listener;
    parameter->addListener (&listener);
    clickAndPump (*EditorTestAccess::boardUnits (h.editor())[2].footswitch);
    // The listener is a local that is destroyed before the editor and its processor, so it has to
    // be taken off the parameter before the test ends, or the parameter would keep a dangling
    // pointer.
    parameter->removeListener (&listener);
    EXPECT_EQ (listener.changes, 1);
    EXPECT_EQ (listener.gestures, 0);
}

TEST (BoardUnits, TheReverbTypeKnobStepsThroughTheFourTypes)
{
    HeadlessEditor h;
    // Slider 3 of effect unit 1 is the one bound to "fx2Type" in the table above. Whole steps from
    // 0 to 3 give exactly four positions.
    auto& knob = *EditorTestAccess::fxUnits (h.editor())[1].sliders[3];
    EXPECT_EQ (knob.getMinimum(), 0.0);
    EXPECT_EQ (knob.getMaximum(), 3.0);
    EXPECT_EQ (knob.getInterval(), 1.0);
    EXPECT_FALSE (knob.getSliderSnapsToMousePosition());
}

TEST (BoardUnits, PedalPicturesAreCutFromTheirSheets)
{
    HeadlessEditor h;
    auto& e = h.editor();
    const auto zalmor = embeddedImage (zalmor::assets::zalmorpedals_png, zalmor::assets::zalmorpedals_pngSize);
    const auto marn = embeddedImage (zalmor::assets::marnpedals_png, zalmor::assets::marnpedals_pngSize);
    struct Case
    {
        // Index of the pedal whose picture is checked, as in unitCases.
        int pedal;
        const juce::Image* sheet;
        // Left edge of the pedal on its sheet; the top, 430, and the size, 490 x 779, are the same
        // for the six pedals cut this way. The last one on the first sheet ends at 1510 + 490 =
        // 2000.
        int column;
    };
    for (const auto& c : { Case { 0, &zalmor, 30 }, Case { 1, &zalmor, 520 }, Case { 2, &zalmor, 1015 }, Case { 3, &zalmor, 1510 },
                           Case { 4, &marn, 30 }, Case { 5, &marn, 520 } })
    {
        const auto& art = EditorTestAccess::pedalArt (e, c.pedal);
        ASSERT_EQ (art.getBounds(), R (0, 0, 490, 779)) << c.pedal;
        // Pixels are compared here because a cut picture is an image of its own, which == would
        // call different from a second cut of the same area. SWOLE below has a whole file to
        // itself, so there == works.
        EXPECT_TRUE (samePixels (art, c.sheet->getClippedImage ({ c.column, 430, 490, 779 }))) << c.pedal;
    }
    EXPECT_TRUE (EditorTestAccess::pedalArt (e, 6) == embeddedImage (zalmor::assets::swolepedal_png, zalmor::assets::swolepedal_pngSize));

    // The page's backdrop is the sheet without its four pedals.
    const auto& backdrop = EditorTestAccess::pedalSheetBackdrop (e);
    ASSERT_EQ (backdrop.getBounds(), zalmor.getBounds());
    // Probes three points in each pedal's area: its first pixel, its middle and its last pixel, at
    // column + 489 and 430 + 779 - 1 = 1208. An area erased one pixel short at the right or bottom
    // would fail at the last one.
    for (const int column : { 30, 520, 1015, 1510 })
        for (const auto p : { juce::Point<int> (column, 430), juce::Point<int> (column + 245, 800), juce::Point<int> (column + 489, 1208) })
            EXPECT_EQ (backdrop.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString();
    // The counterpart to the transparent backdrop: the same spot on the sheet does have something
    // to erase. Copies of a juce::Image share their pixels, so erasing through a plain copy would
    // clear the sheet as well.
    EXPECT_GT (zalmor.getPixelAt (30 + 245, 800).getAlpha(), 0) << "the sheet itself keeps its pedals";
    EXPECT_TRUE (EditorTestAccess::effectsSheet (e) == embeddedImage (zalmor::assets::zalmorfx_png, zalmor::assets::zalmorfx_pngSize));
}

// Follows a switch through three states: never turned on, on, and off again. The last is not the
// same as the first, because the picture for the pressed state no longer differs from the one at
// rest.
TEST (BoardUnits, SwitchPicturesShowTheirParameterOnceItHasTurnedOn)
{
    struct Case
    {
        const char* parameter;
        bool effect;
        int unit;
        // Takes switch2 of the unit instead of switch1.
        bool second;
        // The off picture stands for the on state and the other way round.
        bool inverted;
    };
    for (const auto& c : { Case { "p1Mode", false, 0, false, false }, Case { "p6Push", false, 5, false, true },
                           Case { "p7Scoop", false, 6, true, false }, Case { "fx2Shimmer", true, 1, false, false } })
    {
        SCOPED_TRACE (c.parameter);
        // A new editor for each case, since the creation pictures can be seen only until the
        // parameter first turns on.
        HeadlessEditor h;
        auto& e = h.editor();
        const auto on = EditorTestAccess::switchImage (e, 1), off = EditorTestAccess::switchImage (e, 0);
        auto& unit = (c.effect ? EditorTestAccess::fxUnits (e) : EditorTestAccess::boardUnits (e))[static_cast<size_t> (c.unit)];
        auto* button = c.second ? unit.switch2.get() : unit.switch1.get();
        ASSERT_NE (button, nullptr);
        setParameter (h.processor(), c.parameter, 0.0f);
        EditorTestAccess::syncBoardUnits (e);
        // Before its parameter ever turns on a switch shows its creation pictures: off at rest and
        // on while pressed (the other way round for the ZU-Z's push switch).
        EXPECT_TRUE (button->getNormalImage() == (c.inverted ? on : off));
        EXPECT_TRUE (button->getDownImage() == (c.inverted ? off : on));

        setParameter (h.processor(), c.parameter, 1.0f);
        EditorTestAccess::syncBoardUnits (e);
        const auto& shown = c.inverted ? off : on;
        // Once on, the normal, hover and pressed pictures are all the same, so pressing the button
        // does not flash the opposite one.
        EXPECT_TRUE (button->getNormalImage() == shown && button->getOverImage() == shown && button->getDownImage() == shown);
        EXPECT_TRUE (button->getToggleState());

        setParameter (h.processor(), c.parameter, 0.0f);
        EditorTestAccess::syncBoardUnits (e);
        const auto& rest = c.inverted ? on : off;
        // The pressed picture is now the resting one, where at creation it was the opposite. For
        // "p6Push", which is inverted, both are the on picture here.
        EXPECT_TRUE (button->getNormalImage() == rest && button->getDownImage() == rest);
        EXPECT_FALSE (button->getToggleState());
    }
}

// Takes away one picture of each pair and checks that the footswitch and the switch then use
// neither, rather than showing half a pair. The lamp differs: it loses its on picture and keeps
// its off picture.
TEST (BoardUnits, WithoutBothOfItsPicturesAControlHasNoneButStillWorks)
{
    HeadlessEditor h;
    auto& e = h.editor();
    EditorTestAccess::footswitchImage (e, 1) = {};
    EditorTestAccess::switchImage (e, 0) = {};
    EditorTestAccess::lampImage (e, 1) = {}; // green
    // The units have to be built again after the images are cleared, and the reference to SCREAM's
    // unit is taken after that, since one taken earlier could point at a unit that is gone.
    EditorTestAccess::rebuildUnits (e);

    auto& scream = EditorTestAccess::boardUnits (e)[0];
    EXPECT_FALSE (scream.footswitch->getNormalImage().isValid());
    EXPECT_FALSE (scream.footswitch->getDownImage().isValid());
    EXPECT_FALSE (scream.switch1->getNormalImage().isValid());
    EXPECT_FALSE (scream.switch1->getDownImage().isValid());
    EXPECT_FALSE (scream.lamp->onImage.isValid());
    EXPECT_TRUE (scream.lamp->offImage.isValid());
    EXPECT_FALSE (scream.footswitch->getBounds().isEmpty()) << "placed all the same";

    const float before = rawValueOf (h.processor(), "p1On");
    clickAndPump (*scream.footswitch);
    EXPECT_EQ (rawValueOf (h.processor(), "p1On"), 1.0f - before);
    EXPECT_EQ (scream.lamp->on, before < 0.5f);
}

TEST (BoardUnits, TheFxTextsFollowTheChamberTypeAndTheSyncedEchoTime)
{
    HeadlessEditor h;
    auto& e = h.editor();
    EditorTestAccess::setCurrentPage (e, 2);
    setParameter (h.processor(), "fx1Sync", 0.0f);
    setParameter (h.processor(), "fx2Type", 3.0f);
    EditorTestAccess::syncBoardUnits (e);
    EXPECT_EQ (EditorTestAccess::shownReverbType (e), 3);
    // -1 stands for no division text. Once synced, the time parameter's ends give 0 and 20, so the
    // index covers 21 divisions.
    EXPECT_EQ (EditorTestAccess::shownEchoDivision (e), -1) << "no division while the echo runs free";

    setParameter (h.processor(), "fx1Sync", 1.0f);
    setParameter (h.processor(), "fx1Time", 0.0f);
    EditorTestAccess::syncBoardUnits (e);
    EXPECT_EQ (EditorTestAccess::shownEchoDivision (e), 0);
    setParameter (h.processor(), "fx1Time", 1.0f);
    EditorTestAccess::syncBoardUnits (e);
    EXPECT_EQ (EditorTestAccess::shownEchoDivision (e), 20);

    // The reverb type is read on the FX page only.
    EditorTestAccess::setCurrentPage (e, 0);
    setParameter (h.processor(), "fx2Type", 0.0f);
    EditorTestAccess::syncBoardUnits (e);
    // The parameter is 0 by now, yet the shown type is still the 3 read on the FX page: leaving
    // the page freezes the value instead of clearing it.
    EXPECT_EQ (EditorTestAccess::shownReverbType (e), 3);
}

//==============================================================================
// Placement.

TEST (Placement, WorkedExamplesOfTheCabinetRowTheUnitsTheReadoutsAndTheDimmer)
{
    HeadlessEditor h;
    auto& e = h.editor();
    struct Case
    {
        const char* what;
        int width, height;
        // One hex digit per slot, slot 1 in the lowest, each holding the pedal's index plus one,
        // with 0 for an empty slot. In 0x5764, slot 1 has 4, so index 3, CHAOS; then 6 is ZU-Z, 7
        // is SWOLE and 5 is MERCILESS DRIVE.
        int pedalChain;
        // A function rather than a pointer, so that the component is looked up after the case's
        // size and board have been applied.
        std::function<juce::Component*()> control;
        R expected;
    };
    auto& units = EditorTestAccess::boardUnits (e);
    auto& fx = EditorTestAccess::fxUnits (e);
    const auto slider = [] (BoardUnit& unit, int k) { return unit.sliders[static_cast<size_t> (k)].get(); };
    // CHAOS, ZU-Z, SWOLE and MERCILESS DRIVE in slots 1 to 4.
    const int chaosFirst = 0x5764;
    // The cabinet row runs from 626 to 1230 + 146 = 1376, which leaves (1376 - 146 - 626) / 4 =
    // 151 from one button to the next: 777, 928, 1079, 1230. At 3000 wide the 2000 pixel canvas is
    // centred with 500 on either side, so the chamber's Stereo moves from 946 to 1446.
    const Case cases[] = {
        // The cabinet buttons spread evenly between A's left edge and the off button's right edge,
        // all of A's size, not at the layout's "CABB" and "CABC"; their captions centred on them.
        { "cabinet A", 2000, 1348, 1, [&] { return &EditorTestAccess::cabButton (e, 0); }, { 626, 1194, 146, 147 } },
        { "cabinet B", 2000, 1348, 1, [&] { return &EditorTestAccess::cabButton (e, 1); }, { 777, 1194, 146, 147 } },
        { "cabinet C", 2000, 1348, 1, [&] { return &EditorTestAccess::cabButton (e, 2); }, { 928, 1194, 146, 147 } },
        { "custom response", 2000, 1348, 1, [&] { return &EditorTestAccess::cabButton (e, 3); }, { 1079, 1194, 146, 147 } },
        { "cabinet off", 2000, 1348, 1, [&] { return &EditorTestAccess::cabButton (e, 4); }, { 1230, 1194, 146, 147 } },
        { "CAB A caption, from x 660 to the button's centre", 2000, 1348, 1, [&] { return EditorTestAccess::cabCaption (e, 0); }, { 658, 1260, 81, 17 } },
        // The off caption's height 44, the 68 x 43 picture's proportions: 70 wide.
        { "custom caption", 2000, 1348, 1, [&] { return EditorTestAccess::cabCaption (e, 3); }, { 1117, 1246, 70, 44 } },
        // 0.355 x 421 = 149.455 design pixels, stored as 149, drawn 74.5 and so 75 pixels wide.
        { "SCREAM's first knob at scale 0.5", 1000, 674, 1, [&] { return slider (units[0], 0); }, { 45, 236, 75, 75 } },
        { "SCREAM's first knob at scale 1", 2000, 1348, 1, [&] { return slider (units[0], 0); }, { 90, 472, 149, 149 } },
        { "CHAOS's first knob, moved with it to slot 1", 2000, 1348, chaosFirst, [&] { return slider (units[3], 0); }, { 88, 472, 150, 150 } },
        { "CHAOS's fifth knob between the others", 2000, 1348, chaosFirst, [&] { return slider (units[3], 4); }, { 208, 589, 118, 118 } },
        { "MERCILESS DRIVE's lamp in slot 4, left of its footswitch", 2000, 1348, chaosFirst, [&] { return units[4].lamp.get(); }, { 1586, 981, 80, 80 } },
        { "ZU-Z's push switch between its top knobs", 2000, 1348, chaosFirst, [&] { return units[5].switch1.get(); }, { 700, 418, 118, 139 } },
        { "SWOLE's scoop switch in slot 3", 2000, 1348, chaosFirst, [&] { return units[6].switch2.get(); }, { 1300, 826, 118, 139 } },
        { "the echo's sync switch", 2000, 1348, 1, [&] { return fx[0].switch1.get(); }, { 332, 510, 107, 126 } },
        { "the first EQ fader", 2000, 1348, 1, [&] { return slider (fx[2], 0); }, { 1314, 595, 32, 238 } },
        { "the last EQ fader", 2000, 1348, 1, [&] { return slider (fx[2], 9); }, { 1742, 595, 32, 238 } },
        { "the EQ's footswitch", 2000, 1348, 1, [&] { return fx[2].footswitch.get(); }, { 1487, 925, 113, 113 } },
        // The readout pairs, centred under the echo and the chamber, 34 design pixels apart.
        { "echo Mono", 2000, 1348, 1, [&] { return &EditorTestAccess::stereoReadout (e, 0); }, { 255, 1177, 116, 34 } },
        { "echo Stereo", 2000, 1348, 1, [&] { return &EditorTestAccess::stereoReadout (e, 1); }, { 405, 1177, 116, 34 } },
        { "chamber Mono", 2000, 1348, 1, [&] { return &EditorTestAccess::stereoReadout (e, 2); }, { 796, 1177, 116, 34 } },
        { "chamber Stereo", 2000, 1348, 1, [&] { return &EditorTestAccess::stereoReadout (e, 3); }, { 946, 1177, 116, 34 } },
        { "chamber Stereo beside a band", 3000, 1348, 1, [&] { return &EditorTestAccess::stereoReadout (e, 3); }, { 1446, 1177, 116, 34 } },
        // Below the top bar: from roundf (200 x 0.51186943) = 102 to the bottom.
        { "the tuner's dimmer at the default size", 1024, 690, 1, [&] { return EditorTestAccess::tunerDimmer (e); }, { 0, 102, 1024, 588 } },
    };
    for (const auto& c : cases)
    {
        // Each case sets the size and the board anew, because the editor is shared and would
        // otherwise carry over the previous case's state. The timer callback is then run by hand,
        // before the bounds are read.
        e.setSize (c.width, c.height);
        setParameter (h.processor(), "pedalChain", static_cast<float> (c.pedalChain));
        e.timerCallback();
        EXPECT_EQ (c.control()->getBounds(), c.expected) << c.what;
    }
}

TEST (Placement, FallbacksWhenElementsOrPicturesAreMissing)
{
    HeadlessEditor h;
    auto& e = h.editor();
    e.setSize (2000, 1348);

    // Without its element the cord covers the whole canvas; a caption without a picture is 60 x 14.
    EditorTestAccess::removeLayoutElement (e, "cord");
    EditorTestAccess::pageCaption (e, 0).setImage ({});
    EditorTestAccess::relayout (e);
    EXPECT_EQ (EditorTestAccess::cordView (e)->getBounds(), R (0, 0, 2000, 1348));
    EXPECT_EQ (EditorTestAccess::pageCaption (e, 0).getBounds(), R (693, 80, 60, 14));

    // Without the off button's place the cabinet buttons are not spread: B and C stay at their
    // elements, and so do the captions.
    EditorTestAccess::cabButton (e, 4).setBounds ({});
    // The button's bounds are emptied before its element goes, since relayout leaves a button
    // without an element as it is; the last check of this group relies on that.
    EditorTestAccess::removeLayoutElement (e, "CABOFF");
    EditorTestAccess::relayout (e);
    // Spread evenly, B would stand at 777 and C at 928, both 146 x 147, so these numbers show that
    // the spreading was skipped.
    EXPECT_EQ (EditorTestAccess::cabButton (e, 1).getBounds(), R (827, 1194, 148, 148));
    EXPECT_EQ (EditorTestAccess::cabButton (e, 2).getBounds(), R (1028, 1194, 148, 148));
    EXPECT_EQ (EditorTestAccess::cabCaption (e, 1)->getBounds(), R (861, 1257, 80, 17));
    EXPECT_TRUE (EditorTestAccess::cabButton (e, 4).getBounds().isEmpty());

    // With fewer than two effect units the readouts stay where they were.
    const auto readout = EditorTestAccess::stereoReadout (e, 1).getBounds();
    // Destroys the chamber's and the EQ's units, so this has to stay the last part of the test.
    EditorTestAccess::fxUnits (e).resize (1);
    // Halving the window would normally move and shrink the readout, so unchanged bounds prove
    // that its placement was skipped.
    e.setSize (1000, 674);
    EXPECT_EQ (EditorTestAccess::stereoReadout (e, 1).getBounds(), readout);
}

TEST (Placement, EveryPlacedControlLiesInsideTheCentredCanvasAtAnyLegalSize)
{
    HeadlessEditor h;
    auto& e = h.editor();
    setParameter (h.processor(), "pedalChain", static_cast<float> (0x4321));
    e.setPage (0);
    e.timerCallback();

    // The fixed seed gives the same 60 sizes on each run, so a failure can be repeated.
    juce::Random random (17);
    for (int i = 0; i < 60; ++i)
    {
        // nextInt leaves out its limit, so widths run from 1000 to 4000 and heights from 674 to
        // 2696. The two are drawn independently, which gives windows with bands at the sides or
        // above and below.
        const int width = 1000 + random.nextInt (3001);
        const int height = 674 + random.nextInt (2023);
        e.setSize (width, height);
        // One pixel of slack on each side allows for rounding scaled positions and sizes to whole
        // pixels.
        const auto canvas = EditorTestAccess::transform (e).canvasBounds().expanded (1);
        for (auto* child : e.getChildren())
        {
            // The dimmer and the page slide cover the window below the top bar, bands included.
            if (child == EditorTestAccess::tunerDimmer (e) || child == EditorTestAccess::pageSlide (e)
                || dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr || child->getBounds().isEmpty())
                continue;
            EXPECT_TRUE (canvas.contains (child->getBounds())) << width << " x " << height << ": " << child->getBounds().toString()
                                                                << " outside " << canvas.toString();
        }
    }
}

TEST (BoardUnits, TheValuePopupSpeaksEachUnitControlsLanguage)
{
    HeadlessEditor h;
    auto& e = h.editor();
    auto* popup = EditorTestAccess::valuePopup (e);
    auto* listener = EditorTestAccess::valuePopupListener (e);
    ASSERT_NE (popup, nullptr);
    // The echo's time reads as a note division only while synced, so this must be set before the
    // first case.
    setParameter (h.processor(), "fx1Sync", 1.0f);
    struct Case
    {
        const char* what;
        juce::Slider* slider;
        double value;
        const char* text;
    };
    auto& units = EditorTestAccess::boardUnits (e);
    auto& fx = EditorTestAccess::fxUnits (e);
    // A setting reads 0 to 10 over the control's travel: a feedback of 0.5 gives "5.0" and a full
    // knob "10.0". The EQ fader's value of 0 also gives "5.0", so its text comes from the position
    // and not from the value.
    const Case cases[] = {
        { "the synced echo's time in note divisions", fx[0].sliders[0].get(), 0.0, "1/64T" },
        { "the echo's feedback as a setting", fx[0].sliders[1].get(), 0.5, "5.0" },
        { "the chamber's type by name", fx[1].sliders[3].get(), 2.0, "HALL" },
        { "a pedal knob as a setting", units[3].sliders[4].get(), 1.0, "10.0" },
        { "an EQ fader over its travel", fx[2].sliders[0].get(), 0.0, "5.0" },
    };
    for (const auto& c : cases)
    {
        c.slider->setValue (c.value, juce::sendNotificationSync);
        // The drag is reported straight to the listener, without mouse events. The value is set
        // beforehand, so the text must already be right when the drag starts, and the end of the
        // drag closes each case before the next slider is tried.
        listener->sliderDragStarted (c.slider);
        EXPECT_EQ (popup->getText(), juce::String (c.text)) << c.what;
        EXPECT_TRUE (popup->isVisible()) << c.what;
        listener->sliderDragEnded (c.slider);
    }
}
