// The standalone-only steps seen from a plug-in: nothing to find, nothing to change; and the
// search for the shell's "Options" button among a window's direct children.

#include "editor/StandaloneShell.h"

#include <gtest/gtest.h>

using namespace zalmor::standalone;

// The queries and the actions must all answer false here, so a caller can tell from
// setInputMuted's result that no input was muted.
TEST (StandaloneShell, InsideAPluginEveryStepFindsNothing)
{
    EXPECT_FALSE (isStandaloneApplication());
    EXPECT_FALSE (hasStandaloneHolder());
    EXPECT_FALSE (setInputMuted (true));
    EXPECT_FALSE (showAudioSettingsDialog());
}

// Each case builds its own small window around one candidate button, placed either directly in the
// window or one level down in a nested component.
TEST (StandaloneShell, FindsTheOptionsButtonByTextOrNameAmongDirectChildrenOnly)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* name;
        bool direct;
        bool found;
    };
    const Case cases[] = {
        { "by its text", "Options", "", true, true },
        { "by its name", "Menu", "Options", true, true },
        { "by a name containing it", "", "main window options button", true, true },
        { "text compared exactly", "options", "", true, false },
        { "not a direct child", "Options", "", false, false },
        { "another button", "Settings", "settings", true, false },
    };
    for (const auto& c : cases)
    {
        juce::Component window, inner;
        window.addAndMakeVisible (inner);
        juce::TextButton unrelated ("Close");
        window.addAndMakeVisible (unrelated);
        juce::TextButton button (c.text);
        // The TextButton constructor uses its argument as name and text alike, so the name is set
        // again. Otherwise "Options" could be found through either one.
        button.setName (c.name);
        (c.direct ? window : inner).addAndMakeVisible (button);

        auto* found = findOptionsButton (window);
        EXPECT_EQ (found == &button, c.found) << c.what;
        if (! c.found)
        {
            // The comparison above would also pass if the search returned the unrelated "Close"
            // button, so a miss has to be null.
            EXPECT_EQ (found, nullptr) << c.what;
        }
    }
}
