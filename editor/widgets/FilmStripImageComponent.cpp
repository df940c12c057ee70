/*
 * Turns a value into a stored frame number, and for blending a fraction, which paint later reads.
 * setStrip has to come first: until then the frame count is 0, both setters return at once and
 * paint draws nothing. Both setters bound their input through unitValue.
 */
#include "editor/widgets/FilmStripImageComponent.h"

#include "editor/widgets/FilmStripLookAndFeel.h"

#include <cmath>

namespace zalmor::editor
{
namespace
{
float unitValue (float value) noexcept
{
    // NaN is tested first because jlimit would let it through to the integer conversion.
    return std::isnan (value) ? 0.0f : juce::jlimit (0.0f, 1.0f, value);
}
} // namespace

FilmStripImageComponent::FilmStripImageComponent()
{
    setInterceptsMouseClicks (false, false);
}

void FilmStripImageComponent::setStrip (const juce::Image& image, int frames)
{
    strip = image;
    frameCount = std::max (1, frames);
    // The old index could lie past the end of a shorter strip.
    frameIndex = 0;
    repaint();
}

void FilmStripImageComponent::setValue (float value)
{
    if (frameCount <= 0)
        return;

    // With 11 frames, 0.46 gives 4.6 and so frame 5.
    const int index = juce::jlimit (0, frameCount - 1, roundHalfAway ((frameCount - 1) * static_cast<double> (unitValue (value))));
    if (index != frameIndex)
    {
        frameIndex = index;
        repaint();
    }
}

void FilmStripImageComponent::setValueBlended (float value)
{
    if (frameCount < 2)
        return;

    const float p = static_cast<float> (frameCount - 1) * unitValue (value);
    const int index = juce::jlimit (0, frameCount - 1, static_cast<int> (std::floor (p)));
    // With 11 frames, 0.46 gives frame 4 and fraction 0.6; the last frame has no successor, so its
    // fraction is 0.
    const float fraction = index + 1 < frameCount ? juce::jlimit (0.0f, 1.0f, p - static_cast<float> (index)) : 0.0f;
    // The stored fraction stays as it was on a skip, so small changes add up until they reach the
    // threshold.
    if (index == frameIndex && std::abs (fraction - blend) < 0.02f)
        return;

    frameIndex = index;
    blend = fraction;
    repaint();
}

void FilmStripImageComponent::paint (juce::Graphics& g)
{
    if (! strip.isValid() || frameCount <= 0)
        return;

    drawFrame (g, frameIndex);
    if (blend > 0.0f && frameIndex + 1 < frameCount)
    {
        g.setOpacity (blend);
        drawFrame (g, frameIndex + 1);
        g.setOpacity (1.0f);
    }
}

void FilmStripImageComponent::drawFrame (juce::Graphics& g, int frame) const
{
    // paint has already ruled out a zero count; rows left over by the division are not shown.
    const int frameHeight = strip.getHeight() / frameCount;
    g.drawImage (strip, 0, 0, getWidth(), getHeight(), 0, frame * frameHeight, strip.getWidth(), frameHeight);
}
} // namespace zalmor::editor
