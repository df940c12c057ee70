// The whole editor in a real window on the display: the tuner reading a sine that went through the
// whole processor, the about panel driven through the window, and the editor opened, resized,
// paged, tuned and closed again and again (also run under AddressSanitizer by tests/asan/run.sh).
// These tests fail without a display.

#include "support/EditorWindowHarness.h"

#include "editor/overlays/InfoOverlay.h"
#include "editor/widgets/RackTunerComponent.h"

#include <cmath>

using zalmor::editor::InfoOverlay;
using zalmor::editor::RackTunerComponent;
using zalmor::testing::EditorWindowHarness;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// Plays a sine into the processor as the audio device would: blocks of 256 samples, the message
// loop running between them as the time they stand for passes.
class SinePlayer
{
public:
    SinePlayer (ZALMORAudioProcessor& p, double hz) : processor (p), step (2.0 * juce::MathConstants<double>::pi * hz / sampleRate)
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    ~SinePlayer() { processor.releaseResources(); }

    // Plays for about this long, returning the loudest output sample.
    float play (EditorWindowHarness& harness, int milliseconds)
    {
        float loudest = 0.0f;
        const int blocks = juce::roundToInt (milliseconds * sampleRate / 1000.0 / blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto x = static_cast<float> (0.3 * std::sin (phase));
                phase += step;
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            processor.processBlock (buffer, midi);
            loudest = std::max (loudest, buffer.getMagnitude (0, blockSize));
            harness.pump (static_cast<int> (1000.0 * blockSize / sampleRate));
        }
        return loudest;
    }

private:
    ZALMORAudioProcessor& processor;
    double step;
    double phase = 0.0;
};

InfoOverlay* openPanel (ZALMORAudioProcessorEditor& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* panel = dynamic_cast<InfoOverlay*> (child))
            return panel;
    return nullptr;
}

// The middle of the display's cent bar i, in editor coordinates.
juce::Point<int> barCentre (const juce::Component& tuner, int i)
{
    const float sx = static_cast<float> (tuner.getWidth()) / RackTunerComponent::designWidth;
    const float sy = static_cast<float> (tuner.getHeight()) / RackTunerComponent::designHeight;
    return tuner.getPosition() + juce::Point<int> (juce::roundToInt ((900 + 10 * i) * sx), juce::roundToInt (73 * sy));
}
} // namespace

TEST (EndToEnd, ASineThroughTheWholeProcessorReadsA4OnTheTuner)
{
    ZALMORAudioProcessor processor;
    EditorWindowHarness harness (processor);
    ASSERT_WINDOW_OPEN (harness);
    SinePlayer player (processor, 440.0);
    EXPECT_GT (player.play (harness, 100), 0.0f); // the tuner is off: the sine is heard

    auto& editor = harness.editor();
    editor.toggleTuner();
    EXPECT_EQ (player.play (harness, 600), 0.0f); // in tuner mode the output is silent

    auto* tuner = dynamic_cast<RackTunerComponent*> (EditorTestAccess::rackTuner (editor));
    ASSERT_NE (tuner, nullptr);
    ASSERT_TRUE (tuner->isShowing());
    EXPECT_EQ (tuner->getY(), juce::roundToInt (520 * EditorTestAccess::transform (editor).scale)); // dropped down
    EXPECT_EQ (tuner->noteTracker().getNote(), 69);
    EXPECT_TRUE (tuner->noteTracker().isInTune());
    EXPECT_NEAR (tuner->noteTracker().getCents(), 0.0f, 1.0f);

    // What the window shows: the green centre bar, the note letter green beside it.
    const auto shot = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const juce::Colour green (0xff25ef39);
    const auto centre = barCentre (*tuner, 0);
    EXPECT_LE (zalmor::testing::colourDistance (shot.getPixelAt (centre.x, centre.y), green), 8);
    const auto off = barCentre (*tuner, 25);
    EXPECT_GT (zalmor::testing::colourDistance (shot.getPixelAt (off.x, off.y), green), 100);
    zalmor::testing::writePng (shot, zalmor::testing::screenshotFolder().getChildFile ("end_to_end_tuner_a4.png"));

    // Off again: the tuner goes and the sine is heard.
    editor.toggleTuner();
    harness.pump (60);
    EXPECT_FALSE (tuner->isVisible());
    EXPECT_GT (player.play (harness, 100), 0.0f);
}

