// The shell's controls: created once, in their stacking order (a later control lies above an earlier
// one), bound to their parameters, and brought in line with the parameters on every tick.

#include "editor/PluginEditor.h"

#include "editor/FontFamily.h"
#include "editor/ImpulseResponseChooser.h"
#include "editor/StandaloneShell.h"

#include <EmbeddedAssets.h>

#include <cmath>

using namespace zalmor::editor;

namespace
{
// Builds the editor's controls and keeps them matching the parameters. createControls fills the
// slots, ties the knobs to the parameter tree by attachments and gives the switches and buttons
// their click handlers. The switch and cabinet handlers write a parameter and then refresh the
// display, where the sync methods read the value back and set pictures, toggle states and
// visibility without notifications, so a refresh never counts as a click.
// syncButtonsFromParameters packs what it depends on into buttonStateSignature and returns early
// while that is unchanged. The pictures must be loaded before createControls, which hands them to
// the controls.
juce::Image embeddedImage (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// The two false flags cover the view and its children, so a picture lying over a control lets the
// mouse through to it.
void showPicture (juce::ImageComponent& view, const juce::Image& image, juce::RectanglePlacement placement)
{
    view.setImage (image, placement);
    view.setInterceptsMouseClicks (false, false);
}

// The same picture in all three states, or none when it is missing.
void setAllImages (juce::ImageButton& button, const juce::Image& image)
{
    // An invalid image leaves the button's earlier pictures in place. The leading flags keep the
    // button at its layout size and scale the picture to it in proportion.
    if (image.isValid())
        button.setImages (false, true, true, image, 1.0f, {}, image, 1.0f, {}, image, 1.0f, {});
}
} // namespace

void ZALMORAudioProcessorEditor::createControls()
{
    // The cabinet pictures along the bottom of the AMP page, the no-cabinet picture rearmost.
    for (size_t i = 0; i < cabinetPictureViews.size(); ++i)
    {
        cabinetPictureViews[i] = std::make_unique<juce::ImageComponent>();
        showPicture (*cabinetPictureViews[i], cabinetPictures[i], juce::RectanglePlacement::stretchToFit);
        addAndMakeVisible (*cabinetPictureViews[i]);
    }
    // Each call sends its view behind all the others, so going forwards reverses the order: the
    // view at index 3 is sent last and ends up rearmost, the one at index 0 frontmost of the four.
    for (auto& view : cabinetPictureViews)
        view->toBack();

    bankOverlay = std::make_unique<juce::ImageComponent>();
    showPicture (*bankOverlay, bankOverlayImage, juce::RectanglePlacement::stretchToFit);
    addAndMakeVisible (*bankOverlay);
    // Sent back after the cabinet pictures, so it lies beneath them too.
    bankOverlay->toBack();

    // The value popup floats beside the knob being dragged and never takes a click itself.
    valuePopup = std::make_unique<juce::Label>();
    // The cast picks the overload that takes alpha as 0 to 255; 204 of 255 is 80 percent opaque.
    valuePopup->setColour (juce::Label::backgroundColourId, juce::Colours::black.withAlpha (static_cast<juce::uint8> (204)));
    valuePopup->setColour (juce::Label::textColourId, juce::Colours::white);
    valuePopup->setJustificationType (juce::Justification::centred);
    valuePopup->setFont (editorFont (14.0f));
    valuePopup->setInterceptsMouseClicks (false, false);
    addChildComponent (*valuePopup);
    // Has to exist before the first makeKnob call, which registers the listener only when there is
    // one; created later, the knobs would silently go without it.
    valuePopupListener = std::make_unique<SliderValueListenerImpl> (*this);

    // Knobs: the top bar keeps JUCE's look when its strip is missing; the AMP page always has its own.
    juce::LookAndFeel* topLook = topKnobLook.getStrip().isValid() ? &topKnobLook : nullptr;
    const std::tuple<TopKnob, const char*> topBar[] = { { inputKnob, "input" }, { gateKnob, "gate" }, { outputKnob, "output" }, { transposeKnob, "transpose" } };
    for (const auto& [knob, parameterId] : topBar)
    {
        makeKnob (topKnobs[knob], topLook, 0.0, 1.0);
        // The attachment replaces the range set by makeKnob with the parameter's own, so 0 to 1
        // only lasts when the parameter is missing.
        topKnobAttachments[knob] = makeSliderAttachment (parameterId, *topKnobs[knob]);
    }
    // Back to no transposition in semitones, by a double-click or an Alt-click.
    topKnobs[transposeKnob]->setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);

