// Page changes: what a click on a page writes, the slide that follows and its picture, and the
// tuner switch, on an editor without a window driven by the test's clock.

#include "support/EditorTestSupport.h"

using zalmor::editor::PageSlideComponent;
using zalmor::testing::HeadlessEditor;

namespace
{
// Counts the host-visible changes of one parameter.
struct ParameterWrites : juce::AudioProcessorParameter::Listener
{
    // The destructor unregisters through this reference, so the counter has to go before the
    // processor that owns the parameter. Declared after the HeadlessEditor, it is destroyed first.
    juce::AudioProcessorParameter& parameter;
    int count = 0;
    explicit ParameterWrites (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ParameterWrites() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { ++count; }
    void parameterGestureChanged (int, bool) override {}
};

juce::Image solid (juce::Colour colour, int w, int h)
{
    // The false skips the initial clearing, as the fill below writes each pixel of the image
    // anyway.
    juce::Image image (juce::Image::ARGB, w, h, false);
    image.clear (image.getBounds(), colour);
    return image;
}

// The raw value is the plain page number, 0 for PEDAL, 1 for AMP and 2 for FX, not the 0..1 value
// that a host sees.
float uiPage (ZALMORAudioProcessor& processor)
{
    return processor.valueTreeState.getRawParameterValue ("uiPage")->load();
}
} // namespace

// Counts writes to "uiPage", so a redundant write of an equal value would show even though the
// value itself stays right.
TEST (Pages, AClickOnTheShownPageChangesNothing)
{
    HeadlessEditor h;
    auto& e = h.editor();
    ParameterWrites writes (*h.processor().valueTreeState.getParameter ("uiPage"));
    e.setPage (1);
    e.setPage (7); // held to FX
    // One write for two calls: the editor opens on page 1, so setPage (1) writes nothing, and 7 is
    // held to 2, which is new.
    EXPECT_EQ (writes.count, 1);
    EXPECT_EQ (EditorTestAccess::currentPage (e), 2);
    e.setPage (2);
    EXPECT_EQ (writes.count, 1);
    EXPECT_FLOAT_EQ (uiPage (h.processor()), 2.0f);

    // The editor at rest again, a click on the shown page starts no slide either.
    h.clock.advance (400.0);
    // The clock moves when the test moves it, and the running slide looks at it in this callback.
    // Both steps are needed to bring the slide to its end.
    e.timerCallback();
    auto* slide = EditorTestAccess::pageSlide (e);
    // Fatal on failure: with the earlier slide still showing, the check after the next click could
    // not tell an old slide from a new one.
    ASSERT_FALSE (slide->isVisible());
    e.setPage (2);
    EXPECT_FALSE (slide->isVisible());
    // The editor ticks every 33 ms at rest and every 16 ms during a slide, so a slide started by
    // mistake would show here too.
    EXPECT_EQ (e.getTimerInterval(), 33);
}

TEST (Pages, EachPageSlidesInFromItsOwnSideOverAPictureOfTheOldOne)
{
    struct Case
    {
        int from, to;
        // The side the new page comes from: dx 1 is the right, dx -1 the left, dy -1 the top.
        int dx, dy;
    };
    // The side belongs to the page arrived at, not to the distance travelled: FX comes from the
    // right, AMP from the top, and PEDAL from the left whether the editor was on FX or on AMP.
    for (const auto& c : { Case { 1, 2, 1, 0 }, Case { 2, 0, -1, 0 }, Case { 0, 1, 0, -1 }, Case { 1, 0, -1, 0 } })
    {
        // A new editor for each case, so that no slide or picture of the case before is still
        // there.
        HeadlessEditor h;
        auto& e = h.editor();
        e.setSize (2000, 1348);
        // AMP in red, the board pages in blue: the pictures show which page they are of.
        EditorTestAccess::setPageImages (e, solid (juce::Colours::red, 2000, 1348), solid (juce::Colours::blue, 2000, 1348));
        // The starting page is set through the test access instead of setPage, so the slide
        // checked below comes from the one setPage call of this case.
        EditorTestAccess::setCurrentPage (e, c.from);
        e.repaint();

        e.setPage (c.to);
        auto* slide = EditorTestAccess::pageSlide (e);
        ASSERT_TRUE (slide->isVisible()) << c.to;
        EXPECT_EQ (slide->directionX, c.dx) << c.to;
        EXPECT_EQ (slide->directionY, c.dy) << c.to;
        // Exactly zero, because the clock has not moved since the click.
        EXPECT_EQ (slide->progress, 0.0f);
        // The top bar takes the upper 200 rows and stays out of the slide: 1348 - 200 = 1148 rows
        // are left for it.
        EXPECT_EQ (slide->getBounds(), juce::Rectangle<int> (0, 200, 2000, 1148)); // below the top bar
        EXPECT_EQ (e.getTimerInterval(), 16);
        const auto colourOf = [] (int page) { return page == 1 ? juce::Colours::red : juce::Colours::blue; };
        const auto oldColour = colourOf (c.from), newColour = colourOf (c.to);
        // Read between the echo and the chamber, where no unit or pedal lies over the picture.
        EXPECT_EQ (slide->oldSnapshot.getPixelAt (650, 400), oldColour) << c.from;
        EXPECT_EQ (slide->newSnapshot.getPixelAt (650, 400), newColour) << c.to;
        // Above every control while it runs (only the always-on-top resizer corner stays above).
        const auto& children = e.getChildren();
        // JUCE draws later children over earlier ones, so what follows the slide in the list lies
        // above it. If the slide were no child at all, indexOf would give -1 and the loop would
        // start at child 0 and reach the ordinary controls.
        for (int i = children.indexOf (slide) + 1; i < children.size(); ++i)
            EXPECT_TRUE (children[i]->isAlwaysOnTop()) << children[i]->getName();

        // 300 ms on the test's clock is enough for a whole slide. The next callback hides it and
        // goes back to the slow interval.
        h.clock.advance (300.0);
        e.timerCallback();
        EXPECT_FALSE (slide->isVisible());
        EXPECT_EQ (e.getTimerInterval(), 33);
    }
}

// Draws the slide component alone, with its fields set by hand, so the easing and the direction
// are checked without an editor, a clock or a timer.
TEST (PageSlide, HalfWayTheNewPageIsOneSixteenthAwayOnItsSide)
{
    // (1 - 0.5)^4 = 1/16 of the width or height: 25 of 400 pixels, 15 of 240.
    struct Case
    {
        int dx, dy;
        juce::Rectangle<int> stillOld; // the strip the new page has not yet covered
    };
    // With dx 1 the new page still sits 25 pixels to the right, which leaves columns 0 to 24 to
    // the old one. With dx -1 the rest is columns 375 to 399, and with dy -1 rows 225 to 239 at
    // the bottom.
    for (const auto& c : { Case { 1, 0, { 0, 0, 25, 240 } }, Case { -1, 0, { 375, 0, 25, 240 } }, Case { 0, -1, { 0, 225, 400, 15 } } })
    {
        PageSlideComponent slide;
        slide.setBounds (0, 0, 400, 240);
        slide.oldSnapshot = solid (juce::Colours::red, 400, 240);
        slide.newSnapshot = solid (juce::Colours::blue, 400, 240);
        slide.directionX = c.dx;
        slide.directionY = c.dy;
        slide.progress = 0.5f;
        // Drawn at scale 1, so a pixel of the picture has the same coordinates as in the component
        // and the strips can be given in whole pixels.
        const auto shot = slide.createComponentSnapshot (slide.getLocalBounds(), false, 1.0f);
        // The remainder of the component once the old strip is cut off. The two areas together
        // cover all 400 x 240 pixels, so a gap or an overlap between the pages would be found.
        const auto newArea = slide.getLocalBounds().withTrimmedLeft (c.dx > 0 ? 25 : 0).withTrimmedRight (c.dx < 0 ? 25 : 0)
                                 .withTrimmedBottom (c.dy < 0 ? 15 : 0);
        EXPECT_TRUE (zalmor::testing::isUniform (shot, c.stillOld, juce::Colours::red, 0)) << c.dx << "," << c.dy;
        EXPECT_TRUE (zalmor::testing::isUniform (shot, newArea, juce::Colours::blue, 0)) << c.dx << "," << c.dy;
    }
}

TEST (Pages, APageChangeTurnsTheTunerOffAndTheTunerButtonTurnsItOn)
{
    HeadlessEditor h;
    auto& e = h.editor();
    auto* tuner = EditorTestAccess::rackTuner (e);
    auto* slide = EditorTestAccess::pageSlide (e);

    e.toggleTuner();
    EXPECT_TRUE (h.processor().tunerActive.load());
    EXPECT_TRUE (tuner->isVisible());
    // No slide is running here: the tuner by itself asks for the 16 ms interval.
    EXPECT_EQ (e.getTimerInterval(), 16);

    e.setPage (0);
    EXPECT_FALSE (h.processor().tunerActive.load());
    EXPECT_FALSE (tuner->isVisible());
    EXPECT_FALSE (EditorTestAccess::tunerDimmer (e)->isVisible());
    // The same call that switches the tuner off starts the slide, so a page change from the tuner
    // is animated like the others.
    EXPECT_TRUE (slide->isVisible());

    // The tuner ends a running slide at once.
    e.toggleTuner();
    // The clock stands still since setPage, so the slide cannot have run out by itself. Hiding it
    // is the work of toggleTuner.
    EXPECT_FALSE (slide->isVisible());
    EXPECT_TRUE (tuner->isVisible());
    e.toggleTuner();
    EXPECT_FALSE (h.processor().tunerActive.load());
    EXPECT_FALSE (tuner->isVisible());
    // Switching the tuner on and off leaves the page as it was, PEDAL from the change above.
    EXPECT_EQ (EditorTestAccess::currentPage (e), 0);
}

namespace
{
// setValueNotifyingHost takes a normalised value, so 1 is on and 0 is off. The tests below follow
// a switch written this way with a timerCallback before they read what the editor shows of it.
void setSwitch (ZALMORAudioProcessor& processor, const char* id, bool on)
{
    processor.valueTreeState.getParameter (id)->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

// The mean brightness of a page button as drawn.
double brightnessOf (juce::Component& button)
{
    const auto shot = button.createComponentSnapshot (button.getLocalBounds(), false, 1.0f);
    double sum = 0.0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            sum += shot.getPixelAt (x, y).getBrightness();
    // The mean over width times height. The button needs a size by now, since without pixels this
    // would be 0/0.
    return sum / (shot.getWidth() * shot.getHeight());
}
} // namespace

// The shownState values combine two facts: 1 for the shown page and 2 for a bypassed section. FX
// goes from 2 (bypassed, off its page) to 3 (both) to 1 (shown, section on), and a button with
// neither is 0.
TEST (PageButtons, ShowTheShownPageLitAndABypassedSectionDimmedOnAnyPage)
{
    HeadlessEditor h;
    auto& e = h.editor();
    auto& fx = EditorTestAccess::pageButton (e, 2);
    // Measured while AMP is shown and FX is on, so the later comparison differs in the bypass and
    // not in the page light.
    const double normal = brightnessOf (fx);

    // A right click on FX bypasses the section; the button dims and its caption fades, off its page.
    const auto* rightClick = EditorTestAccess::rightClickAction (fx);
    // Fatal on failure, because the action is called through this pointer on the next line.
    ASSERT_NE (rightClick, nullptr);
    (*rightClick)();
    EXPECT_GT (h.processor().valueTreeState.getRawParameterValue ("fxbypass")->load(), 0.5f);
    // Read with no timer tick in between: the right click itself has to refresh the button, unlike
    // a switch changed from outside.
    EXPECT_EQ (fx.shownState, 2);
    EXPECT_FALSE (fx.getToggleState());
    // JUCE keeps a component's alpha in 8 bits, so it reads back as a multiple of 1/255, here
    // about 0.349.
    EXPECT_NEAR (EditorTestAccess::pageCaption (e, 2).getAlpha(), 89.0f / 255.0f, 1e-6f);
    EXPECT_LT (brightnessOf (fx), normal * 0.5);

    // On its page it stays dimmed, lit underneath.
    e.setPage (2);
    EXPECT_EQ (fx.shownState, 3);
    EXPECT_TRUE (fx.getToggleState());
    EXPECT_LT (EditorTestAccess::pageCaption (e, 2).getAlpha(), 0.5f);

    // Back on: full look again; the AMP button is unlit now, PEDAL untouched.
    setSwitch (h.processor(), "fxbypass", false);
    // The switch was changed through the parameter, as a host would do it, and the buttons take up
    // such a change on the timer.
    e.timerCallback();
    EXPECT_EQ (fx.shownState, 1);
    EXPECT_EQ (EditorTestAccess::pageCaption (e, 2).getAlpha(), 1.0f);
    // Page 1 was lit when the editor opened and lost its light when setPage (2) moved it to FX.
    EXPECT_EQ (EditorTestAccess::pageButton (e, 1).shownState, 0);
    EXPECT_EQ (EditorTestAccess::pageButton (e, 0).shownState, 0);

    // Each section has its own switch.
    setSwitch (h.processor(), "pedalbypass", true);
    setSwitch (h.processor(), "ampbypass", true);
    e.timerCallback();
    // FX is still the shown page, so PEDAL and AMP carry the bypass alone: 2, not 3.
    EXPECT_EQ (EditorTestAccess::pageButton (e, 0).shownState, 2);
    EXPECT_EQ (EditorTestAccess::pageButton (e, 1).shownState, 2);
}

// The tuner is button 3 in the row of page buttons but has no section behind it. Bypassing all
// three sections first gives it every chance to pick up a bypass look by mistake.
TEST (PageButtons, TheTunerButtonLightsWhileTheTunerIsOnAndNeverLooksBypassed)
{
    HeadlessEditor h;
    auto& e = h.editor();
    auto& tuner = EditorTestAccess::pageButton (e, 3);
    EXPECT_EQ (tuner.shownState, 0);
    for (const char* section : { "pedalbypass", "ampbypass", "fxbypass" })
        setSwitch (h.processor(), section, true);
    e.toggleTuner();
    EXPECT_EQ (tuner.shownState, 1);
    EXPECT_TRUE (tuner.getToggleState());
    // The tick refreshes the looks of the buttons from the switches, so the state is checked once
    // after the toggle and once more after the refresh.
    e.timerCallback();
    EXPECT_EQ (tuner.shownState, 1);
    EXPECT_EQ (EditorTestAccess::pageCaption (e, 3).getAlpha(), 1.0f);
    e.toggleTuner();
    EXPECT_EQ (tuner.shownState, 0);
    EXPECT_FALSE (tuner.getToggleState());
}

// The bank overlay depends on two things, the AMP page and the "ampBank" switch. The loop changes
// the page with the switch on, and the end changes the switch with AMP shown.
TEST (Pages, TheAmplifiersControlsAndTheBankOverlayShowOnTheAmpPageOnly)
{
    HeadlessEditor h;
    auto& e = h.editor();
    setSwitch (h.processor(), "ampBank", true);
    e.timerCallback();

    struct Case
    {
        int page;
        bool amp, fx;
    };
    // AMP comes first, as the editor opens, and again last, because controls hidden on the way
    // have to come back. The last case also leaves AMP shown for the check after the loop.
    for (const auto& c : { Case { 1, true, false }, Case { 0, false, false }, Case { 2, false, true }, Case { 1, true, false } })
    {
        e.setPage (c.page);
        for (const char* id : { "pre", "ampProfile", "eq_low", "eq_mid", "eq_high", "tight", "tame", "presence", "depth", "ampBank", "ampBoost" })
            EXPECT_EQ (EditorTestAccess::shellControl (e, id)->isVisible(), c.amp) << id << " on page " << c.page;
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ (EditorTestAccess::cabButton (e, i).isVisible(), c.amp) << i;
            EXPECT_EQ (EditorTestAccess::cabCaption (e, i)->isVisible(), c.amp) << i;
        }
        EXPECT_EQ (EditorTestAccess::cordView (e)->isVisible(), c.amp);
        EXPECT_EQ (EditorTestAccess::bankOverlay (e)->isVisible(), c.amp) << c.page;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (EditorTestAccess::stereoReadout (e, i).isVisible(), c.fx) << i;
        // The top bar and the logo stay on every page.
        for (const char* id : { "input", "gate", "transpose", "output", "gatebypass", "transposeon" })
            EXPECT_TRUE (EditorTestAccess::shellControl (e, id)->isVisible()) << id;
        EXPECT_TRUE (EditorTestAccess::logoButton (e).isVisible());
        // Four buttons, as the tuner's counts among them.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE (EditorTestAccess::pageButton (e, i).isVisible());
    }

