#pragma once

// Top-level windows of other processes on the X display (DISPLAY), for the tests that start the
// built standalone application: find one by its title, read its pixels, ask it to close. Kept
// apart from JUCE because Xlib's macros clash with JUCE's names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zalmor::testing::x11
{
struct WindowPixels
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb; // row by row, 0xAARRGGBB with alpha 0xff
};

// True when an X display can be opened.
bool displayAvailable();

// The first viewable top-level window with that title, waiting up to timeoutMs; 0 when none.
unsigned long findWindow (const std::string& title, int timeoutMs);

// The window's size and pixels, or nothing when it cannot be read.
std::optional<WindowPixels> capture (unsigned long window);

// Sends the window manager's close request (WM_DELETE_WINDOW), as a click on the close box does.
bool requestClose (unsigned long window);
} // namespace zalmor::testing::x11
