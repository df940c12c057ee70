// The widget classes the editor is built from: which film-strip frame a knob, meter or lamp shows,
// the right-click latch of the page buttons and learnable controls, and the fader and readout looks.

#include "support/EditorTestSupport.h"

#include "editor/widgets/FaderLookAndFeel.h"
#include "editor/widgets/FilmStripImageComponent.h"
#include "editor/widgets/FilmStripLookAndFeel.h"
#include "editor/widgets/LedLamp.h"
#include "editor/widgets/MidiLearnControl.h"
#include "editor/widgets/PageButton.h"
#include "editor/widgets/PassiveImage.h"
#include "editor/widgets/VeldraReadoutButton.h"

#include <cmath>
#include <limits>

using namespace zalmor::editor;

namespace
{
// A strip 4 pixels wide whose frame k is filled with red k, green 100, blue 50: one pixel names the
// frame drawn.
juce::Image numberedStrip (int frames, int frameHeight = 4, int step = 1)
{
    // Frames are stacked from top to bottom. The red value k * step has to fit in a byte: 11
    // frames with step 20 end at 200, and 129 frames with step 1 at 128.
    juce::Image strip (juce::Image::ARGB, 4, frames * frameHeight, true);
    juce::Graphics g (strip);
    for (int k = 0; k < frames; ++k)
    {
        g.setColour (juce::Colour (static_cast<juce::uint8> (k * step), 100, 50));
        g.fillRect (0, k * frameHeight, 4, frameHeight);
    }
    return strip;
}

// Paints the component and its children straight into a transparent image, so no window or display
// is involved and pixels left undrawn keep an alpha of 0.
juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// Reads the middle pixel, whose red is frame number times the strip's step. Green is 100 in every
// frame and stays so when two frames are blended, so another value means that something else, or
// nothing, was drawn there.
int frameShown (juce::Component& c)
{
    const auto pixel = render (c).getPixelAt (c.getWidth() / 2, c.getHeight() / 2);
    EXPECT_EQ (pixel.getGreen(), 100) << "not a frame of the strip";
    return pixel.getRed();
}

// The look is declared after the slider and is therefore destroyed first. The destructor detaches
// it beforehand, or the slider would be left with a dangling look-and-feel.
struct Knob
{
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    FilmStripLookAndFeel look;

    Knob (juce::Image strip, int frames)
    {
        look.setStrip (strip, frames);
        slider.setLookAndFeel (&look);
        slider.setBounds (0, 0, 8, 8);
    }
    ~Knob() { slider.setLookAndFeel (nullptr); }
};

// Builds an event by hand so that handlers can be called without a real mouse. Positions are
// relative to the component, which is both the receiver and the origin of the event, and the click
// count is 1.
juce::MouseEvent mouseEvent (juce::Component& c, juce::ModifierKeys mods, juce::Point<float> at, juce::Point<float> downAt, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, now, downAt, now, 1, dragged };
}

// A right button's press, a drag of 40 pixels upwards and the release, as JUCE delivers them.
void rightClickAndDrag (juce::Component& c)
{
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const juce::Point<float> down (20.0f, 20.0f), up (20.0f, -20.0f);
    // The pointer ends 40 pixels above the press, a movement that would turn a rotary slider if
    // the drag got through.
    c.mouseDown (mouseEvent (c, right, down, down, false));
    c.mouseDrag (mouseEvent (c, right, up, down, true));
    // The release carries no button modifier, so a control can tell that it belongs to a right
    // click only by remembering the press.
    c.mouseUp (mouseEvent (c, {}, up, down, true));
}

// Counts drag starts, because a drag that begins but leaves the value alone would not show in the
// value.
struct DragCounter : juce::Slider::Listener
{
    int drags = 0;
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override { ++drags; }
};
} // namespace

