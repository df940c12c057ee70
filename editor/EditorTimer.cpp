// The editor's polling timer, and the tuner display's drop-down that it animates.

#include "editor/PluginEditor.h"

#include "editor/AnimationTiming.h"
#include "editor/overlays/InfoOverlay.h"

using namespace zalmor::editor;

void ZALMORAudioProcessorEditor::timerCallback()
{
    // New MIDI bindings are state the host must save.
    if (audioProcessor.midiMappings.learnedFlag.exchange (false))
        reportBindingsChange();

    syncStereoReadouts();

    // An open about panel's MIDI button follows the learn state.
    for (auto* child : getChildren())
        if (auto* panel = dynamic_cast<InfoOverlay*> (child))
            panel->updateMidiButtonText();

    if (isClosing)
        return;

    readBoardFromPedalChain();
    syncTransposeButton();
    syncButtonsFromParameters();
    updateBypassLeds();
    updateAmpBankLed();
    if (currentPage != 1)
        syncBoardUnits();

    // The gain lamp glides between its nine steps with the fractional gain.
    if (ampGainLamp != nullptr)
        ampGainLamp->setValueBlended ((juce::jlimit (1.0f, 9.0f, parameterValue ("ampProfile", 1.0f)) - 1.0f) * 0.125f);

    advancePageSlide();
    updateTunerOverlay();
    updateMeters();
}

void ZALMORAudioProcessorEditor::updateMeters()
{
    // The input meters glide; the output meters snap, so they repaint only when a frame changes.
    const auto level = [] (const std::atomic<float>& meter) { return juce::jlimit (0.0f, 1.0f, meter.load()); };
    if (auto* meter = meters[inputLeftMeter].get())
        meter->setValueBlended (level (audioProcessor.inputMeterLeft));
    if (auto* meter = meters[inputRightMeter].get())
        meter->setValueBlended (level (audioProcessor.inputMeterRight));
    if (auto* meter = meters[outputLeftMeter].get())
        meter->setValue (level (audioProcessor.outputMeterLeft));
    if (auto* meter = meters[outputRightMeter].get())
        meter->setValue (level (audioProcessor.outputMeterRight));
}

void ZALMORAudioProcessorEditor::advancePageSlide()
{
    if (pageSlide == nullptr || ! pageSlide->isVisible())
        return;

    pageSlide->progress = pageSlideProgress (nowMs() - pageSlide->startTimeMs);
    if (pageSlide->progress >= 1.0f)
        pageSlide->finishSlide();
    else
        pageSlide->repaint();
}

void ZALMORAudioProcessorEditor::updateTunerOverlay()
{
    const bool tunerOn = audioProcessor.tunerActive.load();
    if (tunerOn != tunerShown)
    {
        tunerShown = tunerOn;
        tunerAnimating = tunerOn;
        tunerAnimationStartMs = nowMs();
    }

    if (tunerOn && rackTuner != nullptr)
    {
        const double progress = tunerDropProgress (nowMs() - tunerAnimationStartMs);
        rackTuner->setBounds (tunerDropBounds (layoutTransform(), tunerDropDesignY (progress)));
        tunerAnimating = progress < 1.0;
    }

    const int wantedPeriod = wantedTimerPeriodMs (tunerAnimating, pageSlide != nullptr && pageSlide->isVisible());
    if (wantedPeriod != getTimerInterval())
        startTimer (wantedPeriod);

    if (tunerDimmer != nullptr)
        tunerDimmer->setVisible (tunerOn);
    if (rackTuner != nullptr)
        rackTuner->setVisible (tunerOn);

    if (! tunerOn || rackTuner == nullptr || tunerDimmer == nullptr)
        return;

    // The tuner and its dimmer stay above every control. Panels that float above the tuner (the
    // about panel, the value popup) and JUCE's always-on-top resizer corner stay above it: an about
    // panel open when the tuner comes is put back on top.
    const auto& children = getChildren();
    const auto floatsAbove = [this] (juce::Component* child)
    {
        return child->isAlwaysOnTop() || child == valuePopup.get() || dynamic_cast<InfoOverlay*> (child) != nullptr;
    };
    int topmost = children.size() - 1;
    while (topmost > 0 && floatsAbove (children[topmost]))
        --topmost;
    const int tunerIndex = children.indexOf (rackTuner.get());
    const bool inPlace = tunerIndex >= topmost && tunerIndex > 0 && children[tunerIndex - 1] == tunerDimmer.get();
    if (inPlace)
        return;

    tunerDimmer->toFront (false);
    rackTuner->toFront (false);
    for (auto* child : juce::Array<juce::Component*> (children.begin(), children.size()))
        if (dynamic_cast<InfoOverlay*> (child) != nullptr)
            child->toFront (false);
}
