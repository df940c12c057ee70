// The MIDI-learn menus read item by item, what their answers do to the registry, the editor's
// handling of the answers (also after it has gone) and the Mono/Stereo readouts.

#include "support/EditorTestSupport.h"

#include "editor/MidiLearnMenus.h"
#include "tests/support/ProcessorTestSupport.h"

#include <vector>

using namespace zalmor::editor;
using zalmor::testing::setParameter;

namespace
{
// The text is copied, but subMenu is borrowed from the menu that was read, so it is valid only
// while that menu lives.
struct Item
{
    juce::String text;
    int id = 0;
    bool enabled = false;
    bool header = false;
    const juce::PopupMenu* subMenu = nullptr;
};

// The iterator is not recursive: a submenu shows up as one item with its pointer set, and its
// contents need a further call on that pointer.
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.text, item.itemID, item.isEnabled, item.isSectionHeader, item.subMenu.get() });
    }
    return items;
}

// The result points into the vector passed in. Where a caller passes a temporary, it must read the
// field within the same expression, since the vector is gone after it. Headers are passed over, so
// their id can't be taken for a choice.
const Item* findItem (const std::vector<Item>& items, int id)
{
    for (const auto& item : items)
        if (! item.header && item.id == id)
            return &item;
    return nullptr;
}

// Gives an empty string both for a menu without items and for one whose first item is not a
// header.
juce::String headerOf (const juce::PopupMenu& menu)
{
    const auto items = itemsOf (menu);
    return ! items.empty() && items.front().header ? items.front().text : juce::String();
}

// Slot 2 holds HYPER (pedal index 2); the other slots are empty.
constexpr float hyperInSlotTwo = 3 << 4;

// Begins and ends are counted apart so that a gesture left open shows up as unequal counts.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int begun = 0, ended = 0;
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
};
} // namespace

TEST (MidiMenu, OffersTheToggleFootswitchOnlyOnSwitches)
{
    ZALMORAudioProcessor processor;
    // Pedal parameters have a menu only while their pedal is on the board; without this line the
    // p1 rows would get index -1.
    setParameter (processor, "pedalChain", 1.0f); // SCREAM in slot 1
    const auto& registry = processor.midiMappings;
    struct Case
    {
        const char* parameter;
        bool toggle;
        // For a pedal parameter the header names the slot's control first and the pedal's own
        // control in brackets, so the same slot entry reads differently with another pedal in it.
        const char* header;
    };
    const Case cases[] = {
        { "input", false, "Input - Unassigned" },
        { "ampProfile", false, "Gain - Unassigned" },
        { "transpose", false, "Transpose - Unassigned" },
        { "ampBank", true, "Channel - Unassigned" },
        { "transposeon", true, "Transpose On - Unassigned" },
        { "gatebypass", true, "Gate Bypass - Unassigned" },
        { "p1On", true, "Block 1 On (Scream On) - Unassigned" },
        { "p1Drive", false, "Block 1 Knob 1 (Scream Drive) - Unassigned" },
        { "p1Mode", true, "Block 1 Switch 1 (Scream Focus) - Unassigned" },
    };
    for (const auto& c : cases)
    {
        const int index = midiMenuEntryFor (registry, c.parameter);
        // Stops the test here, because index -1 builds an empty menu and findItem would then
        // return null to the checks that dereference it.
        ASSERT_GE (index, 0) << c.parameter;
        const auto menu = buildMidiMenu (registry, index);
        EXPECT_EQ (headerOf (menu), juce::String (c.header)) << c.parameter;

        const auto items = itemsOf (menu);
        std::vector<int> ids;
        for (const auto& item : items)
            if (! item.header)
                ids.push_back (item.id);
        // Ids are fixed per action: 1 absolute, 2 toggle, 3 clear, 4 cancel. A continuous control
        // leaves out 2 rather than renumbering, so the code that handles the answer needs no
        // knowledge of the control. The vectors are compared in order, so the sequence on screen
        // is checked as well.
        const std::vector<int> expected = c.toggle ? std::vector<int> { 1, 2, 3, 4 } : std::vector<int> { 1, 3, 4 };
        EXPECT_EQ (ids, expected) << c.parameter;
        EXPECT_EQ (findItem (items, 1)->text, "MIDI Learn: absolute / expression");
        EXPECT_EQ (findItem (items, 3)->text, "Clear assignment");
        if (c.toggle)
        {
            EXPECT_EQ (findItem (items, 2)->text, "MIDI Learn: toggle footswitch");
        }
    }
}

