#pragma once

// Reading a user's file that may be anything: only regular files (links resolved) up to a size bound
// are read, so a FIFO, a device, a socket or a huge file never blocks, reads without end or fills
// memory. Any thread but the audio thread.

#include <juce_core/juce_core.h>

#include <optional>

namespace zalmor
{
// True when the file (after resolving links) is a regular file of at most maxBytes.
bool isRegularFileOfAtMost (const juce::File& file, juce::int64 maxBytes);

// The file's bytes when it is such a file, also when it changed between the check and the read;
// nothing otherwise.
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes);
} // namespace zalmor
