// The editor on a processor without a window: its size rules, the painted background at any
// size, the timer's duties with a test clock, parameter writes, and what closing it leaves behind.

#include "support/EditorTestSupport.h"

#include "editor/LayoutDescription.h"

#include <EmbeddedAssets.h>

using zalmor::testing::HeadlessEditor;
using namespace zalmor::editor;

namespace
{
// Builds the picture the editor should show at a given window size: the embedded background scaled
// to the canvas that LayoutTransform finds for that size. The result has its origin at its own top
// left, without the bands around it, so a caller must subtract the canvas position before
// comparing it with a window snapshot.
juce::Image backgroundAt (int width, int height)
{
    const auto t = LayoutTransform::forSize (width, height);
    const auto canvas = t.canvasBounds();
    return zalmor::testing::embeddedImage (zalmor::assets::background_png, zalmor::assets::background_pngSize)
        .rescaled (canvas.getWidth(), canvas.getHeight(), juce::Graphics::highResamplingQuality);
}

// Reads a parameter in its own units rather than normalised to 0..1, so a choice set to 7 reads as
// 7.0f. The id must exist: getRawParameterValue gives a null pointer for an unknown one, and it is
// dereferenced here unchecked.
float rawValue (ZALMORAudioProcessor& processor, const char* id)
{
    return processor.valueTreeState.getRawParameterValue (id)->load();
}
} // namespace

TEST (HeadlessEditorWindow, OpensAtTheDefaultSizeOnTheAmpPageWithItsTimerRunning)
{
    HeadlessEditor h;
    auto& e = h.editor();
    EXPECT_EQ (e.getWidth(), 1024);
    EXPECT_EQ (e.getHeight(), 690);
    EXPECT_TRUE (e.isResizable());
    EXPECT_EQ (EditorTestAccess::currentPage (e), 1);
    EXPECT_EQ (e.getTimerInterval(), 33);
    // The design is 2000 x 1348, and the smaller of the two ratios wins: 1024 / 2000 = 0.512, but
    // 690 / 1348 = 0.51186943. Fonts follow the same factor, so the 30 unit preset name comes out
    // about 15.4 pixels high.
    EXPECT_EQ (EditorTestAccess::transform (e).scale, 0.51186943f);
    EXPECT_FLOAT_EQ (EditorTestAccess::presetNameLabel (e).getFont().getHeight(), 30.0f * 0.51186943f);

    auto* limits = e.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 1000);
    EXPECT_EQ (limits->getMinimumHeight(), 674);
    EXPECT_EQ (limits->getMaximumWidth(), 4000);
    EXPECT_EQ (limits->getMaximumHeight(), 2696);
    // Both limits share this ratio, as 4000 x 2696 is four times 1000 x 674. Changing one limit
    // alone would leave sizes that cannot meet both the limit and the ratio.
    EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 1000.0 / 674.0);

    // A plug-in host has its own audio settings: the settings button stays hidden.
    auto* settings = EditorTestAccess::presetButton (e, ZALMORAudioProcessorEditor::presetSettings);
    ASSERT_NE (settings, nullptr);
    EXPECT_FALSE (settings->isVisible());
}

TEST (HeadlessEditorWindow, SizeLimitsAndAspectRatioHoldForAnyRequestedSize)
{
    HeadlessEditor h;
    auto& e = h.editor();
    // The requests fall below both minimums, above both maximums, or inside the limits with the
    // wrong shape, such as 3000 x 700. 2000 x 1348 already meets every rule.
    const juce::Rectangle<int> requests[] = { { 0, 0, 10, 10 },       { 0, 0, 999, 674 },  { 0, 0, 1000, 2000 },
                                              { 0, 0, 5000, 1000 },   { 0, 0, 8000, 6000 }, { 0, 0, 2000, 1348 },
                                              { 0, 0, 3000, 700 },    { 0, 0, 1200, 2696 } };
    for (const auto& request : requests)
    {
        e.setBoundsConstrained (request);
        const int w = e.getWidth(), ht = e.getHeight();
        EXPECT_GE (w, 1000) << request.toString();
        EXPECT_LE (w, 4000) << request.toString();
        EXPECT_GE (ht, 674) << request.toString();
        EXPECT_LE (ht, 2696) << request.toString();
        // Height must be 0.674 of the width, give or take one pixel because both are whole
        // numbers. A width of 1024 gives 690.176, so 690 passes.
        EXPECT_LE (std::abs (ht - juce::roundToInt (w * 1348.0 / 2000.0)), 1) << request.toString() << " gave " << w << " x " << ht;
    }
}

