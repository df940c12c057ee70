#pragma once

// The editor test ground's headless half: a processor with an editor on it, a clock the test moves,
// a look inside the editor, and pixel reads of a rendered snapshot. No display is needed; every
// editor test runs inside the one JUCE GUI session that tests/support/JuceTestMain.cpp opens.

#include "editor/PluginEditor.h"
#include "editor/overlays/ModalOverlay.h"

#include <gtest/gtest.h>

#include <memory>

// What the tests read and set inside the editor. Friend of ZALMORAudioProcessorEditor; add an
// accessor here rather than widening the editor's interface.
struct EditorTestAccess
{
    using Editor = ZALMORAudioProcessorEditor;

    static zalmor::editor::LayoutTransform transform (const Editor& e) { return e.layoutTransform(); }
    static const zalmor::editor::LayoutElements& elements (const Editor& e) { return e.layoutElements; }
    static int currentPage (const Editor& e) { return e.currentPage; }
    static void setCurrentPage (Editor& e, int page) { e.currentPage = page; }
    static void removeLayoutElement (Editor& e, const juce::String& name)
    {
        e.layoutElements.removeObject (e.findLayoutElement (name));
    }
    static void reloadImages (Editor& e) { e.loadImages(); }
    static const juce::Image& backgroundImage (const Editor& e) { return e.backgroundImage; }
    static const juce::Image& boardBackgroundImage (const Editor& e) { return e.boardBackgroundImage; }
    static void setPageImages (Editor& e, juce::Image amp, juce::Image board)
    {
        e.backgroundImage = std::move (amp);
        e.boardBackgroundImage = std::move (board);
    }
    static const juce::Image& scaledBackground (const Editor& e) { return e.scaledBackground; }
    static juce::Component* rackTuner (const Editor& e) { return e.rackTuner.get(); }
    static juce::Component* tunerDimmer (const Editor& e) { return e.tunerDimmer.get(); }
    static zalmor::editor::PageSlideComponent* pageSlide (const Editor& e) { return e.pageSlide.get(); }
    static juce::ImageButton* presetButton (const Editor& e, Editor::PresetButton which) { return e.presetButtons[static_cast<size_t> (which)].get(); }
    static const juce::Label& presetNameLabel (const Editor& e) { return e.presetNameLabel; }
    static bool isClosing (const Editor& e) { return e.isClosing; }
    static void applyStandaloneDefaults (Editor& e) { e.applyStandaloneDefaults(); }

    // Widgets and the value popup.
    static juce::Label* valuePopup (const Editor& e) { return e.valuePopup.get(); }
    static juce::Slider::Listener* valuePopupListener (const Editor& e) { return e.valuePopupListener.get(); }
};

namespace zalmor::testing
{
// A clock in milliseconds that moves only when the test says so.
class ManualClock
{
public:
    double now = 1000.0;
    void advance (double ms) { now += ms; }
    ZALMORAudioProcessorEditor::TimeSource source()
    {
        return [this] { return now; };
    }
};

// A processor with the editor on it, as a host makes them, without a window. The editor can be
// closed and opened again on the same processor.
class HeadlessEditor
{
public:
    HeadlessEditor();
    ~HeadlessEditor();

    ZALMORAudioProcessorEditor& open();
    void close();

    ZALMORAudioProcessorEditor& editor() { return *editorInstance; }
    ZALMORAudioProcessor& processor() { return *processorInstance; }

    // The editor's whole area rendered as a host would paint it.
    juce::Image snapshot();

    ManualClock clock;

private:
    std::unique_ptr<ZALMORAudioProcessor> processorInstance;
    std::unique_ptr<ZALMORAudioProcessorEditor> editorInstance;
};

// Runs the message loop for a while, so queued calls (callAsync, repaints, async clicks) happen.
void pumpMessages (int milliseconds);

// The largest difference of one colour channel, 0..255.
int colourDistance (juce::Colour a, juce::Colour b);

// Mean absolute channel difference of two equally sized regions, 0..255.
double meanDifference (const juce::Image& a, juce::Rectangle<int> areaInA, const juce::Image& b, juce::Rectangle<int> areaInB);

// Every pixel of the area is within tolerance of one colour.
bool isUniform (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance);

// Folder the screenshots of the tests go to (created on demand).
juce::File screenshotFolder();
void writePng (const juce::Image& image, const juce::File& file);
} // namespace zalmor::testing
