// The per-chunk push of parameter values into the pedal board, the pedals and the effects. Reads only
// raw values, never locks or allocates; every module setter compares with what it was last given, so
// coefficients are recomputed only when a value moved.
#include "processor/PluginProcessor.h"

#include "processor/RawValues.h"

#include <algorithm>
#include <cmath>

namespace
{
using zalmor::isOn;
using zalmor::valueOf;

// A host can hand over any float; whatever arrives is limited before a module sees it.
float clamped (float value, float low, float high) noexcept
{
    return std::isfinite (value) ? std::clamp (value, low, high) : low;
}

float clampedUnit (const std::atomic<float>* value) noexcept { return clamped (valueOf (value), 0.0f, 1.0f); }

int roundedWithin (float value, int low, int high) noexcept
{
    return static_cast<int> (std::lround (clamped (value, static_cast<float> (low), static_cast<float> (high))));
}
} // namespace

void ZALMORAudioProcessor::updateDspParameters()
{
    updatePedalParameters();
    updateEchoParameters();
    updateChamberParameters();
    updateContourParameters();
}

void ZALMORAudioProcessor::updatePedalParameters()
{
    using namespace zalmor::dsp;
    pedalBoard.chainValue = roundedWithin (valueOf (pedalChainValue), 0, 65535);

    // A pedal switched on but not placed in a slot stays off.
    for (int index = 0; index < numPedals; ++index)
        pedalBoard.pedal (index)->enabled = isOn (pedalControlValues[static_cast<size_t> (index)][0])
                                            && pedalBoard.isInChain (index);

    // Control k of a pedal is argument k of its model's update: the order of the pedal's parameter table.
    const auto control = [this] (int pedal, int k)
    { return valueOf (pedalControlValues[static_cast<size_t> (pedal)][static_cast<size_t> (k) + 1]); };
    const auto switchOn = [&control] (int pedal, int k) { return control (pedal, k) > 0.5f; };

    pedalBoard.scream.updateParameters (control (screamPedal, 0), control (screamPedal, 1), control (screamPedal, 2),
                                        control (screamPedal, 3), switchOn (screamPedal, 4));
    pedalBoard.snarl.updateParameters (control (snarlPedal, 0), control (snarlPedal, 1), control (snarlPedal, 2),
                                       control (snarlPedal, 3), switchOn (snarlPedal, 4));
    pedalBoard.hyper.updateParameters (control (hyperPedal, 0), control (hyperPedal, 1), control (hyperPedal, 2),
                                       control (hyperPedal, 3), switchOn (hyperPedal, 4));
    pedalBoard.chaos.updateParameters (control (chaosPedal, 0), control (chaosPedal, 1), control (chaosPedal, 2),
                                       control (chaosPedal, 3), control (chaosPedal, 4), switchOn (chaosPedal, 5));
    pedalBoard.merciless.updateParameters (control (mercilessPedal, 0), control (mercilessPedal, 1),
                                           control (mercilessPedal, 2));
    pedalBoard.odx.updateParameters (control (odxPedal, 0), control (odxPedal, 1), control (odxPedal, 2),
                                     control (odxPedal, 3), switchOn (odxPedal, 4));
    pedalBoard.swole.updateParameters (control (swolePedal, 0), control (swolePedal, 1), control (swolePedal, 2),
                                       control (swolePedal, 3), switchOn (swolePedal, 4), switchOn (swolePedal, 5));
}

void ZALMORAudioProcessor::updateEchoParameters()
{
    auto& echo = fxRack.echo;
    echo.enabled = isOn (echoValues[0]);

    // The host's tempo, when it reports a plausible one; otherwise the last one stays.
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                if (std::isfinite (*bpm) && *bpm > 1.0)
                    hostBpm.store (*bpm, std::memory_order_relaxed);

    echo.sync = isOn (fx1SyncValue);
    const double tempo = hostBpm.load (std::memory_order_relaxed);
    if (std::isfinite (tempo) && tempo > 1.0)
        echo.bpm = std::clamp (tempo, 20.0, 400.0);

    // The stereo flag is the previous chunk's here; the chain sets it again before the echo runs.
    echo.pingPong = isOn (fx1PingPongValue);
    echo.spreadTarget = echo.stereo && echo.pingPong ? 1.0f : 0.0f;
    if (! echo.spreadInitialised)
        echo.spreadCurrent = echo.spreadTarget;

    const float time = clampedUnit (echoValues[1]);
    const double seconds = zalmor::dsp::echoDelaySeconds (time, echo.sync, echo.bpm);
    const double samples = seconds * echo.sampleRate;
    echo.delayTarget = static_cast<float> (samples >= 2.0 ? std::min (samples, static_cast<double> (echo.capacity - 4)) : 2.0);

    echo.feedbackTarget = clampedUnit (echoValues[2]) * 0.99f;
    // Full wet from 0.8 up.
    echo.mixTarget = std::min (clampedUnit (echoValues[4]) * 1.25f, 1.0f);
    echo.setTone (clampedUnit (echoValues[3]));
}

void ZALMORAudioProcessor::updateChamberParameters()
{
    auto& chamber = fxRack.chamber;
    chamber.enabled = isOn (chamberValues[0]);

    const float shimmer = isOn (fx2ShimmerValue) ? 1.0f : 0.0f;
    if (shimmer != chamber.shimmerTarget)
    {
        chamber.shimmerTarget = shimmer;
        chamber.updateDecay();
    }

    const int type = roundedWithin (valueOf (chamberValues[4]), 0, 3);
    if (type != chamber.type)
        chamber.setType (type);

    // The type's scale stretches the decay curve; with a scale of 1 it runs from 0.25 s to 11 s.
    const float scale = chamber.decayScale;
    const float p = std::pow (40.0f, clampedUnit (chamberValues[1]));
    const float decay = (p * 0.000625f * scale + 0.25f) * p * scale;
    if (std::abs (decay - chamber.decaySeconds) > 0.0001f)
    {
        chamber.decaySeconds = decay;
        chamber.updateDecay();
    }

    // Full blend from 0.75 up.
    chamber.blendTarget = std::min (clampedUnit (chamberValues[3]) * 1.3333334f, 1.0f);
    chamber.setTone (clampedUnit (chamberValues[2]));
}

void ZALMORAudioProcessor::updateContourParameters()
{
    auto& contour = fxRack.contour;
    contour.enabled = isOn (contourOnValue);

    const bool weighting = isOn (irEnableValue);
    if (weighting != contour.irWeighting)
    {
        contour.irWeighting = weighting;
        contour.updateLoudnessCompensation();
    }

    // The equaliser ignores moves below 0.01 dB, so a resting band costs nothing.
    for (int band = 0; band < zalmor::dsp::ContourEq::numBands; ++band)
        contour.setBandGain (band, clamped (valueOf (contourBandValues[static_cast<size_t> (band)]), -12.0f, 12.0f));
}