    // In the order of the amp knob indices; the element names in layoutControls follow the same
    // order, so a new knob needs an entry in both tables.
    static constexpr const char* ampParameters[numAmpKnobs] = { "pre", "ampProfile", "eq_low", "eq_mid", "eq_high", "tight", "tame", "presence", "depth" };
    for (int knob = 0; knob < numAmpKnobs; ++knob)
    {
        auto& slot = ampKnobs[static_cast<size_t> (knob)];
        makeKnob (slot, &ampKnobLook, knob == gainKnob ? 1.0 : 0.0, knob == gainKnob ? 9.0 : 1.0);
        ampKnobAttachments[static_cast<size_t> (knob)] = makeSliderAttachment (ampParameters[knob], *slot);
    }

    setSwitchImages (logoButton, logoPictures.normal, logoPictures.over, logoPictures.down);
    logoButton.setClickingTogglesState (false);
    logoButton.onClick = [this] { showInfoOverlay(); };
    addAndMakeVisible (logoButton);

    // Switches: clicks write their parameter; the timer brings them back in line with it.
    const auto makeSwitch = [this] (LearnableSwitch& button, const juce::Image& off, const juce::Image& on, std::function<void()> onClick)
    {
        setSwitchImages (button, off, off, on);
        button.setClickingTogglesState (true);
        button.onClick = std::move (onClick);
        addAndMakeVisible (button);
    };
    makeSwitch (ampBankSwitch, switchOffImage, switchOnImage, [this]
    {
        writeSwitchParameter ("ampBank", ampBankSwitch.getToggleState());
        updateAmpBankLed();
    });
    // Without a notification, or setting the initial state would run onClick and write the value
    // straight back to the host.
    ampBankSwitch.setToggleState (parameterValue ("ampBank", 0.0f) > 0.5f, juce::dontSendNotification);
    makeSwitch (boostSwitch, switchOffLedImage, switchOnLedImage, [this]
    {
        writeSwitchParameter ("ampBoost", boostSwitch.getToggleState());
        // A signature is never negative while the page is not, so -1 matches none and the sync
        // that follows redraws in full.
        buttonStateSignature = -1;
        syncButtonsFromParameters();
    });
    boostSwitch.setToggleState (parameterValue ("ampBoost", 0.0f) > 0.5f, juce::dontSendNotification);
    makeSwitch (gateSwitch, switchOffImage, switchOnImage, [this]
    {
        writeSwitchParameter ("gatebypass", gateSwitch.getToggleState());
        buttonStateSignature = -1;
        syncButtonsFromParameters();
    });
    // The transpose switch shows the bypass: on while transposing is off.
    makeSwitch (transposeSwitch, switchOffImage, switchOnImage, [this]
    {
        writeSwitchParameter ("transposeon", ! transposeSwitch.getToggleState());
        syncTransposeButton();
    });
    syncTransposeButton();

    // Page buttons: a click changes the page (or the tuner), a right-click bypasses the section.
    for (int i = 0; i < numPageButtons; ++i)
    {
        auto& button = pageButtons[static_cast<size_t> (i)];
        if (pageButtonOffImage.isValid())
            setSwitchImages (button, pageButtonOffImage, pageButtonOffImage, pageButtonOnImage);
        if (i < 3)
        {
            // The index is copied because the handlers run after the loop has ended. It serves as
            // page number and as section for toggleSectionBypass alike, so the first three buttons
            // and the table there must keep the same order.
            button.onClick = [this, i] { setPage (i); };
            button.onRightClick = [this, i] { toggleSectionBypass (i); };
        }
        else
            button.onClick = [this] { toggleTuner(); };
        addAndMakeVisible (button);
    }