// A pedal that is off the board gives the same -1 as a name that doesn't exist. Once the pedal
// sits in a slot, the lookup leads to that slot's entry, so a binding made there belongs to the
// slot and not to the pedal.
TEST (MidiMenu, APedalOffTheBoardOpensNoMenuAndOnTheBoardItsSlotsMenu)
{
    ZALMORAudioProcessor processor;
    const auto& registry = processor.midiMappings;
    setParameter (processor, "pedalChain", 0.0f);
    EXPECT_EQ (midiMenuEntryFor (registry, "p3Fuzz"), -1);
    EXPECT_EQ (midiMenuEntryFor (registry, "no such parameter"), -1);

    // 3 << 4 is 48: the second group of four bits holds 3, which is pedal index 2 plus one, so
    // that zero can mean an empty slot.
    setParameter (processor, "pedalChain", hyperInSlotTwo);
    const int index = midiMenuEntryFor (registry, "p3Fuzz");
    ASSERT_GE (index, 0);
    EXPECT_TRUE (registry.isChainSlotEntry (index));
    const auto header = headerOf (buildMidiMenu (registry, index));
    EXPECT_TRUE (header.startsWith ("Block 2")) << header;
    EXPECT_TRUE (header.endsWith ("(Hyper Fuzz) - Unassigned")) << header;

    // An index outside the registry builds an empty menu rather than reading past the entries.
    EXPECT_TRUE (itemsOf (buildMidiMenu (registry, registry.getEntryCount())).empty());
    // The valid indices are 0 up to getEntryCount() - 1; both neighbours of that range are tried.
    EXPECT_TRUE (itemsOf (buildMidiMenu (registry, -1)).empty());
}

TEST (MidiMenu, CancelIsOfferedOnlyWhileALearnIsArmed)
{
    ZALMORAudioProcessor processor;
    auto& registry = processor.midiMappings;
    const int input = midiMenuEntryFor (registry, "input");
    for (const bool armed : { false, true })
    {
        // learnRequest holds the index of the entry waiting for a controller, or -1 when none is.
        // The cancel item is present in both menus either way; only its enabled state follows this
        // value.
        registry.learnRequest = armed ? input : -1;
        EXPECT_EQ (findItem (itemsOf (buildMidiMenu (registry, input)), midiCancelLearnItem)->enabled, armed);
        EXPECT_EQ (findItem (itemsOf (buildMidiOverview (registry)), midiOverviewCancelItem)->enabled, armed);
    }
}

