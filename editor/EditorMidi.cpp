// MIDI learn on the editor's controls, the overview of every binding, and the Mono/Stereo readouts.
// The menus are built from the registry each time they open (MidiLearnMenus); showing them is all
// that happens here.

#include "editor/PluginEditor.h"

#include "editor/MenuShowing.h"
#include "editor/MidiLearnMenus.h"

using namespace zalmor::editor;

// Ties the controls to the MIDI mappings and runs the Mono/Stereo pairs. initialiseMidiControls
// comes after createControls, because it binds the knobs by pointer and passes over empty slots.
// Each menu answers through a callback holding a safe pointer, and a choice in the overview can
// lead on to a single parameter's menu. The readouts write their parameter and are then set from
// it, so the parameter decides what they show.
void ZALMORAudioProcessorEditor::initialiseMidiControls()
{
    const std::pair<const char*, LearnableKnob*> knobs[] = {
        { "input", topKnobs[inputKnob].get() },   { "gate", topKnobs[gateKnob].get() },
        { "output", topKnobs[outputKnob].get() }, { "pre", ampKnobs[preKnob].get() },
        { "ampProfile", ampKnobs[gainKnob].get() }, { "eq_low", ampKnobs[lowKnob].get() },
        { "eq_mid", ampKnobs[midKnob].get() },    { "eq_high", ampKnobs[highKnob].get() },
        { "tight", ampKnobs[tightKnob].get() },   { "tame", ampKnobs[tameKnob].get() },
        { "presence", ampKnobs[presenceKnob].get() }, { "depth", ampKnobs[depthKnob].get() },
        { "transpose", topKnobs[transposeKnob].get() },
    };
    for (const auto& [parameterId, knob] : knobs)
        if (knob != nullptr)
            bindMidiControl (*knob, parameterId);

    bindMidiControl (ampBankSwitch, "ampBank");
    bindMidiControl (boostSwitch, "ampBoost");
    bindMidiControl (gateSwitch, "gatebypass");
    bindMidiControl (transposeSwitch, "transposeon");

    setupStereoReadoutPair (stereoReadouts[echoMonoReadout], stereoReadouts[echoStereoReadout], "fxEchoStereo",
                            "Mono ECHO, the original single-channel delay.", "Stereo ping-pong ECHO. Needs two output channels.");
    setupStereoReadoutPair (stereoReadouts[chamberMonoReadout], stereoReadouts[chamberStereoReadout], "fxChamberStereo",
                            "Mono CHAMBER, the original reverb.", "Wide stereo CHAMBER. Needs two output channels.");
    syncStereoReadouts();
}

void ZALMORAudioProcessorEditor::showMidiMenu (const juce::String& parameterId)
{
    const int index = midiMenuEntryFor (audioProcessor.midiMappings, parameterId);
    // A negative index means there is no entry for this parameter, so no menu opens.
    if (index < 0)
        return;
    showMenu (buildMidiMenu (audioProcessor.midiMappings, index), juce::PopupMenu::Options().withMousePosition(),
              midiMenuCallback (index));
}

std::function<void (int)> ZALMORAudioProcessorEditor::midiMenuCallback (int entryIndex)
{
    // The index is copied, so the answer goes to the entry the menu was opened for. The safe
    // pointer drops an answer that arrives after the editor is gone.
    return [safeThis = SafePointer<ZALMORAudioProcessorEditor> (this), entryIndex] (int result)
    {
        if (safeThis != nullptr)
            safeThis->handleMidiMenuResult (result, entryIndex);
    };
}

void ZALMORAudioProcessorEditor::handleMidiMenuResult (int result, int entryIndex)
{
    applyMidiMenuResult (audioProcessor.midiMappings, result, entryIndex);
}

void ZALMORAudioProcessorEditor::showMidiOverview (juce::Component* target)
{
    // Without a target the menu is attached to the editor itself.
    showMenu (buildMidiOverview (audioProcessor.midiMappings),
              juce::PopupMenu::Options().withTargetComponent (target != nullptr ? target : this), midiOverviewCallback());
}

std::function<void (int)> ZALMORAudioProcessorEditor::midiOverviewCallback()
{
    return [safeThis = SafePointer<ZALMORAudioProcessorEditor> (this)] (int result)
    {
        if (safeThis != nullptr)
            safeThis->handleMidiOverviewResult (result);
    };
}

void ZALMORAudioProcessorEditor::handleMidiOverviewResult (int result)
{
    const auto parameterId = applyMidiOverviewResult (audioProcessor.midiMappings, result);
    // An empty id ends the exchange here; otherwise the chosen parameter's own menu follows, as if
    // it had been opened on the control.
    if (parameterId.isNotEmpty())
        showMidiMenu (parameterId);
}

void ZALMORAudioProcessorEditor::setupStereoReadoutPair (VeldraReadoutButton& mono, VeldraReadoutButton& stereo,
                                                         const juce::String& parameterId, const juce::String& monoTooltip,
                                                         const juce::String& stereoTooltip)
{
    mono.setButtonText ("Mono");
    stereo.setButtonText ("Stereo");
    mono.setTooltip (monoTooltip);
    stereo.setTooltip (stereoTooltip);
    // The id is captured by copy, since the argument is a reference that may be gone by the time
    // of a click. The two buttons write opposite ends of the range, so clicking the one already
    // lit changes nothing.
    mono.onClick = [this, parameterId] { setStereoReadoutParameter (parameterId, 0.0f); };
    stereo.onClick = [this, parameterId] { setStereoReadoutParameter (parameterId, 1.0f); };
    for (auto* readout : { &mono, &stereo })
    {
        addAndMakeVisible (*readout);
        readout->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
}

void ZALMORAudioProcessorEditor::setStereoReadoutParameter (const juce::String& parameterId, float value)
{
    if (auto* parameter = audioProcessor.valueTreeState.getParameter (parameterId))
    {
        // The gesture calls frame the write, so a host recording automation sees a click as one
        // complete edit.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }
    // Runs even when the parameter is missing, and covers both pairs, not just the one clicked.
    syncStereoReadouts();
}

void ZALMORAudioProcessorEditor::syncStereoReadouts()
{
    const std::tuple<const char*, StereoReadout, StereoReadout> pairs[] = {
        { "fxEchoStereo", echoMonoReadout, echoStereoReadout },
        { "fxChamberStereo", chamberMonoReadout, chamberStereoReadout },
    };
    for (const auto& [parameterId, mono, stereo] : pairs)
    {
        const auto* value = audioProcessor.valueTreeState.getRawParameterValue (parameterId);
        // A missing parameter leaves its pair untouched, and the other pair is still brought up to
        // date.
        if (value == nullptr)
            continue;
        const bool isStereo = value->load() > 0.5f;
        // The two states are set as opposites from one reading, so exactly one of the pair is lit:
        // a value of 1 gives Mono off and Stereo on. No notification is sent, so the click
        // handlers do not write the parameter again.
        stereoReadouts[mono].setToggleState (! isStereo, juce::dontSendNotification);
        stereoReadouts[stereo].setToggleState (isStereo, juce::dontSendNotification);
    }
}
