// The shell's controls: created once, in their stacking order, and brought in line with the
// parameters on every tick.

#include "editor/PluginEditor.h"

#include "editor/FontFamily.h"
#include "editor/StandaloneShell.h"

using namespace zalmor::editor;

void ZALMORAudioProcessorEditor::createControls()
{
    // The value popup floats beside the knob being dragged and never takes a click itself.
    valuePopup = std::make_unique<juce::Label>();
    valuePopup->setColour (juce::Label::backgroundColourId, juce::Colours::black.withAlpha (static_cast<juce::uint8> (204)));
    valuePopup->setColour (juce::Label::textColourId, juce::Colours::white);
    valuePopup->setJustificationType (juce::Justification::centred);
    valuePopup->setFont (editorFont (14.0f));
    valuePopup->setInterceptsMouseClicks (false, false);
    addChildComponent (*valuePopup);
    valuePopupListener = std::make_unique<SliderValueListenerImpl> (*this);

    // The tuner display and its dimmer, kept in step with the tuner flag from here on.
    tunerDimmer = std::make_unique<TunerDimmerComponent>();
    addAndMakeVisible (*tunerDimmer);
    rackTuner = std::make_unique<RackTunerComponent> (audioProcessor, [this] { return nowMs(); });
    addAndMakeVisible (*rackTuner);
    updateTunerOverlay();

    // The settings button opens the standalone shell's audio and MIDI settings; a plug-in host has
    // its own, so there it stays hidden.
    auto& settings = presetButtons[presetSettings];
    settings = std::make_unique<juce::ImageButton>();
    const auto& pictures = presetButtonPictures[presetSettings];
    setSwitchImages (*settings, pictures.normal, pictures.over, pictures.down);
    settings->onClick = [] { zalmor::standalone::showAudioSettingsDialog(); };
    addChildComponent (*settings);
    settings->setVisible (zalmor::standalone::isStandaloneApplication());

    restoreCurrentPreset();
}

std::unique_ptr<juce::Component> ZALMORAudioProcessorEditor::makePassiveImage (const juce::Image& image)
{
    return zalmor::editor::makePassiveImage (image);
}

void ZALMORAudioProcessorEditor::setSwitchImages (juce::ImageButton& button, const juce::Image& normal, const juce::Image& over, const juce::Image& down)
{
    if (! normal.isValid())
        return;
    button.setImages (false, true, true,
                      normal, 1.0f, {},
                      over.isValid() ? over : normal, 1.0f, {},
                      down.isValid() ? down : normal, 1.0f, {});
}

void ZALMORAudioProcessorEditor::syncTransposeButton() {}

void ZALMORAudioProcessorEditor::syncButtonsFromParameters() {}
