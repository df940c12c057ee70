// The rack tuner display: its face and font, polling the processor while visible, and what it
// draws for a note, a sharp, the in-tune state and no note.

#include "support/EditorTestSupport.h"

#include "editor/widgets/RackTunerComponent.h"

#include <EmbeddedAssets.h>

#include <cmath>
#include <set>

using zalmor::editor::RackTunerComponent;
using zalmor::testing::ManualClock;

namespace
{
constexpr float a4 = 440.0f;
constexpr float aSharp4 = 466.16f;

// A display on a processor whose tuner reads a fixed frequency, shown and polled once.
struct Display
{
    ZALMORAudioProcessor processor;
    ManualClock clock;
    RackTunerComponent tuner { processor, clock.source() };

    explicit Display (float hz, bool tunerOn = true)
    {
        processor.tunerActive = tunerOn;
        processor.tunerFrequencyHz = hz;
        tuner.setBounds (0, 0, RackTunerComponent::designWidth, RackTunerComponent::designHeight);
        tuner.setVisible (false);
        tuner.setVisible (true);
    }

    void poll (float hz)
    {
        processor.tunerFrequencyHz = hz;
        clock.advance (RackTunerComponent::pollPeriodMs);
        tuner.timerCallback();
    }

    juce::Image snapshot() { return tuner.createComponentSnapshot (tuner.getLocalBounds(), false, 1.0f); }
};

// How many pixels of the area are within a few levels of the colour.
int pixelsOf (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (zalmor::testing::colourDistance (data.getPixelColour (x, y), colour) <= 6)
                ++count;
    return count;
}

const juce::Colour green { 0xff25ef39 };
const juce::Colour nearWhite { 0xfff0f4f2 };
const juce::Colour unlit { 0xff343a3c };
const juce::Colour empty { 0xff747a7b };

// The middle of cent bar i (-50..50) on the 1800 x 180 display.
juce::Point<int> barCentre (int i)
{
    return { 900 + 10 * i, 73 };
}
} // namespace

TEST (RackTuner, ShowsTheCroppedFaceInTheEmbeddedSegmentFont)
{
    ZALMORAudioProcessor processor;
    RackTunerComponent tuner (processor);
    EXPECT_EQ (tuner.getName(), "Veldra rack tuner");
    EXPECT_EQ (tuner.getTitle(), "Chromatic tuner");
    EXPECT_TRUE (tuner.hasFace());
    ASSERT_TRUE (tuner.hasDisplayFont());

    // At the band's own size the face is the photograph's band from (30, 230) unscaled: compare
    // the left rack ear, where nothing is drawn over it.
    tuner.setBounds (0, 0, 2112, 234);
    const auto shot = tuner.createComponentSnapshot (tuner.getLocalBounds(), false, 1.0f);
    const auto photograph = zalmor::testing::embeddedImage (zalmor::assets::RackTunerFace_png, zalmor::assets::RackTunerFace_pngSize);
    EXPECT_LT (zalmor::testing::meanDifference (shot, { 0, 0, 100, 234 }, photograph, { 30, 230, 100, 234 }), 1.0);
    EXPECT_GT (zalmor::testing::meanDifference (shot, { 0, 0, 100, 234 }, photograph, { 0, 0, 100, 234 }), 3.0);
}

TEST (RackTuner, EveryCharacterTheDisplayWritesHasAGlyphOfItsOwn)
{
    ZALMORAudioProcessor processor;
    RackTunerComponent tuner (processor);
    juce::Font font (juce::Typeface::createSystemTypefaceFor (zalmor::assets::ZalmorSeg14_Bold_ttf,
                                                              static_cast<size_t> (zalmor::assets::ZalmorSeg14_Bold_ttfSize)));
    auto typeface = font.getTypefacePtr();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "ZalmorSeg14");

    // Everything the display can write: note names, octaves, cents readings, scale labels and the
    // texts of the empty display.
    std::set<juce::juce_wchar> characters;
    const auto collect = [&characters] (const juce::String& text)
    {
        for (auto c : text)
            characters.insert (c);
    };
    for (int note = 0; note < 128; ++note)
    {
        collect (RackTunerComponent::noteName (note));
        collect (RackTunerComponent::octaveText (note));
    }
    for (int cents = -50; cents <= 50; ++cents)
    {
        collect (RackTunerComponent::centsText (static_cast<float> (cents)));
        collect (RackTunerComponent::scaleLabel (cents));
    }
    collect ("--");
    collect ("CENTS");
    EXPECT_TRUE (characters.count ('#'));

    // A character the font lacks is drawn as its "missing" glyph; none of ours may look like that.
    juce::Path missing;
    typeface->getOutlineForGlyph (0xe123, missing);
    for (const auto c : characters)
    {
        juce::Path outline;
        typeface->getOutlineForGlyph (static_cast<int> (c), outline);
        EXPECT_FALSE (outline.isEmpty()) << juce::String::charToString (c);
        EXPECT_FALSE (outline == missing) << juce::String::charToString (c);
    }
}