TEST (FilmStripKnob, ShowsTheFrameOfItsValue)
{
    struct Case
    {
        const char* what;
        int frames;
        double minimum, maximum, interval, skew;
        double value;
        int expectedFrame;
    };
    const Case cases[] = {
        // Four steps on a 101-frame strip: not one frame per step, so the position picks the frame.
        { "0..3 step 1 on 101 frames at 0", 101, 0, 3, 1, 1, 0, 0 },
        { "0..3 step 1 on 101 frames at 1", 101, 0, 3, 1, 1, 1, 33 },
        { "0..3 step 1 on 101 frames at 2", 101, 0, 3, 1, 1, 2, 67 },
        { "0..3 step 1 on 101 frames at 3", 101, 0, 3, 1, 1, 3, 100 },
        // One frame per step: value - minimum, whatever the skew.
        { "1..9 step 1 skewed on 9 frames at 3", 9, 1, 9, 1, 0.3, 3, 2 },
        { "1..9 step 1 skewed on 9 frames at 7", 9, 1, 9, 1, 0.3, 7, 6 },
        { "1..9 step 1 skewed on 9 frames at 9", 9, 1, 9, 1, 3.0, 9, 8 },
        // A continuous knob: its proportional position, skew included.
        { "0..1 on 129 frames at 0.5", 129, 0, 1, 0, 1, 0.5, 64 },
        { "0..1 skew 2 on 129 frames at 0.5", 129, 0, 1, 0, 2, 0.5, 32 },
        { "1..9 step 0.001 on 129 frames at 9", 129, 1, 9, 0.001, 1, 9, 128 },
    };
    for (const auto& c : cases)
    {
        Knob knob (numberedStrip (c.frames), c.frames);
        knob.slider.setRange (c.minimum, c.maximum, c.interval);
        knob.slider.setSkewFactor (c.skew);
        // The value comes after the range, which would otherwise limit it to the slider's default
        // 0 to 10.
        knob.slider.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (frameShown (knob.slider), c.expectedFrame) << c.what;
    }
}

// The frame choice is called directly because a slider keeps its own value within its range.
// Proportions below 0 or above 1 end at the first or last frame, 0 or 128, and NaN gives frame 0
// and so never becomes an index.
TEST (FilmStripKnob, FrameChoiceHoldsOutOfRangeAndNaNPositions)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double proportion;
        int expectedFrame;
    };
    for (const auto& c : { Case { nan, 0 }, Case { -0.5, 0 }, Case { 1.5, 128 }, Case { 0.5, 64 } })
        EXPECT_EQ (filmStripFrame (129, 0.0, 0.0, 1.0, 0.5, c.proportion), c.expectedFrame) << c.proportion;

    // A stepped range far beyond any strip is not taken for one frame per step.
    EXPECT_EQ (filmStripFrame (9, 1.0, 0.0, 1.0e12, 4.0, 0.5), 4);
}

