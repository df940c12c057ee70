// The built standalone application, started as its own process on the display: it opens the
// editor at its default size with the settings button shown and the shell's "Options" button
// hidden, mutes the audio input, and closes cleanly. Writes a screenshot of its window.

#include "support/EditorTestSupport.h"
#include "support/StandaloneLauncher.h"
#include "support/X11Windows.h"

#include <EmbeddedAssets.h>

using namespace zalmor::testing;

namespace
{
juce::Image toImage (const x11::WindowPixels& pixels)
{
    juce::Image image (juce::Image::ARGB, pixels.width, pixels.height, false);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            data.setPixelColour (x, y, juce::Colour (pixels.argb[static_cast<size_t> (y * pixels.width + x)]));
    return image;
}

// The editor as the test's own copy renders it, with or without the settings button.
juce::Image editorRendering (bool withSettingsButton)
{
    HeadlessEditor h;
    EditorTestAccess::presetButton (h.editor(), ZALMORAudioProcessorEditor::presetSettings)->setVisible (withSettingsButton);
    return h.snapshot();
}

// Where the editor's top-left corner lies in the window, by matching the picture of the amp head.
juce::Point<int> locateEditor (const juce::Image& window, const juce::Image& editor, double& bestDifference)
{
    const juce::Rectangle<int> probe (100, 160, 800, 240);
    juce::Point<int> best;
    bestDifference = 1.0e9;
    for (int dy = 0; dy <= 100; ++dy)
        for (int dx = 0; dx <= 20; ++dx)
        {
            const auto inWindow = probe + juce::Point<int> (dx, dy);
            if (! window.getBounds().contains (inWindow))
                continue;
            const auto coarse = meanDifference (window, inWindow.withHeight (8), editor, probe.withHeight (8));
            if (coarse > bestDifference + 20.0)
                continue;
            const auto d = meanDifference (window, inWindow, editor, probe);
            if (d < bestDifference)
            {
                bestDifference = d;
                best = { dx, dy };
            }
        }
    return best;
}

// Each row of the area holds one colour: nothing (no button, no text) is drawn there.
bool rowsAreUniform (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        if (! isUniform (image, { area.getX(), y, area.getWidth(), 1 }, image.getPixelAt (area.getX(), y), 6))
            return false;
    return true;
}
} // namespace

TEST (StandaloneApplication, ShowsTheSettingsButtonHidesOptionsAndMutesTheInput)
{
    ASSERT_TRUE (x11::displayAvailable()) << "no X display: the standalone test needs one (CI starts Xvfb; locally use xvfb-run)";

    const juce::File executable (ZALMOR_STANDALONE_EXECUTABLE);
    ASSERT_TRUE (executable.existsAsFile()) << executable.getFullPathName();

    // A home of the test's own, whose settings file has the input unmuted.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zalmor-standalone-home", "", false);
    ASSERT_TRUE (home.createDirectory());
    StandaloneLauncher app (executable, home);
    ASSERT_TRUE (app.settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (app.settingsFile().replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                                    "\n<PROPERTIES>\n  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n</PROPERTIES>\n"));

    const x11::WindowManagerAtoms atoms;
    ASSERT_TRUE (app.start());
    const auto window = x11::findWindow ("ZALMOR", 30000);
    ASSERT_NE (window, 0u) << "the standalone window did not appear";

    const auto withSettings = editorRendering (true);
    const auto withoutSettings = editorRendering (false);
    const auto settingsArea = EditorTestAccess::transform (HeadlessEditor().editor())
                                  .designToScreen (1433, 213, 43, 43); // the layout's "settings"
    ASSERT_EQ (withSettings.getWidth(), 1024);

    // Wait until the editor has painted and the queued standalone step has run.
    juce::Image shot;
    juce::Point<int> origin;
    double match = 1.0e9;
    const juce::Rectangle<int> optionsArea (8, 6, 60, 18);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        juce::Thread::sleep (200);
        const auto pixels = x11::capture (window);
        if (! pixels)
            continue;
        shot = toImage (*pixels);
        origin = locateEditor (shot, withSettings, match);
        if (match < 4.0 && rowsAreUniform (shot, optionsArea))
            break;
    }
    ASSERT_TRUE (shot.isValid());
    writePng (shot, screenshotFolder().getChildFile ("standalone_1024x690.png"));

    EXPECT_LT (match, 4.0) << "the editor's background was not found in the window";
    EXPECT_GE (shot.getWidth(), 1024);
    EXPECT_GE (shot.getHeight(), 690);
    EXPECT_TRUE (rowsAreUniform (shot, optionsArea)) << "the \"Options\" button is still drawn";

    // The settings picture is in the window where the layout puts it.
    const auto inWindow = settingsArea + origin;
    const double toButton = meanDifference (shot, inWindow, withSettings, settingsArea);
    const double toBackground = meanDifference (shot, inWindow, withoutSettings, settingsArea);
    EXPECT_LT (toButton, 4.0);
    EXPECT_GT (toBackground, 4.0 * toButton + 4.0) << "the settings button is not shown";

    // Closing the window saves the shell's settings: the input is muted now.
    ASSERT_TRUE (x11::requestClose (window));
    EXPECT_EQ (app.waitForExit (20000), 0);
    app.stop();
    const auto settings = juce::parseXML (app.settingsFile());
    ASSERT_NE (settings, nullptr);
    bool sawMute = false;
    for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "shouldMuteInput")
        {
            sawMute = true;
            EXPECT_EQ (value->getStringAttribute ("val"), "1");
        }
    EXPECT_TRUE (sawMute);
    home.deleteRecursively();
}
