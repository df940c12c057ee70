/*
 * Picks one frame of a strip for a slider's current state and stretches it over the knob's
 * rectangle. The choice is a free function of plain numbers, so it depends on no slider or image.
 * setStrip only stores its arguments and repaints nothing, so a new strip appears when a slider is
 * next painted.
 */
#include "editor/widgets/FilmStripLookAndFeel.h"

#include <cmath>

namespace zalmor::editor
{
int roundHalfAway (double value) noexcept
{
    return static_cast<int> (std::round (value));
}

int filmStripFrame (int frameCount, double interval, double minimum, double maximum, double value, double proportion) noexcept
{
    if (frameCount <= 0)
        return 0;

    const auto isWhole = [] (double v) { return std::isfinite (v) && v == std::floor (v); };
    // Ranges beyond any strip's frame count are left to the proportional choice (and kept away
    // from the integer conversion).
    const double span = maximum - minimum;
    // The size checks come before roundHalfAway so that a huge or NaN span never reaches the
    // integer conversion. Range 0..10 in steps of 2 with 6 frames fails the count test, and value
    // 4 at proportion 0.4 then gives frame 2.
    const bool oneFramePerStep = interval >= 1.0 && isWhole (interval) && isWhole (minimum) && std::abs (span) < 1.0e6
                                 && std::abs (value) < 1.0e9 && roundHalfAway (span) + 1 == frameCount;

    int frame = 0;
    if (oneFramePerStep)
        frame = roundHalfAway (value) - roundHalfAway (minimum);
    else
    {
        const double p = std::isnan (proportion) ? 0.0 : juce::jlimit (0.0, 1.0, proportion);
        frame = roundHalfAway ((frameCount - 1) * p);
    }
    // Catches a value outside the slider's range, which the stepped branch does not limit.
    return juce::jlimit (0, frameCount - 1, frame);
}

void FilmStripLookAndFeel::setStrip (const juce::Image& image, int frames)
{
    strip = image;
    frameCount = frames;
}

void FilmStripLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // This test also keeps a zero count out of the division below.
    if (! strip.isValid() || frameCount <= 0)
    {
        juce::LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, slider);
        return;
    }

    const int frameHeight = strip.getHeight() / frameCount;
    const int frame = filmStripFrame (frameCount, slider.getInterval(), slider.getMinimum(), slider.getMaximum(),
                                      slider.getValue(), sliderPos);
    g.drawImage (strip, x, y, width, height, 0, frame * frameHeight, strip.getWidth(), frameHeight);
}
} // namespace zalmor::editor
