// Construction-time value tables, preparing and resetting of the transpose, the pedals, the pedal gate
// and the effects. Construction and preparing run with audio stopped; nothing here runs per chunk.
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

void ZALMORAudioProcessor::cacheModuleValues()
{
    // One row per pedal in board order; a column a pedal does not have stays null.
    static constexpr const char* pedalIds[zalmor::dsp::numPedals][8] = {
        { "p1On", "p1Drive", "p1Tone", "p1Level", nullptr, "p1Mix", "p1Mode", nullptr },
        { "p2On", "p2Dist", "p2Tone", "p2Level", nullptr, "p2Mix", "p2Mode", nullptr },
        { "p3On", "p3Fuzz", "p3Tone", "p3Burn", nullptr, "p3Mix", "p3Mode", nullptr },
        { "p4On", "p4Dist", "p4Low", "p4High", "p4Level", "p4Mix", "p4Mode", nullptr },
        { "p5On", "p5Drive", "p5Tone", "p5Level", nullptr, nullptr, nullptr, nullptr },
        { "p6On", "p6Drive", "p6Tone", "p6Level", "p6Bass", nullptr, "p6Push", nullptr },
        { "p7On", "p7Sustain", "p7Filter", "p7Loudness", nullptr, "p7Mix", "p7Crunch", "p7Scoop" },
    };
    for (size_t pedal = 0; pedal < pedalControlValues.size(); ++pedal)
        for (size_t column = 0; column < 8; ++column)
            pedalControlValues[pedal][column] = pedalIds[pedal][column] != nullptr ? raw (pedalIds[pedal][column]) : nullptr;

    echoValues = { raw ("fx1On"), raw ("fx1Time"), raw ("fx1Feedback"), raw ("fx1Tone"), raw ("fx1Mix") };
    chamberValues = { raw ("fx2On"), raw ("fx2Decay"), raw ("fx2Tone"), raw ("fx2Blend"), raw ("fx2Type") };

    static constexpr const char* bandIds[zalmor::dsp::ContourEq::numBands] = {
        "fx3b31", "fx3b62", "fx3b125", "fx3b250", "fx3b500", "fx3b1k", "fx3b2k", "fx3b4k", "fx3b8k", "fx3b16k"
    };
    contourOnValue = raw ("fx3On");
    for (size_t band = 0; band < contourBandValues.size(); ++band)
        contourBandValues[band] = raw (bandIds[band]);
}

int ZALMORAudioProcessor::transposeSemitones() const noexcept
{
    // Rounded half away from zero; the shifter keeps the result within an octave either way.
    const float semitones = transposeValue->load (std::memory_order_relaxed);
    return std::isfinite (semitones) ? static_cast<int> (std::lround (std::clamp (semitones, -24.0f, 24.0f))) : 0;
}

void ZALMORAudioProcessor::prepareModules (double newSampleRate, int block)
{
    pedalBoard.prepare (newSampleRate, block);
    fxRack.prepare (newSampleRate, block);
    pedalGate.prepare (newSampleRate, block);

    if (transposeShifter != nullptr)
    {
        transposeShifter->setSemitones (transposeSemitones());
        transposeShifter->setEnabled (transposeOnValue->load() > 0.5f);
        transposeShifter->prepare (newSampleRate, block, 2);
    }

    resetModules();
}

void ZALMORAudioProcessor::resetModules()
{
    pedalBoard.reset();
    fxRack.reset();
    pedalGate.reset();
}
