#pragma once

// The chromatic tuner display that drops down over the pages while the tuner is on: a rack-unit
// face, a scale of 101 cent bars with the current deviation lit, the note with its sharp sign and
// octave, and the cents, in the embedded segment font. While visible it polls the processor's
// detected frequency every 16 ms through a TunerNoteTracker, so the display does not flicker. The
// editor owns it, shows it with the tuner flag and animates its bounds. Message thread.

#include "editor/TunerNoteTracker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ZALMORAudioProcessor;

namespace zalmor::editor
{
class RackTunerComponent : public juce::Component,
                           public juce::Timer
{
public:
    // Milliseconds of a monotonic clock; empty means JUCE's high-resolution counter.
    using TimeSource = std::function<double()>;

    explicit RackTunerComponent (ZALMORAudioProcessor& processorToShow, TimeSource clock = {});
    ~RackTunerComponent() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // One poll: the processor's frequency into the tracker, and a repaint when the display changes.
    void timerCallback() override;

    const TunerNoteTracker& noteTracker() const noexcept { return tracker; }
    bool hasFace() const noexcept { return face.isValid(); }
    bool hasDisplayFont() const noexcept { return displayFont != nullptr; }

    // The drawing space: the display is drawn in these units and scaled to the component's size.
    static constexpr int designWidth = 1800;
    static constexpr int designHeight = 180;
    static constexpr int pollPeriodMs = 16;

    // What the display writes: the name of a MIDI note ("C" .. "B", with "#" for sharps), its octave,
    // a cents reading ("+" above 0) and a scale label.
    static juce::String noteName (int midiNote);
    static juce::String octaveText (int midiNote);
    static juce::String centsText (float cents);
    static juce::String scaleLabel (int centsOffset);
    // The cent bar lit for a reading: the centre one when in tune, else the rounded cents held to
    // -50..50.
    static int litBar (float cents, bool inTune);

private:
    double now() const;

    ZALMORAudioProcessor& processor;
    juce::Image face;
    juce::Image faceCache;
    juce::Typeface::Ptr displayFont;
    TunerNoteTracker tracker;
    double lastPollMs = 0.0;
    TimeSource timeSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackTunerComponent)
};
} // namespace zalmor::editor
