// Opening and closing the editor many times on one processor, as hosts do, with dialogs left open
// at close. Run under AddressSanitizer and LeakSanitizer (the sanitizer build), this is what shows
// that no control outlives its look, no dialog outlives the editor, and nothing leaks.

#include "support/EditorTestSupport.h"

using zalmor::editor::ModalOverlay;

TEST (EditorLifetime, OpensAndClosesFiftyTimesWithDialogsLeftOpen)
{
    zalmor::testing::HeadlessEditor h;
    int answers = 0;
    for (int i = 0; i < 50; ++i)
    {
        auto& e = h.open();
        e.setSize (1000 + 60 * (i % 10), 674 + 40 * (i % 10));
        h.processor().tunerActive = (i % 3) == 0;
        h.clock.advance (100.0);
        e.timerCallback();
        if (i % 5 == 0)
            h.snapshot();

        if (i % 2 == 0)
            new ModalOverlay (e, "Save Preset", "Lead", [&] (bool, const juce::String&) { ++answers; });
        else
            new ModalOverlay (e, "Remove Preset", "Sure?", "", "", [&] (bool) { ++answers; });
        ASSERT_EQ (ModalOverlay::getNumOpen(), 1);

        h.close();
        EXPECT_EQ (ModalOverlay::getNumOpen(), 0) << "round " << i;
    }
    EXPECT_EQ (answers, 0);

    // The queued standalone step of every closed editor finds it gone and does nothing.
    zalmor::testing::pumpMessages (50);
    h.processor().tunerActive = false;
}
