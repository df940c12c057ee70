// Where a new or restored instance starts: every smoothed value and gain ramp at the value its settings ask
// for, so the first repeats of an echo land at the set time and no level, blend or filter glides in from a
// default. Runs at the end of prepare and in the first chunk after a state restore.
#include "processor/PluginProcessor.h"

#include "processor/GainCurves.h"
#include "processor/RawValues.h"

#include <cmath>

void ZALMORAudioProcessor::startSettingsAtTargets() noexcept
{
    using zalmor::isOn;
    using zalmor::valueOf;

    inputGain = inputGainCache.getGain (valueOf (inputValue));
    preGain = preGainCache.getGain (valueOf (preValue));
    outputGain = outputGainCache.getGain (valueOf (outputValue) + 4.667f);

    // The switches that only fade blocks out count as they will in the chunk.
    if (isOn (pedalBypassValue))
        for (int index = 0; index < zalmor::dsp::numPedals; ++index)
            pedalBoard.pedal (index)->enabled = false;
    if (isOn (fxBypassValue))
        fxRack.echo.enabled = fxRack.chamber.enabled = fxRack.contour.enabled = false;
    pedalBoard.startAtTargets();
    fxRack.startAtTargets();

    // Tone stack, its loudness compensation, the boost and the level trims of the amplifier.
    const bool cabinetOn = irEnableValue == nullptr || isOn (irEnableValue);
    toneStack.update (valueOf (eqLowValue), valueOf (eqMidValue), valueOf (eqHighValue), valueOf (tightValue),
                      valueOf (tameValue), valueOf (presenceValue), valueOf (depthValue), sampleRate);
    toneStack.startCompensationAtTarget (cabinetOn);

    const float gain = zalmor::clampGain (valueOf (ampProfileValue));
    const bool ampRuns = ! isOn (ampBypassValue) && currentWindow != nullptr;
    const bool bank = currentWindow != nullptr ? currentWindow->bank : isOn (ampBankValue);
    const bool boost = currentWindow != nullptr ? currentWindow->boost : isOn (ampBoostValue);
    const float windowGain = currentWindow != nullptr ? zalmor::clampGainToWindow (*currentWindow, gain) : gain;
    if (currentWindow != nullptr)
        setModelTrimWithoutRamp (*currentWindow, gain);

    smoothedBoost = boost ? 0.25f : 0.0f;
    boostMix = boost ? 1.0f : 0.0f;
    for (auto& stage : boostStages)
    {
        if (std::abs (stage.amount - smoothedBoost) >= 0.0001f)
        {
            stage.amount = smoothedBoost;
            stage.updateFilters();
        }
        stage.previousAmount = stage.amount;
    }

    cabinetStage.setTrimWithoutRamp (cabinetTrimTarget (cabinetStage.currentResponse(), bank, boost, windowGain, ampRuns));
}
