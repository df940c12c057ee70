#pragma once

// The state document as text: its root type, and the check every state text (host blob or preset
// file) passes before JUCE's XML reader sees it. Pure functions, any thread.

#include <juce_data_structures/juce_data_structures.h>

namespace zalmor
{
// The root element of every state document and the parameter tree's type.
inline const juce::Identifier stateRootType { "PARAMS" };

// True when the bytes are UTF-8 and form one well-formed element (an optional declaration, comments,
// quoted attributes, tags that nest and close, and nothing but white space after the root). JUCE's
// reader accepts some malformed text and never finishes on other malformed text, so outside text
// reaches it only in this shape.
bool isWellFormedStateText (const char* text, int length);
} // namespace zalmor
