// The pedal and effect units: the pictures they stand on, their controls bound to the parameters
// and for MIDI learn, their placement on their pictures, and the lamps, switches and FX texts kept in
// step with the parameters.

#include "editor/PluginEditor.h"

#include "dsp/EchoEffect.h"

#include <EmbeddedAssets.h>

#include <cmath>

using namespace zalmor::editor;

namespace
{
// JUCE's cache can return the same pixels for repeated calls on one asset, so the result must not
// be drawn into. loadBoardImages copies the sheet before it clears anything.
juce::Image embedded (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// The pedal pictures on the ZALMOR sheet stand in the slot columns; the two Marn pedals' sheet holds
// theirs in the first two.
constexpr int sheetArtTop = 430;

// A missing parameter counts as off, and so does a value of exactly 0.5, the same threshold the
// lamps, switches and footswitches use.
bool isOn (const std::atomic<float>* value)
{
    return value != nullptr && value->load() > 0.5f;
}
} // namespace

// The asset's size is a constant with the same name plus "Size": swolepedal_png reads
// swolepedal_png and swolepedal_pngSize. The macro lives only for the loader below.
#define ZALMOR_IMAGE(name) embedded (zalmor::assets::name, zalmor::assets::name##Size)

// Must run before any unit is made, since the unit builders hand these pictures to their controls
// at once. An asset that does not decode leaves an invalid image, which the later code tests for,
// so the controls still get made without it.
void ZALMORAudioProcessorEditor::loadBoardImages()
{
    // A clip shares its sheet's pixels instead of copying them and keeps them alive, so it may
    // outlast the sheet variable it came from.
    const auto artOf = [] (const juce::Image& sheet, int column)
    {
        return sheet.isValid() ? sheet.getClippedImage ({ column, sheetArtTop, boardSlotWidth, boardArtHeight }) : juce::Image();
    };

    // The page's picture without pedals is the sheet with the four pictures cut out.
    pedalSheet = ZALMOR_IMAGE (zalmorpedals_png);
    if (pedalSheet.isValid())
    {
        // The backdrop needs pixels of its own. Clearing the slots in pedalSheet itself would also
        // wipe the clips in pedalArt, which look into the same pixels.
        pedalSheetBackdrop = pedalSheet.createCopy();
        for (int i = 0; i < numBoardSlots; ++i)
        {
            pedalArt[static_cast<size_t> (i)] = artOf (pedalSheet, boardSlotColumns[static_cast<size_t> (i)]);
            pedalSheetBackdrop.clear ({ boardSlotColumns[static_cast<size_t> (i)], sheetArtTop, boardSlotWidth, boardArtHeight });
        }
    }
    effectsSheet = ZALMOR_IMAGE (zalmorfx_png);

    const auto marnSheet = ZALMOR_IMAGE (marnpedals_png);
    // On this sheet the column says nothing about the pedal's index, so the two entries are set by
    // name, after the loop above has filled the slots by position.
    pedalArt[zalmor::dsp::mercilessPedal] = artOf (marnSheet, boardSlotColumns[0]);
    pedalArt[zalmor::dsp::odxPedal] = artOf (marnSheet, boardSlotColumns[1]);
    pedalArt[zalmor::dsp::swolePedal] = ZALMOR_IMAGE (swolepedal_png);

    // A strip is set only when it decoded; makeUnitKnob and createBoardUnits check getStrip()
    // before they give a knob one of these looks.
    if (const auto strip = ZALMOR_IMAGE (orangeknob101_png); strip.isValid())
        orangeKnobs.setStrip (strip, 101);
    if (const auto strip = ZALMOR_IMAGE (marnknob128_png); strip.isValid())
        marnKnobs.setStrip (strip, 128);

    footswitchUpImage = ZALMOR_IMAGE (Footswitch_OFF_512x512_png);
    footswitchDownImage = ZALMOR_IMAGE (Footswitch_ON_512x512_png);
    lampOffImage = ZALMOR_IMAGE (LED_OFF_256x256_png);
    // A unit's lamp number indexes this list, so the order is part of the unit specs: 0 is green,
    // 3 is red, 6 is white.
    lampImages = { ZALMOR_IMAGE (led_green_png), ZALMOR_IMAGE (led_yellow_png), ZALMOR_IMAGE (led_orange_png), ZALMOR_IMAGE (led_red_png),
                   ZALMOR_IMAGE (led_blue_png),  ZALMOR_IMAGE (led_pink_png),   ZALMOR_IMAGE (led_white_png) };
}

#undef ZALMOR_IMAGE

// Pictures first: controls made before them would be given invalid images and the default knob
// look.
void ZALMORAudioProcessorEditor::createBoardControls()
{
    loadBoardImages();
    createBoardUnits();
}

// Builds each unit from its row in the spec tables. The order of the rows carries over, and later
// code relies on it: syncBoardUnits pairs boardUnits with pedalUnitSpecs by index, and echoUnit
// and chamberUnit index fxUnits.
void ZALMORAudioProcessorEditor::createBoardUnits()
{
    boardUnits.clear();
    // With the room reserved, emplace_back does not reallocate, so finished units stay where they
    // are while the rest are built.
    boardUnits.reserve (numPedalUnits);
    for (int pedal = 0; pedal < numPedalUnits; ++pedal)
    {
        const auto& spec = pedalUnitSpecs[static_cast<size_t> (pedal)];
        auto& unit = boardUnits.emplace_back();
        unit.x = spec.x;
        unit.y = pedalUnitY;
        unit.width = spec.width;
        unit.height = pedalUnitHeight;
        unit.layoutKind = spec.layoutKind;

        // The order of the knobs in the spec becomes their order in unit.sliders, by which
        // placeUnitControls' bounds are later handed out.
        for (int k = 0; k < spec.numKnobs(); ++k)
            makeUnitKnob (unit, spec.knobs[static_cast<size_t> (k)]);
        // With two switches the first one made is the second switch.
        if (spec.switch2 != nullptr)
            makeUnitSwitch (unit, spec.switch2);
        // This order must stay. The switch2 control first lands in unit.switch1, and making this
        // one pushes it on into unit.switch2; swapped, each button would be synced with the
        // other's parameter.
        if (spec.switch1 != nullptr)
            makeUnitSwitch (unit, spec.switch1);
        makeUnitFootswitchAndLamp (unit, spec.onParameterId, spec.lamp);

        // The Marn Audio pedals have knobs of their own.
        if ((pedal == zalmor::dsp::mercilessPedal || pedal == zalmor::dsp::odxPedal) && marnKnobs.getStrip().isValid())
            for (auto& knob : unit.sliders)
                knob->setLookAndFeel (&marnKnobs);
    }

    // Children added later lie on top, so the switches start above the knobs. Moving them behind
    // the first slider, the lowest of the unit's sliders, puts them under all of them.
    fxUnits.clear();
    fxUnits.reserve (numEffectUnits);
    for (const auto& spec : effectUnitSpecs)
    {
        auto& unit = fxUnits.emplace_back();
        unit.x = spec.x;
        unit.y = spec.y;
        unit.width = spec.width;
        unit.height = spec.height;
        unit.layoutKind = spec.layoutKind;
        unit.isEq = spec.isEq;

        for (int k = 0; k < spec.numControls(); ++k)
        {
            if (spec.isEq)
                makeUnitFader (unit, spec.controls[static_cast<size_t> (k)]);
            else
                makeUnitKnob (unit, spec.controls[static_cast<size_t> (k)]);
        }
        // Second switch first, for the same reason as on the pedals.
        if (spec.switch2 != nullptr)
            makeUnitSwitch (unit, spec.switch2);
        if (spec.switch1 != nullptr)
            makeUnitSwitch (unit, spec.switch1);
        makeUnitFootswitchAndLamp (unit, spec.onParameterId, spec.lamp);

        // The switches between the knobs lie behind them, so a knob's edge takes the click.
        if (! unit.sliders.empty())
            for (auto* sw : { unit.switch2.get(), unit.switch1.get() })
                if (sw != nullptr)
                    sw->toBehind (unit.sliders.front().get());
    }
}

// Shared last step for knobs and faders: binds the control for MIDI learn and to its parameter,
// shows it, and hands it to the unit. Style and look are set by the caller beforehand.
void ZALMORAudioProcessorEditor::addUnitSlider (BoardUnit& unit, std::unique_ptr<LearnableKnob> slider, const juce::String& parameterId)
{
    // The reference stays good after the pointer moves into unit.sliders, because the slider
    // itself does not move.
    auto& control = *slider;
    bindMidiControl (control, parameterId);
    control.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    if (valuePopupListener != nullptr)
        control.addListener (valuePopupListener.get());
    unit.attachments.push_back (makeSliderAttachment (parameterId, control));
    addAndMakeVisible (control);
    unit.sliders.push_back (std::move (slider));
}

void ZALMORAudioProcessorEditor::makeUnitKnob (BoardUnit& unit, const juce::String& parameterId)
{
    auto knob = std::make_unique<LearnableKnob>();
    knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    if (orangeKnobs.getStrip().isValid())
        knob->setLookAndFeel (&orangeKnobs);
    // Only the reverb type is a selector. Its range of 0 to 3 in steps of 1 gives four positions,
    // the same limits syncBoardUnits applies when it reads the parameter.
    const bool reverbType = parameterId == "fx2Type";
    if (reverbType)
    {
        knob->setRange (0.0, 3.0, 1.0);
        knob->setSliderSnapsToMousePosition (false);
    }
    knob->getProperties().set ("boardFmt", reverbType ? "type" : "setting");
    addUnitSlider (unit, std::move (knob), parameterId);
}

// A fader is the same control class in a linear style, so it shares unit.sliders, MIDI learn and
// the value popup with the knobs.
void ZALMORAudioProcessorEditor::makeUnitFader (BoardUnit& unit, const juce::String& parameterId)
{
    auto fader = std::make_unique<LearnableKnob>();
    fader->setSliderStyle (juce::Slider::LinearVertical);
    fader->setLookAndFeel (&faderLook);
    fader->getProperties().set ("boardFmt", "setting");
    addUnitSlider (unit, std::move (fader), parameterId);
}

void ZALMORAudioProcessorEditor::makeUnitSwitch (BoardUnit& unit, const juce::String& parameterId)
{
    // A second switch moves the first one made into switch2.
    if (unit.switch1 != nullptr)
    {
        // The attachment moves together with its button, since it is tied to that one. A unit has
        // room for two switches.
        unit.switch2 = std::move (unit.switch1);
        unit.switch2Attachment = std::move (unit.switch1Attachment);
    }

    auto sw = std::make_unique<LearnableSwitch>();
    bindMidiControl (*sw, parameterId);
    // A click flips the button, and the attachment carries the new state to the parameter. The
    // footswitch works the other way round and writes the parameter itself.
    sw->setClickingTogglesState (true);
    if (switchOnImage.isValid() && switchOffImage.isValid())
    {
        // The ZU-Z's push switch reads the other way round.
        const bool inverted = parameterId == "p6Push";
        // An ImageButton draws its third picture both while held and while toggled on, so
        // "pressed" is also the picture for on. These hold until syncUnitSwitch first replaces
        // them.
        const auto& rest = inverted ? switchOnImage : switchOffImage;
        const auto& pressed = inverted ? switchOffImage : switchOnImage;
        sw->setImages (false, true, true, rest, 1.0f, {}, rest, 1.0f, {}, pressed, 1.0f, {});
    }
    // Without the parameter the switch is still shown and placed, but has no attachment.
    if (audioProcessor.valueTreeState.getParameter (parameterId) != nullptr)
        unit.switch1Attachment = std::make_unique<BoardUnit::ButtonAttachment> (audioProcessor.valueTreeState, parameterId, *sw);
    addAndMakeVisible (*sw);
    unit.switch1 = std::move (sw);
}

void ZALMORAudioProcessorEditor::makeUnitFootswitchAndLamp (BoardUnit& unit, const juce::String& onParameterId, int lampColour)
{
    auto footswitch = std::make_unique<LearnableSwitch>();
    bindMidiControl (*footswitch, onParameterId);
    // The button shows its down picture only while held. Whether the unit is on is told by the
    // lamp.
    footswitch->setClickingTogglesState (false);
    if (footswitchUpImage.isValid() && footswitchDownImage.isValid())
        footswitch->setImages (false, true, true, footswitchUpImage, 1.0f, {}, footswitchUpImage, 1.0f, {}, footswitchDownImage, 1.0f, {});

    // A stomp flips the switch without a gesture; the lamp follows at once.
    footswitch->onClick = [this, onParameterId]
    {
        // The id is captured by copy, as the argument is gone when a click arrives. The new value
        // is the opposite of the current one, 1 to 0 or 0 to 1, given in the host's normalised
        // range.
        if (auto* parameter = audioProcessor.valueTreeState.getParameter (onParameterId))
            parameter->setValueNotifyingHost (parameterValue (onParameterId, 0.0f) > 0.5f ? 0.0f : 1.0f);
        syncBoardUnits();
    };
    addAndMakeVisible (*footswitch);
    unit.footswitch = std::move (footswitch);

    unit.lamp = std::make_unique<LedLamp>();
    // A colour outside the list takes the nearest end, so -1 gives the first picture, green.
    unit.lamp->setImages (lampOffImage, lampImages[static_cast<size_t> (juce::jlimit (0, numLampColours - 1, lampColour))]);
    addAndMakeVisible (*unit.lamp);
    unit.onParameterId = onParameterId;
}

// The unit's area is in design pixels and the transform turns it into editor pixels, so this has
// to run again whenever the editor's size changes.
void ZALMORAudioProcessorEditor::layoutBoardUnit (BoardUnit& unit)
{
    const auto bounds = placeUnitControls (unit.layoutKind, unit.isEq, unit.area(), static_cast<int> (unit.sliders.size()), layoutTransform());
    // Stops at the shorter list: a slider for which no bounds came back keeps the ones it had.
    for (size_t k = 0; k < unit.sliders.size() && k < bounds.sliders.size(); ++k)
        unit.sliders[k]->setBounds (bounds.sliders[k]);
    if (unit.switch1 != nullptr)
        unit.switch1->setBounds (bounds.switch1);
    if (unit.switch2 != nullptr)
        unit.switch2->setBounds (bounds.switch2);
    if (unit.footswitch != nullptr)
        unit.footswitch->setBounds (bounds.footswitch);
    if (unit.lamp != nullptr)
        unit.lamp->setBounds (bounds.lamp);
}

void ZALMORAudioProcessorEditor::layoutBoardUnitsAndReadouts()
{
    for (auto& unit : boardUnits)
        layoutBoardUnit (unit);
    for (auto& unit : fxUnits)
        layoutBoardUnit (unit);

    // The Mono/Stereo readouts stand in the strip along the bottom, under the echo and the chamber.
    if (fxUnits.size() >= 2)
    {
        placeReadoutPair (stereoReadouts[echoMonoReadout], stereoReadouts[echoStereoReadout], 1177, fxUnits[echoUnit]);
        placeReadoutPair (stereoReadouts[chamberMonoReadout], stereoReadouts[chamberStereoReadout], 1177, fxUnits[chamberUnit]);
    }
}

// The pair is 116 + 34 + 116 = 266 design pixels wide, and 133 is half of that. For a unit at x
// 100 and 400 wide, x0 is 167: the first readout spans 167 to 283, the second 317 to 433, centred
// on 300.
void ZALMORAudioProcessorEditor::placeReadoutPair (juce::Component& first, juce::Component& second, int designY, const BoardUnit& unit)
{
    // Centred under the unit, 34 design pixels apart.
    const int x0 = unit.x + unit.width / 2 - 133;
    first.setBounds (designToScreen (x0, designY, 116, 34));
    second.setBounds (designToScreen (x0 + 150, designY, 116, 34));
}

// The time knob is recognised by its address as the echo's first slider, so the echo's spec must
// keep time as its first control.
bool ZALMORAudioProcessorEditor::isEchoTimeKnob (const juce::Slider& slider) const
{
    return ! fxUnits.empty() && ! fxUnits[echoUnit].sliders.empty() && &slider == fxUnits[echoUnit].sliders.front().get();
}

juce::Rectangle<int> ZALMORAudioProcessorEditor::reverbTypeTextArea() const
{
    // Under the chamber's type knob.
    if (fxUnits.size() <= chamberUnit)
        return {};
    const auto& u = fxUnits[chamberUnit];
    const float w = static_cast<float> (u.width), h = static_cast<float> (u.height);
    // The text is centred 10 design pixels left of 77% of the width, and 140 is half its 280. A
    // unit at x 0 and 1000 wide gives 760 - 140 = 620.
    const int left = static_cast<int> (std::round (0.77f * w + static_cast<float> (u.x) - 10.0f)) - 140;
    const int top = static_cast<int> (std::round (0.59999996f * h + static_cast<float> (u.y) - 30.0f));
    return designToScreen (left, top, 280, 30);
}

juce::Rectangle<int> ZALMORAudioProcessorEditor::echoDivisionTextArea() const
{
    // Under the echo's time knob.
    if (fxUnits.empty())
        return {};
    const auto& u = fxUnits[echoUnit];
    const float w = static_cast<float> (u.width), h = static_cast<float> (u.height);
    // Mirrors the chamber's text: 23% of the width and 10 pixels to the right. A unit at x 0 and
    // 1000 wide gives 240 - 140 = 100.
    const int left = static_cast<int> (std::round (0.23f * w + static_cast<float> (u.x) + 10.0f)) - 140;
    const int top = static_cast<int> (std::round (0.2952f * h + static_cast<float> (u.y)));
    return designToScreen (left, top, 280, 30);
}

// Repaints only when the lamp's state differs from the parameter, so repeated syncs cost next to
// nothing.
void ZALMORAudioProcessorEditor::syncUnitLamp (BoardUnit& unit)
{
    if (unit.onParameterId.isEmpty() || unit.lamp == nullptr)
        return;
    const auto* value = audioProcessor.valueTreeState.getRawParameterValue (unit.onParameterId);
    if (value == nullptr)
        return;
    const bool on = value->load() > 0.5f;
    if (unit.lamp->on != on)
    {
        unit.lamp->on = on;
        unit.lamp->repaint();
    }
}

// shownState is the caller's record of the state last drawn; when it matches, the button is left
// alone. An inverted switch shows the off picture at 1 and the on picture at 0, while its toggle
// state still follows the parameter.
void ZALMORAudioProcessorEditor::syncUnitSwitch (juce::ImageButton* button, int& shownState, const char* parameterId, bool inverted)
{
    const auto* value = parameterId != nullptr ? audioProcessor.valueTreeState.getRawParameterValue (parameterId) : nullptr;
    if (button == nullptr || value == nullptr)
        return;
    const int state = value->load() > 0.5f ? 1 : 0;
    if (state == shownState)
        return;
    // From now on all three pictures show the parameter.
    setSwitchImages (*button, (state == 1) != inverted ? switchOnImage : switchOffImage, {}, {});
    // Silent, because the change came from the parameter: a notification would send it back there
    // through the attachment.
    button->setToggleState (state == 1, juce::dontSendNotification);
    shownState = state;
}

void ZALMORAudioProcessorEditor::syncBoardUnits()
{
    const bool fxPage = currentPage == 2;
    if (fxPage && fxUnits.size() >= 2)
    {
        // Rounded and held to the four types, so 2.6 reads as 3. The comparison is made only on
        // the FX page, so a change made elsewhere is noticed at the first sync after returning
        // there.
        const int type = juce::jlimit (0, 3, static_cast<int> (std::round (parameterValue ("fx2Type", 1.0f))));
        if (type != shownReverbType)
        {
            shownReverbType = type;
            repaint (reverbTypeTextArea().expanded (3));
        }
    }

    // Only a pedal's first switch can be inverted; every other switch is synced with false.
    for (size_t i = 0; i < boardUnits.size() && i < pedalUnitSpecs.size(); ++i)
    {
        auto& unit = boardUnits[i];
        const auto& spec = pedalUnitSpecs[i];
        syncUnitLamp (unit);
        syncUnitSwitch (unit.switch1.get(), unit.switch1State, spec.switch1, spec.switch1Inverted);
        syncUnitSwitch (unit.switch2.get(), unit.switch2State, spec.switch2, false);
    }

    for (auto& unit : fxUnits)
        syncUnitLamp (unit);
    if (fxUnits.size() >= 2)
    {
        auto& echo = fxUnits[echoUnit];
        auto& chamber = fxUnits[chamberUnit];
        // These ids are written out here and not read from effectUnitSpecs, so a change of the
        // echo's or chamber's switches there must be repeated here.
        syncUnitSwitch (echo.switch1.get(), echo.switch1State, "fx1Sync", false);
        syncUnitSwitch (chamber.switch1.get(), chamber.switch1State, "fx2Shimmer", false);
        syncUnitSwitch (echo.switch2.get(), echo.switch2State, "fx1PingPong", false);
    }

    // The synced echo names its note division under the time knob.
    const int division = isOn (audioProcessor.valueTreeState.getRawParameterValue ("fx1Sync"))
                             ? zalmor::dsp::echoDivisionIndex (parameterValue ("fx1Time", 0.0f))
                             : -1;
    // With sync off the division is -1, so turning sync on or off counts as a change even when the
    // time knob has not moved. The new value is remembered on every page, but repainted only on
    // the FX page.
    if (division != shownEchoDivision)
    {
        shownEchoDivision = division;
        if (fxPage)
            repaint (echoDivisionTextArea().expanded (3));
    }
}
