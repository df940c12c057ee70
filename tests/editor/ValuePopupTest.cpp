// The value popup's text for every kind of control, and where the popup goes near the editor's edges.

#include "support/EditorTestSupport.h"

#include "editor/ValuePopup.h"

using namespace zalmor::editor;

namespace
{
// The "boardFmt" property is what makes valuePopupText treat a slider as a board control. The
// range is set before the value because a slider limits its value to the current range: -12 set on
// the default range of 0 to 10 would become 0.
void makeBoardControl (juce::Slider& slider, const char* format, double minimum, double maximum, double interval, double value)
{
    slider.setRange (minimum, maximum, interval);
    slider.setValue (value, juce::dontSendNotification);
    slider.getProperties().set ("boardFmt", format);
}
} // namespace

// A "setting" shows the position within the range on a scale of 0 to 10, not the value itself: 0
// in -12..12 is 12 / 24 of the way and reads "5.0". A "type" shows a name for the nearest whole
// value. With the echo flag set, the position is shown as a note division instead.
TEST (ValuePopupText, BoardControlsShowSettingsTypesAndEchoDivisions)
{
    struct Case
    {
        const char* what;
        const char* format;
        double minimum, maximum, interval, value;
        bool echoDivision;
        const char* expected;
    };
    // The case at 2.5 has an interval of 0, since a step of 1 would snap the slider to a whole
    // number before the text was made.
    const Case cases[] = {
        { "board knob at its minimum", "setting", 0, 1, 0, 0, false, "0.0" },
        { "board knob at its maximum", "setting", 0, 1, 0, 1, false, "10.0" },
        { "board fader at its maximum, whatever the range", "setting", -12, 12, 0.1, 12, false, "10.0" },
        { "board fader half way", "setting", -12, 12, 0.1, 0, false, "5.0" },
        { "reverb type 1", "type", 0, 3, 1, 1, false, "PLATE" },
        { "reverb type 3", "type", 0, 3, 1, 3, false, "SPRING" },
        { "half way between two types goes up", "type", 0, 3, 0, 2.5, false, "SPRING" },
        { "reverb type 0", "type", 0, 3, 1, 0, false, "ROOM" },
        { "echo time 0.5, synced", "setting", 0, 1, 0, 0.5, true, "1/8" },
        { "echo time 1.0, synced", "setting", 0, 1, 0, 1, true, "1/1D" },
        { "echo time 0.0, synced", "setting", 0, 1, 0, 0, true, "1/64T" },
        { "echo time 0.5, free", "setting", 0, 1, 0, 0.5, false, "5.0" },
    };
    for (const auto& c : cases)
    {
        juce::Slider slider;
        makeBoardControl (slider, c.format, c.minimum, c.maximum, c.interval, c.value);
        EXPECT_EQ (valuePopupText (slider, c.echoDivision), juce::String (c.expected)) << c.what;
    }
}

// A knob attached to a parameter may take its text from the parameter, while a knob without one
// falls back on its interval to choose the number of decimals.
TEST (ValuePopupText, ShellKnobsShowTheParametersUnitOrTheirOwnNumber)
{
    ZALMORAudioProcessor processor;
    struct Case
    {
        const char* parameter;
        double value;
        const char* expected;
    };
    // The transpose text carries its unit; plain numbers keep the popup's own form.
    const Case cases[] = { { "transpose", 7, "+7 st" }, { "transpose", -5, "-5 st" }, { "transpose", 0, "0 st" },
                           { "ampProfile", 6.5, "6.50" }, { "input", -3.25, "-3.25" }, { "gate", -66.6, "-66.60" } };
    for (const auto& c : cases)
    {
        juce::Slider knob;
        // The attachment gives the knob the parameter's range and text conversion. It is declared
        // after the knob so that it is destroyed first, while the slider it listens to still
        // exists.
        juce::AudioProcessorValueTreeState::SliderAttachment attachment (processor.valueTreeState, c.parameter, knob);
        // Without a notification the attachment does not pass the value on, so the shared
        // processor's parameter stays unchanged from one case to the next.
        knob.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (valuePopupText (knob, false), juce::String (c.expected)) << c.parameter << " " << c.value;
    }

    // Without a parameter: an integer when the knob steps by whole numbers, else two decimals.
    juce::Slider stepped;
    stepped.setRange (1.0, 9.0, 1.0);
    stepped.setValue (4.0);
    EXPECT_EQ (valuePopupText (stepped, false), "4");
    juce::Slider continuous;
    continuous.setRange (0.0, 1.0, 0.0);
    continuous.setValue (0.127);
    EXPECT_EQ (valuePopupText (continuous, false), "0.13");
    // The echo's division needs a board knob: a shell knob ignores it.
    EXPECT_EQ (valuePopupText (continuous, true), "0.13");
}