TEST (MidiMenu, AnswersArmClearAndCancelThroughTheRegistry)
{
    ZALMORAudioProcessor processor;
    auto& registry = processor.midiMappings;
    const int bank = midiMenuEntryFor (registry, "ampBank");

    struct Case
    {
        const char* what;
        int result, index;
        int expectedRequest;
    };
    // A toggle learn stores the flag in the same number as the index, so whoever reads
    // learnRequest has to mask it off before using the index. A learn for an index outside the
    // registry ends at -1: it also drops the request that was pending.
    const Case cases[] = {
        { "absolute learn", midiLearnAbsoluteItem, bank, bank },
        { "toggle learn", midiLearnToggleItem, bank, bank | zalmor::toggleKeyFlag },
        { "learn for an index past the entries", midiLearnAbsoluteItem, registry.getEntryCount(), -1 },
        { "learn for a negative index", midiLearnToggleItem, -7, -1 },
        { "cancel", midiCancelLearnItem, bank, -1 },
        { "clear for an index past the entries", midiClearAssignmentItem, 4000, -1 },
    };
    for (const auto& c : cases)
    {
        // Starts each case with a learn already armed, so that an expected -1 proves the request
        // was withdrawn and not merely never set.
        registry.learnRequest = 5;
        applyMidiMenuResult (registry, c.result, c.index);
        EXPECT_EQ (registry.learnRequest.load(), c.expectedRequest) << c.what;
    }
    // The last case asked for a clear at index 4000; an index outside the registry must not report
    // changed bindings.
    EXPECT_FALSE (registry.learnedFlag.load()) << "nothing was cleared";

    // A dismissed menu changes nothing.
    registry.learnRequest = bank;
    // PopupMenu answers 0 when it is closed without a choice, so 0 can't serve as the id of an
    // action.
    applyMidiMenuResult (registry, 0, bank);
    EXPECT_EQ (registry.learnRequest.load(), bank);

    // Clearing drops the binding, cancels the learn and tells the editor the bindings changed.
    registry.entry (bank).key = 0x0140 | 0x2000; // channel 2, CC 63, toggle
    // The low byte 0x40 is 64 for CC 63: the controller number is stored one higher, which leaves
    // key 0 free to mean unassigned.
    EXPECT_TRUE (headerOf (buildMidiMenu (registry, bank)).endsWith ("Ch 2 CC 63 (toggle)"));
    applyMidiMenuResult (registry, midiClearAssignmentItem, bank);
    EXPECT_EQ (registry.entry (bank).key.load(), 0);
    // The learn armed above for this same entry goes with the binding; otherwise the next
    // controller moved would bind it again at once.
    EXPECT_EQ (registry.learnRequest.load(), -1);
    EXPECT_TRUE (registry.learnedFlag.load());
    EXPECT_TRUE (headerOf (buildMidiMenu (registry, bank)).endsWith ("Unassigned"));
}

// The overview has two fixed rows, the hint and the cancel item, followed by one submenu per
// section. Pedal controls are listed through their slot entries, so the sections stay the same
// whichever pedals are on the board.
TEST (MidiOverview, ListsEveryBindingBySectionAndLeavesOutPedalsAndBookkeeping)
{
    ZALMORAudioProcessor processor;
    auto& registry = processor.midiMappings;
    setParameter (processor, "pedalChain", hyperInSlotTwo);

    const auto overview = buildMidiOverview (registry); // the items point into its submenus
    const auto items = itemsOf (overview);
    ASSERT_GE (items.size(), 8u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "Right-click a knob or switch to learn MIDI");
    EXPECT_EQ (items[1].id, midiOverviewCancelItem);
    EXPECT_EQ (items[1].text, "Cancel MIDI Learn");

    const juce::StringArray sectionNames { "Amp / Global", "Block 1", "Block 2", "Block 3", "Block 4", "FX" };
    // Two fixed rows plus six sections make eight items. The count also guards the indexing by 2 +
    // s in the loop.
    ASSERT_EQ (items.size(), 2u + static_cast<size_t> (sectionNames.size()));
    juce::StringArray listedIds;
    for (int s = 0; s < sectionNames.size(); ++s)
    {
        const auto& section = items[2u + static_cast<size_t> (s)];
        EXPECT_EQ (section.text, sectionNames[s]);
        ASSERT_NE (section.subMenu, nullptr) << section.text;
        for (const auto& item : itemsOf (*section.subMenu))
        {
            // An item's id is its registry index plus the base, which keeps these ids apart from
            // the cancel item's id.
            const int index = item.id - midiOverviewEntryBase;
            const auto id = registry.entryParameterId (index);
            EXPECT_TRUE (item.enabled);
            EXPECT_EQ (item.text, registry.entryDisplayName (index) + " - " + registry.entryKeyText (index));
            listedIds.add (id);

            if (s == 0)
            {
                EXPECT_FALSE (id.startsWith ("fx") || registry.isChainSlotEntry (index)) << id;
            }
            else if (s == 5)
            {
                EXPECT_TRUE (id.startsWith ("fx")) << id;
            }
            else
            {
                // Sections 1 to 4 sit at the position of their block number, so s serves as the
                // digit in the entry's name.
                EXPECT_TRUE (id.startsWith ("midiBlock" + juce::String (s))) << id;
            }
        }
        if (s >= 1 && s <= 4)
        {
            // A block lists its eight entries even when its slot is empty; here only slot 2 holds
            // a pedal.
            EXPECT_EQ (itemsOf (*section.subMenu).size(), 8u) << section.text;
        }
    }

    EXPECT_TRUE (listedIds.contains ("input"));
    EXPECT_TRUE (listedIds.contains ("fxEchoStereo"));
    EXPECT_TRUE (listedIds.contains ("midiBlock2Knob1"));
    // p3Fuzz is left out although its pedal is on the board, because midiBlock2Knob1 and its
    // neighbours stand for that slot's controls.
    for (const auto* excluded : { "stereo", "pedalOrder", "pedalSlots", "pedalBoard", "pedalChain", "p1Drive", "p3Fuzz", "p7Scoop" })
        EXPECT_FALSE (listedIds.contains (excluded)) << excluded;

    // Choosing an item names the entry whose own menu opens; 1 cancels; a dismissal does nothing.
    registry.learnRequest = 3;
    // The entry's name is returned for the caller to open that entry's menu. Picking an entry does
    // not touch a learn that is already armed, hence the unchanged 3 below.
    EXPECT_EQ (applyMidiOverviewResult (registry, registry.findEntryByName ("input") + midiOverviewEntryBase), "input");
    EXPECT_EQ (registry.learnRequest.load(), 3);
    EXPECT_EQ (applyMidiOverviewResult (registry, 0), "");
    EXPECT_EQ (registry.learnRequest.load(), 3);
    EXPECT_EQ (applyMidiOverviewResult (registry, midiOverviewCancelItem), "");
    EXPECT_EQ (registry.learnRequest.load(), -1);
    // An id far beyond the last entry must be turned away before it is used as an index.
    EXPECT_EQ (applyMidiOverviewResult (registry, 100000), "");
}

