// The shell's controls on an editor without a window: what each is bound to, what its clicks write,
// how the periodic sync brings it back in line with its parameter, the custom response chooser, the
// meters and the gain lamp, and where layoutControls puts every control.

#include "support/EditorTestSupport.h"

#include "editor/ImpulseResponseChooser.h"
#include "processor/PlatformFolders.h"
#include "tests/cabinets/TestWavFiles.h"
#include "tests/support/ProcessorTestSupport.h"

#include <EmbeddedAssets.h>

#include <cmath>
#include <limits>

using zalmor::testing::HeadlessEditor;
using zalmor::testing::clickAndPump;
using zalmor::testing::embeddedImage;
using zalmor::testing::rawValueOf;
using zalmor::testing::setParameter;
using namespace zalmor::editor;

namespace
{
// JUCE keeps children in stacking order, so a higher index lies further in front. A component that
// is not a child of the parent gives -1, which would make a "lies behind" comparison pass.
int childIndex (juce::Component& parent, juce::Component* child)
{
    return parent.getIndexOfChildComponent (child);
}

// The values index the cabinet buttons. For the first four, irChoice is the value plus one: cabA
// is 0 and writes 1, cabCustom is 3 and writes 4. cabOff has no choice of its own and clears
// irenable instead.
enum { cabA, cabB, cabC, cabCustom, cabOff };
} // namespace

TEST (ShellKnobs, AreBoundToTheirParametersBothWaysWithTheirLooks)
{
    HeadlessEditor h;
    auto& e = h.editor();
    struct Case
    {
        const char* parameter;
        // A value in the parameter's own units; it must lie inside the range, or the knob could
        // not show it.
        double setTo;
        bool topBar;
    };
    const Case cases[] = {
        { "input", -6.0, true },  { "gate", -40.0, true },  { "output", 3.5, true },     { "transpose", 5.0, true },
        { "pre", 2.0, false },    { "ampProfile", 7.25, false }, { "eq_low", -3.0, false }, { "eq_mid", 4.0, false },
        { "eq_high", 1.0, false }, { "tight", 0.25, false }, { "tame", 0.75, false }, { "presence", -2.0, false },
        { "depth", 0.1, false },
    };
    for (const auto& c : cases)
    {
        auto& knob = EditorTestAccess::knob (e, c.parameter);
        // The range is a member of the ranged parameter class, so the cast is needed before the
        // knob's limits can be compared with it.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (h.processor().valueTreeState.getParameter (c.parameter));
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << c.parameter;
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox) << c.parameter;
        EXPECT_EQ (knob.getMinimum(), parameter->getNormalisableRange().start) << c.parameter;
        EXPECT_EQ (knob.getMaximum(), parameter->getNormalisableRange().end) << c.parameter;
        EXPECT_TRUE (knob.isVisible());

        const auto* look = dynamic_cast<FilmStripLookAndFeel*> (&knob.getLookAndFeel());
        ASSERT_NE (look, nullptr) << c.parameter;
        EXPECT_EQ (look->getFrameCount(), 129);
        // The frames are stacked vertically, each 180 pixels high, so the strip is 129 * 180 =
        // 23220 pixels tall.
        EXPECT_EQ (look->getStrip().getHeight(), 129 * 180);
        // Addresses are compared, not looks of equal content: all knobs of a group must share one
        // object. "input" stands for the top bar and "pre" for the AMP page.
        EXPECT_EQ (&knob.getLookAndFeel(), &EditorTestAccess::knob (e, c.topBar ? "input" : "pre").getLookAndFeel()) << c.parameter;

        // The knob follows the parameter, and the parameter the knob.
        setParameter (h.processor(), c.parameter, static_cast<float> (c.setTo));
        EXPECT_NEAR (knob.getValue(), c.setTo, 1.0e-3) << c.parameter;
        // The start of the range is a legal value for every parameter in the table. The
        // synchronous notification makes the knob's listeners run inside this call, so the
        // parameter can be read on the next line.
        knob.setValue (parameter->getNormalisableRange().start, juce::sendNotificationSync);
        EXPECT_NEAR (rawValueOf (h.processor(), c.parameter), parameter->getNormalisableRange().start, 1.0e-3) << c.parameter;
    }

    // The top bar and the AMP page draw from different strips.
    EXPECT_NE (&EditorTestAccess::knob (e, "input").getLookAndFeel(), &EditorTestAccess::knob (e, "ampProfile").getLookAndFeel());

    // The transpose knob returns to no transposition on a double-click or an Alt-click.
    auto& transpose = EditorTestAccess::knob (e, "transpose");
    EXPECT_TRUE (transpose.isDoubleClickReturnEnabled());
    EXPECT_EQ (transpose.getDoubleClickReturnValue(), 0.0);
}