// The popup is 24 high with a gap of 6 to the control, so a knob at y 200 puts it at 200 - 6 - 24
// = 170. A knob at y 10 would give -20, so the popup goes below instead, at 10 + 80 + 6 = 96. It
// is centred on the control and kept 4 pixels inside the editor.
TEST (ValuePopupPlacement, GoesAboveTheControlAndStaysInsideTheEditor)
{
    struct Case
    {
        const char* what;
        juce::Rectangle<int> slider;
        juce::Rectangle<int> expected;
    };
    // The limits follow from the 1024 x 690 editor: at the right edge x is at most 1024 - 4 - 60 =
    // 960, at the bottom y is at most 690 - 4 - 24 = 662. A width of 61 centres on 100 + 30, and
    // half the popup's width is again 30, so x stays at 100.
    const Case cases[] = {
        { "above a knob", { 100, 200, 80, 80 }, { 100, 170, 80, 24 } },
        { "never narrower than 60", { 100, 200, 40, 40 }, { 90, 170, 60, 24 } },
        { "odd widths halve by truncation", { 100, 200, 61, 61 }, { 100, 170, 61, 24 } },
        { "below a knob at the top edge", { 100, 10, 80, 80 }, { 100, 96, 80, 24 } },
        { "ends 4 pixels inside the right edge", { 990, 200, 60, 60 }, { 960, 170, 60, 24 } },
        { "starts 4 pixels inside the left edge", { 0, 200, 40, 40 }, { 4, 170, 60, 24 } },
        { "above a control at the bottom edge", { 100, 680, 80, 80 }, { 100, 650, 80, 24 } },
        { "held above the bottom edge", { 100, 720, 80, 80 }, { 100, 662, 80, 24 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (valuePopupBounds (c.slider, 1024, 690), c.expected) << c.what;
}

// The knob is never registered with the listener. The test calls the listener's methods by hand,
// in the order of a real drag: start, change, end.
TEST (ValuePopupListener, ShowsThePopupBesideADraggedKnobAndHidesItAfterwards)
{
    zalmor::testing::HeadlessEditor h;
    auto& e = h.editor();
    auto* popup = EditorTestAccess::valuePopup (e);
    auto* listener = EditorTestAccess::valuePopupListener (e);
    ASSERT_NE (popup, nullptr);
    ASSERT_NE (listener, nullptr);
    EXPECT_FALSE (popup->isVisible());

    juce::Slider knob;
    knob.setRange (0.0, 1.0);
    knob.setValue (0.25);
    // Added after the popup, the knob lies in front of it, so the later index check passes only if
    // the drag start raises the popup.
    e.addAndMakeVisible (knob);
    knob.setBounds (300, 8, 70, 70);

    listener->sliderDragStarted (&knob);
    EXPECT_TRUE (popup->isVisible());
    EXPECT_EQ (popup->getText(), "0.25");
    EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (300, 84, 70, 24)); // no room above: below it
    EXPECT_GT (e.getIndexOfChildComponent (popup), e.getIndexOfChildComponent (&knob)) << "brought to the front";

    // The text follows the value, and the popup the knob.
    knob.setValue (0.5, juce::dontSendNotification);
    knob.setBounds (300, 300, 70, 70);
    // One value change has to refresh text and place together: the knob now has room above it, so
    // the popup moves from below to 300 - 30 = 270.
    listener->sliderValueChanged (&knob);
    EXPECT_EQ (popup->getText(), "0.50");
    EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (300, 270, 70, 24));

    listener->sliderDragEnded (&knob);
    EXPECT_FALSE (popup->isVisible());
    e.removeChildComponent (&knob);
}