TEST (HeadlessEditorWindow, PaintsTheBackgroundCentredInBlackBandsAtEverySize)
{
    HeadlessEditor h;
    auto& e = h.editor();
    // These sizes reach both kinds of band. 2000 x 2000 keeps scale 1 and leaves 652 spare rows,
    // 326 above and 326 below; 3000 x 1348 also has scale 1 and leaves 500 columns on each side.
    const juce::Point<int> sizes[] = { { 1024, 690 }, { 1000, 674 }, { 2000, 2000 }, { 3000, 1348 }, { 1500, 1348 }, { 1301, 700 } };
    for (const auto size : sizes)
    {
        // setSize does not go through the constrainer, which is what lets the test reach shapes
        // that break the fixed ratio.
        e.setSize (size.x, size.y);
        const auto shot = h.pageSnapshot();
        const auto expected = backgroundAt (size.x, size.y);
        const auto canvas = EditorTestAccess::transform (e).canvasBounds();
        // Stops here if the widths differ, since the pixel comparison below would then set
        // unrelated pixels against each other.
        ASSERT_EQ (canvas.getWidth(), expected.getWidth());

        // Inside the canvas: the background, pixel for pixel (the resizer corner aside).
        const auto probe = canvas.reduced (canvas.getWidth() / 8, canvas.getHeight() / 8);
        EXPECT_LT (zalmor::testing::meanDifference (shot, probe, expected, probe - canvas.getPosition()), 0.5) << size.x << " x " << size.y;

        // Outside it: black bands of equal width, or none.
        const auto black = juce::Colours::black;
        if (canvas.getX() > 0)
        {
            // The last 20 rows are left out because the resizer corner is drawn over the bottom
            // right of the window. The bottom band below leaves out the last 20 columns for the
            // same reason.
            EXPECT_TRUE (zalmor::testing::isUniform (shot, { 0, 0, canvas.getX(), size.y - 20 }, black, 0)) << size.x;
            EXPECT_TRUE (zalmor::testing::isUniform (shot, { canvas.getRight(), 0, size.x - canvas.getRight(), size.y - 20 }, black, 0)) << size.x;
        }
        if (canvas.getY() > 0)
        {
            EXPECT_TRUE (zalmor::testing::isUniform (shot, { 0, 0, size.x, canvas.getY() }, black, 0)) << size.y;
            EXPECT_TRUE (zalmor::testing::isUniform (shot, { 0, canvas.getBottom(), size.x - 20, size.y - canvas.getBottom() }, black, 0)) << size.y;
        }
    }
}

TEST (HeadlessEditorWindow, RescalesThePagePictureOncePerSizeAndPage)
{
    HeadlessEditor h;
    auto& e = h.editor();
    h.snapshot();
    // Comparing juce::Image objects tests whether they share pixel data, not whether they look
    // alike. Holding this copy also keeps the old data alive, so a newly made picture cannot turn
    // up at the same address and pass for it.
    const auto first = EditorTestAccess::scaledBackground (e);
    h.snapshot();
    // The same image object: the second paint drew the cached copy.
    EXPECT_TRUE (EditorTestAccess::scaledBackground (e) == first);

    // 1500 x 1011 is exactly three quarters of the design in both directions. The canvas fills the
    // window without bands, so the board probe further down can use the same coordinates in the
    // snapshot and in the scaled picture.
    e.setSize (1500, 1011);
    h.snapshot();
    EXPECT_FALSE (EditorTestAccess::scaledBackground (e) == first);
    EXPECT_EQ (EditorTestAccess::scaledBackground (e).getWidth(), 1500);

    // The PEDAL and FX pages show the board picture (read between the preset bar and the pedals,
    // where nothing lies over it on any page).
    EditorTestAccess::setCurrentPage (e, 0);
    const auto shot = h.snapshot();
    const auto board = EditorTestAccess::boardBackgroundImage (e).rescaled (1500, 1011, juce::Graphics::highResamplingQuality);
    const juce::Rectangle<int> probe (300, 205, 400, 45);
    EXPECT_LT (zalmor::testing::meanDifference (shot, probe, board, probe), 0.5);
    EXPECT_EQ (EditorTestAccess::scaledBackground (e).getWidth(), 1500);
}