    const juce::Image captions[numPageButtons] = {
        embeddedImage (zalmor::assets::page_text_pedal_png, zalmor::assets::page_text_pedal_pngSize),
        embeddedImage (zalmor::assets::page_text_amp_png, zalmor::assets::page_text_amp_pngSize),
        embeddedImage (zalmor::assets::page_text_fx_png, zalmor::assets::page_text_fx_pngSize),
        embeddedImage (zalmor::assets::page_text_tuner_png, zalmor::assets::page_text_tuner_pngSize),
    };
    for (size_t i = 0; i < pageCaptions.size(); ++i)
    {
        // Added after the buttons, so the captions lie on top, and clicks pass through them to the
        // button below.
        showPicture (pageCaptions[i], captions[i], juce::RectanglePlacement::centred);
        addAndMakeVisible (pageCaptions[i]);
    }

    // Cabinet buttons: their toggle state shows the selection, so a click does not toggle them.
    for (int i = 0; i < numCabButtons; ++i)
    {
        auto& button = cabButtons[static_cast<size_t> (i)];
        if (cabButtonOffImage.isValid())
            setSwitchImages (button, cabButtonOffImage, cabButtonOnImage, cabButtonOnImage);
        button.setClickingTogglesState (false);
        addAndMakeVisible (button);
    }
    for (int i = cabAButton; i <= cabCButton; ++i)
        cabButtons[static_cast<size_t> (i)].onClick = [this, i]
        {
            // irChoice counts from 1: the button at index 0 writes 1, the one at index 2 writes 3.
            // The choice is written before the enable flag, so the cabinet does not come on with
            // the previous choice.
            setParameterFromInt ("irChoice", i + 1);
            writeSwitchParameter ("irenable", true);
            syncButtonsFromParameters();
        };
    cabButtons[cabCustomButton].onClick = [this] { chooseCustomImpulseResponse(); };
    // Only the flag changes; irChoice keeps its value while the cabinet is off.
    cabButtons[cabOffButton].onClick = [this]
    {
        writeSwitchParameter ("irenable", false);
        syncButtonsFromParameters();
    };

    // The tuner display and its dimmer, kept in step with the tuner flag from here on.
    tunerDimmer = std::make_unique<TunerDimmerComponent>();
    // Added before the tuner display, so it darkens what was added earlier but not the display
    // itself.
    addAndMakeVisible (*tunerDimmer);
    rackTuner = std::make_unique<RackTunerComponent> (audioProcessor, [this] { return nowMs(); });
    addAndMakeVisible (*rackTuner);
    updateTunerOverlay();

    // Meters and the gain lamp lie over the knobs beside them; they take no clicks.
    for (auto& meter : meters)
    {
        meter = std::make_unique<FilmStripImageComponent>();
        if (meterStrip.isValid())
            meter->setStrip (meterStrip, 12);
        addAndMakeVisible (*meter);
    }
    ampGainLamp = std::make_unique<FilmStripImageComponent>();
    if (lampStrip.isValid())
        ampGainLamp->setStrip (lampStrip, 9);
    addAndMakeVisible (*ampGainLamp);