// No mouse is involved: a change of the knob's value alone must already fill in the popup's text.
TEST (ShellKnobs, DriveTheValuePopupInTheirParametersUnits)
{
    HeadlessEditor h;
    auto& e = h.editor();
    auto* popup = EditorTestAccess::valuePopup (e);
    struct Case
    {
        const char* parameter;
        double value;
        const char* text;
    };
    // Transposition is shown as a signed whole number with its unit, while the other two have two
    // decimals and no unit: 7 gives "+7 st", 6.5 gives "6.50".
    for (const auto& c : { Case { "transpose", 7, "+7 st" }, Case { "ampProfile", 6.5, "6.50" }, Case { "input", -1.5, "-1.50" } })
    {
        EditorTestAccess::knob (e, c.parameter).setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (popup->getText(), juce::String (c.text)) << c.parameter;
    }
}

TEST (ShellSwitches, AClickTogglesTheParameterAndTheTickFollowsTheHost)
{
    HeadlessEditor h;
    auto& e = h.editor();
    // juce::Image compares the shared pixel data by identity, not pixel by pixel, so the
    // comparison below can succeed only if the button uses the same image object that this helper
    // returns.
    const auto switchOn = embeddedImage (zalmor::assets::Switch_on_png, zalmor::assets::Switch_on_pngSize);
    const auto switchOnLed = embeddedImage (zalmor::assets::Switch_on_led_png, zalmor::assets::Switch_on_led_pngSize);
    struct Case
    {
        const char* parameter;
        bool inverted; // the transpose switch shows the bypass
        const juce::Image* onPicture;
    };
    const Case cases[] = { { "ampBank", false, &switchOn }, { "ampBoost", false, &switchOnLed }, { "gatebypass", false, &switchOn }, { "transposeon", true, nullptr } };
    for (const auto& c : cases)
    {
        auto& button = EditorTestAccess::switchFor (e, c.parameter);
        const float before = rawValueOf (h.processor(), c.parameter);
        // Comparing with != flips the expectation for an inverted switch: transposeon at 1 gives
        // true != true, so the button must be off, while ampBank at 1 gives true != false, so it
        // must be on.
        EXPECT_EQ (button.getToggleState(), (before > 0.5f) != c.inverted) << c.parameter;

        clickAndPump (button);
        EXPECT_EQ (rawValueOf (h.processor(), c.parameter), 1.0f - before) << c.parameter;
        EXPECT_EQ (button.getToggleState(), (rawValueOf (h.processor(), c.parameter) > 0.5f) != c.inverted) << c.parameter;
        // Ticks are called by hand, so the test does not depend on when the timer fires.
        e.timerCallback();
        // A picture is checked only when the click has switched the parameter on and the table
        // names one. A switch that started at 1 is now at 0 and skips this, as does the transpose
        // switch.
        if (c.onPicture != nullptr && rawValueOf (h.processor(), c.parameter) > 0.5f)
        {
            EXPECT_TRUE (button.getNormalImage() == *c.onPicture) << c.parameter << ": all pictures follow the parameter";
        }

        // The host (or a preset) changes it back; the next tick shows that.
        setParameter (h.processor(), c.parameter, before);
        e.timerCallback();
        EXPECT_EQ (button.getToggleState(), (before > 0.5f) != c.inverted) << c.parameter;
    }
}

