// The layout description as the editor holds it, the mapping from design pixels to the window, and
// the placement of the controls.

#include "editor/PluginEditor.h"

#include "editor/AnimationTiming.h"
#include "editor/FontFamily.h"

#include <EmbeddedAssets.h>

#include <cmath>

using namespace zalmor::editor;

// Turns the parsed layout into bounds in the window. loadLayout fills layoutElements, which the
// find methods search, giving null when nothing matches. updateLayoutScale stores the scale and
// offsets for the current window size and has to run before layoutControls, since all placement
// maps design pixels through them. layoutControls then places the controls, and a missing control
// or element is passed over, leaving the control's bounds as they were.
void ZALMORAudioProcessorEditor::loadLayout()
{
    parseLayout (zalmor::assets::ZALMOR_GUI_json, zalmor::assets::ZALMOR_GUI_jsonSize, layoutElements);
}

const LayoutElement* ZALMORAudioProcessorEditor::findLayoutElement (const juce::String& name) const
{
    // The full qualification is needed: inside the class the plain name finds this method, which
    // hides the free function. The same holds for the three lookups below.
    return zalmor::editor::findLayoutElement (layoutElements, name);
}

const LayoutElement* ZALMORAudioProcessorEditor::findLayoutElementInGroup (const juce::String& name, const juce::String& groupFragment) const
{
    return zalmor::editor::findLayoutElementInGroup (layoutElements, name, groupFragment);
}

const LayoutElement* ZALMORAudioProcessorEditor::findLayoutElementContaining (const juce::String& nameFragment) const
{
    return zalmor::editor::findLayoutElementContaining (layoutElements, nameFragment);
}

const LayoutElement* ZALMORAudioProcessorEditor::findLayoutElementByFragments (const juce::String& groupFragment, const juce::String& nameFragment) const
{
    return zalmor::editor::findLayoutElementByFragments (layoutElements, groupFragment, nameFragment);
}

void ZALMORAudioProcessorEditor::updateLayoutScale()
{
    const auto transform = LayoutTransform::forSize (getWidth(), getHeight());
    layoutScale = transform.scale;
    layoutOffsetX = transform.offsetX;
    layoutOffsetY = transform.offsetY;
    // The font does not follow the label's bounds, so it is set anew with each scale: at a scale
    // of 0.5 it is 15 high.
    presetNameLabel.setFont (editorFont (30.0f * layoutScale));
}

LayoutTransform ZALMORAudioProcessorEditor::layoutTransform() const noexcept
{
    return { layoutScale, layoutOffsetX, layoutOffsetY };
}

juce::Rectangle<int> ZALMORAudioProcessorEditor::designToScreen (int x, int y, int width, int height) const noexcept
{
    return layoutTransform().designToScreen (x, y, width, height);
}

juce::Point<int> ZALMORAudioProcessorEditor::screenToDesign (juce::Point<int> screenPoint) const noexcept
{
    return layoutTransform().screenToDesign (screenPoint);
}

// Accepts null for either argument, so callers can pass empty slots and failed lookups without
// testing them.
void ZALMORAudioProcessorEditor::placeAtElement (juce::Component* component, const LayoutElement* element)
{
    if (component != nullptr && element != nullptr)
        component->setBounds (layoutTransform().designToScreen (*element));
}

void ZALMORAudioProcessorEditor::placeByName (juce::Component* component, const juce::String& name)
{
    if (component != nullptr)
        placeAtElement (component, findLayoutElement (name));
}

void ZALMORAudioProcessorEditor::placeByNameOrFragment (juce::Component* component, const juce::String& name)
{
    if (component == nullptr)
        return;
    // The exact name wins; the search by fragment only steps in when there is none.
    const auto* element = findLayoutElement (name);
    placeAtElement (component, element != nullptr ? element : findLayoutElementContaining (name));
}