    // The preset bar. The settings button opens the standalone shell's audio and MIDI settings; a
    // plug-in host has its own, so there it stays hidden.
    const std::function<void()> presetActions[numPresetButtons] = {
        [this] { onPresetOpenClicked(); },
        [this] { stepPreset (false); },
        [this] { stepPreset (true); },
        [this] { onPresetSaveClicked(); },
        [this] { onPresetRemoveClicked(); },
        [] { zalmor::standalone::showAudioSettingsDialog(); },
    };
    for (int i = 0; i < numPresetButtons; ++i)
    {
        auto& button = presetButtons[static_cast<size_t> (i)];
        button = std::make_unique<juce::ImageButton>();
        const auto& pictures = presetButtonPictures[static_cast<size_t> (i)];
        setSwitchImages (*button, pictures.normal, pictures.over, pictures.down);
        button->onClick = presetActions[i];
        // Added hidden and then shown by the test below, so in a host the settings button is never
        // visible, not even briefly.
        addChildComponent (*button);
        button->setVisible (i != presetSettings || zalmor::standalone::isStandaloneApplication());
    }

    presetNameLabel.setJustificationType (juce::Justification::centredRight);
    presetNameLabel.setColour (juce::Label::textColourId, juce::Colour (0xff808080));
    addAndMakeVisible (presetNameLabel);

    // The raw value is in the parameter's own units, so it fits the knob's scale directly. The
    // fallback 6 lies inside the 1 to 9 range the knob has when there is no attachment.
    ampKnobs[gainKnob]->setValue (parameterValue ("ampProfile", 6.0f), juce::dontSendNotification);

    for (size_t i = 0; i < captionViews.size(); ++i)
    {
        captionViews[i] = makePassiveImage (captionImages[i]);
        addAndMakeVisible (*captionViews[i]);
    }

    gateSwitch.setToggleState (parameterValue ("gatebypass", 0.0f) > 0.5f, juce::dontSendNotification);
    syncButtonsFromParameters();

    cordView = std::make_unique<juce::ImageComponent>();
    if (cordImage.isValid())
        showPicture (*cordView, cordImage, juce::RectanglePlacement::stretchToFit);
    // Repeated outside the test because showPicture is skipped when the picture is missing; an
    // empty view at the front would otherwise catch the clicks meant for the controls below.
    cordView->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*cordView);
    cordView->toFront (false);

    restoreCurrentPreset();
}

std::unique_ptr<juce::Component> ZALMORAudioProcessorEditor::makePassiveImage (const juce::Image& image)
{
    return zalmor::editor::makePassiveImage (image);
}

// Gives null for an unknown parameter, and the knob then keeps the range from makeKnob and moves
// without writing anything. The attachment refers to the slider, so it must not outlive it.
std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
    ZALMORAudioProcessorEditor::makeSliderAttachment (const juce::String& parameterId, juce::Slider& slider)
{
    if (audioProcessor.valueTreeState.getParameter (parameterId) == nullptr)
        return {};
    return std::make_unique<SliderAttachment> (audioProcessor.valueTreeState, parameterId, slider);
}

// The slot owns the knob, while the look and the listener are only pointed to and must stay alive
// as long as the knob uses them. A null look keeps the inherited one, and an interval of 0 makes
// the knob continuous. Call this before makeSliderAttachment, which needs the finished knob.
void ZALMORAudioProcessorEditor::makeKnob (std::unique_ptr<LearnableKnob>& slot, juce::LookAndFeel* look, double minimum, double maximum)
{
    slot = std::make_unique<LearnableKnob>();
    auto& knob = *slot;
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setRange (minimum, maximum, 0.0);
    if (look != nullptr)
        knob.setLookAndFeel (look);
    if (valuePopupListener != nullptr)
        knob.addListener (valuePopupListener.get());
    addAndMakeVisible (knob);
}

// Only the normal picture is required: without it the button stays as it was, and a missing hover
// or down picture falls back to it.
void ZALMORAudioProcessorEditor::setSwitchImages (juce::ImageButton& button, const juce::Image& normal, const juce::Image& over, const juce::Image& down)
{
    if (! normal.isValid())
        return;
    button.setImages (false, true, true,
                      normal, 1.0f, {},
                      over.isValid() ? over : normal, 1.0f, {},
                      down.isValid() ? down : normal, 1.0f, {});
}

