// The shell's controls in a real window, driven through the window's peer as a user drives them:
// knob drags where pictures lie over the knobs, right-clicks that open a MIDI menu instead of
// moving anything, switch clicks the host hears about, the value popup during a drag, and the
// response dialog that goes with the editor.

#include "support/EditorWindowHarness.h"

#include <map>

using zalmor::testing::EditorWindowHarness;

namespace
{
// What the host hears: parameter changes and gestures, by parameter index.
struct Host : juce::AudioProcessorListener
{
    // Reading a missing key with operator[] inserts a zero, so a parameter the host never heard
    // about compares equal to 0 without a check that it is there.
    std::map<int, int> changes, gesturesBegun, gesturesEnded;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++gesturesBegun[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++gesturesEnded[index]; }
};

class ShellInWindow : public ::testing::Test
{
protected:
    // Order matters here: the harness is built on the processor, so the processor must be declared
    // first and is destroyed last. Host goes first of the three, which is why TearDown has to
    // unregister it while all of them still exist.
    ZALMORAudioProcessor processor;
    EditorWindowHarness harness { processor };
    Host host;

    // The listener is added after the harness has been constructed, so changes sent during that
    // construction are not counted. Focus is demanded only when a window did open; without one,
    // ASSERT_WINDOW_OPEN at the head of each test decides what happens.
    void SetUp() override
    {
        processor.addListener (&host);
        if (harness.isOpen())
        {
            EXPECT_TRUE (harness.ensureFocus());
        }
    }
    void TearDown() override { processor.removeListener (&host); }

    ZALMORAudioProcessorEditor& editor() { return harness.editor(); }
    // Gives the value in the parameter's own units, not the host's 0 to 1. The id must exist,
    // because the returned pointer is used at once.
    float raw (const char* id) { return processor.valueTreeState.getRawParameterValue (id)->load(); }
    int indexOf (const char* id) { return processor.valueTreeState.getParameter (id)->getParameterIndex(); }

    // One complete left-button drag with a halfway step: by { 0, -80 } moves to -40, then -80,
    // then releases there. Negative y is upwards, which raises a knob.
    void drag (juce::Point<int> from, juce::Point<int> by)
    {
        harness.mouseMove (from);
        harness.mouseDown (from);
        harness.mouseDrag (from + by / 2);
        harness.mouseDrag (from + by);
        harness.mouseUp (from + by);
    }
};
} // namespace

TEST_F (ShellInWindow, DraggingTheGainKnobUnderItsLampChangesTheGain)
{
    ASSERT_WINDOW_OPEN (harness);
    auto* gain = EditorTestAccess::shellControl (editor(), "ampProfile");
    const auto centre = gain->getBounds().getCentre();
    ASSERT_TRUE (EditorTestAccess::ampGainLamp (editor())->getBounds().contains (centre)) << "the lamp lies over the knob's centre";

    const float before = raw ("ampProfile");
    drag (centre, { 0, -80 });
    // The rise only has to exceed a margin, since the exact amount depends on the knob's drag
    // sensitivity.
    EXPECT_GT (raw ("ampProfile"), before + 0.5f);
    EXPECT_GT (host.changes[indexOf ("ampProfile")], 0);
    // The two moves of the drag belong to a single gesture: one begin for the press and one end
    // for the release, however many changes come between.
    EXPECT_EQ (host.gesturesBegun[indexOf ("ampProfile")], 1);
    EXPECT_EQ (host.gesturesEnded[indexOf ("ampProfile")], 1);
}

TEST_F (ShellInWindow, DraggingTheInputKnobWhereTheMeterLiesOverItChangesTheInput)
{
    ASSERT_WINDOW_OPEN (harness);
    const auto knob = EditorTestAccess::shellControl (editor(), "input")->getBounds();
    // The press has to land where both components are. In the full-size layout the knob spans x
    // 186 to 332 and this meter 130 to 199, which leaves a strip 13 pixels wide; an empty one
    // would make the drag below prove nothing.
    const auto overlap = knob.getIntersection (EditorTestAccess::meter (editor(), 1)->getBounds());
    ASSERT_FALSE (overlap.isEmpty());

    const float before = raw ("input");
    drag (overlap.getCentre(), { 0, -60 });
    EXPECT_GT (raw ("input"), before + 1.0f);
    EXPECT_GT (host.changes[indexOf ("input")], 0);
}

