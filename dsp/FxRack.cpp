/*
 * Hands each call on to the three effects in turn and keeps no signal state of its own.
 */
#include "dsp/FxRack.h"

namespace zalmor::dsp
{

void FxRack::prepare (double sampleRate, int blockSize)
{
    echo.prepare (sampleRate);
    chamber.prepare (sampleRate, blockSize);
    contour.prepare (sampleRate);
}

void FxRack::reset()
{
    echo.reset();
    chamber.reset();
    contour.reset();
}

void FxRack::startAtTargets() noexcept
{
    // The echo's reset already ends with this; called alone, it keeps the repeats still in the
    // lines.
    echo.startAtTargets();
    chamber.startAtTargets();
    contour.startAtTargets();
}

void FxRack::process (juce::AudioBuffer<float>& buffer)
{
    // Runs first, so its repeats are part of the chamber's input.
    echo.process (buffer);
    chamber.process (buffer);
    contour.process (buffer);
}

} // namespace zalmor::dsp
