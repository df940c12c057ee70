// The layout description as the editor holds it, the mapping from design pixels to the window, and
// the placement of the controls.

#include "editor/PluginEditor.h"

#include "editor/AnimationTiming.h"
#include "editor/FontFamily.h"

#include <EmbeddedAssets.h>

#include <cmath>

using namespace zalmor::editor;

void ZALMORAudioProcessorEditor::loadLayout()
{
    parseLayout (zalmor::assets::ZALMOR_GUI_json, zalmor::assets::ZALMOR_GUI_jsonSize, layoutElements);
}

const LayoutElement* ZALMORAudioProcessorEditor::findLayoutElement (const juce::String& name) const
{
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
    const auto* element = findLayoutElement (name);
    placeAtElement (component, element != nullptr ? element : findLayoutElementContaining (name));
}

void ZALMORAudioProcessorEditor::layoutControls()
{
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
        pageSlide->finishSlide();
        pageSlide->setBounds (belowTopBar);
    }

    updateTunerOverlay();

    static constexpr const char* presetElements[numPresetButtons] = { "open", "left", "right", "save", "remove", "settings" };
    for (int i = 0; i < numPresetButtons; ++i)
        placeByName (presetButtons[static_cast<size_t> (i)].get(), presetElements[i]);
    placeByName (&presetNameLabel, "preset label box");
}