TEST (HeadlessEditorWindow, PaintsTheFallbackWhenNoPagePictureExists)
{
    const auto fallbackGrey = juce::Colour (0xff3c3c3c);
    const auto board = zalmor::testing::embeddedImage (zalmor::assets::board_background_png, zalmor::assets::board_background_pngSize);
    // One row per situation: which pictures are taken away, the page shown, and whether the grey
    // fallback must appear. The first row keeps the board picture yet still expects the fallback,
    // because the AMP page does not borrow it.
    struct Case
    {
        const char* what;
        bool removeBackgroundElement;
        bool keepBoard;
        int page;
        bool fallback;
    };
    const Case cases[] = {
        { "the layout lacks \"background\" (AMP page)", true, true, 1, true },
        { "no picture at all (PEDAL page)", true, false, 0, true },
        { "the board picture stands on the FX page", true, true, 2, false },
    };
    for (const auto& c : cases)
    {
        HeadlessEditor h;
        auto& e = h.editor();
        if (c.removeBackgroundElement)
        {
            EditorTestAccess::removeLayoutElement (e, "background");
            // Both pictures are emptied before the reload, so the check after it shows that
            // loading without the layout element does not bring the background back.
            EditorTestAccess::setPageImages (e, {}, {});
            EditorTestAccess::reloadImages (e);
            EXPECT_FALSE (EditorTestAccess::backgroundImage (e).isValid()) << c.what;
        }
        // Hands the current background back unchanged, so this call decides the board picture
        // alone. It also restores the board that the step above emptied.
        EditorTestAccess::setPageImages (e, EditorTestAccess::backgroundImage (e), c.keepBoard ? board : juce::Image());
        EditorTestAccess::setCurrentPage (e, c.page);

        const auto shot = h.pageSnapshot();
        // Compares the result with the expected flag instead of asserting true, so the board row
        // fails if the corner is plain grey.
        EXPECT_EQ (zalmor::testing::isUniform (shot, { 0, 0, 300, 200 }, fallbackGrey, 0), c.fallback) << c.what;
        if (c.fallback)
        {
            // "Quellbrook" in white, centred.
            bool whiteNearCentre = false;
            // The window is 1024 x 690, so this box surrounds its centre at (512, 345). The grey
            // has a brightness of about 0.24, so a pixel above 0.9 has to come from the text.
            for (int x = 440; x < 584 && ! whiteNearCentre; ++x)
                for (int y = 335; y < 355 && ! whiteNearCentre; ++y)
                    whiteNearCentre = shot.getPixelAt (x, y).getBrightness() > 0.9f;
            EXPECT_TRUE (whiteNearCentre) << c.what;
        }
    }
}

TEST (HeadlessEditorTimer, ReportsNewMidiBindingsToTheHostOnceAndOnClose)
{
    HeadlessEditor h;
    zalmor::testing::HostStateChanges host;
    h.processor().addListener (&host);

    h.editor().timerCallback();
    EXPECT_EQ (host.stateChanges, 0);

    h.processor().midiMappings.learnedFlag = true;
    h.editor().timerCallback();
    // The second tick must stay silent: the first one cleared the flag when it told the host, so
    // the count stays at 1.
    h.editor().timerCallback();
    EXPECT_EQ (host.stateChanges, 1);
    EXPECT_FALSE (h.processor().midiMappings.learnedFlag.load());

    // A change still pending when the editor closes is passed on then; an armed learn is disarmed.
    h.processor().midiMappings.learnedFlag = true;
    h.processor().midiMappings.learnRequest = 5;
    h.close();
    EXPECT_EQ (host.stateChanges, 2);
    // -1 means that no parameter is waiting to be learned. The processor outlives the editor, so a
    // request left at 5 would still be armed with no editor open.
    EXPECT_EQ (h.processor().midiMappings.learnRequest.load(), -1);

    // The listener is a local declared after the harness and so is destroyed first. It has to be
    // removed before that, or the processor would keep a dangling pointer.
    h.processor().removeListener (&host);
}

TEST (HeadlessEditorTimer, DropsTheTunerDownAndRunsFastOnlyWhileItMoves)
{
    HeadlessEditor h;
    auto& e = h.editor();
    auto* tuner = EditorTestAccess::rackTuner (e);
    auto* dimmer = EditorTestAccess::tunerDimmer (e);
    ASSERT_NE (tuner, nullptr);
    ASSERT_NE (dimmer, nullptr);
    e.setSize (2000, 1348); // scale 1: window pixels are design pixels
    e.timerCallback();
    EXPECT_FALSE (tuner->isVisible());
    EXPECT_FALSE (dimmer->isVisible());

    h.processor().tunerActive = true;
    struct Step
    {
        double advanceMs;
        int y;
        int period;
    };
    // Advances add up to 0, 70, 140, 279, 280 and 380 ms of a 280 ms drop from -180, just above
    // the window, to 520. The positions fit 1 - (1 - p)^4 over 700 pixels: at 70 ms p is 0.25,
    // giving 0.684 * 700 - 180 = 299. At 279 ms the rounded position has already arrived but the
    // timer is still fast, because its period follows the time and not the pixels.
    const Step steps[] = { { 0.0, -180, 16 }, { 70.0, 299, 16 }, { 70.0, 476, 16 }, { 139.0, 520, 16 }, { 1.0, 520, 33 }, { 100.0, 520, 33 } };
    for (const auto& step : steps)
    {
        h.clock.advance (step.advanceMs);
        e.timerCallback();
        EXPECT_EQ (tuner->getBounds(), juce::Rectangle<int> (100, step.y, 1800, 180)) << "after " << step.advanceMs;
        EXPECT_EQ (e.getTimerInterval(), step.period) << "y " << step.y;
        EXPECT_TRUE (tuner->isVisible());
        EXPECT_TRUE (dimmer->isVisible());
    }
    // The dimmer covers the window below the top bar.
    EXPECT_EQ (dimmer->getBounds(), juce::Rectangle<int> (0, 200, 2000, 1148));

    // Anything added above them later is put back below at the next tick.
    juce::Component late;
    e.addAndMakeVisible (late);
    e.timerCallback();
    const auto& children = e.getChildren();
    // Children are painted in index order, so a higher index lies nearer the front. The dimmer
    // must sit directly under the tuner, and both above the late component.
    const int tunerIndex = children.indexOf (tuner);
    EXPECT_EQ (children.indexOf (dimmer), tunerIndex - 1);
    EXPECT_GT (tunerIndex, children.indexOf (&late));
    e.removeChildComponent (&late);

    h.processor().tunerActive = false;
    // Switching off has no slide back: a single tick hides both components and returns the timer
    // to its slow period.
    e.timerCallback();
    EXPECT_FALSE (tuner->isVisible());
    EXPECT_FALSE (dimmer->isVisible());
    EXPECT_EQ (e.getTimerInterval(), 33);
}