void ZALMORAudioProcessorEditor::layoutControls()
{
    // Full-canvas pictures: the bank overlay, the cabinets along the bottom, the cord on top.
    if (bankOverlay != nullptr)
        bankOverlay->setBounds (designToScreen (0, 0, designWidth, designHeight));
    static constexpr const char* cabinetElements[4] = { "cab_a", "cab_b", "cab_c", "no_cab" };
    for (size_t i = 0; i < cabinetPictureViews.size(); ++i)
        placeByName (cabinetPictureViews[i].get(), cabinetElements[i]);
    if (cordView != nullptr)
    {
        if (const auto* cord = findLayoutElement ("cord"))
            placeAtElement (cordView.get(), cord);
        else
            cordView->setBounds (designToScreen (0, 0, designWidth, designHeight));
        // Raised again on each layout, in case something was added above the cord since it was
        // created.
        cordView->toFront (false);
        cordView->repaint();
    }

    // The name "in" is both the top bar's input knob and the AMP page's pre knob: their groups tell.
    placeAtElement (topKnobs[inputKnob].get(), findLayoutElementInGroup ("in", "pedal knobs"));
    placeAtElement (topKnobs[gateKnob].get(), findLayoutElementInGroup ("gate", "pedal knobs"));
    placeAtElement (topKnobs[transposeKnob].get(), findLayoutElement ("transpose"));
    placeAtElement (topKnobs[outputKnob].get(), findLayoutElementInGroup ("out", "pedal knobs"));

    placeAtElement (ampKnobs[preKnob].get(), findLayoutElementInGroup ("in", "amp knobs"));
    // The first entry is empty because the pre knob is placed by group above; the loop therefore
    // starts at gainKnob.
    static constexpr const char* ampElements[numAmpKnobs] = { nullptr, "ampSelect", "low", "mid", "high", "tight", "tame", "presence", "depth" };
    for (int knob = gainKnob; knob < numAmpKnobs; ++knob)
        placeByName (ampKnobs[static_cast<size_t> (knob)].get(), ampElements[knob]);

    placeByName (&logoButton, "logo");
    placeByName (&gateSwitch, "gate bypass");
    placeByName (&transposeSwitch, "transpose bypass");
    placeByName (&ampBankSwitch, "amp bank switch");
    placeByName (&boostSwitch, "boost switch");

    layoutBoardUnitsAndReadouts();

    layoutPageButtons();

    placeByName (&cabButtons[cabAButton], "CABA");
    placeByName (&cabButtons[cabBButton], "CABB");
    placeByName (&cabButtons[cabCButton], "CABC");
    placeByName (&cabButtons[cabOffButton], "CABOFF");

    // The tuner display rests here; updateTunerOverlay animates it from above.
    if (rackTuner != nullptr)
        rackTuner->setBounds (tunerDropBounds (layoutTransform(), tunerRestingDesignY));

    // The dimmer and the page slide cover the window below the top bar.
    const int dimmerTop = static_cast<int> (std::round (200.0f * layoutScale)) + layoutOffsetY;
    const juce::Rectangle<int> belowTopBar (0, dimmerTop, getWidth(), std::max (0, getHeight() - dimmerTop));
    if (tunerDimmer != nullptr)
        tunerDimmer->setBounds (belowTopBar);
    if (pageSlide != nullptr)
    {
        // A slide under way is ended first, so its area does not change size in the middle of it.
        pageSlide->finishSlide();
        pageSlide->setBounds (belowTopBar);
    }

    updateTunerOverlay();

    static constexpr const char* meterElements[numMeters] = { "meter in left", "meter in right", "meter out left", "meter out right" };
    for (size_t i = 0; i < meters.size(); ++i)
        placeAtElement (meters[i].get(), findLayoutElementByFragments ("meters", meterElements[i]));
    placeByName (ampGainLamp.get(), "led9");

    // The custom response's caption has no entry; spreadCabinetButtons derives it from the off
    // caption, so this loop must run before that call.
    static constexpr const char* captionElements[] = { "CAB A", "CAB B", "CAB C", nullptr, "CAB OFF" };
    for (size_t i = 0; i < captionViews.size(); ++i)
        if (captionElements[i] != nullptr)
            placeByNameOrFragment (captionViews[i].get(), captionElements[i]);
    spreadCabinetButtons();

    for (auto& caption : captionViews)
        if (caption != nullptr)
            caption->repaint();
    for (juce::Component* c : { static_cast<juce::Component*> (&logoButton), static_cast<juce::Component*> (&gateSwitch),
                                static_cast<juce::Component*> (&transposeSwitch), static_cast<juce::Component*> (topKnobs[transposeKnob].get()),
                                static_cast<juce::Component*> (&ampBankSwitch), static_cast<juce::Component*> (&boostSwitch) })
        if (c != nullptr)
            c->repaint();
    for (auto& button : cabButtons)
        button.repaint();
    for (auto& button : pageButtons)
        button.repaint();

    static constexpr const char* presetElements[numPresetButtons] = { "open", "left", "right", "save", "remove", "settings" };
    for (int i = 0; i < numPresetButtons; ++i)
        placeByName (presetButtons[static_cast<size_t> (i)].get(), presetElements[i]);
    placeByName (&presetNameLabel, "preset label box");

    if (currentPage != 1)
        syncBoardUnits();

    for (auto& button : presetButtons)
        if (button != nullptr)
            button->repaint();
}

