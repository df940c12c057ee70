/*
 * Shows the detected note, its octave and its distance in cents on a picture of a rack unit.
 * Becoming visible starts a timer; each tick loads the processor's tuner values, feeds them to the
 * tracker and repaints if the reading changed. paint takes its reading from the tracker alone and
 * draws it over a face image that resized has already scaled. Hiding the component stops the
 * polling.
 */
#include "editor/widgets/RackTunerComponent.h"

#include "processor/PluginProcessor.h"

#include <EmbeddedAssets.h>

#include <algorithm>
#include <cmath>

namespace zalmor::editor
{
namespace
{
// The face's band the display shows; the rest of the photograph is the rack around it.
constexpr int faceBandX = 30;
constexpr int faceBandY = 230;
constexpr int faceBandWidth = 2112;
constexpr int faceBandHeight = 234;

const juce::Colour inTuneColour { 0xff25ef39 };
const juce::Colour indicatorColour { 0xfff0f4f2 };
const juce::Colour guideColour { 0xff777c7d };
const juce::Colour unlitBarColour { 0xff343a3c };
const juce::Colour tickColour { 0xffa7acad };
const juce::Colour labelColour { 0xffd8dddd };
const juce::Colour emptyColour { 0xff747a7b };

juce::Image croppedFace()
{
    const auto image = juce::ImageCache::getFromMemory (zalmor::assets::RackTunerFace_png, zalmor::assets::RackTunerFace_pngSize);
    if (! image.isValid())
        return {};
    // The band is cut to what the picture holds: a width of 2000 leaves 1970 columns. A picture
    // too small to reach the band gives an empty rectangle and so a null image.
    const juce::Rectangle<int> band (faceBandX, faceBandY,
                                     std::min (image.getWidth() - faceBandX, faceBandWidth),
                                     std::min (image.getHeight() - faceBandY, faceBandHeight));
    return band.isEmpty() ? juce::Image() : image.getClippedImage (band);
}
} // namespace

RackTunerComponent::RackTunerComponent (ZALMORAudioProcessor& processorToShow, TimeSource clock)
    : processor (processorToShow),
      face (croppedFace()),
      displayFont (juce::Typeface::createSystemTypefaceFor (zalmor::assets::ZalmorSeg14_Bold_ttf,
                                                            static_cast<size_t> (zalmor::assets::ZalmorSeg14_Bold_ttfSize))),
      timeSource (std::move (clock))
{
    setName ("Veldra rack tuner");
    setTitle ("Chromatic tuner");
    tracker.reset();
    lastPollMs = 0.0;
}

RackTunerComponent::~RackTunerComponent()
{
    // No tick may run once the members it uses are being destroyed.
    stopTimer();
}

double RackTunerComponent::now() const
{
    // An injected clock must count in milliseconds too, as differences of this value go to the
    // tracker as elapsed time.
    return timeSource ? timeSource() : juce::Time::getMillisecondCounterHiRes();
}

void RackTunerComponent::visibilityChanged()
{
    // isVisible() is this component's own flag, so hiding only a parent does not stop the timer
    // here.
    if (! isVisible())
    {
        stopTimer();
        return;
    }

    // Every showing starts from an empty display.
    tracker.reset();
    // Set before the first tick, so that the time spent hidden is not counted as elapsed. Calling
    // the tick directly shows a reading without waiting a whole period.
    lastPollMs = now();
    timerCallback();
    startTimer (pollPeriodMs);
}

void RackTunerComponent::timerCallback()
{
    // Copied first because the tracker is changed in place below.
    const int oldNote = tracker.getNote();
    const float oldCents = tracker.getCents();
    const bool oldInTune = tracker.isInTune();

    const double t = now();
    if (processor.tunerActive.load())
        tracker.update (processor.tunerFrequencyHz.load(), static_cast<float> (t - lastPollMs));
    else
        tracker.reset();
    // Moves on even while the tuner is inactive, so the first update after it resumes sees one
    // tick's time and not the whole pause.
    lastPollMs = t;

    if (tracker.getNote() != oldNote || tracker.isInTune() != oldInTune || std::abs (tracker.getCents() - oldCents) > 0.03f)
        repaint();
}

void RackTunerComponent::resized()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // The face is scaled once per size; paint only copies it.
    faceCache = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);
    if (face.isValid())
    {
        juce::Graphics g (faceCache);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (face, 0, 0, getWidth(), getHeight(), 0, 0, face.getWidth(), face.getHeight());
    }
}

juce::String RackTunerComponent::noteName (int midiNote)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The added 12 keeps the index in range for negative notes: -1 gives 11, B, and 69 gives 9, A.
    return names[((midiNote % 12) + 12) % 12];
}

juce::String RackTunerComponent::octaveText (int midiNote)
{
    // Note 60 is C4 and note 69 is A4.
    return juce::String (midiNote / 12 - 1);
}

