// The about panel on an editor without a window: its lines and controls at the editor's scale,
// what dismisses it, the MIDI button's text, and that it never outlives the editor.

#include "support/EditorTestSupport.h"

#include "editor/overlays/InfoOverlay.h"

using zalmor::editor::InfoOverlay;
using zalmor::editor::LinkLabel;
using zalmor::testing::HeadlessEditor;

namespace
{
// The children are scanned from back to front, so if the editor already holds a panel the earlier
// one may be the one returned. The pointer is not owned: dismissing the panel or closing the
// editor destroys it, which is why callers that outlive either hold it in a SafePointer. Null
// means the editor has no panel among its children.
InfoOverlay* openPanel (ZALMORAudioProcessorEditor& editor)
{
    editor.showInfoOverlay();
    for (auto* child : editor.getChildren())
        if (auto* panel = dynamic_cast<InfoOverlay*> (child))
            return panel;
    return nullptr;
}

// Calls mouseDown directly, so no hit testing takes place: the caller chooses the receiver, and
// the position is in that component's own coordinates. The handler may delete the component, so
// nothing may touch it after the call.
void pressOn (juce::Component& component, juce::Point<int> at)
{
    const auto position = at.toFloat();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), position,
                                  juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &component, &component, now, position, now, 1, false);
    component.mouseDown (event);
}
} // namespace

TEST (AboutPanel, LaysOutItsTenLinesAndControlsAtTheEditorsScale)
{
    // The expected pixels at each scale, which is the width over 2000. The gap is plainly 10 times
    // the scale, but the row height and button width have floors: at 0.5 they would be 20 and 130,
    // and 24 and 140 are expected. The column is the width less 80 at every size, and the title
    // box is slightly taller than its font, 74 for a height of 70 at scale 1.
    struct Case
    {
        int width, height;
        float scale;
        int gap, rowH, buttonWidth, columnWidth, titleBox;
    };
    for (const auto& c : { Case { 1000, 674, 0.5f, 5, 24, 140, 920, 37 }, Case { 2000, 1348, 1.0f, 10, 40, 260, 1920, 74 },
                           Case { 4000, 2696, 2.0f, 20, 80, 520, 3920, 147 } })
    {
        HeadlessEditor h;
        h.editor().setSize (c.width, c.height);
        juce::Component::SafePointer<InfoOverlay> panel (openPanel (h.editor()));
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getBounds(), h.editor().getLocalBounds());
        // Two rows, the button and the hint, with a gap above, between and below them: at scale
        // 0.5 that is 15 + 48 = 63.
        EXPECT_EQ (panel->getControlsHeight(), 3 * c.gap + 2 * c.rowH);

        const auto& items = panel->getContentItems();
        ASSERT_EQ (items.size(), 10);
        for (int i = 0; i < items.size(); ++i)
        {
            auto* label = dynamic_cast<juce::Label*> (items[i]);
            ASSERT_NE (label, nullptr);
            EXPECT_EQ (label->getText(), InfoOverlay::lines[i].text);
            EXPECT_EQ (label->getX(), (c.width - c.columnWidth) / 2);
            EXPECT_EQ (label->getWidth(), c.columnWidth);
            // JUCE fonts have a minimum height of 0.1, so a line with no design size still reports
            // that much.
            EXPECT_FLOAT_EQ (label->getFont().getHeight(), juce::jmax (0.1f, InfoOverlay::lines[i].designSize * c.scale)) << i;
            EXPECT_TRUE (label->getFont().isBold());
            EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centred));
            if (i > 0)
            {
                // The spacer has no height but still gets a gap on both sides, so at scale 1 the
                // lines around it stand 20 pixels apart.
                EXPECT_EQ (label->getY(), items[i - 1]->getBottom() + c.gap) << i;
            }
        }
        EXPECT_EQ (items[0]->getHeight(), c.titleBox);
        EXPECT_EQ (dynamic_cast<juce::Label*> (items[0])->getText(), "ZALMOR");
        EXPECT_EQ (items[3]->getHeight(), 0); // the spacer

        // The two web links show their addresses and open them.
        for (int i = 0; i < items.size(); ++i)
        {
            auto* link = dynamic_cast<LinkLabel*> (items[i]);
            EXPECT_EQ (link != nullptr, i == 7 || i == 8) << i;
            if (link != nullptr)
            {
                EXPECT_EQ (link->getUrl(), link->getText());
                EXPECT_TRUE (link->getUrl().startsWith ("https://"));
            }
        }

        // The block of lines and controls sits centred; the button and the hint below the last line.
        auto& button = panel->getMidiButton();
        EXPECT_EQ (button.getButtonText(), "MIDI");
        EXPECT_EQ (button.getWidth(), c.buttonWidth);
        EXPECT_EQ (button.getHeight(), c.rowH);
        // Its text grows with it: half the button's height.
        EXPECT_FLOAT_EQ (button.getLookAndFeel().getTextButtonFont (button, button.getHeight()).getHeight(), 0.5f * c.rowH);
        EXPECT_EQ (button.getY(), items.getLast()->getBottom() + c.gap);
        EXPECT_LE (std::abs (button.getBounds().getCentreX() - c.width / 2), 1);
        EXPECT_EQ (panel->getExitHint().getText(), "Click anywhere to exit");
        EXPECT_EQ (panel->getExitHint().getY(), button.getBottom() + c.gap);
        const int top = items[0]->getY();
        const int below = c.height - panel->getExitHint().getBottom();
        // The block counts the gap under the hint as its own, so that gap is taken off the space
        // below before comparing. Two pixels are allowed for rounding.
        EXPECT_LE (std::abs (top - (below - c.gap)), 2) << top << " above, " << below << " below";

        panel->dismiss();
    }
}

