/*
 * Works out the text and the rectangle of a slider's value popup, keeping no state between calls.
 * The slider's boardFmt property picks the kind of text: when set, a division name, a type name or
 * a travel reading; when empty, the parameter's own text or a plain number. The rectangle is
 * computed separately, from bounds and sizes alone.
 */
#include "editor/ValuePopup.h"

#include "dsp/EchoEffect.h"
#include "editor/widgets/FilmStripLookAndFeel.h"
#include "processor/ParameterTables.h"

#include <cmath>

namespace zalmor::editor
{
juce::String echoDivisionName (int index)
{
    static constexpr const char* names[21] = { "1/64T", "1/64", "1/32T", "1/64D", "1/32", "1/16T", "1/32D",
                                               "1/16",  "1/8T", "1/16D", "1/8",   "1/4T", "1/8D",  "1/4",
                                               "1/2T",  "1/4D", "1/2",   "1/1T",  "1/2D", "1/1",   "1/1D" };
    return names[juce::jlimit (0, 20, index)];
}

namespace
{
bool isPlainNumber (const juce::String& text)
{
    return text.containsOnly ("0123456789,-.");
}

int roundedWithin (double value, int lowest, int highest)
{
    // NaN and both infinities give the lowest entry; limiting before rounding keeps a huge value
    // within the integer range.
    if (! std::isfinite (value))
        return lowest;
    return juce::jlimit (lowest, highest, roundHalfAway (juce::jlimit (static_cast<double> (lowest), static_cast<double> (highest), value)));
}
} // namespace

juce::String valuePopupText (juce::Slider& slider, bool echoDivision)
{
    const double v = slider.getValue();
    const auto format = slider.getProperties()["boardFmt"].toString();

    if (format.isNotEmpty())
    {
        if (echoDivision)
            return echoDivisionName (zalmor::dsp::echoDivisionIndex (static_cast<float> (v)));

        if (format == "type")
        {
            const auto& types = zalmor::parameters::chamberTypes;
            return juce::String (types[static_cast<size_t> (roundedWithin (v, 0, static_cast<int> (types.size()) - 1))])
                .toUpperCase();
        }
        // Reads travel rather than value, so a skewed control halfway along its travel shows 5.0.
        const double position = juce::jlimit (0.0, 1.0, slider.valueToProportionOfLength (v));
        return juce::String (position * 10.0, 1);
    }

    const bool stepped = slider.getMaximum() > slider.getMinimum() && slider.getInterval() >= 1.0;
    const auto number = stepped ? juce::String (roundHalfAway (v)) : juce::String (v, 2);
    const auto own = slider.getTextFromValue (v);
    // Own text such as "0.5" is a plain number and gives way to ours; "440 Hz" has other
    // characters and is kept.
    return own.isNotEmpty() && ! isPlainNumber (own) ? own : number;
}

juce::Rectangle<int> valuePopupBounds (juce::Rectangle<int> sliderInEditor, int editorWidth, int editorHeight)
{
    const int sw = sliderInEditor.getWidth();
    const int w = std::max (sw, 60);
    // Centres the popup on the slider: 40 wide at x 100 gives 20 - 30 + 100 = 90.
    int x = sw / 2 - w / 2 + sliderInEditor.getX();
    int y = sliderInEditor.getY() - 30;
    if (y < 0)
        y = sliderInEditor.getBottom() + 6;

    x = x < 4 ? 4 : std::min (x, editorWidth - w - 4);
    // 28 is the popup's height of 24 plus the margin of 4.
    y = y < 4 ? 4 : std::min (y, editorHeight - 28);
    return { x, y, w, 24 };
}
} // namespace zalmor::editor
