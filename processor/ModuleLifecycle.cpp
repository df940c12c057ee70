// Construction-time value tables, preparing and resetting of the transpose, the pedals, the pedal gate
// and the effects. Construction and preparing run with audio stopped; nothing here runs per chunk.
#include "processor/PluginProcessor.h"

#include "processor/ParameterTables.h"

#include <algorithm>
#include <cmath>

void ZALMORAudioProcessor::cacheModuleValues()
{
    namespace tables = zalmor::parameters;

    // Per pedal in board order: the on switch, then the controls in the order the model's update takes them.
    for (size_t pedal = 0; pedal < pedalControlValues.size(); ++pedal)
    {
        const auto& table = *tables::pedals[pedal];
        auto& values = pedalControlValues[pedal];
        values.fill (nullptr);
        values[0] = raw (table.on.id);
        for (int control = 0; control < table.numControls(); ++control)
            values[static_cast<size_t> (control) + 1] = raw (table.controls[static_cast<size_t> (control)].id);
    }

    // The on switch, time, feedback, tone and mix; the on switch, decay, tone, blend and type.
    echoValues = { raw (tables::echo.on.id), raw (tables::echo.controls[0].id), raw (tables::echo.controls[1].id),
                   raw (tables::echo.controls[2].id), raw (tables::echo.controls[3].id) };
    chamberValues = { raw (tables::chamber.on.id), raw (tables::chamber.controls[0].id),
                      raw (tables::chamber.controls[1].id), raw (tables::chamber.controls[2].id),
                      raw (tables::chamber.controls[3].id) };

    static_assert (tables::contour.numControls() == zalmor::dsp::ContourEq::numBands);
    contourOnValue = raw (tables::contour.on.id);
    for (size_t band = 0; band < contourBandValues.size(); ++band)
        contourBandValues[band] = raw (tables::contour.controls[band].id);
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