TEST (AboutPanel, FollowsTheEditorWhenItIsResized)
{
    HeadlessEditor h;
    h.editor().setSize (1000, 674);
    auto* panel = openPanel (h.editor());
    ASSERT_NE (panel, nullptr);
    // The same panel is measured before and after, so it has to lay itself out again, controls and
    // fonts included, rather than be opened anew at the new size.
    h.editor().setSize (2000, 1348);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 2000, 1348));
    EXPECT_EQ (panel->getMidiButton().getWidth(), 260);
    EXPECT_FLOAT_EQ (dynamic_cast<juce::Label*> (panel->getContentItems()[0])->getFont().getHeight(), 70.0f);
}

TEST (AboutPanel, EscapeWithoutModifiersAndClicksOutsideTheLinksAndButtonDismissIt)
{
    HeadlessEditor h;
    auto* first = openPanel (h.editor());
    ASSERT_NE (first, nullptr);
    juce::Component::SafePointer<InfoOverlay> panel (first);

    // A modifier makes it a different key press, so Escape is refused and left unhandled, as a
    // letter is.
    for (const auto modifier : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
        EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, modifier, 0), panel.getComponent()));
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('a'), panel.getComponent()));
    ASSERT_NE (panel, nullptr);
    // The panel is destroyed inside this call and still has to report the key as handled; only the
    // SafePointer may be consulted afterwards.
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey), panel.getComponent()));
    EXPECT_EQ (panel, nullptr);

    // Plain lines and the hint pass clicks to the panel; links and the button keep theirs.
    panel = openPanel (h.editor());
    ASSERT_NE (panel, nullptr);
    const auto& items = panel->getContentItems();
    const auto centreOf = [] (juce::Component* c) { return c->getBounds().getCentre(); };
    // Getting the panel itself back means the label lets the click through, which is what makes a
    // press on plain text count as a press on the panel.
    EXPECT_EQ (panel->getComponentAt (centreOf (items[0])), panel.getComponent());
    EXPECT_EQ (panel->getComponentAt (centreOf (items[5])), panel.getComponent());
    EXPECT_EQ (panel->getComponentAt (panel->getExitHint().getBounds().getCentre()), panel.getComponent());
    EXPECT_EQ (panel->getComponentAt (centreOf (items[7])), items[7]);
    EXPECT_EQ (panel->getComponentAt (centreOf (items[8])), items[8]);
    EXPECT_EQ (panel->getComponentAt (panel->getMidiButton().getBounds().getCentre()), &panel->getMidiButton());

    pressOn (*panel, centreOf (items[0]));
    EXPECT_EQ (panel, nullptr);
    // Here the old pointer serves purely as an address to look up in the child list; it is not
    // dereferenced, as its panel is gone.
    EXPECT_EQ (h.editor().getIndexOfChildComponent (first), -1);
}

TEST (AboutPanel, MidiButtonReadsLearningWhileALearnIsArmed)
{
    HeadlessEditor h;
    auto* panel = openPanel (h.editor());
    ASSERT_NE (panel, nullptr);
    auto& learn = h.processor().midiMappings.learnRequest;

    // A value of 0 or more stands for an armed request here and -1 for none. The button's text
    // follows on the editor's next timer tick, so the tick is run by hand after each change.
    learn = 3;
    h.editor().timerCallback();
    EXPECT_EQ (panel->getMidiButton().getButtonText(), "MIDI: LEARNING");
    learn = -1;
    h.editor().timerCallback();
    EXPECT_EQ (panel->getMidiButton().getButtonText(), "MIDI");

    // Pressing it leaves the panel open.
    juce::Component::SafePointer<InfoOverlay> open (panel);
    // Runs the button's callback directly, without a mouse event.
    panel->getMidiButton().onClick();
    EXPECT_NE (open, nullptr);
}

TEST (AboutPanel, GoesWithTheEditorAndItsButtonDoesNothingAfterwards)
{
    HeadlessEditor h;
    juce::Component::SafePointer<InfoOverlay> panel (openPanel (h.editor()));
    ASSERT_NE (panel, nullptr);
    juce::Component::SafePointer<InfoOverlay> second (openPanel (h.editor()));
    // A copy of the callback, since the button and its own onClick are destroyed with the editor.
    // Whatever it captured must therefore cope with the editor being gone.
    const auto click = panel->getMidiButton().onClick;

    h.close();
    EXPECT_EQ (panel, nullptr);
    EXPECT_EQ (second, nullptr);
    click(); // reaches no destroyed editor

    // A new editor on the same processor opens without a panel.
    auto& e = h.open();
    for (auto* child : e.getChildren())
        EXPECT_EQ (dynamic_cast<InfoOverlay*> (child), nullptr);
}

TEST (AboutPanel, StaysAboveTheTunerWhenTheTunerComesOnWhileItIsOpen)
{
    HeadlessEditor h;
    auto& e = h.editor();
    auto* panel = openPanel (e);
    ASSERT_NE (panel, nullptr);
    e.toggleTuner();
    e.timerCallback();
    // JUCE lists children from back to front, so a higher index is nearer the viewer. This is a
    // reference to the live list, so the check after the later tick sees the current order.
    const auto& children = e.getChildren();
    auto* tuner = EditorTestAccess::rackTuner (e);
    EXPECT_TRUE (tuner->isVisible());
    EXPECT_GT (children.indexOf (panel), children.indexOf (tuner));
    // The dimmer sits directly behind the tuner, which puts the panel in front of both.
    EXPECT_EQ (children.indexOf (EditorTestAccess::tunerDimmer (e)), children.indexOf (tuner) - 1);
    // Later ticks leave that order alone.
    h.clock.advance (100.0);
    e.timerCallback();
    EXPECT_GT (children.indexOf (panel), children.indexOf (tuner));
}