TEST_F (ShellInWindow, ARightClickOnAKnobOpensItsMidiMenuAndLeavesTheKnob)
{
    ASSERT_WINDOW_OPEN (harness);
    auto& knob = EditorTestAccess::knob (editor(), "ampProfile");
    const auto centre = knob.getBounds().getCentre();
    const double before = knob.getValue();
    // The menu is recognised as the window that is not in this set, so the set must be taken
    // before the press.
    const auto windowsBefore = EditorWindowHarness::desktopWindows();

    harness.mouseMove (centre);
    harness.mouseDownNow (centre, juce::ModifierKeys::rightButtonModifier);
    auto* menu = EditorWindowHarness::newDesktopWindow (windowsBefore);
    ASSERT_NE (menu, nullptr) << "no menu opened";

    // It is the gain knob's menu: its first item arms a learn of the gain.
    harness.keyNow (juce::KeyPress::downKey);
    harness.keyNow (juce::KeyPress::returnKey);
    harness.pump (100);
    // The learn request holds the index of a mapping entry, so looking the entry up by name shows
    // that the menu belonged to this knob and not to a neighbour.
    EXPECT_EQ (processor.midiMappings.learnRequest.load(), processor.midiMappings.findEntryByName ("ampProfile"));
    // Only the pointer's value is looked up here, so the menu itself may already be deleted.
    EXPECT_EQ (EditorWindowHarness::desktopWindows().count (menu), 0u);

    // The rest of the right button's press, its drag and release, reaches the knob and moves nothing.
    harness.mouseDrag (centre + juce::Point<int> (0, -80), juce::ModifierKeys::rightButtonModifier);
    harness.mouseUp (centre + juce::Point<int> (0, -80));
    EXPECT_EQ (knob.getValue(), before);
    EXPECT_EQ (host.changes[indexOf ("ampProfile")], 0);

    // The left button still turns it.
    harness.mouseDown (centre);
    harness.mouseDrag (centre + juce::Point<int> (0, -80));
    harness.mouseUp (centre + juce::Point<int> (0, -80));
    // The same distance with the left button does move the knob, which shows that the right-button
    // drag above was long enough to have done so.
    EXPECT_GT (knob.getValue(), before);
}

TEST_F (ShellInWindow, EachSwitchClickTogglesItsParameterAndTheHostHearsIt)
{
    ASSERT_WINDOW_OPEN (harness);
    for (const auto* id : { "ampBank", "ampBoost", "gatebypass", "transposeon" })
    {
        auto* control = EditorTestAccess::shellControl (editor(), id);
        const float before = raw (id);
        // Counted just before the click, so that exactly one change per click is required whatever
        // was heard earlier.
        const int heard = host.changes[indexOf (id)];
        harness.click (control->getBounds().getCentre());
        // These parameters hold 0 or 1, so 1 - before is the other state. The second click brings
        // the first one back and leaves the editor as it was for the next id.
        EXPECT_EQ (raw (id), 1.0f - before) << id;
        EXPECT_EQ (host.changes[indexOf (id)], heard + 1) << id;
        harness.click (control->getBounds().getCentre());
        EXPECT_EQ (raw (id), before) << id;
    }

    // A right-click on the AMP page button bypasses the amplifier; on the tuner button it does nothing.
    harness.click (EditorTestAccess::pageButton (editor(), 1).getBounds().getCentre(), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (raw ("ampbypass"), 1.0f);
    EXPECT_EQ (EditorTestAccess::currentPage (editor()), 1);
    harness.click (EditorTestAccess::pageButton (editor(), 3).getBounds().getCentre(), juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE (processor.tunerActive.load());
}

TEST_F (ShellInWindow, TheValuePopupShowsBesideADraggedKnobUntilItIsReleased)
{
    ASSERT_WINDOW_OPEN (harness);
    auto* popup = EditorTestAccess::valuePopup (editor());
    const auto knob = EditorTestAccess::shellControl (editor(), "transpose")->getBounds();
    const auto centre = knob.getCentre();

    harness.mouseMove (centre);
    harness.mouseDown (centre);
    harness.mouseDrag (centre + juce::Point<int> (0, -40));
    // These checks have to run between the drag and the release, because the release hides the
    // popup again.
    EXPECT_TRUE (popup->isVisible());
    EXPECT_TRUE (popup->getText().endsWith (" st")) << popup->getText();
    // The popup's top sits 6 pixels under the knob. In the full-size layout that would be 19 + 163
    // + 6 = 188.
    EXPECT_EQ (popup->getY(), knob.getBottom() + 6) << "no room above a top-bar knob";
    // One pixel of slack, since halving an odd width in whole pixels rounds.
    EXPECT_NEAR (popup->getBounds().getCentreX(), centre.x, 1);
    harness.mouseUp (centre + juce::Point<int> (0, -40));
    EXPECT_FALSE (popup->isVisible());
}

TEST_F (ShellInWindow, TheResponseDialogGoesWithTheEditorWithoutAnAnswer)
{
    ASSERT_WINDOW_OPEN (harness);
    // Only a path is stored and no response is loaded, so the custom button has to ask for a file;
    // with one loaded it would just select it.
    processor.customIrPath.set ("IRs/from another system.wav");
    const auto before = EditorWindowHarness::desktopWindows();
    harness.click (EditorTestAccess::cabButton (editor(), 3).getBounds().getCentre());
    harness.pump (50);
    ASSERT_NE (EditorTestAccess::irChooser (editor()), nullptr);
    EXPECT_NE (EditorWindowHarness::newDesktopWindow (before), nullptr) << "no dialog opened";

    // The editor is replaced while the dialog is still waiting for an answer. The pump afterwards
    // lets pending messages run before the modal components are counted.
    harness.reopenEditor();
    harness.pump (100);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (EditorWindowHarness::newDesktopWindow (before), nullptr) << "the dialog stayed";
    // Choice 1 is cabinet A: a dialog that went away unanswered must neither select the custom
    // response nor load one.
    EXPECT_EQ (raw ("irChoice"), 1.0f);
    EXPECT_EQ (processor.customImpulseResponse.load(), nullptr);
}
