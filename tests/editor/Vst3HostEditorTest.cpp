// The built VST3 bundle in JUCE's own VST3 host, as a host shows it: its editor in a window on the
// display at 1024 x 690, painted, then closed; twenty times over on one instance.

#include "support/X11Windows.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
// Returns an invalid image when the capture fails, which the caller must check before reading
// pixels. The captured pixels lie row by row, so pixel (x, y) is at y * width + x.
juce::Image captureWindow (juce::Component& window)
{
    // On X11 JUCE hands out the window's numeric id as a pointer, so it is turned back into a
    // number and never dereferenced.
    const auto handle = reinterpret_cast<std::uintptr_t> (window.getWindowHandle());
    const auto pixels = zalmor::testing::x11::capture (static_cast<unsigned long> (handle));
    if (! pixels)
        return {};
    juce::Image image (juce::Image::RGB, pixels->width, pixels->height, false);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < pixels->height; ++y)
        for (int x = 0; x < pixels->width; ++x)
            data.setPixelColour (x, y, juce::Colour (pixels->argb[static_cast<size_t> (y * pixels->width + x)]));
    return image;
}

// How much the brightness varies over an area: zero for an unpainted (uniform) window.
float brightnessSpread (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starting from the opposite ends of the brightness scale lets the first sample set both
    // limits. The area must not be empty, or the result would be -1.
    float lowest = 1.0f, highest = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); y += 3)
        for (int x = area.getX(); x < area.getRight(); x += 3)
        {
            const float b = image.getPixelAt (x, y).getBrightness();
            lowest = std::min (lowest, b);
            highest = std::max (highest, b);
        }
    return highest - lowest;
}

// The window has no title bar buttons of its own, and the empty handler means that a close request
// does nothing. The test alone decides when the window goes.
class HostWindow : public juce::DocumentWindow
{
public:
    HostWindow() : juce::DocumentWindow ("ZALMOR in a VST3 host", juce::Colours::black, 0, true) { setUsingNativeTitleBar (true); }
    void closeButtonPressed() override {}
};
} // namespace

// One plug-in instance is kept for all rounds, while editor and window are made and destroyed in
// each, so state left behind by one closing would meet the next opening.
TEST (Vst3HostEditor, OpensInAHostWindowAtTheDefaultSizeAndClosesTwentyTimes)
{
    zalmor::testing::x11::tolerateProtocolErrors();
    // Declared before the format, the instance and the windows, so that JUCE is shut down after
    // they are destroyed, also when an assertion returns early.
    const juce::ScopedJuceInitialiser_GUI gui;
    ASSERT_FALSE (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        << "no X display: this test needs one (CI starts Xvfb; locally use xvfb-run)";

    const juce::File bundle (ZALMOR_VST3_BUNDLE);
    ASSERT_TRUE (bundle.exists()) << bundle.getFullPathName();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    ASSERT_TRUE (instance->hasEditor());

    for (int round = 0; round < 20; ++round)
    {
        // createEditorIfNeeded returns the active editor if there is one, so a new one is made
        // only because the previous round deleted its own. The caller owns the result.
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << round;
        EXPECT_EQ (editor->getWidth(), 1024) << round;
        EXPECT_EQ (editor->getHeight(), 690) << round;

        HostWindow window;
        // The window takes its size from the editor but does not own it. The editor stays with the
        // unique_ptr.
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);
        // Showing and painting need messages to be delivered, so the loop has to run before the
        // capture. The first round gets more time.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (round == 0 ? 600 : 150);
        ASSERT_NE (window.getPeer(), nullptr) << round;

        if (round == 0 || round == 19)
        {
            // The plug-in's own window has painted its background (a uniform area would mean nothing drew).
            const auto shot = captureWindow (window);
            ASSERT_TRUE (shot.isValid());
            EXPECT_EQ (shot.getWidth(), 1024);
            EXPECT_EQ (shot.getHeight(), 690);
            EXPECT_GT (brightnessSpread (shot, { 100, 150, 800, 250 }), 0.3f) << round;
            if (round == 0)
            {
                const juce::File folder (ZALMOR_SCREENSHOT_DIR);
                folder.createDirectory();
                const auto file = folder.getChildFile ("vst3_host_1024x690.png");
                // A FileOutputStream appends to an existing file, so an older picture has to be
                // deleted first.
                file.deleteFile();
                juce::FileOutputStream out (file);
                EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (shot, out));
            }
        }

        // The window must let go of the editor before the editor is deleted, as it holds a plain
        // pointer to it. The loop then runs briefly so that messages queued by the closing are
        // delivered before the next round.
        window.clearContentComponent();
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    EXPECT_EQ (instance->getActiveEditor(), nullptr);
    instance.reset();
}