// An unusable strip must lead to exactly the picture a slider without the film-strip look draws,
// so both are given the same size and value and the difference has to be 0.
TEST (FilmStripKnob, WithoutAStripDrawsTheDefaultKnob)
{
    juce::Slider plain (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    plain.setBounds (0, 0, 40, 40);
    plain.setValue (3.0);
    const auto expected = render (plain);

    struct Case
    {
        const char* what;
        juce::Image strip;
        int frames;
    };
    // The two halves of a usable strip are taken away one at a time: a picture with a count of 0,
    // and a count of 9 with an invalid image.
    const Case cases[] = { { "a strip with no frames", numberedStrip (9), 0 }, { "no strip", {}, 9 } };
    for (const auto& c : cases)
    {
        Knob knob (c.strip, c.frames);
        knob.slider.setBounds (0, 0, 40, 40);
        knob.slider.setValue (3.0);
        const auto shot = render (knob.slider);
        EXPECT_EQ (zalmor::testing::meanDifference (shot, shot.getBounds(), expected, expected.getBounds()), 0.0) << c.what;
    }
}

// With three frames the value spans two steps: 0.5 * 2 is exactly frame 1, and 1.0 * 2 is frame 2,
// where the blend has to be 0 because no further frame exists. The step of 100 makes the frames
// red 0, 100 and 200.
TEST (FilmStripImage, SnapsAndBlendsFramesAndTakesNaNAsZero)
{
    FilmStripImageComponent meter;
    meter.setBounds (0, 0, 8, 8);
    meter.setStrip (numberedStrip (3, 4, 100), 3);

    meter.setValueBlended (0.5f);
    EXPECT_EQ (meter.getFrameIndex(), 1);
    EXPECT_EQ (meter.getBlend(), 0.0f);
    EXPECT_EQ (frameShown (meter), 100);

    meter.setValueBlended (1.0f);
    EXPECT_EQ (meter.getFrameIndex(), 2);
    EXPECT_EQ (meter.getBlend(), 0.0f);
    EXPECT_EQ (frameShown (meter), 200);

    meter.setValueBlended (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (meter.getFrameIndex(), 0);
    EXPECT_EQ (frameShown (meter), 0);

    // The meter is moved to the last frame first, so that NaN has to bring it back to 0 and cannot
    // pass by leaving the frame as it was.
    meter.setValue (1.0f);
    meter.setValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (meter.getFrameIndex(), 0);

    // Snapped: 0.8 of two steps is nearer the last frame.
    meter.setValue (0.8f);
    EXPECT_EQ (frameShown (meter), 200);

    // A count of 0 or less is stored as one frame, and a one-frame strip neither blends nor moves.
    meter.setStrip (numberedStrip (3, 4, 100), 0);
    EXPECT_EQ (meter.getFrameCount(), 1);
    meter.setValueBlended (1.0f);
    EXPECT_EQ (meter.getFrameIndex(), 0);
}

// Eleven frames make ten steps, so the value times 10 gives the frame as its whole part and the
// blend as its fraction. A blend change of 0.01 is dropped, while one of 0.03 from the stored
// value is taken, so getBlend can lag slightly behind the last value set.
TEST (FilmStripImage, DrawsTheNextFrameOverByTheBlendAndIgnoresTinyBlendChanges)
{
    FilmStripImageComponent lamp;
    lamp.setBounds (0, 0, 8, 8);
    lamp.setStrip (numberedStrip (11, 4, 20), 11);

    lamp.setValueBlended (0.03f); // frame 0, blend 0.30
    EXPECT_EQ (lamp.getFrameIndex(), 0);
    EXPECT_NEAR (lamp.getBlend(), 0.30f, 1.0e-5f);

    lamp.setValueBlended (0.031f); // 0.31: too small a change to repaint, so nothing is stored
    EXPECT_NEAR (lamp.getBlend(), 0.30f, 1.0e-5f);

    lamp.setValueBlended (0.033f); // 0.33: stored and drawn
    EXPECT_NEAR (lamp.getBlend(), 0.33f, 1.0e-5f);

    // 0.45 * 10 = 4.5, so red is 80 * 0.5 + 100 * 0.5 = 90, with one level allowed for rounding in
    // the drawing.
    lamp.setValueBlended (0.45f); // frame 4 with half of frame 5 over it: red 80 and 100 mixed
    EXPECT_EQ (lamp.getFrameIndex(), 4);
    EXPECT_NEAR (frameShown (lamp), 90, 1);
}

// These pictures may lie on top of working controls, so neither they nor their children may catch
// the mouse, or the control below would stop reacting.
TEST (PicturesOverControls, NeverTakeMouseClicks)
{
    FilmStripImageComponent meter;
    LedLamp lamp;
    auto caption = makePassiveImage (numberedStrip (1));
    for (juce::Component* picture : { static_cast<juce::Component*> (&meter), static_cast<juce::Component*> (&lamp), caption.get() })
    {
        // Both flags start as true, so the test fails unless the call really sets them to false.
        bool self = true, children = true;
        picture->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
    }
}

// The source pictures are 4 x 4. The pixels read near the far corners, (8, 8) of 10 x 10 and (27,
// 10) of 30 x 12, would stay empty if a picture were drawn at its own size.
TEST (LedLampAndPassiveImage, StretchTheirPictureOverTheirBounds)
{
    LedLamp lamp;
    lamp.setBounds (0, 0, 10, 10);
    const auto strip = numberedStrip (2, 4, 200);
    lamp.setImages (strip.getClippedImage ({ 0, 0, 4, 4 }), strip.getClippedImage ({ 0, 4, 4, 4 }));
    EXPECT_EQ (frameShown (lamp), 0);
    // The lamp looks at this flag when it paints, and render paints at once, so no repaint has to
    // be requested here.
    lamp.on = true;
    EXPECT_EQ (frameShown (lamp), 200);
    EXPECT_EQ (render (lamp).getPixelAt (8, 8).getRed(), 200);

    auto caption = makePassiveImage (strip.getClippedImage ({ 0, 4, 4, 4 }));
    caption->setBounds (0, 0, 30, 12);
    EXPECT_EQ (render (*caption).getPixelAt (27, 10).getRed(), 200);
}

TEST (RightClickLatch, ARightClickCallsBackAndNeverReachesTheControl)
{
    // A page button, a learnable switch and a learnable knob: the press calls back once, and the
    // press, the drag and the release leave the control as it was.
    {
        PageButton page;
        MidiLearnControl<juce::ImageButton> learnableSwitch;
        for (juce::ImageButton* button : { static_cast<juce::ImageButton*> (&page), static_cast<juce::ImageButton*> (&learnableSwitch) })
        {
            // The counters are new for each button, and the callbacks hold references to them, so
            // no event may reach a button after its turn in the loop.
            int rightClicks = 0, clicks = 0;
            if (button == &page)
                page.onRightClick = [&] { ++rightClicks; };
            else
                learnableSwitch.onRightClick = [&] { ++rightClicks; };
            // With toggling on, a press that leaks through would show twice: as a call of onClick
            // and as a changed toggle state.
            button->setClickingTogglesState (true);
            button->onClick = [&] { ++clicks; };
            button->setBounds (0, 0, 40, 40);

            const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
            juce::Component& asComponent = *button; // JUCE keeps the buttons' handlers protected
            asComponent.mouseDown (mouseEvent (*button, right, { 20, 20 }, { 20, 20 }, false));
            EXPECT_NE (button->getState(), juce::Button::buttonDown);
            // The release is inside the button, where it would complete a click if the press had
            // been accepted.
            asComponent.mouseUp (mouseEvent (*button, {}, { 20, 20 }, { 20, 20 }, false));

            EXPECT_EQ (rightClicks, 1);
            EXPECT_EQ (clicks, 0);
            EXPECT_FALSE (button->getToggleState());
        }
    }

    MidiLearnControl<juce::Slider> knob;
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5);
    // The return value 0.0 differs from the current 0.5, so a double click that got through would
    // be visible in the value.
    knob.setDoubleClickReturnValue (true, 0.0);
    knob.setBounds (0, 0, 40, 40);
    int rightClicks = 0;
    knob.onRightClick = [&] { ++rightClicks; };
    DragCounter drags;
    knob.addListener (&drags);

    rightClickAndDrag (knob);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    // The double click must neither reset the knob nor call back again, so the count below stays
    // at 1 from the press alone.
    knob.mouseDoubleClick (mouseEvent (knob, right, { 20, 20 }, { 20, 20 }, false));

    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (knob.getValue(), 0.5);
    EXPECT_EQ (drags.drags, 0);
    // The latch lasts from the press to the release. If it stayed set, later drags with the left
    // button could be swallowed too.
    EXPECT_FALSE (knob.isRightClickLatched());
    // The counter is declared after the knob and is destroyed before it, so it has to be
    // unregistered here.
    knob.removeListener (&drags);
}

TEST (ReadoutButton, OnlyTheChosenHalfLightsUp)
{
    // Adds up the alpha of all pixels as a measure of how much is drawn. It calls paintButton
    // directly, so the highlight is simply an argument and no mouse has to hover over the button.
    const auto brightness = [] (bool chosen, bool highlighted)
    {
        VeldraReadoutButton readout;
        readout.setButtonText ("Stereo");
        readout.setBounds (0, 0, 58, 17);
        readout.setToggleState (chosen, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 58, 17, true);
        juce::Graphics g (image);
        readout.paintButton (g, highlighted, false);
        double sum = 0.0;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 58; ++x)
                sum += image.getPixelAt (x, y).getAlpha();
        return sum;
    };

    // The unlit sum is the reference. Hovering must leave it exactly equal, while choosing the
    // readout raises it and hovering over a chosen one raises it further.
    const double dim = brightness (false, false);
    EXPECT_EQ (brightness (false, true), dim) << "an unchosen readout does not light up under the mouse";
    const double chosen = brightness (true, false);
    EXPECT_GT (chosen, dim);
    EXPECT_GT (brightness (true, true), chosen);
}