void ZALMORAudioProcessorEditor::layoutPageButtons()
{
    static constexpr const char* pageElements[numPageButtons] = { "PAGEPEDAL", "PAGEAMP", "PAGEFX", "PAGETUNER" };
    std::array<juce::Rectangle<int>, numPageButtons> design { { { 649, 13, 148, 148 }, { 834, 13, 148, 148 }, { 1019, 13, 148, 148 }, { 1204, 13, 148, 148 } } };

    // All four from the layout, or all four from the design when any one is missing.
    std::array<const LayoutElement*, numPageButtons> elements {};
    bool allFound = true;
    // The lookup stands to the left of the &&, so it runs for each button even after one has
    // failed.
    for (size_t i = 0; i < elements.size(); ++i)
        allFound = (elements[i] = findLayoutElement (pageElements[i])) != nullptr && allFound;
    if (allFound)
        for (size_t i = 0; i < elements.size(); ++i)
            design[i] = { elements[i]->x, elements[i]->y, elements[i]->width, elements[i]->height };

    for (size_t i = 0; i < design.size(); ++i)
    {
        const auto& b = design[i];
        pageButtons[i].setBounds (designToScreen (b.getX(), b.getY(), b.getWidth(), b.getHeight()));

        // The caption is centred on the button at its picture's own size.
        const auto& picture = pageCaptions[i].getImage();
        const int cw = picture.isValid() ? picture.getWidth() : 60;
        const int ch = picture.isValid() ? picture.getHeight() : 14;
        // Centred in design pixels, so button and caption scale together. With the fallback size
        // of 60 by 14, the first button's caption lands at x = 649 + 74 - 30 = 693 and y = 13 + 74
        // - 7 = 80.
        pageCaptions[i].setBounds (designToScreen (b.getX() + b.getWidth() / 2 - cw / 2, b.getY() + b.getHeight() / 2 - ch / 2, cw, ch));
    }
}

void ZALMORAudioProcessorEditor::spreadCabinetButtons()
{
    // The five buttons take the A button's size and row, spread from its left edge to the off
    // button's right edge.
    const auto a = cabButtons[cabAButton].getBounds();
    const auto off = cabButtons[cabOffButton].getBounds();
    // Empty bounds mean that a button has not been placed, and there is nothing to spread between.
    if (a.isEmpty() || off.isEmpty())
        return;

    // Measured between right edges because all five get the same width. With A from 100 to 140 and
    // the off button ending at 540, the span is 400 and the left edges fall at 100, 200, 300, 400
    // and 500.
    const int span = off.getRight() - a.getRight();
    const double step = span * 0.25;
    for (int k = 0; k < numCabButtons; ++k)
    {
        // Each shift is rounded from its own multiple, so errors do not add up: a span of 402
        // gives 0, 101, 201, 302 and 402. The last button takes the whole span and so ends exactly
        // at the off button's old right edge.
        const long shift = k == numCabButtons - 1 ? std::lround (static_cast<double> (span)) : std::lround (k * step);
        cabButtons[static_cast<size_t> (k)].setBounds (a.getX() + static_cast<int> (shift), a.getY(), a.getWidth(), a.getHeight());
    }

    // The custom response's caption has no element: it takes the off caption's place and height,
    // at its picture's proportions.
    auto* custom = captionViews[cabCustomButton].get();
    const auto* offCaption = captionViews[cabOffButton].get();
    const auto& picture = captionImages[cabCustomButton];
    // The height test also guards the division below.
    if (custom != nullptr && offCaption != nullptr && ! offCaption->getBounds().isEmpty() && picture.getHeight() > 0)
    {
        const int h = offCaption->getHeight();
        // The cast keeps the division from dropping the fraction: a 30 by 20 picture at height 10
        // becomes 15 wide. The width never falls below 8.
        const int w = std::max (8, static_cast<int> (std::lround (static_cast<double> (picture.getWidth()) / picture.getHeight() * h)));
        custom->setBounds (offCaption->getX(), offCaption->getY(), w, h);
    }

    for (int i = 0; i < numCabButtons; ++i)
        if (auto* caption = captionViews[static_cast<size_t> (i)].get(); caption != nullptr && ! caption->getBounds().isEmpty())
        {
            const auto& button = cabButtons[static_cast<size_t> (i)];
            // Only x changes; the row stays as the layout gave it. This must follow the spreading,
            // as it reads the buttons' new bounds: a caption 30 wide on a button at 200, 40 wide,
            // goes to 205.
            caption->setTopLeftPosition (button.getX() + (button.getWidth() - caption->getWidth()) / 2, caption->getY());
        }
}