// Returns the value in the parameter's own units, not scaled to 0 to 1, which is why callers
// compare switches with 0.5 and round irChoice.
float ZALMORAudioProcessorEditor::parameterValue (const juce::String& parameterId, float whenMissing) const
{
    const auto* value = audioProcessor.valueTreeState.getRawParameterValue (parameterId);
    return value != nullptr ? value->load() : whenMissing;
}

// Writes the normalised ends of the range, so it suits two-state parameters; an unknown id is
// ignored. Values with more steps go through setParameterFromInt.
void ZALMORAudioProcessorEditor::writeSwitchParameter (const juce::String& parameterId, bool on)
{
    if (auto* parameter = audioProcessor.valueTreeState.getParameter (parameterId))
        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

void ZALMORAudioProcessorEditor::toggleSectionBypass (int section)
{
    static constexpr const char* sections[] = { "pedalbypass", "ampbypass", "fxbypass" };
    if (section < 0 || section > 2)
        return;
    // Writes the opposite of the current value: at 0 the comparison is false and 1 is written, at
    // 1 it is true and 0 is written.
    writeSwitchParameter (sections[section], ! (parameterValue (sections[section], 0.0f) > 0.5f));
    updateBypassLeds();
}

void ZALMORAudioProcessorEditor::syncTransposeButton()
{
    const bool on = parameterValue ("transposeon", 0.0f) > 0.5f;
    // The switch shows the inverse of the parameter, so equal states mean that it is out of step.
    if (transposeSwitch.getToggleState() == on)
        transposeSwitch.setToggleState (! on, juce::dontSendNotification);

    if (auto* knob = topKnobs[transposeKnob].get())
    {
        // JUCE stores alpha in 255 steps, so 89/255 comes back from getAlpha exactly as set and
        // the test below stays quiet. A value such as 0.35 would come back as 89/255, differ each
        // time and be set again on every call.
        const float alpha = on ? 1.0f : 89.0f / 255.0f;
        if (knob->getAlpha() != alpha)
            knob->setAlpha (alpha);
    }
}

void ZALMORAudioProcessorEditor::syncButtonsFromParameters()
{
    const bool enable = parameterValue ("irenable", 0.0f) > 0.5f;
    // Rounded and then clamped, so 0 becomes 1 and 7 becomes 4. The signature and the tables below
    // rely on the range 1 to 4.
    const int ir = juce::jlimit (1, 4, static_cast<int> (std::round (parameterValue ("irChoice", 1.0f))));
    const bool gate = parameterValue ("gatebypass", 0.0f) > 0.5f;
    const bool bank = parameterValue ("ampBank", 0.0f) > 0.5f;
    const bool boost = parameterValue ("ampBoost", 0.0f) > 0.5f;
    const bool stereo = parameterValue ("stereo", 0.0f) > 0.5f;
    const bool bypass = parameterValue ("bypass", 0.0f) > 0.5f;
    const bool tuner = audioProcessor.tunerActive.load();

    // Each value has its own bits: ir, at most 4, takes up to 8 and stays clear of the gate's 32,
    // and the page starts at 2048 above all the flags. Cabinet on, choice 2, page 1 and the rest
    // off gives 1 + 4 + 2048 = 2053. Stereo, bypass and tuner are not read below, but a change in
    // them still leads to updateBypassLeds. A further flag needs a free bit.
    const int signature = static_cast<int> (enable) | static_cast<int> (gate) * 32 | static_cast<int> (bank) * 64
                          | static_cast<int> (boost) * 128 | static_cast<int> (stereo) * 256 | static_cast<int> (bypass) * 512
                          | static_cast<int> (tuner) * 1024 | ir * 2 | currentPage * 2048;
    if (signature == buttonStateSignature)
        return;
    buttonStateSignature = signature;

    // Exactly one entry is true, since ir lies in 1 to 4 and the last entry covers the cabinet
    // being off. The order is that of the cabinet buttons.
    const bool selected[numCabButtons] = { enable && ir == 1, enable && ir == 2, enable && ir == 3, enable && ir == 4, ! enable };
    for (int i = 0; i < numCabButtons; ++i)
        showCabButtonState (cabButtons[static_cast<size_t> (i)], selected[i]);

    const bool amp = currentPage == 1;
    // A custom response has no cabinet picture of its own, so choice 4 shares the no-cabinet
    // picture. One of the four shows on the AMP page and none on the other pages.
    const bool pictureShown[4] = { enable && ir == 1, enable && ir == 2, enable && ir == 3, ! enable || ir == 4 };
    for (size_t i = 0; i < cabinetPictureViews.size(); ++i)
        if (auto* view = cabinetPictureViews[i].get())
            view->setVisible (amp && pictureShown[i]);

    showSwitchState (gateSwitch, "gatebypass", switchOnImage, switchOffImage);
    if (auto* knob = topKnobs[gateKnob].get())
        knob->setAlpha (gate ? 0.35f : 1.0f);
    showSwitchState (ampBankSwitch, "ampBank", switchOnImage, switchOffImage);
    showSwitchState (boostSwitch, "ampBoost", switchOnLedImage, switchOffLedImage);

    updateBypassLeds();
}

void ZALMORAudioProcessorEditor::showCabButtonState (juce::ImageButton& button, bool on)
{
    setAllImages (button, on ? cabButtonOnImage : cabButtonOffImage);
    // With a notification this would run the button's onClick, which for the custom button can
    // open the file chooser.
    button.setToggleState (on, juce::dontSendNotification);
}

// Picture and toggle state come from the same reading, so they cannot disagree. A missing
// parameter leaves both alone.
void ZALMORAudioProcessorEditor::showSwitchState (juce::ImageButton& button, const char* parameterId, const juce::Image& on, const juce::Image& off)
{
    const auto* value = audioProcessor.valueTreeState.getRawParameterValue (parameterId);
    if (value == nullptr)
        return;
    const bool isOn = value->load() > 0.5f;
    setAllImages (button, isOn ? on : off);
    button.setToggleState (isOn, juce::dontSendNotification);
}

void ZALMORAudioProcessorEditor::chooseCustomImpulseResponse()
{
    const int ir = static_cast<int> (std::round (parameterValue ("irChoice", 1.0f)));
    const bool active = parameterValue ("irenable", 0.0f) > 0.5f && ir == 4;

    // A response already loaded is selected again without asking for a file.
    if (audioProcessor.customImpulseResponse.load() != nullptr && ! active)
    {
        setParameterFromInt ("irChoice", 4);
        writeSwitchParameter ("irenable", true);
        syncButtonsFromParameters();
        return;
    }

    // Held in a member because launchAsync returns at once and the chooser must live until its
    // callback has run.
    irChooser = makeImpulseResponseChooser (impulseResponseChooserStart (audioProcessor.customIrPath.get()));
    irChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                            impulseResponseChosenCallback());
}

std::function<void (const juce::FileChooser&)> ZALMORAudioProcessorEditor::impulseResponseChosenCallback()
{
    // The safe pointer turns null when the editor is deleted, so a late answer from the dialog is
    // dropped.
    return [safeThis = SafePointer<ZALMORAudioProcessorEditor> (this)] (const juce::FileChooser& chooser)
    {
        if (safeThis != nullptr)
            safeThis->impulseResponseChosen (chooser.getResult());
    };
}

void ZALMORAudioProcessorEditor::impulseResponseChosen (const juce::File& file)
{
    // The file is loaded only if it passes the first test, and the parameters change only once
    // loading succeeds. Otherwise the previous selection stands.
    if (isChosenImpulseResponse (file) && audioProcessor.loadCustomImpulseResponse (file))
    {
        setParameterFromInt ("irChoice", 4);
        writeSwitchParameter ("irenable", true);
    }
    syncButtonsFromParameters();
}
