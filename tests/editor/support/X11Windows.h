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

// Keeps the test program alive through X protocol errors, as a plug-in host does. JUCE installs
// its own handler only inside a JUCE application; elsewhere Xlib's default handler would end the
// process (JUCE sets some window properties that a display without a window manager refuses).
void tolerateProtocolErrors();

// Holds a connection to the display that has created the window-manager atoms JUCE looks up at
// start-up (WM_PROTOCOLS, WM_DELETE_WINDOW ...). On a bare X server without a window manager they
// do not exist yet, and an application started then never understands a close request. Keep one
// alive from before the application starts until it has ended.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();
    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    void* display = nullptr;
};

// The first viewable top-level window with that title, waiting up to timeoutMs; 0 when none.
unsigned long findWindow (const std::string& title, int timeoutMs);

// The window's size and pixels, or nothing when it cannot be read.
std::optional<WindowPixels> capture (unsigned long window);

// Sends the window manager's close request (WM_DELETE_WINDOW), as a click on the close box does.
bool requestClose (unsigned long window);
} // namespace zalmor::testing::x11
