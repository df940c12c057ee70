/*
 * Builds the tables of pedal and effect units from the parameter tables and turns a unit's
 * rectangle into window rectangles for its controls. placeUnitControls either spreads faders by
 * formula or asks placesOf for the percent positions of a layout kind, and passes each position
 * through placeUnitControl. All arithmetic stays in design pixels until the final designToScreen
 * call, so scaling happens once per control. The functions keep no state, and the tables are
 * constant.
 */
#include "editor/BoardUnitLayout.h"

#include "processor/ParameterTables.h"

#include <cmath>

namespace zalmor::editor
{
namespace
{
namespace tables = zalmor::parameters;

// A unit's knobs (or faders) and switches are those of its module's face, in the face's order.
template <size_t N>
constexpr std::array<const char*, N> faceKnobs (const tables::ModuleTable& table) noexcept
{
    std::array<const char*, N> ids {};
    // Pedals read the first five entries of the face and effects the first ten, so the face must
    // hold at least that many.
    for (size_t k = 0; k < N; ++k)
        ids[k] = tables::controlId (table, table.face.knobs[k]);
    return ids;
}

constexpr const char* faceSwitch (const tables::ModuleTable& table, size_t which) noexcept
{
    return tables::controlId (table, table.face.switches[which]);
}

constexpr PedalUnitSpec pedalUnit (const tables::ModuleTable& table, int layoutKind, int x, int width, int artOffsetX,
                                   int lamp, bool switch1Inverted = false)
{
    return { table.on.id, layoutKind, x, width, artOffsetX, faceKnobs<5> (table), faceSwitch (table, 0),
             faceSwitch (table, 1), lamp, switch1Inverted };
}

constexpr EffectUnitSpec effectUnit (const tables::ModuleTable& table, int layoutKind, bool isEq, int x, int y,
                                     int width, int height, int lamp)
{
    return { table.on.id, layoutKind, isEq, x, y, width, height, faceKnobs<10> (table), faceSwitch (table, 0),
             faceSwitch (table, 1), lamp };
}
} // namespace

// Indexed by pedal number, so the order must not change without the code that stores those
// numbers. Entries may share an x, as scream and merciless do at 58, because layoutBoard places a
// pedal by its slot and artOffsetX instead.
const std::array<PedalUnitSpec, numPedalUnits> pedalUnitSpecs { {
    pedalUnit (tables::scream, fourKnobLayout, 58, 421, 28, greenLamp),
    pedalUnit (tables::snarl, fourKnobLayout, 549, 423, 29, yellowLamp),
    pedalUnit (tables::hyper, fourKnobLayout, 1042, 422, 27, orangeLamp),
    pedalUnit (tables::chaos, fourKnobLayout, 1536, 422, 26, redLamp),
    pedalUnit (tables::merciless, threeKnobLayout, 58, 421, 28, greenLamp),
    pedalUnit (tables::odx, topSwitchLayout, 549, 423, 29, redLamp, true),
    pedalUnit (tables::swole, twoSwitchLayout, 58, 423, 28, blueLamp),
} };

// The order must match the EffectUnit enum. For contour the isEq flag decides the placement and
// its layout kind is not consulted.
const std::array<EffectUnitSpec, numEffectUnits> effectUnitSpecs { {
    effectUnit (tables::echo, echoLayout, false, 197, 395, 383, 744, blueLamp),
    effectUnit (tables::chamber, chamberLayout, false, 737, 395, 384, 744, pinkLamp),
    effectUnit (tables::contour, fourKnobLayout, true, 1274, 470, 540, 595, whiteLamp),
} };

namespace
{
// Stops at the first null, so an id standing after a gap would not be counted; a full array gives
// N.
template <size_t N>
int countUntilNull (const std::array<const char*, N>& ids) noexcept
{
    int n = 0;
    while (n < static_cast<int> (N) && ids[static_cast<size_t> (n)] != nullptr)
        ++n;
    return n;
}

int rounded (double v) noexcept
{
    return static_cast<int> (std::round (v));
}

constexpr double switchAspect = 1.1777778;

// The two-by-two knob grid: the left column shifted right, the right column left, the top row down
// and the bottom row up.
std::vector<UnitControlPlace> knobGrid (double size)
{
    std::vector<UnitControlPlace> grid;
    // The order is top left, top right, bottom left, bottom right, and it decides which slider
    // lands where. A knob at 23, 18.5 is shifted by +10, +15 and one at 77, 50 by -10, -30.
    for (const auto& [xp, yp] : { std::pair { 23.0, 18.5 }, std::pair { 77.0, 18.5 }, std::pair { 23.0, 50.0 }, std::pair { 77.0, 50.0 } })
        grid.push_back ({ xp, yp, size, 1.0, xp < 50.0 ? 10.0 : -10.0, yp <= 45.0 ? 15.0 : -30.0 });
    return grid;
}

// The flags tell placeUnitControls which switches to skip, since a place by itself cannot say that
// its control is absent.
struct KindPlaces
{
    std::vector<UnitControlPlace> knobs;
    UnitControlPlace switch1, switch2, footswitch, lamp;
    bool hasSwitch1 = false, hasSwitch2 = false;
};

KindPlaces placesOf (int layoutKind)
{
    const UnitControlPlace pedalFootswitch { 50, 84, 27 };
    const UnitControlPlace effectFootswitch { 50, 84, 30 };
    switch (layoutKind)
    {
        case fourKnobLayout:
        {
            auto knobs = knobGrid (35.5);
            // The fifth place is used only by a unit with a fifth slider, because
            // placeUnitControls stops at numSliders.
            knobs.push_back ({ 50, 34, 28 });
            return { knobs, { 19, 84, 28, switchAspect }, {}, pedalFootswitch, { 78, 84, 19 }, true, false };
        }
        case twoSwitchLayout:
            return { knobGrid (35.5), { 25.8, 67.3, 28, switchAspect }, { 74.6, 67.3, 28, switchAspect }, pedalFootswitch, { 78, 84, 19 }, true, true };
        case threeKnobLayout:
            return { { { 18.1, 12.6, 27 }, { 49.5, 12.6, 27 }, { 81.4, 12.6, 27 } }, {}, {}, pedalFootswitch, { 21, 84, 19 }, false, false };
        case topSwitchLayout:
            return { { { 19.7, 12.6, 27 }, { 79.9, 12.6, 27 }, { 19.7, 44.5, 27 }, { 79.8, 44.5, 27 } },
                     { 49.6, 12.6, 28, switchAspect }, {}, pedalFootswitch, { 21, 84, 19 }, true, false };
        case echoLayout:
            return { knobGrid (37), { 49.35, 23.86, 28, switchAspect }, { 49.35, 37.03, 28, switchAspect }, effectFootswitch, { 78, 84, 21 }, true, true };
        case chamberLayout:
            return { knobGrid (37), { 50.78, 35.28, 28, switchAspect }, {}, effectFootswitch, { 78, 84, 21 }, true, false };
        default:
            // An unknown kind gives no knobs or switches, and a footswitch and lamp of zero design
            // size.
            return {};
    }
}
} // namespace

int PedalUnitSpec::numKnobs() const noexcept
{
    return countUntilNull (knobs);
}

int EffectUnitSpec::numControls() const noexcept
{
    return countUntilNull (controls);
}

juce::Rectangle<int> placeUnitControl (juce::Rectangle<int> unit, const UnitControlPlace& place, const LayoutTransform& transform)
{
    const double w = unit.getWidth(), h = unit.getHeight();
    // Both sides derive from the unit's width, so a control keeps its proportions whatever the
    // unit's height. Example: { 50, 84, 27 } on a 421 by 746 unit at (58, 394) has its centre at
    // (269, 1021) and a side of 113.67; rounding gives a 114 pixel square with its corner at (212,
    // 964).
    const double sw = w * place.size / 100.0;
    const double sh = sw * place.aspect;
    const int cx = rounded (unit.getX() + w * place.xp / 100.0 + place.dx);
    const int cy = rounded (unit.getY() + h * place.yp / 100.0 + place.dy);
    return transform.designToScreen (cx - rounded (sw / 2.0), cy - rounded (sh / 2.0), rounded (sw), rounded (sh));
}

UnitControlBounds placeUnitControls (int layoutKind, bool isEq, juce::Rectangle<int> unit, int numSliders, const LayoutTransform& transform)
{
    UnitControlBounds bounds;
    if (isEq)
    {
        // Ten faders spread across the display panel, their lamp and footswitch under it.
        const double x = unit.getX(), y = unit.getY(), w = unit.getWidth(), h = unit.getHeight();
        const int fw = rounded (0.06 * w);
        const int fh = rounded (0.4 * h);
        const int top = rounded (y + 0.21 * h);
        for (int k = 0; k < numSliders; ++k)
        {
            // Fader centres start at 10.4 percent of the width and step by 8.8. On contour, 540
            // wide at x 1274 with faders 32 wide, the first left edge is 1330 - 16 = 1314 and the
            // tenth is 1758 - 16 = 1742.
            const int left = rounded (x + w * (10.4 + 8.8 * k) / 100.0) - fw / 2;
            bounds.sliders.push_back (transform.designToScreen (left, top, fw, fh));
        }
        bounds.footswitch = placeUnitControl (unit, { 50, 86, 21 }, transform);
        bounds.lamp = placeUnitControl (unit, { 78, 86, 15 }, transform);
        return bounds;
    }

    const auto places = placesOf (layoutKind);
    // Sliders beyond the kind's places get no rectangle, so the result can be shorter than
    // numSliders and a caller must check its size before indexing.
    for (int k = 0; k < numSliders && k < static_cast<int> (places.knobs.size()); ++k)
        bounds.sliders.push_back (placeUnitControl (unit, places.knobs[static_cast<size_t> (k)], transform));
    if (places.hasSwitch1)
        bounds.switch1 = placeUnitControl (unit, places.switch1, transform);
    if (places.hasSwitch2)
        bounds.switch2 = placeUnitControl (unit, places.switch2, transform);
    bounds.footswitch = placeUnitControl (unit, places.footswitch, transform);
    bounds.lamp = placeUnitControl (unit, places.lamp, transform);
    return bounds;
}
} // namespace zalmor::editor
