/*
 * Finds, reads and closes windows over short-lived X connections: findWindow, capture and
 * requestClose each open one and drop it on return, so only the plain window number passes between
 * them. Callers get that number from findWindow, where 0 means not found, and hand it to the other
 * two. WindowManagerAtoms differs in holding its connection for its whole lifetime. Without a
 * display the functions return 0, false or an empty optional.
 */
#include "X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace zalmor::testing::x11
{
namespace
{
// Owns a display connection for one scope, so each early return closes it too. The display is null
// when none could be opened, and users check that first.
struct Connection
{
    Display* display = XOpenDisplay (nullptr);
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
};

// _NET_WM_NAME, else WM_NAME in whatever encoding it was stored (JUCE stores UTF8_STRING there).
std::string titleOf (Display* display, Window window)
{
    for (const char* property : { "_NET_WM_NAME", "WM_NAME" })
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const Atom atom = XInternAtom (display, property, False);
        // The length counts 32-bit units, so 1024 reads at most 4096 bytes of the title.
        // AnyPropertyType accepts whatever encoding the property has.
        const bool read = XGetWindowProperty (display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format,
                                              &count, &remaining, &data) == Success;
        std::string title;
        // Format 8 means the data is bytes and count is a byte count; other formats hold shorts or
        // longs and are no text.
        if (read && data != nullptr && format == 8)
            title.assign (reinterpret_cast<const char*> (data), count);
        if (data != nullptr)
            XFree (data);
        if (! title.empty())
            return title;
    }
    return {};
}

// One pass over the direct children of the root window, without descending further. The title is
// fetched only for viewable windows, and the first match ends the loop.
unsigned long findOnce (Display* display, const std::string& title)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && titleOf (display, children[i]) == title)
            found = children[i];
    }
    if (children != nullptr)
        XFree (children);
    return found;
}
} // namespace

WindowManagerAtoms::WindowManagerAtoms()
{
    // Kept as void* in the class so that the header needs no Xlib types.
    auto* d = XOpenDisplay (nullptr);
    display = d;
    if (d == nullptr)
        return;
    // False for only_if_exists makes the server create a missing atom instead of returning None.
    for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "_NET_WM_NAME",
                              "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_MOTIF_WM_HINTS",
                              "_NET_ACTIVE_WINDOW", "UTF8_STRING" })
        XInternAtom (d, name, False);
    XSync (d, False);
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

void tolerateProtocolErrors()
{
    // The handler applies to the whole process. It covers protocol errors only; a lost connection
    // goes to Xlib's separate I/O error handler.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

bool displayAvailable()
{
    const Connection connection;
    return connection.display != nullptr;
}

unsigned long findWindow (const std::string& title, int timeoutMs)
{
    const Connection connection;
    if (connection.display == nullptr)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    // The test comes after the body, so even a timeout of 0 looks once.
    do
    {
        if (const auto window = findOnce (connection.display, title))
            return window;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

std::optional<WindowPixels> capture (unsigned long window)
{
    const Connection connection;
    if (connection.display == nullptr)
        return std::nullopt;

    XWindowAttributes attributes;
    if (XGetWindowAttributes (connection.display, window, &attributes) == 0 || attributes.width <= 0 || attributes.height <= 0)
        return std::nullopt;

    XImage* image = XGetImage (connection.display, window, 0, 0, static_cast<unsigned int> (attributes.width),
                               static_cast<unsigned int> (attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;

    WindowPixels pixels;
    pixels.width = attributes.width;
    pixels.height = attributes.height;
    pixels.argb.resize (static_cast<size_t> (pixels.width) * static_cast<size_t> (pixels.height));
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const unsigned long p = XGetPixel (image, x, y);
            const auto channel = [p] (unsigned long mask)
            {
                // An empty mask has no lowest set bit, and the loop below would not end.
                if (mask == 0)
                    return 0u;
                int shift = 0;
                while (((mask >> shift) & 1u) == 0)
                    ++shift;
                // With mask 0xff0000 the shift is 16, so pixel 0x123456 gives 0x12.
                return static_cast<unsigned> ((p & mask) >> shift) & 0xffu;
            };
            pixels.argb[static_cast<size_t> (y * pixels.width + x)] = 0xff000000u | (channel (image->red_mask) << 16)
                                                                       | (channel (image->green_mask) << 8) | channel (image->blue_mask);
        }
    XDestroyImage (image);
    return pixels;
}

bool requestClose (unsigned long window)
{
    const Connection connection;
    if (connection.display == nullptr)
        return false;

    XEvent event;
    std::memset (&event, 0, sizeof (event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (connection.display, "WM_PROTOCOLS", False);
    // Format 32 makes the payload an array of longs, even where a long has 64 bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (connection.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. A true result means the request was sent, not that the window has closed.
    const bool sent = XSendEvent (connection.display, window, False, NoEventMask, &event) != 0;
    XFlush (connection.display);
    return sent;
}
} // namespace zalmor::testing::x11
