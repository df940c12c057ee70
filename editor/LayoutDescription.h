#pragma once

// The editor's design canvas and how it maps onto the window: the layout description (named
// rectangles in design pixels), its finders, and the uniform scale with centring offsets. Plain
// functions and values, so they work (and are tested) without a component. Message thread.

#include <juce_graphics/juce_graphics.h>

namespace zalmor::editor
{
// The design canvas; its size is also the element "background" of the layout.
inline constexpr int designWidth = 2000;
inline constexpr int designHeight = 1348;
inline constexpr double designAspectRatio = 2000.0 / 1348.0;

// Window sizes the editor opens at and may be resized between.
inline constexpr int defaultEditorWidth = 1024;
inline constexpr int defaultEditorHeight = 690;
inline constexpr int minimumEditorWidth = 1000;
inline constexpr int minimumEditorHeight = 674;
inline constexpr int maximumEditorWidth = 4000;
inline constexpr int maximumEditorHeight = 2696;

// One named rectangle of the layout description, in design pixels. The name is trimmed when loaded;
// group, type and style are kept as read.
struct LayoutElement
{
    juce::String name, group, type, style;
    int x = 0, y = 0, width = 0, height = 0;
};

using LayoutElements = juce::OwnedArray<LayoutElement>;

// Replaces the elements by those of the layout text (a JSON array of objects; a leading U+FEFF is
// dropped). Items that are not objects are skipped; text that is not an array leaves no element.
void parseLayout (const juce::String& text, LayoutElements& elements);
void parseLayout (const char* utf8, int numBytes, LayoutElements& elements);

// First element in file order whose name equals the trimmed name, ignoring case.
const LayoutElement* findLayoutElement (const LayoutElements&, const juce::String& name);
// As above, and the group contains the fragment ignoring case (an empty fragment matches any group).
const LayoutElement* findLayoutElementInGroup (const LayoutElements&, const juce::String& name, const juce::String& groupFragment);
// First element whose name contains the fragment, ignoring case; the fragment is not trimmed.
const LayoutElement* findLayoutElementContaining (const LayoutElements&, const juce::String& nameFragment);
// First element whose group and name contain their fragments, ignoring case.
const LayoutElement* findLayoutElementByFragments (const LayoutElements&, const juce::String& groupFragment, const juce::String& nameFragment);

// The uniform scale and the centring offsets for one window size. Computed in single precision so
// that every size maps the same way on every platform.
struct LayoutTransform
{
    float scale = 1.0f;
    int offsetX = 0;
    int offsetY = 0;

    static LayoutTransform forSize (int width, int height) noexcept;

    // Each value is rounded on its own: the right edge is x' + width', not a rounded right edge.
    juce::Rectangle<int> designToScreen (int x, int y, int width, int height) const noexcept;
    juce::Rectangle<int> designToScreen (const LayoutElement& element) const noexcept;
    // The inverse of the mapping for a point, rounded to whole design pixels.
    juce::Point<int> screenToDesign (juce::Point<int> screen) const noexcept;
    // Where the whole canvas lies in the window.
    juce::Rectangle<int> canvasBounds() const noexcept;
};
} // namespace zalmor::editor