// The two parameters have opposite senses: gatebypass at 1 and transposeon at 0 both mean that the
// function is off and its knob dimmed. The second half reverses both, so a dimmed knob must also
// recover.
TEST (ShellSwitches, BypassedGateAndTransposeDimTheirKnobs)
{
    HeadlessEditor h;
    auto& e = h.editor();
    setParameter (h.processor(), "gatebypass", 1.0f);
    setParameter (h.processor(), "transposeon", 0.0f);
    e.timerCallback();
    // A component keeps its alpha in 8 bits. 0.35 * 255 = 89.25 is stored as 89 and reads back as
    // about 0.349, hence a tolerance of half a step here and the exact 89 / 255 for the other
    // knob.
    EXPECT_NEAR (EditorTestAccess::knob (e, "gate").getAlpha(), 0.35f, 0.5f / 255.0f);
    EXPECT_FLOAT_EQ (EditorTestAccess::knob (e, "transpose").getAlpha(), 89.0f / 255.0f);
    EXPECT_TRUE (EditorTestAccess::switchFor (e, "transposeon").getToggleState()) << "on while transposing is off";

    setParameter (h.processor(), "gatebypass", 0.0f);
    setParameter (h.processor(), "transposeon", 1.0f);
    e.timerCallback();
    EXPECT_FLOAT_EQ (EditorTestAccess::knob (e, "gate").getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (EditorTestAccess::knob (e, "transpose").getAlpha(), 1.0f);
    EXPECT_FALSE (EditorTestAccess::switchFor (e, "transposeon").getToggleState());
}

TEST (PageButtons, ClickChangesThePageAndRightClickBypassesItsSection)
{
    HeadlessEditor h;
    auto& e = h.editor();
    struct Case
    {
        int button;
        const char* section;
    };
    for (const auto& c : { Case { 0, "pedalbypass" }, Case { 1, "ampbypass" }, Case { 2, "fxbypass" } })
    {
        auto& page = EditorTestAccess::pageButton (e, c.button);
        // Calling an empty std::function throws, so the test stops here if the button has no
        // action.
        ASSERT_TRUE (static_cast<bool> (page.onRightClick));
        const float before = rawValueOf (h.processor(), c.section);
        page.onRightClick();
        EXPECT_EQ (rawValueOf (h.processor(), c.section), 1.0f - before) << c.section;
        page.onRightClick();
        EXPECT_EQ (rawValueOf (h.processor(), c.section), before) << c.section;

        // An ordinary click comes last, after the section is back in its first state, and has to
        // select the page with the button's own number.
        clickAndPump (page);
        EXPECT_EQ (EditorTestAccess::currentPage (e), c.button);
    }

    // The tuner button switches the tuner and has no right-click action.
    auto& tuner = EditorTestAccess::pageButton (e, 3);
    EXPECT_FALSE (static_cast<bool> (tuner.onRightClick));
    clickAndPump (tuner);
    EXPECT_TRUE (h.processor().tunerActive.load());
    // A second click switches the tuner off again, so the button toggles and does not merely turn
    // it on.
    clickAndPump (tuner);
    EXPECT_FALSE (h.processor().tunerActive.load());
}

TEST (CabinetButtons, SelectAResponseAndShowTheSelection)
{
    HeadlessEditor h;
    auto& e = h.editor();
    const auto on = embeddedImage (zalmor::assets::cab_button_on_png, zalmor::assets::cab_button_on_pngSize);

    struct Case
    {
        int button;
        float irChoice, irEnable;
        int picture; // cabinet picture shown: A, B, C, or 3 for none
    };
    // From the custom response, A selects built-in cabinet 1 and turns the stage on.
    setParameter (h.processor(), "irChoice", 4.0f);
    // Both values start away from what the first row expects, 4 and off against 1 and on, so
    // button A has to write both of them.
    setParameter (h.processor(), "irenable", 0.0f);
    // The rows run in order on one editor, and each starts from the state the last one left.
    // cabOff therefore expects irChoice to stay 3, the value C wrote, with only irenable going to
    // 0; cabB then has to turn the stage on again.
    const Case cases[] = { { cabA, 1, 1, 0 }, { cabC, 3, 1, 2 }, { cabOff, 3, 0, 3 }, { cabB, 2, 1, 1 } };
    for (const auto& c : cases)
    {
        clickAndPump (EditorTestAccess::cabButton (e, c.button));
        EXPECT_EQ (rawValueOf (h.processor(), "irChoice"), c.irChoice) << c.button;
        EXPECT_EQ (rawValueOf (h.processor(), "irenable"), c.irEnable) << c.button;
        // Every button is checked after every click, so exactly one may be lit. The off button
        // counts as one of them and is lit while the stage is off.
        for (int b = cabA; b <= cabOff; ++b)
        {
            auto& button = EditorTestAccess::cabButton (e, b);
            EXPECT_EQ (button.getToggleState(), b == c.button) << "after " << c.button << ", button " << b;
            EXPECT_EQ (button.getNormalImage() == on, b == c.button) << "after " << c.button << ", button " << b;
        }
        // The four pictures exclude each other in the same way: picture 3 takes the place of a
        // cabinet when the stage is off.
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ (EditorTestAccess::cabinetPicture (e, p)->isVisible(), p == c.picture) << "after " << c.button << ", picture " << p;
    }

    // The cabinet pictures belong to the AMP page.
    EditorTestAccess::setCurrentPage (e, 2);
    e.timerCallback();
    // Cabinet B is still selected at this point, so it is the page alone that hides the pictures,
    // the one for no cabinet included.
    for (int p = 0; p < 4; ++p)
        EXPECT_FALSE (EditorTestAccess::cabinetPicture (e, p)->isVisible());
}

TEST (CustomResponse, ALoadedResponseIsSelectedWithoutADialogAndAChosenFileIsLoaded)
{
    HeadlessEditor h;
    auto& e = h.editor();
    auto& processor = h.processor();
    // The temporary file is deleted when this object goes out of scope. Its folder and a missing
    // neighbour serve as wrong answers below.
    const juce::TemporaryFile wav (".wav");
    // A single click as response: 0.9 in the first frame and silence in the other 479, which is 10
    // ms at 48 kHz.
    const auto bytes = zalmor::testing::makeWav (1, 48000, 480, [] (int, int frame) { return frame == 0 ? 0.9f : 0.0f; });
    ASSERT_TRUE (wav.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

    // Nothing chosen, a folder, a missing file: nothing changes, the buttons are refreshed.
    setParameter (processor, "irChoice", 2.0f);
    // An empty juce::File is what a cancelled chooser yields. Choice 2 was set before the loop so
    // that an unwanted switch to 4 would show.
    for (const auto& answer : { juce::File(), wav.getFile().getParentDirectory(), wav.getFile().getSiblingFile ("missing.wav") })
    {
        EditorTestAccess::impulseResponseChosen (e, answer);
        EXPECT_EQ (rawValueOf (processor, "irChoice"), 2.0f) << answer.getFullPathName();
        // Nothing may be loaded yet, otherwise the pointer check after the valid file would prove
        // nothing.
        EXPECT_EQ (processor.customImpulseResponse.load(), nullptr);
    }

    // Choosing a readable file does three things at once: it loads the response, selects choice 4
    // and turns the cabinet stage on.
    EditorTestAccess::impulseResponseChosen (e, wav.getFile());
    ASSERT_NE (processor.customImpulseResponse.load(), nullptr);
    EXPECT_EQ (rawValueOf (processor, "irChoice"), 4.0f);
    EXPECT_EQ (rawValueOf (processor, "irenable"), 1.0f);
    EXPECT_TRUE (EditorTestAccess::cabButton (e, cabCustom).getToggleState());

    // With a response loaded but cabinet B selected, the custom button selects it again: no dialog.
    clickAndPump (EditorTestAccess::cabButton (e, cabB));
    EXPECT_EQ (rawValueOf (processor, "irChoice"), 2.0f);
    clickAndPump (EditorTestAccess::cabButton (e, cabCustom));
    EXPECT_EQ (rawValueOf (processor, "irChoice"), 4.0f);
    EXPECT_EQ (rawValueOf (processor, "irenable"), 1.0f);
    // A chooser object exists only once a dialog has been asked for, so null shows that the click
    // took the loaded response directly.
    EXPECT_EQ (EditorTestAccess::irChooser (e), nullptr) << "no dialog was opened";
}

TEST (CustomResponse, TheDialogStartsBesideTheStoredFileOrInTheDocumentsFolder)
{
    struct Case
    {
        const char* what;
        juce::String stored;
        juce::File expected;
    };
    // An empty File as expected result means that no start folder is given. For an absolute path
    // the parent folder is returned without asking whether it exists. A path with a drive letter
    // is not absolute where paths begin with a slash, so it is treated like a relative one.
    const Case cases[] = {
        { "no stored path", "", juce::File() },
        { "an absolute path", "/home/player/IRs/cab.wav", juce::File ("/home/player/IRs") },
        { "a relative path", "IRs/cab.wav", zalmor::platform::documentsFolder() },
        { "a path of another system", "C:\\Users\\player\\IRs\\cab.wav", zalmor::platform::documentsFolder() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (impulseResponseChooserStart (c.stored), c.expected) << c.what;

    // Any existing file counts as chosen, here a text file, because the contents are not looked at
    // in this step. A folder exists too but is refused.
    EXPECT_TRUE (isChosenImpulseResponse (juce::File (ZALMOR_SOURCE_DIR).getChildFile ("CMakeLists.txt")));
    EXPECT_FALSE (isChosenImpulseResponse (juce::File (ZALMOR_SOURCE_DIR)));
}

TEST (MetersAndGainLamp, FollowTheProcessorOnEveryTick)
{
    HeadlessEditor h;
    auto& e = h.editor();
    auto& processor = h.processor();
    auto* lamp = EditorTestAccess::ampGainLamp (e);
    ASSERT_NE (lamp, nullptr);
    // Nine frames cover gains 1 to 9, one frame for each whole step.
    EXPECT_EQ (lamp->getFrameCount(), 9);

    struct LampCase
    {
        float gain;
        int frame;
        float blend;
    };
    // The frame is the whole part of gain - 1 and the blend is the remainder: 5.5 gives 4.5, so
    // frame 4 blended halfway into frame 5. Gain 9 lands exactly on the last frame, where no blend
    // may be left over.
    for (const auto& c : { LampCase { 5.0f, 4, 0.0f }, LampCase { 5.5f, 4, 0.5f }, LampCase { 9.0f, 8, 0.0f }, LampCase { 1.0f, 0, 0.0f } })
    {
        setParameter (processor, "ampProfile", c.gain);
        e.timerCallback();
        EXPECT_EQ (lamp->getFrameIndex(), c.frame) << c.gain;
        EXPECT_NEAR (lamp->getBlend(), c.blend, 1.0e-3f) << c.gain;
    }

    // Input meters glide between frames, output meters snap; out of range and NaN are held.
    processor.inputMeterLeft = 0.5f;
    // NaN has no place on the scale and must end up on frame 0, not as an arbitrary index into the
    // strip.
    processor.inputMeterRight = std::numeric_limits<float>::quiet_NaN();
    processor.outputMeterLeft = 0.5f;
    processor.outputMeterRight = 7.0f;
    e.timerCallback();
    auto* inLeft = EditorTestAccess::meter (e, 0);
    EXPECT_EQ (inLeft->getFrameCount(), 12);
    // Twelve frames have indices 0 to 11, so a level of 0.5 lies at 0.5 * 11 = 5.5: frame 5 with
    // half a blend.
    EXPECT_EQ (inLeft->getFrameIndex(), 5);
    EXPECT_NEAR (inLeft->getBlend(), 0.5f, 1.0e-3f);
    EXPECT_EQ (EditorTestAccess::meter (e, 1)->getFrameIndex(), 0);
    // The same 5.5 on an output meter is rounded to frame 6 and the blend stays 0.
    EXPECT_EQ (EditorTestAccess::meter (e, 2)->getFrameIndex(), 6);
    EXPECT_EQ (EditorTestAccess::meter (e, 2)->getBlend(), 0.0f);
    // A level of 7 is held at full scale, which is the last index, 11.
    EXPECT_EQ (EditorTestAccess::meter (e, 3)->getFrameIndex(), 11);
}

TEST (ShellStacking, PicturesLieOverTheKnobsButLetTheirClicksThrough)
{
    HeadlessEditor h;
    auto& e = h.editor();
    // At this size the layout has scale one, so the points further down can be given in the
    // layout's own coordinates.
    e.setSize (2000, 1348);

    auto* gain = EditorTestAccess::shellControl (e, "ampProfile");
    auto* input = EditorTestAccess::shellControl (e, "input");
    auto* output = EditorTestAccess::shellControl (e, "output");
    // A higher child index is painted later and so lies in front of a lower one.
    EXPECT_GT (childIndex (e, EditorTestAccess::ampGainLamp (e)), childIndex (e, gain));
    EXPECT_GT (childIndex (e, EditorTestAccess::meter (e, 0)), childIndex (e, input));
    EXPECT_GT (childIndex (e, EditorTestAccess::meter (e, 3)), childIndex (e, output));
    EXPECT_GT (childIndex (e, EditorTestAccess::cabCaption (e, 0)), childIndex (e, &EditorTestAccess::cabButton (e, cabA)));
    EXPECT_GT (childIndex (e, EditorTestAccess::cordView (e)), childIndex (e, gain));
    // The no-cabinet picture and the bank overlay lie behind everything.
    EXPECT_LT (childIndex (e, EditorTestAccess::cabinetPicture (e, 3)), childIndex (e, EditorTestAccess::cabinetPicture (e, 0)));
    // Index 0 is the rearmost child. The overlay covers the whole editor, so further forward it
    // would lie over other controls.
    EXPECT_EQ (childIndex (e, EditorTestAccess::bankOverlay (e)), 0);

    // What a click at these points reaches: the control, not the picture lying over it.
    e.setVisible (true);
    // The editor was made visible just before this because getComponentAt finds nothing inside an
    // invisible component.
    struct Case
    {
        const char* what;
        juce::Point<int> at;
        juce::Component* expected;
    };
    // The points are chosen where two components overlap. The gain knob's centre is 460 + 80, 831
    // + 93 = 540, 924, inside the lamp. x 190 is in both the input knob, from 186, and the right
    // input meter, up to 199; x 1805 is in both the output knob, up to 1814, and the left output
    // meter, from 1800.
    const Case cases[] = {
        { "centre of the gain knob, under the lamp", { 540, 924 }, gain },
        { "input knob beside the meter", { 190, 100 }, input },
        { "output knob beside the meter", { 1805, 100 }, output },
        { "cabinet A under its caption", { 700, 1268 }, &EditorTestAccess::cabButton (e, cabA) },
    };
    for (const auto& c : cases)
    {
        // The search runs from front to back and passes over components that refuse the hit, so a
        // picture that took clicks would be returned here in place of the control.
        auto* hit = e.getComponentAt (c.at);
        // The message names what was hit instead. The null test has to come first, since typeid on
        // a dereferenced null pointer throws.
        EXPECT_EQ (hit, c.expected) << c.what << ": " << (hit != nullptr ? hit->getName() + " " + typeid (*hit).name() : juce::String ("nothing"));
    }
}

TEST (ShellPlacement, EveryControlAtItsElementAtScaleOne)
{
    HeadlessEditor h;
    auto& e = h.editor();
    e.setSize (2000, 1348);

    using R = juce::Rectangle<int>;
    struct Case
    {
        const char* what;
        juce::Component* control;
        R expected;
    };
    // Each row is x, y, width and height. Some knobs differ by a pixel, such as mid with 159 x 185
    // and depth with 160 x 187, so a row can't be copied from its neighbour. The two meters of a
    // pair are 69 wide but only 14 apart (116 and 130), so they overlap on purpose in this table.
    const Case cases[] = {
        { "input knob", EditorTestAccess::shellControl (e, "input"), { 186, 19, 146, 163 } },
        { "gate knob", EditorTestAccess::shellControl (e, "gate"), { 376, 19, 146, 163 } },
        { "transpose knob", EditorTestAccess::shellControl (e, "transpose"), { 1408, 19, 146, 163 } },
        { "output knob", EditorTestAccess::shellControl (e, "output"), { 1668, 19, 146, 163 } },
        { "pre knob (the AMP page's \"in\")", EditorTestAccess::shellControl (e, "pre"), { 317, 831, 160, 186 } },
        { "gain knob", EditorTestAccess::shellControl (e, "ampProfile"), { 460, 831, 160, 186 } },
        { "low knob", EditorTestAccess::shellControl (e, "eq_low"), { 609, 831, 160, 186 } },
        { "mid knob", EditorTestAccess::shellControl (e, "eq_mid"), { 749, 831, 159, 185 } },
        { "high knob", EditorTestAccess::shellControl (e, "eq_high"), { 889, 830, 160, 186 } },
        { "tight knob", EditorTestAccess::shellControl (e, "tight"), { 1099, 831, 160, 186 } },
        { "tame knob", EditorTestAccess::shellControl (e, "tame"), { 1239, 830, 160, 186 } },
        { "presence knob", EditorTestAccess::shellControl (e, "presence"), { 1379, 831, 160, 186 } },
        { "depth knob", EditorTestAccess::shellControl (e, "depth"), { 1518, 830, 160, 187 } },
        { "logo", &EditorTestAccess::logoButton (e), { 1790, 212, 148, 114 } },
        { "gate switch", EditorTestAccess::shellControl (e, "gatebypass"), { 509, 35, 90, 105 } },
        { "transpose switch", EditorTestAccess::shellControl (e, "transposeon"), { 1550, 35, 90, 105 } },
        { "amp bank switch", EditorTestAccess::shellControl (e, "ampBank"), { 1697, 851, 90, 105 } },
        { "boost switch", EditorTestAccess::shellControl (e, "ampBoost"), { 1030, 851, 90, 105 } },
        { "PEDAL", &EditorTestAccess::pageButton (e, 0), { 649, 13, 148, 148 } },
        { "tuner button", &EditorTestAccess::pageButton (e, 3), { 1204, 13, 148, 148 } },
        // The cabinet buttons and their captions are computed, not read: see the units' placement.
        { "input left meter", EditorTestAccess::meter (e, 0), { 116, 0, 69, 192 } },
        { "input right meter", EditorTestAccess::meter (e, 1), { 130, 0, 69, 192 } },
        { "output left meter", EditorTestAccess::meter (e, 2), { 1800, 0, 69, 192 } },
        { "output right meter", EditorTestAccess::meter (e, 3), { 1814, 0, 69, 192 } },
        { "gain lamp", EditorTestAccess::ampGainLamp (e), { 459, 819, 165, 153 } },
        { "cord", EditorTestAccess::cordView (e), { 12, 870, 238, 478 } },
        { "bank overlay", EditorTestAccess::bankOverlay (e), { 0, 0, 2000, 1348 } },
        { "cabinet A picture", EditorTestAccess::cabinetPicture (e, 0), { 0, 1185, 2000, 163 } },
        { "no-cabinet picture", EditorTestAccess::cabinetPicture (e, 3), { 0, 1185, 2000, 163 } },
        { "preset open", EditorTestAccess::presetButton (e, ZALMORAudioProcessorEditor::presetOpen), { 1349, 225, 41, 25 } },
        { "preset name", &EditorTestAccess::presetNameLabel (e), { 786, 221, 550, 32 } },
    };
    for (const auto& c : cases)
    {
        // Stops at a missing control, so that the next line never dereferences null.
        ASSERT_NE (c.control, nullptr) << c.what;
        EXPECT_EQ (c.control->getBounds(), c.expected) << c.what;
    }

    // Page captions at their pictures' own size, centred on their buttons.
    for (int i = 0; i < 4; ++i)
    {
        auto& caption = EditorTestAccess::pageCaption (e, i);
        const auto& picture = caption.getImage();
        // An invalid image has no size, and the width comparison below would then say nothing.
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (caption.getBounds().getCentre().x, EditorTestAccess::pageButton (e, i).getBounds().getCentre().x) << i;
        // The buttons start at y 13 and are 148 high, so their middle is at 13 + 74 = 87. A
        // picture with an odd height can be off by one pixel.
        EXPECT_NEAR (caption.getBounds().getCentreY(), 13 + 74, 1) << i;
        EXPECT_EQ (caption.getWidth(), picture.getWidth()) << i;
    }

    // At the default size every rectangle scales on its own: 186 x 0.51186943 = 95.2, and so on.
    e.setSize (1024, 690);
    // The scale is the smaller of the two ratios: 690 / 1348 = 0.51186943 against 1024 / 2000 =
    // 0.512. The input knob's 19, 146 and 163 become 9.7, 74.7 and 83.4, rounded to 10, 75 and 83.
    EXPECT_EQ (EditorTestAccess::shellControl (e, "input")->getBounds(), R (95, 10, 75, 83));
    EXPECT_EQ (EditorTestAccess::cabButton (e, cabA).getBounds(), R (320, 611, 75, 75));
}

TEST (ShellPlacement, PageButtonsFallBackTogetherAndMissingElementsKeepTheirBounds)
{
    HeadlessEditor h;
    auto& e = h.editor();
    e.setSize (2000, 1348);
    // Taken after the resize, because these are the bounds the logo has to keep when its element
    // is gone.
    const auto logoBefore = EditorTestAccess::logoButton (e).getBounds();

    // One page element missing: all four take the design's rectangles, the moved one too.
    EditorTestAccess::removeLayoutElement (e, "PAGETUNER");
    // The moved element is still present, yet its new position must be ignored: one missing page
    // element is enough to send the whole group to the fixed rectangles.
    EditorTestAccess::moveLayoutElement (e, "PAGEPEDAL", 10, 10);
    EditorTestAccess::removeLayoutElement (e, "logo");
    // The edits above change only the layout data; controls move when the layout is applied again.
    EditorTestAccess::relayout (e);
    EXPECT_EQ (EditorTestAccess::pageButton (e, 0).getBounds(), juce::Rectangle<int> (649, 13, 148, 148));
    EXPECT_EQ (EditorTestAccess::pageButton (e, 3).getBounds(), juce::Rectangle<int> (1204, 13, 148, 148));
    // The logo has no rectangle to fall back on, so it stays where the previous layout put it.
    EXPECT_EQ (EditorTestAccess::logoButton (e).getBounds(), logoBefore);

    // With every page element there, the layout's own rectangle counts.
    HeadlessEditor second;
    // A fresh editor is needed, since the first one's layout has lost elements for good. Here the
    // move must take effect, and only the position changes while the size stays 148 x 148.
    second.editor().setSize (2000, 1348);
    EditorTestAccess::moveLayoutElement (second.editor(), "PAGEPEDAL", 10, 10);
    EditorTestAccess::relayout (second.editor());
    EXPECT_EQ (EditorTestAccess::pageButton (second.editor(), 0).getBounds(), juce::Rectangle<int> (10, 10, 148, 148));
}
