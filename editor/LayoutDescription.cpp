/*
 * Reads a JSON list of named rectangles, finds entries in it by name or group, and maps their
 * design coordinates to the editor. parseLayout fills the list, the find functions return pointers
 * into it, and a LayoutTransform made for the editor's size converts between design and screen
 * pixels in both directions.
 */
#include "editor/LayoutDescription.h"

#include <algorithm>
#include <cmath>

namespace zalmor::editor
{
void parseLayout (const juce::String& source, LayoutElements& elements)
{
    // Cleared first, so text that is not a JSON array leaves an empty list. Pointers found before
    // a new parse must not be used after it.
    elements.clear();

    auto text = source;
    // A leading byte order mark is dropped, as the JSON parser would not take it for white space.
    if (text[0] == static_cast<juce::juce_wchar> (0xFEFF))
        text = text.substring (1);

    const auto parsed = juce::JSON::parse (text);
    const auto* items = parsed.getArray();
    if (items == nullptr)
        return;

    for (const auto& item : *items)
    {
        if (! item.isObject())
            continue;

        auto* element = elements.add (new LayoutElement());
        // Names are trimmed here, so the find functions need to trim only the name they are given.
        // Missing properties become empty text or 0.
        element->name = item.getProperty ("name", {}).toString().trim();
        element->group = item.getProperty ("group", {}).toString();
        element->type = item.getProperty ("type", {}).toString();
        element->style = item.getProperty ("style", {}).toString();
        element->x = static_cast<int> (item.getProperty ("x", 0));
        element->y = static_cast<int> (item.getProperty ("y", 0));
        element->width = static_cast<int> (item.getProperty ("width", 0));
        element->height = static_cast<int> (item.getProperty ("height", 0));
    }
}

void parseLayout (const char* utf8, int numBytes, LayoutElements& elements)
{
    if (utf8 == nullptr || numBytes <= 0)
    {
        elements.clear();
        return;
    }
    parseLayout (juce::String::fromUTF8 (utf8, numBytes), elements);
}

namespace
{
// An empty fragment matches everything, so a search by group with no group given is a search by
// name alone.
bool containsIgnoringCase (const juce::String& text, const juce::String& fragment)
{
    return fragment.isEmpty() || text.containsIgnoreCase (fragment);
}

// The first match in file order wins, which decides between elements of the same name.
template <typename Matches>
const LayoutElement* firstWhere (const LayoutElements& elements, Matches&& matches)
{
    for (const auto* element : elements)
        if (matches (*element))
            return element;
    return nullptr;
}
} // namespace

const LayoutElement* findLayoutElement (const LayoutElements& elements, const juce::String& name)
{
    const auto wanted = name.trim();
    return firstWhere (elements, [&] (const LayoutElement& e) { return e.name.equalsIgnoreCase (wanted); });
}

const LayoutElement* findLayoutElementInGroup (const LayoutElements& elements, const juce::String& name, const juce::String& groupFragment)
{
    const auto wanted = name.trim();
    return firstWhere (elements, [&] (const LayoutElement& e)
                       { return e.name.equalsIgnoreCase (wanted) && containsIgnoringCase (e.group, groupFragment); });
}

const LayoutElement* findLayoutElementContaining (const LayoutElements& elements, const juce::String& nameFragment)
{
    return firstWhere (elements, [&] (const LayoutElement& e) { return containsIgnoringCase (e.name, nameFragment); });
}

const LayoutElement* findLayoutElementByFragments (const LayoutElements& elements, const juce::String& groupFragment, const juce::String& nameFragment)
{
    return firstWhere (elements, [&] (const LayoutElement& e)
                       { return containsIgnoringCase (e.group, groupFragment) && containsIgnoringCase (e.name, nameFragment); });
}

LayoutTransform LayoutTransform::forSize (int width, int height) noexcept
{
    // The single-precision values of 1/2000 and 1/1348.
    LayoutTransform t;
    // The smaller ratio lets the whole design fit; the offsets centre it. At 1000 by 1348 the
    // scale is min (0.5, 1.0) = 0.5, the canvas is 1000 by 674, offsetX is 0 and offsetY is 337.
    t.scale = std::min (static_cast<float> (width) * 0.0005f, static_cast<float> (height) * 0.00074183976f);
    t.offsetX = (width - static_cast<int> (std::round (t.scale * static_cast<float> (designWidth)))) / 2;
    t.offsetY = (height - static_cast<int> (std::round (t.scale * static_cast<float> (designHeight)))) / 2;
    return t;
}

juce::Rectangle<int> LayoutTransform::designToScreen (int x, int y, int width, int height) const noexcept
{
    // Position and size are rounded separately, so equal design sizes stay equal on screen
    // wherever they stand, though touching elements may overlap or part by a pixel.
    const auto scaled = [this] (int v) { return static_cast<int> (std::round (static_cast<float> (v) * scale)); };
    return { scaled (x) + offsetX, scaled (y) + offsetY, scaled (width), scaled (height) };
}

juce::Rectangle<int> LayoutTransform::designToScreen (const LayoutElement& e) const noexcept
{
    return designToScreen (e.x, e.y, e.width, e.height);
}

juce::Point<int> LayoutTransform::screenToDesign (juce::Point<int> screen) const noexcept
{
    // Written this way round, the test also catches a scale that is not a number; the division
    // below needs a positive one.
    if (! (scale > 0.0f))
        return {};
    return { juce::roundToInt (static_cast<float> (screen.x - offsetX) / scale),
             juce::roundToInt (static_cast<float> (screen.y - offsetY) / scale) };
}

juce::Rectangle<int> LayoutTransform::canvasBounds() const noexcept
{
    return designToScreen (0, 0, designWidth, designHeight);
}
} // namespace zalmor::editor