// The answer changes the registry at once, but the host is told from the editor's timer. The test
// calls timerCallback by hand, so the count must be 0 before it and 1 after it.
TEST (EditorMidiMenus, AClearIsToldToTheHostAtTheNextTick)
{
    zalmor::testing::HeadlessEditor h;
    zalmor::testing::HostStateChanges host;
    h.processor().addListener (&host);
    auto& registry = h.processor().midiMappings;
    const int gain = registry.findEntryByName ("ampProfile");
    // Any non-zero key will do; the clear needs a binding to remove.
    registry.entry (gain).key = 0x0105;

    EditorTestAccess::handleMidiMenuResult (h.editor(), midiClearAssignmentItem, gain);
    EXPECT_EQ (host.stateChanges, 0);
    h.editor().timerCallback();
    EXPECT_EQ (host.stateChanges, 1);
    EXPECT_EQ (registry.entry (gain).key.load(), 0);
    // host is declared after h and so is destroyed first; left registered, it would be a dangling
    // listener on the processor.
    h.processor().removeListener (&host);
}

// A popup menu answers later, possibly when its editor is closed. The callbacks are taken while
// the editor lives and called again after close, as a late answer would be.
TEST (EditorMidiMenus, AnswersArrivingAfterTheEditorHasGoneDoNothing)
{
    zalmor::testing::HeadlessEditor h;
    auto& registry = h.processor().midiMappings;
    const int gain = registry.findEntryByName ("ampProfile");
    // The callback keeps the entry index it was made for, since the menu's answer carries only the
    // item id.
    const auto menuAnswer = EditorTestAccess::midiMenuCallback (h.editor(), gain);
    const auto overviewAnswer = EditorTestAccess::midiOverviewCallback (h.editor());

    // While the editor lives, the answers reach it.
    menuAnswer (midiLearnAbsoluteItem);
    EXPECT_EQ (registry.learnRequest.load(), gain);
    overviewAnswer (midiOverviewCancelItem);
    EXPECT_EQ (registry.learnRequest.load(), -1);

    // Closes the editor while the processor stays, so the registry can still be read below.
    h.close();
    menuAnswer (midiLearnAbsoluteItem);
    overviewAnswer (gain + midiOverviewEntryBase);
    // The request was -1 before the close, so a late learn that got through would show up here as
    // the gain entry's index.
    EXPECT_EQ (registry.learnRequest.load(), -1);
}