juce::String RackTunerComponent::centsText (float cents)
{
    const int rounded = juce::roundToInt (cents);
    // The sign follows the rounded number: 0.6 shows +1, while 0.4 and -0.4 both show a plain 0.
    // The minus comes from the number itself.
    return (rounded >= 1 ? "+" : "") + juce::String (rounded);
}

juce::String RackTunerComponent::scaleLabel (int centsOffset)
{
    return (centsOffset >= 1 ? "+" : "") + juce::String (centsOffset);
}

int RackTunerComponent::litBar (float cents, bool inTune)
{
    // In tune lights the centre bar even when the cents are a little off; otherwise a reading such
    // as 63 stays on the last bar, 50.
    return inTune ? 0 : std::clamp (juce::roundToInt (cents), -50, 50);
}

void RackTunerComponent::paint (juce::Graphics& g)
{
    if (faceCache.isValid())
        g.drawImageAt (faceCache, 0, 0);

    // Added after the face, whose cache already has the component's pixel size. Everything below
    // is in design units, where 0 cents lies at x = 900 and one cent is 10 units wide.
    g.addTransform (juce::AffineTransform::scale (static_cast<float> (getWidth()) / static_cast<float> (designWidth),
                                                  static_cast<float> (getHeight()) / static_cast<float> (designHeight)));

    const auto fontAt = [this] (float height)
    {
        // If the embedded typeface could not be created, the default font stands in at the same
        // height.
        return displayFont != nullptr ? juce::Font (displayFont).withHeight (height) : juce::Font (height);
    };
    // Centred in its box, never shortened: the note letter at its height is a little wider than
    // its box, and drawText would drop a glyph that overhangs.
    const auto write = [&g, &fontAt] (const juce::String& text, float height, juce::Rectangle<float> box)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (fontAt (height), text, 0.0f, 0.0f);
        glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                              juce::Justification::centred);
        glyphs.draw (g);
    };

    const int note = tracker.getNote();
    const float cents = tracker.getCents();
    const bool inTune = tracker.isInTune();
    const auto indicator = inTune ? inTuneColour : indicatorColour;
    const int lit = litBar (cents, inTune);

    g.setColour (guideColour);
    for (const float x : { 340.0f, 1460.0f })
        g.drawLine (x, 42.0f, x, 140.0f, 1.0f);

    for (int i = -50; i <= 50; ++i)
    {
        // Offset 12 puts the bar at 1017..1023, centred on 1020. The two glow rectangles share
        // that centre and go under the bar. With no note, no bar is lit.
        const auto x = static_cast<float> (10 * i);
        if (note >= 0 && i == lit)
        {
            // The cast selects the 0..255 form of withAlpha; its float form expects 0..1.
            g.setColour (indicator.withAlpha (static_cast<juce::uint8> (26)));
            g.fillRect (892.0f + x, 51.0f, 16.0f, 45.0f);
            g.setColour (indicator.withAlpha (static_cast<juce::uint8> (46)));
            g.fillRect (895.0f + x, 54.0f, 10.0f, 39.0f);
            g.setColour (indicator);
        }
        else
            g.setColour (unlitBarColour);
        g.fillRect (897.0f + x, 57.0f, 6.0f, 33.0f);
    }

    for (int o = -50; o <= 50; o += 10)
    {
        const auto x = static_cast<float> (900 + 10 * o);
        g.setColour (tickColour);
        g.drawLine (x, 99.0f, x, 112.0f, 1.0f);
        g.setColour (labelColour);
        write (scaleLabel (o), 22.0f, { x - 30.0f, 116.0f, 60.0f, 25.0f });
    }

    // A negative note means there is no reading; returning here keeps it away from the note and
    // octave texts.
    if (note < 0)
    {
        g.setColour (emptyColour);
        write ("--", 58.0f, { 185.0f, 48.0f, 115.0f, 82.0f });
        write ("--", 34.0f, { 1480.0f, 49.0f, 150.0f, 50.0f });
        write ("CENTS", 22.0f, { 1480.0f, 101.0f, 150.0f, 30.0f });
        return;
    }

    g.setColour (indicator);
    const auto name = noteName (note);
    // The letter is drawn large on its own; a sharp goes small at its upper right and the octave
    // below that, so the letter stays in place with or without a sharp.
    write (name.substring (0, 1), 106.0f, { 184.0f, 40.0f, 84.0f, 100.0f });
    if (name.length() > 1)
        write ("#", 30.0f, { 250.0f, 45.0f, 30.0f, 33.0f });
    write (octaveText (note), 30.0f, { 266.0f, 103.0f, 30.0f, 31.0f });
    write (centsText (cents), 34.0f, { 1480.0f, 49.0f, 150.0f, 50.0f });
    write ("CENTS", 22.0f, { 1480.0f, 101.0f, 150.0f, 30.0f });
}
} // namespace zalmor::editor