    setSwitch (h.processor(), "ampBank", false);
    e.timerCallback();
    // The page is still AMP, so the switch alone hides the overlay.
    EXPECT_FALSE (EditorTestAccess::bankOverlay (e)->isVisible());
}

// One editor goes through all the steps in turn, and after each one every control of every pedal
// and FX unit is compared with the page and the stored board.
TEST (Pages, PedalsNotOnTheBoardAreNeverVisibleWhateverThePageOrTheBoardEdit)
{
    HeadlessEditor h;
    auto& e = h.editor();
    auto& processor = h.processor();
    const auto setChain = [&] (int chain)
    {
        auto* parameter = processor.valueTreeState.getParameter ("pedalChain");
        // The chain is a plain packed number, while the host's setter wants 0..1, hence the
        // conversion.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (chain)));
        e.timerCallback();
    };
    // Which pedals "pedalChain" puts on the board: one hexadecimal digit per slot, pedal index + 1.
    const auto onBoard = [&] (int pedal)
    {
        // Taken from the stored parameter and not from the board model, so the two are checked
        // against each other. The value is a float that has been through the normalised range, and
        // rounding gives back the whole number.
        const int chain = juce::roundToInt (processor.valueTreeState.getRawParameterValue ("pedalChain")->load());
        // The lowest digit is the first slot. For 0x0300, slot 2 gives (0x0300 >> 8) & 0xF = 3,
        // which is pedal 2, HYPER. An empty slot is digit 0 and matches no pedal, since pedal + 1
        // is at least 1.
        for (int slot = 0; slot < 4; ++slot)
            if (((chain >> (4 * slot)) & 0xF) == pedal + 1)
                return true;
        return false;
    };

    struct Step
    {
        const char* what;
        std::function<void()> run;
    };
    // The order matters, as each step starts from the board the one before left. The names count
    // slots from 1, the calls from 0. After HYPER alone (0x0300), adding SWOLE gives 0x0370, ZU-Z
    // in place of HYPER 0x0670, and the removal 0x0600.
    const Step steps[] = {
        { "the editor opened on AMP with SCREAM and SNARL", [&] { setChain (0x21); } },
        { "the PEDAL page", [&] { e.setPage (0); } },
        { "the host's board: HYPER in slot 3", [&] { setChain (0x0300); } },
        { "SWOLE added to slot 2", [&] { EditorTestAccess::setPedal (e, 1, 6); } },
        { "HYPER replaced by ZU-Z", [&] { EditorTestAccess::setPedal (e, 2, 5); } },
        { "SWOLE removed", [&] { EditorTestAccess::removePedal (e, 1); } },
        { "the FX page", [&] { e.setPage (2); } },
        { "a full board set by the host while FX shows", [&] { setChain (0x4321); } },
        { "back on PEDAL", [&] { e.setPage (0); } },
        { "a smaller window", [&] { e.setSize (1000, 674); } },
        { "the tuner over the board", [&] { e.toggleTuner(); } },
        { "the AMP page", [&] { e.setPage (1); } },
        { "an empty board set on AMP", [&] { setChain (0); } },
        { "PEDAL with nothing on the board", [&] { e.setPage (0); } },
        { "MERCILESS DRIVE from the add menu", [&] { EditorTestAccess::handleAddPedalMenuResult (e, 3, 100 + 4); } },
        { "a larger window", [&] { e.setSize (3000, 2022); } },
    };

    auto& board = EditorTestAccess::board (e);
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // A hover left from before the step must not outlive a page change.
        board.setHover ({ 1, -1 });
        const int pageBefore = EditorTestAccess::currentPage (e);
        step.run();
        const int page = EditorTestAccess::currentPage (e);
        // Steps that keep the page make no claim about the hover.
        if (page != pageBefore)
        {
            EXPECT_EQ (board.hoverSlot, -1);
            EXPECT_EQ (board.hoverButton, -1);
        }

        // All seven pedals have their controls whether or not they are on the board, so both
        // directions are checked: off the board hidden, on the board shown. The tuner step stays
        // on page 0 and therefore expects the board's controls still visible.
        for (int pedal = 0; pedal < 7; ++pedal)
            for (auto* control : zalmor::editor::unitControls (EditorTestAccess::boardUnits (e)[static_cast<size_t> (pedal)]))
                EXPECT_EQ (control->isVisible(), page == 0 && onBoard (pedal)) << "pedal " << pedal << " on page " << page;
        // The FX units have no board to be taken off, so the page alone decides.
        for (auto& unit : EditorTestAccess::fxUnits (e))
            for (auto* control : zalmor::editor::unitControls (unit))
                EXPECT_EQ (control->isVisible(), page == 2) << unit.onParameterId << " on page " << page;
    }
}