TEST (EditorMidiMenus, EveryShellKnobAndSwitchOpensItsMenuOnARightClick)
{
    zalmor::testing::HeadlessEditor h;
    for (const auto* id : { "input", "gate", "output", "transpose", "pre", "ampProfile", "eq_low", "eq_mid", "eq_high",
                            "tight", "tame", "presence", "depth", "ampBank", "ampBoost", "gatebypass", "transposeon" })
    {
        auto* control = EditorTestAccess::shellControl (h.editor(), id);
        ASSERT_NE (control, nullptr) << id;
        const auto* callback = EditorTestAccess::rightClickAction (*control);
        ASSERT_NE (callback, nullptr) << id;
        // Two things can be lacking: the action itself, seen as a null pointer above, or a
        // function assigned to it, seen here. The action is not run.
        EXPECT_TRUE (static_cast<bool> (*callback)) << id << " has no MIDI menu";
    }
}

TEST (StereoReadouts, AClickSetsItsParameterAsOneGestureAndLightsTheChosenHalf)
{
    zalmor::testing::HeadlessEditor h;
    auto& e = h.editor();
    struct Case
    {
        const char* parameter;
        // Positions in the editor's row of readouts: the ECHO pair takes 0 and 1, the CHAMBER pair
        // 2 and 3.
        int mono, stereo;
        const char* monoTooltip;
    };
    const Case cases[] = {
        { "fxEchoStereo", 0, 1, "Mono ECHO, the original single-channel delay." },
        { "fxChamberStereo", 2, 3, "Mono CHAMBER, the original reverb." },
    };
    for (const auto& c : cases)
    {
        auto& mono = EditorTestAccess::stereoReadout (e, c.mono);
        auto& stereo = EditorTestAccess::stereoReadout (e, c.stereo);
        EXPECT_EQ (mono.getButtonText(), "Mono");
        EXPECT_EQ (stereo.getButtonText(), "Stereo");
        EXPECT_EQ (mono.getTooltip(), c.monoTooltip);
        EXPECT_TRUE (stereo.getTooltip().startsWith ("Stereo ping-pong ECHO") || stereo.getTooltip().startsWith ("Wide stereo CHAMBER"));
        EXPECT_TRUE (stereo.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

        auto* parameter = h.processor().valueTreeState.getParameter (c.parameter);
        GestureCounter gestures;
        parameter->addListener (&gestures);

        // onClick is called directly, so the handler runs at once without a message loop. The lit
        // half must follow in the same call, with no timer tick in between.
        mono.onClick();
        EXPECT_EQ (parameter->getValue(), 0.0f);
        EXPECT_TRUE (mono.getToggleState());
        EXPECT_FALSE (stereo.getToggleState());

        stereo.onClick();
        EXPECT_EQ (parameter->getValue(), 1.0f);
        EXPECT_FALSE (mono.getToggleState());
        EXPECT_TRUE (stereo.getToggleState());
        // One begin and one end for each of the two clicks. Hosts use the pair to group a change
        // when recording automation, so neither may be missing or doubled.
        EXPECT_EQ (gestures.begun, 2);
        EXPECT_EQ (gestures.ended, 2);
        // gestures lives for one pass of the loop only, so it has to leave the parameter before
        // the pass ends.
        parameter->removeListener (&gestures);

        // A change from elsewhere (the host, a preset) shows at the next tick.
        parameter->setValueNotifyingHost (0.0f);
        // Unlike a click, an outside change reaches the buttons through the timer, which reads the
        // parameter's value again.
        e.timerCallback();
        EXPECT_TRUE (mono.getToggleState());
        EXPECT_FALSE (stereo.getToggleState());
    }
}
