// The PEDAL page's board in a real window, driven through the window's peer as a player drives it:
// dragging pedals to reorder them, presses too small to drag at any scale, the host changing the
// board while a pedal is held or a menu is open, the add and slot menus, removing a pedal, and where
// each slot and slot button begins and ends. Every case is read back from "pedalChain" and the
// pedals' on switches, as the processor and the host see them.

#include "support/EditorWindowHarness.h"

#include "tests/support/ProcessorTestSupport.h"

#include <vector>

using zalmor::testing::EditorWindowHarness;
using zalmor::testing::setParameter;
using namespace zalmor::editor;

namespace
{
constexpr const char* onSwitches[7] = { "p1On", "p2On", "p3On", "p4On", "p5On", "p6On", "p7On" };
constexpr const char* boardParameters[4] = { "pedalChain", "pedalBoard", "pedalSlots", "pedalOrder" };

// What the host hears of the board's parameters and the on switches, in order.
struct Host : juce::AudioProcessorListener
{
    ZALMORAudioProcessor& processor;
    std::vector<juce::String> events;

    explicit Host (ZALMORAudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~Host() override { processor.removeListener (this); }

    juce::String idOf (int index) const
    {
        const auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]);
        return parameter != nullptr ? parameter->paramID : juce::String();
    }
    bool watched (int index) const
    {
        const auto id = idOf (index);
        return id.startsWith ("pedal") || (id.startsWith ("p") && id.endsWith ("On"));
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (watched (index))
            events.push_back ("set " + idOf (index));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (watched (index))
            events.push_back ("begin " + idOf (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (watched (index))
            events.push_back ("end " + idOf (index));
    }
};

using Slots = std::array<int, 4>;
constexpr int scream = 0, snarl = 1, hyper = 2, chaos = 3, merciless = 4, zuz = 5, swole = 6, none = -1;

class BoardInWindow : public ::testing::Test
{
protected:
    ZALMORAudioProcessor processor;
    EditorWindowHarness harness { processor };
    std::unique_ptr<Host> host;

    ZALMORAudioProcessorEditor& editor() { return harness.editor(); }
    PedalBoardModel& board() { return EditorTestAccess::board (editor()); }
    float raw (const char* id) { return processor.valueTreeState.getRawParameterValue (id)->load(); }
    int chain() { return juce::roundToInt (raw ("pedalChain")); }

    // The board page at a size, with these pedals (a "pedalChain" value) switched on.
    void showBoard (int pedalChain, int width = 2000, int height = 1348)
    {
        setParameter (processor, "pedalChain", static_cast<float> (pedalChain));
        for (int pedal = 0; pedal < 7; ++pedal)
            setParameter (processor, onSwitches[pedal], 1.0f);
        editor().setSize (width, height);
        editor().setPage (0);
        for (int i = 0; i < 100 && EditorTestAccess::pageSlide (editor())->isVisible(); ++i)
            harness.pump (20);
        harness.pump (60);
        host = std::make_unique<Host> (processor);
        ASSERT_TRUE (harness.ensureFocus());
    }

    // A design point in editor pixels at the current size.
    juce::Point<int> at (int designX, int designY)
    {
        return EditorTestAccess::transform (editor()).designToScreen (designX, designY, 0, 0).getPosition();
    }

    // A point on the picture of the pedal in a slot where none of its controls lies, for any pedal.
    juce::Point<int> onPicture (int slot) { return at (boardSlotColumns[static_cast<size_t> (slot)] + 240, 880); }

    void drag (juce::Point<int> from, std::initializer_list<juce::Point<int>> moves)
    {
        harness.mouseMove (from);
        harness.mouseDown (from);
        for (const auto by : moves)
            harness.mouseDrag (from + by);
    }

    // The board's four parameters as written by the release of a drag or an edit: each its own
    // gesture, in this order.
    std::vector<juce::String> boardWrites() const
    {
        std::vector<juce::String> writes;
        for (const auto* id : boardParameters)
            for (const char* what : { "begin ", "set ", "end " })
                writes.push_back (what + juce::String (id));
        return writes;
    }

    void expectOnSwitches (std::initializer_list<int> on)
    {
        for (int pedal = 0; pedal < 7; ++pedal)
            EXPECT_EQ (raw (onSwitches[pedal]), std::find (on.begin(), on.end(), pedal) != on.end() ? 1.0f : 0.0f) << onSwitches[pedal];
    }

    // Opens a menu with the right button, without running the loop, as a menu wants.
    juce::Component* rightClickMenu (juce::Point<int> where)
    {
        const auto before = EditorWindowHarness::desktopWindows();
        harness.mouseMove (where);
        harness.mouseDownNow (where, juce::ModifierKeys::rightButtonModifier);
        return EditorWindowHarness::newDesktopWindow (before);
    }

    void choose (int downPresses, int key = juce::KeyPress::downKey)
    {
        for (int i = 0; i < downPresses; ++i)
            harness.keyNow (key);
        harness.keyNow (juce::KeyPress::returnKey);
        harness.pump (100);
    }
};
} // namespace

TEST_F (BoardInWindow, DraggingScreamPastSnarlSwapsThemAndTheReleaseWritesAllFourLayouts)
{
    ASSERT_WINDOW_OPEN (harness);
    showBoard (0x21);
    ASSERT_EQ (board().slots, (Slots { scream, snarl, none, none }));
    const auto grab = onPicture (0);
    ASSERT_EQ (editor().getComponentAt (grab), &editor()) << "the press lands on the picture, not on a control";

    drag (grab, { { 100, 0 }, { 300, 0 } });
    EXPECT_TRUE (board().dragActive);
    EXPECT_EQ (board().slots, (Slots { snarl, scream, none, none })) << "slot 2's column is the nearest";
    EXPECT_FALSE (EditorTestAccess::boardUnits (editor())[scream].footswitch->isVisible()) << "the dragged pedal's controls are hidden";
    EXPECT_TRUE (host->events.empty()) << "nothing is written during the drag";
    EXPECT_EQ (chain(), 0x21);

    harness.mouseUp (grab + juce::Point<int> (300, 0));
    EXPECT_EQ (chain(), 0x12);
    EXPECT_EQ (raw ("pedalBoard"), 9.0f);
    EXPECT_EQ (raw ("pedalSlots"), 7.0f);
    EXPECT_EQ (raw ("pedalOrder"), 6.0f);
    EXPECT_EQ (host->events, boardWrites());
    expectOnSwitches ({ 0, 1, 2, 3, 4, 5, 6 });

    // SCREAM's controls stand on its picture in slot 2 again.
    auto& unit = EditorTestAccess::boardUnits (editor())[scream];
    EXPECT_TRUE (unit.footswitch->isVisible());
    EXPECT_EQ (unit.x, 520 + 28);
}

TEST_F (BoardInWindow, DraggingThePedalOfSlotOneToTheFarRightShiftsEveryOtherSlotLeft)
{
    ASSERT_WINDOW_OPEN (harness);
    showBoard (0x0301);
    ASSERT_EQ (board().slots, (Slots { scream, none, hyper, none }));
    const auto grab = onPicture (0);
    drag (grab, { { 400, 0 }, { 900, 0 }, { 1600, 0 } });
    harness.mouseUp (grab + juce::Point<int> (1600, 0));
    EXPECT_EQ (board().slots, (Slots { none, hyper, none, scream }));
    EXPECT_EQ (chain(), 0x1030);
    EXPECT_EQ (host->events, boardWrites());
    expectOnSwitches ({ 0, 1, 2, 3, 4, 5, 6 });
}

TEST_F (BoardInWindow, AMoveOfFiveWindowPixelsNeverStartsADragAtAnyScale)
{
    ASSERT_WINDOW_OPEN (harness);
    for (const auto size : { juce::Point<int> (1000, 674), juce::Point<int> (2000, 1348), juce::Point<int> (4000, 2696) })
    {
        SCOPED_TRACE (size.toString());
        showBoard (0x21, size.x, size.y);
        const auto grab = onPicture (0);
        drag (grab, { { 5, 0 }, { 3, 4 }, { 0, -5 }, { -5, 0 } });
        EXPECT_FALSE (board().dragActive);
        harness.mouseUp (grab + juce::Point<int> (-5, 0));
        EXPECT_EQ (board().slots, (Slots { scream, snarl, none, none }));
        EXPECT_EQ (board().dragPedal, -1);
        EXPECT_TRUE (host->events.empty()) << "a click on a picture writes nothing";
        EXPECT_EQ (chain(), 0x21);
        expectOnSwitches ({ 0, 1, 2, 3, 4, 5, 6 });

        // One pixel further, it does.
        drag (grab, { { 6, 0 } });
        EXPECT_TRUE (board().dragActive);
        harness.mouseUp (grab + juce::Point<int> (6, 0));
        EXPECT_EQ (host->events, boardWrites());
        EXPECT_EQ (chain(), 0x21);
        expectOnSwitches ({ 0, 1, 2, 3, 4, 5, 6 });
    }
}

TEST_F (BoardInWindow, AHostChangeWhileAPictureIsHeldWaitsForTheReleaseUnlessADragWins)
{
    ASSERT_WINDOW_OPEN (harness);
    showBoard (0x21);

    // Held without moving: the host's board shows after the release.
    const auto grab = onPicture (0);
    drag (grab, {});
    setParameter (processor, "pedalChain", static_cast<float> (0x43));
    harness.pump (150);
    EXPECT_EQ (board().slots, (Slots { scream, snarl, none, none }));
    harness.mouseUp (grab);
    harness.pump (150);
    EXPECT_EQ (board().slots, (Slots { hyper, chaos, none, none }));
    EXPECT_EQ (chain(), 0x43);

    // Dragged: the release writes the board's own order over the host's.
    host->events.clear();
    drag (grab, { { 100, 0 }, { 300, 0 } });
    setParameter (processor, "pedalChain", 1.0f);
    harness.pump (150);
    harness.mouseUp (grab + juce::Point<int> (300, 0));
    harness.pump (150);
    EXPECT_EQ (board().slots, (Slots { chaos, hyper, none, none }));
    EXPECT_EQ (chain(), 0x34);
    expectOnSwitches ({ 0, 1, 2, 3, 4, 5, 6 });
}

TEST_F (BoardInWindow, AnAddMenuAnsweredAfterTheHostFilledTheSlotDoesNothing)
{
    ASSERT_WINDOW_OPEN (harness);
    showBoard (0x1);
    for (int pedal = 1; pedal < 7; ++pedal)
        setParameter (processor, onSwitches[pedal], 0.0f);
    host->events.clear();

    // Answered in time, the first pedal off the board goes into the empty slot and is switched on.
    ASSERT_NE (rightClickMenu (at (765, 800)), nullptr) << "no menu opened";
    choose (1);
    EXPECT_EQ (board().slots, (Slots { scream, snarl, none, none }));
    EXPECT_EQ (chain(), 0x21);
    expectOnSwitches ({ scream, snarl });

    // While the menu of slot 3 is open, a preset puts MERCILESS DRIVE there: the answer is dropped.
    ASSERT_NE (rightClickMenu (at (1260, 800)), nullptr) << "no menu opened";
    setParameter (processor, "pedalChain", static_cast<float> (0x521));
    choose (1);
    EXPECT_EQ (chain(), 0x521);
    EXPECT_EQ (board().slots, (Slots { scream, snarl, merciless, none }));
    expectOnSwitches ({ scream, snarl });
}

TEST_F (BoardInWindow, ASlotMenuAnsweredAfterTheSlotsPedalChangedDoesNothing)
{
    ASSERT_WINDOW_OPEN (harness);
    showBoard (0x21);

    // The slot menu of SCREAM; automation puts HYPER there before "Remove" is chosen.
    ASSERT_NE (rightClickMenu (onPicture (0)), nullptr) << "no menu opened";
    setParameter (processor, "pedalChain", static_cast<float> (0x23));
    choose (1, juce::KeyPress::upKey);
    EXPECT_EQ (chain(), 0x23);
    EXPECT_EQ (board().slots, (Slots { hyper, snarl, none, none }));
    expectOnSwitches ({ 0, 1, 2, 3, 4, 5, 6 });
}

TEST_F (BoardInWindow, TheMenusListExactlyThePedalsOffTheBoard)
{
    ASSERT_WINDOW_OPEN (harness);

    // A full board: SNARL's menu offers the three others, then the removal.
    showBoard (0x4321);
    ASSERT_NE (rightClickMenu (onPicture (1)), nullptr) << "no menu opened";
    choose (3);
    EXPECT_EQ (board().slots, (Slots { scream, swole, hyper, chaos })) << "the third pedal offered is SWOLE";
    EXPECT_EQ (chain(), 0x4371);
    EXPECT_EQ (raw ("p2On"), 0.0f) << "the pedal replaced is switched off";
    EXPECT_EQ (raw ("p7On"), 1.0f);
    // The board first, each parameter its own gesture; then the old pedal off and the new one on,
    // without gestures.
    auto replaced = boardWrites();
    replaced.insert (replaced.end(), { "set p2On", "set p7On" });
    EXPECT_EQ (host->events, replaced);

    host->events.clear();
    ASSERT_NE (rightClickMenu (onPicture (1)), nullptr) << "no menu opened";
    choose (4);
    auto removed = boardWrites();
    removed.push_back ("set p7On");
    EXPECT_EQ (host->events, removed);
    EXPECT_EQ (board().slots, (Slots { scream, none, hyper, chaos })) << "after three pedals comes the removal";
    EXPECT_EQ (chain(), 0x4301);
    expectOnSwitches ({ scream, hyper, chaos, merciless, zuz });

    // An empty board: the add menu's seventh and last pedal is SWOLE.
    setParameter (processor, "pedalChain", 0.0f);
    harness.pump (100);
    ASSERT_NE (rightClickMenu (at (275, 800)), nullptr) << "no menu opened";
    choose (7);
    EXPECT_EQ (board().slots, (Slots { swole, none, none, none }));
    EXPECT_EQ (chain(), 0x7);
    EXPECT_EQ (raw ("p7On"), 1.0f);
    ASSERT_NE (rightClickMenu (at (765, 800)), nullptr) << "no menu opened";
    choose (1, juce::KeyPress::upKey);
    EXPECT_EQ (board().slots, (Slots { swole, zuz, none, none })) << "the last pedal offered once SWOLE is on the board";
    EXPECT_EQ (chain(), 0x67);
    expectOnSwitches ({ scream, hyper, chaos, merciless, zuz, swole });
}

TEST_F (BoardInWindow, RemovingThePedalOfSlotTwoLeavesTheOtherSlotsWhereTheyAre)
{
    ASSERT_WINDOW_OPEN (harness);
    showBoard (0x4321);
    // SNARL's picture ends at 520 + 29 + 423; its remove button is the circle just inside.
    const auto remove = at (520 + 29 + 423 - 17, 361);
    harness.mouseMove (remove);
    EXPECT_EQ (board().hoverSlot, 1);
    EXPECT_EQ (board().hoverButton, removeSlotButton);
    EXPECT_TRUE (editor().getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    harness.mouseDown (remove);
    harness.mouseUp (remove);
    EXPECT_EQ (board().slots, (Slots { scream, none, hyper, chaos }));
    EXPECT_EQ (chain(), 0x4301);
    EXPECT_EQ (raw ("pedalSlots"), 1.0f + 3 * 25 + 4 * 125);
    expectOnSwitches ({ 0, 2, 3, 4, 5, 6 });
    EXPECT_TRUE (editor().getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
    EXPECT_FALSE (EditorTestAccess::boardUnits (editor())[snarl].footswitch->isVisible());
}

TEST_F (BoardInWindow, EachSlotAndSlotButtonBeginsAndEndsWhereTheBoardSays)
{
    ASSERT_WINDOW_OPEN (harness);
    struct Probe
    {
        int x, y;
        BoardHit hover;
    };
    const auto hoverAt = [this] (int x, int y)
    {
        harness.mouseMove (at (x, y));
        return BoardHit { board().hoverSlot, board().hoverButton };
    };

    // An empty board: every slot from its column's first pixel to its last, y 390 to 1169.
    showBoard (0);
    for (int slot = 0; slot < 4; ++slot)
    {
        SCOPED_TRACE (slot);
        const int column = boardSlotColumns[static_cast<size_t> (slot)];
        const int middle = column + 245;
        const BoardHit inside { slot, noSlotButton };
        EXPECT_EQ (hoverAt (column, 800), inside);
        EXPECT_NE (hoverAt (column - 1, 800), inside);
        EXPECT_EQ (hoverAt (column + 489, 800), inside);
        EXPECT_NE (hoverAt (column + 490, 800), inside);
        EXPECT_EQ (hoverAt (middle, 390), inside);
        EXPECT_EQ (hoverAt (middle, 389), BoardHit {});
        EXPECT_EQ (hoverAt (middle, 1169), inside);
        EXPECT_EQ (hoverAt (middle, 1170), BoardHit {});
    }
    EXPECT_EQ (hoverAt (1012, 800), BoardHit {}) << "the gap between slots 2 and 3";

    // A full board: the pictures take no hover, their buttons do, 4 pixels beyond their circles.
    setParameter (processor, "pedalChain", static_cast<float> (0x4321));
    harness.pump (100);
    host->events.clear();
    for (int slot = 0; slot < 4; ++slot)
    {
        SCOPED_TRACE (slot);
        const int right = PedalBoardModel::artRight (slot, slot);
        const BoardHit replace { slot, replaceSlotButton }, remove { slot, removeSlotButton };
        EXPECT_EQ (hoverAt (right - 84, 360), replace);
        EXPECT_EQ (hoverAt (right - 85, 360), BoardHit {});
        EXPECT_EQ (hoverAt (right - 43, 360), replace);
        EXPECT_EQ (hoverAt (right - 42, 360), BoardHit {}) << "between the two buttons";
        EXPECT_EQ (hoverAt (right - 38, 360), remove);
        EXPECT_EQ (hoverAt (right + 3, 360), remove);
        EXPECT_EQ (hoverAt (right + 4, 360), BoardHit {});
        EXPECT_EQ (hoverAt (right - 20, 340), remove);
        EXPECT_EQ (hoverAt (right - 20, 339), BoardHit {});
        EXPECT_EQ (hoverAt (right - 20, 381), remove);
        EXPECT_EQ (hoverAt (right - 20, 382), BoardHit {});
        EXPECT_EQ (hoverAt (right - 200, 800), BoardHit {}) << "the picture itself";
    }

    // Hovering writes nothing.
    EXPECT_TRUE (host->events.empty());
    EXPECT_EQ (chain(), 0x4321);
    expectOnSwitches ({ 0, 1, 2, 3, 4, 5, 6 });
}

TEST_F (BoardInWindow, ARightClickOnAPedalsKnobLearnsTheControlOfItsSlot)
{
    ASSERT_WINDOW_OPEN (harness);
    showBoard (0x0301); // HYPER in slot 3
    auto& knob = *EditorTestAccess::boardUnits (editor())[hyper].sliders[0];
    const double before = knob.getValue();
    ASSERT_NE (rightClickMenu (knob.getBounds().getCentre()), nullptr) << "no menu opened";
    choose (1);

    // The first item arms a learn of slot 3's first control, the one HYPER's fuzz knob stands on.
    const int entry = processor.midiMappings.entryForParameterId ("p3Fuzz");
    EXPECT_TRUE (processor.midiMappings.isChainSlotEntry (entry));
    EXPECT_EQ (processor.midiMappings.learnRequest.load(), entry);
    EXPECT_EQ (knob.getValue(), before);
    EXPECT_EQ (board().slots, (Slots { scream, none, hyper, none })) << "the knob's menu is not the slot's";
    EXPECT_TRUE (host->events.empty());
}