TEST (EndToEnd, TheAboutPanelClosesOnAClickOrEscapeThroughTheWindow)
{
    ZALMORAudioProcessor processor;
    EditorWindowHarness harness (processor);
    ASSERT_WINDOW_OPEN (harness);
    auto& editor = harness.editor();

    editor.showInfoOverlay();
    harness.pump();
    juce::Component::SafePointer<InfoOverlay> panel (openPanel (editor));
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->hasKeyboardFocus (false));
    EXPECT_FALSE (harness.pressKey (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (harness.pressKey (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (panel, nullptr);

    // A click on the MIDI button keeps it open; one on a line of text closes it.
    editor.showInfoOverlay();
    harness.pump();
    panel = openPanel (editor);
    ASSERT_NE (panel, nullptr);
    harness.click (panel->getMidiButton().getBounds().getCentre());
    ASSERT_NE (panel, nullptr);
    harness.click (panel->getContentItems()[1]->getBounds().getCentre());
    EXPECT_EQ (panel, nullptr);
}

TEST (EndToEnd, WithoutItsPlaceInTheLayoutTheAboutPanelIsAMessageBox)
{
    ZALMORAudioProcessor processor;
    EditorWindowHarness harness (processor);
    ASSERT_WINDOW_OPEN (harness);
    EditorTestAccess::removeLayoutElement (harness.editor(), "info_background");

    harness.editor().showInfoOverlay();
    harness.pump (100);
    EXPECT_EQ (openPanel (harness.editor()), nullptr);

    juce::AlertWindow* box = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            box = alert;
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Info");
    EXPECT_EQ (box->getNumButtons(), 1);
    box->exitModalState (0);
    harness.pump (100);
}

TEST (EndToEnd, OpensResizesPagesTunesAndClosesTwentyTimesInARow)
{
    ZALMORAudioProcessor processor;
    EditorWindowHarness harness (processor);
    ASSERT_WINDOW_OPEN (harness);
    SinePlayer player (processor, 196.0);

    const juce::Point<int> sizes[] = { { 1000, 674 }, { 1024, 690 }, { 2000, 1348 }, { 1500, 1011 } };
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        auto& editor = harness.editor();
        const auto size = sizes[cycle % 4];
        editor.setSize (size.x, size.y);
        harness.pump (20);
        editor.setPage (cycle % 3);
        player.play (harness, 40);
        editor.toggleTuner();
        player.play (harness, 80);
        editor.showInfoOverlay(); // left open: the editor must take it along
        editor.setPage ((cycle + 1) % 3);
        harness.pump (20);
        EXPECT_FALSE (processor.tunerActive.load()) << cycle;
        if (cycle % 2 == 0)
            editor.toggleTuner(); // sometimes closed with the tuner on
        harness.reopenEditor();
        ASSERT_TRUE (harness.isOpen()) << cycle;
        EXPECT_EQ (EditorTestAccess::currentPage (harness.editor()), 1) << cycle;
        EXPECT_EQ (openPanel (harness.editor()), nullptr) << cycle;
    }
    processor.tunerActive = false;
}

TEST (EndToEnd, ScreenshotsOfEachPageAndTheTunerAtTheReferenceSizes)
{
    ZALMORAudioProcessor processor;
    EditorWindowHarness harness (processor);
    ASSERT_WINDOW_OPEN (harness);
    auto& editor = harness.editor();

    const juce::Point<int> sizes[] = { { 1000, 674 }, { 1024, 690 }, { 4000, 2696 } };
    struct State
    {
        const char* name;
        int page;
        bool tuner;
    };
    const State states[] = { { "PEDAL", 0, false }, { "AMP", 1, false }, { "FX", 2, false }, { "TUNER", 1, true } };
    for (const auto size : sizes)
    {
        editor.setSize (size.x, size.y);
        harness.pump (100);
        ASSERT_EQ (harness.peer().getBounds().getWidth(), size.x);
        const auto transform = EditorTestAccess::transform (editor);
        for (const auto& state : states)
        {
            editor.setPage (state.page);
            if (state.tuner)
                editor.toggleTuner();
            const auto tag = juce::String (state.name) + " at " + juce::String (size.x);

            // The slide and the drop-down run their course (slower at the largest size, as each
            // frame there is big).
            auto* tuner = EditorTestAccess::rackTuner (editor);
            const auto atRest = transform.designToScreen (100, 520, 1800, 180);
            for (int wait = 0; wait < 100; ++wait)
            {
                harness.pump (50);
                if (! EditorTestAccess::pageSlide (editor)->isVisible() && (! state.tuner || tuner->getBounds() == atRest))
                    break;
            }

            EXPECT_EQ (tuner->isShowing(), state.tuner) << tag;
            if (state.tuner)
            {
                EXPECT_EQ (tuner->getBounds(), atRest) << tag;
            }
            EXPECT_FALSE (EditorTestAccess::pageSlide (editor)->isVisible()) << tag;

            const auto shot = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
            zalmor::testing::writePng (shot, zalmor::testing::screenshotFolder().getChildFile (
                                                 juce::String ("window_") + state.name + "_" + juce::String (size.x) + "x" + juce::String (size.y) + ".png"));
            // The page picture fills the canvas: nothing inside it is left black.
            const auto canvas = transform.canvasBounds();
            EXPECT_FALSE (zalmor::testing::isUniform (shot, canvas.withSizeKeepingCentre (canvas.getWidth() / 4, canvas.getHeight() / 4),
                                                      juce::Colours::black, 4)) << tag;

            if (state.tuner)
                editor.toggleTuner();
        }
    }
    harness.pump (60);
}
