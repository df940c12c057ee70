// The window itself: construction in its fixed order, painting the page background, resizing and
// the orderly close.

#include "editor/PluginEditor.h"

#include "editor/AnimationTiming.h"
#include "editor/FontFamily.h"
#include "editor/overlays/InfoOverlay.h"
#include "editor/overlays/ModalOverlay.h"

#include <algorithm>
#include <cmath>

using namespace zalmor::editor;

ZALMORAudioProcessorEditor::ZALMORAudioProcessorEditor (ZALMORAudioProcessor& processorToEdit, TimeSource clock)
    : juce::AudioProcessorEditor (processorToEdit),
      timeSource (std::move (clock)),
      audioProcessor (processorToEdit)
{
    setOpaque (true);
    setSize (defaultEditorWidth, defaultEditorHeight);
    setResizable (true, true);
    setResizeLimits (minimumEditorWidth, minimumEditorHeight, maximumEditorWidth, maximumEditorHeight);
    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio (designAspectRatio);

    loadLayout();
    juce::ImageCache::setCacheTimeout (60000);
    loadImages();

    createControls();
    createBoardControls();
    initialiseMidiControls();

    pageSlide = std::make_unique<PageSlideComponent>();
    addChildComponent (*pageSlide);

    updateLayoutScale();
    layoutControls();
    updateBypassLeds();
    updatePageVisibility();

    startTimer (idleTimerPeriodMs);

    juce::MessageManager::callAsync ([safeThis = SafePointer<ZALMORAudioProcessorEditor> (this)]
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->applyStandaloneDefaults();
                                     });
}

ZALMORAudioProcessorEditor::~ZALMORAudioProcessorEditor()
{
    audioProcessor.midiMappings.learnRequest.exchange (-1);
    if (audioProcessor.midiMappings.learnedFlag.exchange (false))
        reportBindingsChange();

    // No control keeps a pointer to a look that dies with the editor.
    std::function<void (juce::Component&)> detachLooks = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            child->setLookAndFeel (nullptr);
            detachLooks (*child);
        }
    };
    detachLooks (*this);

    isClosing = true;
    closeOverlays();
    // An open response dialog closes without an answer.
    irChooser.reset();
    stopTimer();
}

double ZALMORAudioProcessorEditor::nowMs() const
{
    return timeSource ? timeSource() : juce::Time::getMillisecondCounterHiRes();
}

void ZALMORAudioProcessorEditor::reportBindingsChange()
{
    audioProcessor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

void ZALMORAudioProcessorEditor::closeOverlays()
{
    // Dialogs sit on the host's window, not on the editor: close them without their answers, which
    // would otherwise reach a destroyed editor.
    ModalOverlay::dismissAllOpenedBy (*this);
    // An about panel is the editor's child and listens to it: it goes with the editor.
    InfoOverlay::dismissAllOn (*this);
}

void ZALMORAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto& page = currentPage != 1 && boardBackgroundImage.isValid() ? boardBackgroundImage : backgroundImage;
    if (! page.isValid())
    {
        g.fillAll (juce::Colours::black);
        g.fillAll (juce::Colours::darkgrey.darker (0.4f));
        g.setColour (juce::Colours::white);
        g.setFont (editorFont (15.0f * layoutScale));
        g.drawText ("Quellbrook", getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    // Rescaled once per size and page; every paint draws the cached copy.
    const int w = static_cast<int> (std::round (layoutScale * static_cast<float> (designWidth)));
    const int h = static_cast<int> (std::round (layoutScale * static_cast<float> (designHeight)));
    if (! scaledBackground.isValid() || scaledBackground.getWidth() != w || scaledBackground.getHeight() != h
        || scaledBackgroundPage != currentPage)
    {
        // Page pictures are opaque: as an RGB image the copy is drawn without blending.
        scaledBackground = page.rescaled (std::max (w, 1), std::max (h, 1), juce::Graphics::highResamplingQuality)
                               .convertedToFormat (juce::Image::RGB);
        scaledBackgroundPage = currentPage;
    }

    // Black where the canvas leaves bands; the picture covers the rest.
    const juce::Rectangle<int> canvas (layoutOffsetX, layoutOffsetY, scaledBackground.getWidth(), scaledBackground.getHeight());
    juce::RectangleList<int> bands (getLocalBounds());
    bands.subtract (canvas);
    g.setColour (juce::Colours::black);
    g.fillRectList (bands);

    if (! g.getClipBounds().isEmpty())
        g.drawImageAt (scaledBackground, layoutOffsetX, layoutOffsetY);

    if (currentPage != 1)
        paintPageOverlays (g);
}

void ZALMORAudioProcessorEditor::resized()
{
    updateLayoutScale();
    layoutControls();
    updateBypassLeds();
    updatePageVisibility();
}

juce::AudioProcessorEditor* zalmor::editor::createEditor (ZALMORAudioProcessor& processorToEdit)
{
    return new ZALMORAudioProcessorEditor (processorToEdit);
}