TEST (RackTuner, NamesNotesOctavesAndCentsAsTheDisplayShowsThem)
{
    struct Case
    {
        int note;
        const char* name;
        const char* octave;
    };
    for (const auto& c : { Case { 69, "A", "4" }, Case { 70, "A#", "4" }, Case { 60, "C", "4" }, Case { 61, "C#", "4" },
                           Case { 40, "E", "2" }, Case { 35, "B", "1" }, Case { 0, "C", "-1" }, Case { 127, "G", "9" } })
    {
        EXPECT_EQ (RackTunerComponent::noteName (c.note), c.name) << c.note;
        EXPECT_EQ (RackTunerComponent::octaveText (c.note), c.octave) << c.note;
    }
    EXPECT_EQ (RackTunerComponent::centsText (0.4f), "0");
    EXPECT_EQ (RackTunerComponent::centsText (0.6f), "+1");
    EXPECT_EQ (RackTunerComponent::centsText (-0.6f), "-1");
    EXPECT_EQ (RackTunerComponent::centsText (46.6f), "+47");
    EXPECT_EQ (RackTunerComponent::scaleLabel (20), "+20");
    EXPECT_EQ (RackTunerComponent::scaleLabel (0), "0");
    EXPECT_EQ (RackTunerComponent::scaleLabel (-30), "-30");
    EXPECT_EQ (RackTunerComponent::litBar (12.4f, false), 12);
    EXPECT_EQ (RackTunerComponent::litBar (1.5f, true), 0);
    EXPECT_EQ (RackTunerComponent::litBar (-70.0f, false), -50);
}

TEST (RackTuner, PollsOnlyWhileVisibleAndEmptiesWhileTheTunerIsOff)
{
    Display d (a4);
    EXPECT_TRUE (d.tuner.isTimerRunning());
    EXPECT_EQ (d.tuner.getTimerInterval(), 16);
    EXPECT_EQ (d.tuner.noteTracker().getNote(), 69); // one poll as it is shown

    d.poll (452.0f);
    EXPECT_EQ (d.tuner.noteTracker().getNote(), 69);
    EXPECT_GT (d.tuner.noteTracker().getCents(), 1.0f);

    // The processor's tuner switched off: the display empties on the next poll.
    d.processor.tunerActive = false;
    d.poll (a4);
    EXPECT_EQ (d.tuner.noteTracker().getNote(), -1);

    // Hidden, it stops; shown again, it starts from an empty tracker with the time since showing.
    d.processor.tunerActive = true;
    d.tuner.setVisible (false);
    EXPECT_FALSE (d.tuner.isTimerRunning());
    d.processor.tunerFrequencyHz = aSharp4;
    d.clock.advance (5000.0);
    d.tuner.setVisible (true);
    EXPECT_TRUE (d.tuner.isTimerRunning());
    EXPECT_EQ (d.tuner.noteTracker().getNote(), 70);
}

TEST (RackTuner, DrawsTheCentreBarGreenWhenInTune)
{
    Display d (a4);
    ASSERT_TRUE (d.tuner.noteTracker().isInTune());
    const auto shot = d.snapshot();
    EXPECT_EQ (zalmor::testing::colourDistance (shot.getPixelAt (barCentre (0).x, barCentre (0).y), green), 0);
    EXPECT_EQ (zalmor::testing::colourDistance (shot.getPixelAt (barCentre (10).x, barCentre (10).y), unlit), 0);
    // The note letter in green, no sharp sign beside it (right of the letter, in the sign's box).
    EXPECT_GT (pixelsOf (shot, { 184, 40, 84, 100 }, green), 200);
    EXPECT_EQ (pixelsOf (shot, { 262, 45, 18, 33 }, green), 0);
}

TEST (RackTuner, DrawsASharpAndTheMeasuredBarWhenOutOfTune)
{
    Display d (aSharp4 * std::pow (2.0f, 20.0f / 1200.0f)); // A#4 +20 cents
    ASSERT_EQ (d.tuner.noteTracker().getNote(), 70);
    ASSERT_FALSE (d.tuner.noteTracker().isInTune());
    const auto shot = d.snapshot();
    EXPECT_EQ (zalmor::testing::colourDistance (shot.getPixelAt (barCentre (20).x, barCentre (20).y), nearWhite), 0);
    EXPECT_EQ (zalmor::testing::colourDistance (shot.getPixelAt (barCentre (0).x, barCentre (0).y), unlit), 0);
    EXPECT_GT (pixelsOf (shot, { 262, 45, 18, 33 }, nearWhite), 40);
    EXPECT_EQ (pixelsOf (shot, { 0, 0, 1800, 180 }, green), 0);
}

TEST (RackTuner, DrawsDashesAndNoLitBarWithoutANote)
{
    Display d (0.0f);
    ASSERT_EQ (d.tuner.noteTracker().getNote(), -1);
    const auto shot = d.snapshot();
    EXPECT_GT (pixelsOf (shot, { 185, 48, 115, 82 }, empty), 100);
    EXPECT_GT (pixelsOf (shot, { 1480, 49, 150, 50 }, empty), 40);
    for (int i = -50; i <= 50; i += 5)
        EXPECT_EQ (zalmor::testing::colourDistance (shot.getPixelAt (barCentre (i).x, barCentre (i).y), unlit), 0) << i;
}