TEST (FaderLook, DrawsTheCapAtTheSlidersPosition)
{
    // Declared before the fader so that it outlives it, even when a failed assertion in the loop
    // returns before the look is detached.
    FaderLookAndFeel look;
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setLookAndFeel (&look);
    fader.setBounds (0, 0, 30, 200);
    fader.setRange (-12.0, 12.0);

    for (const double value : { -12.0, 0.0, 9.0 })
    {
        fader.setValue (value, juce::dontSendNotification);
        const auto shot = render (fader);
        // Beside the track, inside the cap: the cap's metal is the only opaque grey in this column
        // (the ticks are translucent, the shadows black).
        const int column = 15 + 8;
        // -1 stands for no cap pixel found, which the assertion after the loop catches before a
        // centre is worked out from it.
        int firstLight = -1, lastLight = -1;
        for (int y = 0; y < shot.getHeight(); ++y)
            if (const auto pixel = shot.getPixelAt (column, y); pixel.getAlpha() > 240 && pixel.getBrightness() > 0.2f)
            {
                if (firstLight < 0)
                    firstLight = y;
                lastLight = y;
            }
        ASSERT_GE (firstLight, 0) << value;
        // The middle between the first and last cap row is compared with the slider's own pixel
        // position for the value. Three pixels of tolerance leave room for the cap's shading and
        // edges.
        const double centre = (firstLight + lastLight) / 2.0;
        EXPECT_NEAR (centre, fader.getPositionOfValue (value), 3.0) << value;
    }
    fader.setLookAndFeel (nullptr);
}
