#pragma once

// The pedal and effect units as data: which parameters each unit's controls stand for, where each
// unit stands in design pixels, and where its controls go on its picture at any scale. Plain data and
// functions, so the placement is tested without a component. Message thread.

#include "editor/LayoutDescription.h"

#include <array>
#include <vector>

namespace zalmor::editor
{
// How a unit's controls are arranged on its picture.
enum UnitLayoutKind
{
    fourKnobLayout = 0,  // four knobs (a fifth between them for CHAOS), a mode switch bottom left
    threeKnobLayout = 1, // three knobs in a row along the top
    topSwitchLayout = 2, // four knobs with a switch between the top two
    twoSwitchLayout = 3, // four knobs with two switches under them
    echoLayout = 6,      // four knobs with two switches between them
    chamberLayout = 7    // four knobs with one switch between them
};

// The lamp pictures, by the index a unit names.
enum LampColour
{
    greenLamp,
    yellowLamp,
    orangeLamp,
    redLamp,
    blueLamp,
    pinkLamp,
    whiteLamp,
    numLampColours
};

// One pedal's unit. Its rectangle's x follows the slot the pedal stands in; artOffsetX is its left edge
// relative to that slot's column, x its place on the pedal's own sheet.
struct PedalUnitSpec
{
    const char* onParameterId;
    int layoutKind;
    int x, width, artOffsetX;
    std::array<const char*, 5> knobs; // in the face's order (processor/ParameterTables.h); null past the last
    const char* switch1;              // the mode switch, or null
    const char* switch2;              // the second switch, or null
    int lamp;
    // A switch that shows the switch-on picture while its parameter is off.
    bool switch1Inverted;

    int numKnobs() const noexcept;
};

inline constexpr int numPedalUnits = 7;
inline constexpr int pedalUnitY = 394;
inline constexpr int pedalUnitHeight = 746;

// SCREAM, SNARL, HYPER, CHAOS, MERCILESS DRIVE, MERCILESS ZU-Z, SWOLE: the pedal indices.
extern const std::array<PedalUnitSpec, numPedalUnits> pedalUnitSpecs;

// One unit of the FX page, at a fixed place.
struct EffectUnitSpec
{
    const char* onParameterId;
    int layoutKind;
    bool isEq; // faders instead of knobs
    int x, y, width, height;
    std::array<const char*, 10> controls; // knobs or faders in the face's order; null past the last
    const char* switch1;
    const char* switch2;
    int lamp;

    int numControls() const noexcept;
};

inline constexpr int numEffectUnits = 3;
enum EffectUnit
{
    echoUnit,
    chamberUnit,
    contourUnit
};

extern const std::array<EffectUnitSpec, numEffectUnits> effectUnitSpecs;

// A control's place on its unit: centre in percent of the unit's width and height plus a shift in
// design pixels, width in percent of the unit's width, height as width times aspect.
struct UnitControlPlace
{
    double xp, yp, size, aspect = 1.0, dx = 0.0, dy = 0.0;
};

// Screen bounds of one control on a unit rectangle (design pixels). Each step rounds halves away
// from zero: centre, then the design size, then the mapping to the window.
juce::Rectangle<int> placeUnitControl (juce::Rectangle<int> unit, const UnitControlPlace& place, const LayoutTransform& transform);

// Screen bounds of every control a unit of this kind can have; a control the kind lacks stays empty.
struct UnitControlBounds
{
    std::vector<juce::Rectangle<int>> sliders;
    juce::Rectangle<int> switch1, switch2, footswitch, lamp;
};

UnitControlBounds placeUnitControls (int layoutKind, bool isEq, juce::Rectangle<int> unit, int numSliders, const LayoutTransform& transform);
} // namespace zalmor::editor