TEST (HeadlessEditorTimer, FinishesAPageSlideAfterItsTimeAndRunsFastMeanwhile)
{
    HeadlessEditor h;
    auto& e = h.editor();
    auto* slide = EditorTestAccess::pageSlide (e);
    ASSERT_NE (slide, nullptr);
    EXPECT_FALSE (slide->isVisible());

    slide->oldSnapshot = juce::Image (juce::Image::RGB, 8, 8, true);
    slide->newSnapshot = juce::Image (juce::Image::RGB, 8, 8, true);
    slide->startTimeMs = h.clock.now + 10.0; // a start not yet reached counts as 0
    slide->setVisible (true);

    // Time counts from a start 10 ms ahead, over 300 ms. The steps reach -10, 150 and 290 ms, so
    // progress is 0 by clamping, then 150 / 300 = 0.5, then 290 / 300 = 0.9666667. The last 10 ms
    // below complete it exactly.
    const std::pair<double, float> steps[] = { { 0.0, 0.0f }, { 160.0, 0.5f }, { 140.0, 0.9666667f } };
    for (const auto& [advance, progress] : steps)
    {
        h.clock.advance (advance);
        e.timerCallback();
        EXPECT_FLOAT_EQ (slide->progress, progress);
        EXPECT_TRUE (slide->isVisible());
        EXPECT_EQ (e.getTimerInterval(), 16);
    }
    h.clock.advance (10.0);
    e.timerCallback();
    EXPECT_FALSE (slide->isVisible());
    // Both snapshots must be released at the end of the slide, not just hidden, so that they do
    // not hold memory until the next one.
    EXPECT_FALSE (slide->oldSnapshot.isValid());
    EXPECT_FALSE (slide->newSnapshot.isValid());
    EXPECT_EQ (e.getTimerInterval(), 33);
}

TEST (HeadlessEditorParameters, WritesIntegersThroughTheRangeAndResetsToDefaults)
{
    HeadlessEditor h;
    auto& e = h.editor();
    e.setParameterFromInt ("ampProfile", 7);
    e.setParameterFromInt ("irChoice", 3);
    e.setParameterFromInt ("uiPage", 2);
    // An unknown id must be ignored without a crash and without disturbing the three values
    // written before it.
    e.setParameterFromInt ("no such parameter", 1);
    EXPECT_FLOAT_EQ (rawValue (h.processor(), "ampProfile"), 7.0f);
    EXPECT_FLOAT_EQ (rawValue (h.processor(), "irChoice"), 3.0f);
    EXPECT_FLOAT_EQ (rawValue (h.processor(), "uiPage"), 2.0f);

    e.resetParametersToDefaults();
    for (auto* parameter : h.processor().getParameters())
        EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (64);
}

TEST (HeadlessEditorWindow, AReopenedEditorStartsOnTheAmpPageWhateverTheLastOneShowed)
{
    HeadlessEditor h;
    EditorTestAccess::setCurrentPage (h.editor(), 2);
    // Opens another editor on the same processor. The editor is fetched again from the harness
    // afterwards, because a reference taken earlier would still name the previous one.
    h.open();
    EXPECT_EQ (EditorTestAccess::currentPage (h.editor()), 1);

    // The queued standalone step finds no shell here and changes nothing.
    EditorTestAccess::applyStandaloneDefaults (h.editor());
    EXPECT_FALSE (EditorTestAccess::presetButton (h.editor(), ZALMORAudioProcessorEditor::presetSettings)->isVisible());
}
