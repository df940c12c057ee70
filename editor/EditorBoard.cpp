// The PEDAL page's board: the mouse on the slots (hover, menus, drag to reorder), the board's
// parameters written and read back, and the pedal units laid out on their slots. The board's logic
// is PedalBoardModel's; this carries out what it answers.

#include "editor/PluginEditor.h"

#include "editor/MenuShowing.h"
#include "editor/PedalBoardMenus.h"

#include <cmath>

using namespace zalmor::editor;

namespace
{
constexpr int pedalPage = 0;

// The board's four parameters, in the order they are written.
constexpr const char* boardParameterIds[4] = { "pedalChain", "pedalBoard", "pedalSlots", "pedalOrder" };
} // namespace

BoardHit ZALMORAudioProcessorEditor::hitTestBoard (juce::Point<int> design) const noexcept
{
    return board.hitTest (design);
}

void ZALMORAudioProcessorEditor::repaintBoardArea()
{
    // In design pixels this band runs from y 316 to 1229, which takes in the pedal units standing
    // from 394 to 1140.
    repaint (designToScreen (0, 316, 2000, 913));
}

void ZALMORAudioProcessorEditor::clearBoardHover()
{
    board.setHover ({});
}

void ZALMORAudioProcessorEditor::mouseMove (const juce::MouseEvent& e)
{
    // Stays empty on another page, before the units are built or while a pedal is held, so a hover
    // left from before is cleared by the same path that sets one.
    BoardHit hover;
    if (currentPage == pedalPage && boardUnitsBuilt() && board.dragPedal < 0)
        hover = board.hoverFor (hitTestBoard (screenToDesign (e.getPosition())));
    if (! board.setHover (hover))
        return;
    setMouseCursor (hover.slot >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaintBoardArea();
}

void ZALMORAudioProcessorEditor::mouseExit (const juce::MouseEvent&)
{
    // With nothing hovered there is nothing to undo, and the repaint is spared.
    if (board.hoverSlot < 0 && board.hoverButton < 0)
        return;
    clearBoardHover();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaintBoardArea();
}

void ZALMORAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    // Comes before the page check so that it also runs for a press that is then ignored.
    board.forgetPress();
    if (currentPage != pedalPage || ! boardUnitsBuilt())
        return;

    const auto design = screenToDesign (e.getPosition());
    const auto hit = hitTestBoard (design);
    switch (board.press (hit, design.x, e.mods.isRightButtonDown()))
    {
        case PedalBoardModel::PressAction::showAddMenu:
            showAddPedalMenu (hit.slot);
            break;
        case PedalBoardModel::PressAction::showSlotMenu:
            showPedalSlotMenu (hit.slot);
            break;
        // These need no action yet; mouseDrag and mouseUp carry the press on.
        case PedalBoardModel::PressAction::nothing:
        case PedalBoardModel::PressAction::dragCandidate:
        case PedalBoardModel::PressAction::remembered:
            break;
    }
}

void ZALMORAudioProcessorEditor::mouseDrag (const juce::MouseEvent& e)
{
    // Read before drag() advances the model, so the unit hidden below is the one held when this
    // step began.
    const int pedal = board.dragPedal;
    const auto step = board.drag (e.getDistanceFromDragStart(), screenToDesign (e.getPosition()).x);
    // Only the controls are hidden here. layoutBoard keeps them hidden for as long as the drag is
    // active and shows them again afterwards.
    if (step.started && pedal >= 0 && static_cast<size_t> (pedal) < boardUnits.size())
        setUnitVisible (boardUnits[static_cast<size_t> (pedal)], false);
    if (step.moved)
        layoutBoard();
    if (step.repaint)
        repaint();
}

void ZALMORAudioProcessorEditor::mouseUp (const juce::MouseEvent& e)
{
    const auto release = board.release (hitTestBoard (screenToDesign (e.getPosition())));
    switch (release.action)
    {
        case PedalBoardModel::Release::relayout:
            layoutBoard();
            break;
        // Dragging only lays the board out again; the parameters are written here, on release, so
        // the host does not receive every intermediate order.
        case PedalBoardModel::Release::relayoutAndWrite:
            layoutBoard();
            writeBoardParameters();
            break;
        case PedalBoardModel::Release::removeSlotPedal:
            removePedal (release.slot);
            break;
        case PedalBoardModel::Release::showSlotMenu:
            showPedalSlotMenu (release.slot);
            break;
        case PedalBoardModel::Release::showAddMenu:
            showAddPedalMenu (release.slot);
            break;
        case PedalBoardModel::Release::nothing:
            break;
    }
}

void ZALMORAudioProcessorEditor::showAddPedalMenu (int slot)
{
    showMenu (buildAddPedalMenu (board, slot), juce::PopupMenu::Options().withMousePosition(),
              [safeThis = SafePointer<ZALMORAudioProcessorEditor> (this), slot] (int result)
              {
                  // The answer arrives after this method has returned, when the editor may be
                  // gone; SafePointer is null then. A result of 0 means the menu was dismissed.
                  if (safeThis != nullptr && result != 0)
                      safeThis->handleAddPedalMenuResult (slot, result);
              });
}

void ZALMORAudioProcessorEditor::showPedalSlotMenu (int slot)
{
    // The pedal is captured along with the slot, because the slot may hold another one by the time
    // the menu is answered.
    const int pedal = board.pedalIn (slot);
    if (pedal < 0)
        return;
    showMenu (buildPedalSlotMenu (board, slot), juce::PopupMenu::Options().withMousePosition(),
              [safeThis = SafePointer<ZALMORAudioProcessorEditor> (this), slot, pedal] (int result)
              {
                  if (safeThis != nullptr && result != 0)
                      safeThis->handlePedalSlotMenuResult (slot, pedal, result);
              });
}

void ZALMORAudioProcessorEditor::handleAddPedalMenuResult (int slot, int result)
{
    // The host or a preset may have filled the slot while the menu was open, perhaps since the last
    // tick: the board is brought up to date before the answer is weighed.
    readBoardFromPedalChain();
    const auto choice = addPedalMenuChoice (board, slot, result);
    if (choice.action == PedalMenuChoice::putPedal)
        setPedal (slot, choice.pedal);
}

void ZALMORAudioProcessorEditor::handlePedalSlotMenuResult (int slot, int menuPedal, int result)
{
    readBoardFromPedalChain();
    // menuPedal is what the slot held when the menu opened, while the board has just been read
    // again, so the two can differ.
    const auto choice = pedalSlotMenuChoice (board, slot, menuPedal, result);
    if (choice.action == PedalMenuChoice::putPedal)
        setPedal (slot, choice.pedal);
    else if (choice.action == PedalMenuChoice::removePedal)
        removePedal (slot);
}

void ZALMORAudioProcessorEditor::writePedalOnSwitch (int pedal, bool on)
{
    // An index outside the table, such as a negative one standing for no pedal, writes nothing.
    if (pedal >= 0 && pedal < numPedalUnits)
        writeSwitchParameter (pedalUnitSpecs[static_cast<size_t> (pedal)].onParameterId, on);
}

void ZALMORAudioProcessorEditor::setPedal (int slot, int pedal)
{
    const auto replaced = board.setPedal (slot, pedal);
    // An empty optional means the model did not make the change, so neither parameters nor layout
    // are touched.
    if (! replaced.has_value())
        return;
    writeBoardParameters();
    // The old pedal goes off before the new one goes on; if both were the same pedal, the later
    // write would leave it on.
    writePedalOnSwitch (*replaced, false);
    writePedalOnSwitch (pedal, true);
    clearBoardHover();
    layoutBoard();
    syncBoardUnits();
}

void ZALMORAudioProcessorEditor::removePedal (int slot)
{
    const auto removed = board.removePedal (slot);
    if (! removed.has_value())
        return;
    writeBoardParameters();
    writePedalOnSwitch (*removed, false);
    clearBoardHover();
    // clearBoardHover changes only the model, so the pointing hand has to be put back separately.
    setMouseCursor (juce::MouseCursor::NormalCursor);
    layoutBoard();
    syncBoardUnits();
}

void ZALMORAudioProcessorEditor::writeBoardParameters()
{
    const auto values = board.encode();
    // Stored before any parameter changes, so whatever reacts to the writes below already finds
    // the new value in the model.
    board.lastChainValue = values.pedalChain;

    // Each its own gesture, so a host records four separate changes.
    const int encoded[4] = { values.pedalChain, values.pedalBoard, values.pedalSlots, values.pedalOrder };
    for (int i = 0; i < 4; ++i)
        if (auto* parameter = audioProcessor.valueTreeState.getParameter (boardParameterIds[i]))
        {
            parameter->beginChangeGesture();
            // The host works with normalised values, hence the conversion from the encoded number.
            // A parameter that does not exist is skipped and the others are still written.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (encoded[i])));
            parameter->endChangeGesture();
        }
}

void ZALMORAudioProcessorEditor::readBoardFromPedalChain()
{
    const auto* chain = audioProcessor.valueTreeState.getRawParameterValue ("pedalChain");
    // A chain value that arrives during a drag is not applied, so the order under the mouse stays
    // put; a later call picks up the value current then.
    if (chain == nullptr || board.dragPedal >= 0)
        return;
    // The raw value is a float holding a whole number, and rounding keeps something like 5.9999
    // from being cut to 5.
    if (board.readChain (static_cast<int> (std::lround (chain->load()))))
        layoutBoard();
}

void ZALMORAudioProcessorEditor::layoutBoard()
{
    // Until all the pedal units exist, indexing by pedal number below would run past the end.
    if (boardUnits.size() < static_cast<size_t> (numPedalUnits))
        return;

    for (int pedal = 0; pedal < numPedalUnits; ++pedal)
    {
        auto& unit = boardUnits[static_cast<size_t> (pedal)];
        const int slot = board.slotOf (pedal);
        if (slot >= 0)
        {
            const auto& spec = pedalUnitSpecs[static_cast<size_t> (pedal)];
            // The picture's left edge follows the slot: in a column at x 30, an offset of 28 would
            // put it at 58. A pedal in no slot keeps its old rectangle and is hidden below.
            unit.x = boardSlotColumns[static_cast<size_t> (slot)] + spec.artOffsetX;
            unit.width = spec.width;
            layoutBoardUnit (unit);
        }
        // Both conditions are needed: a pedal that is merely pressed keeps its controls until the
        // drag becomes active.
        const bool dragged = pedal == board.dragPedal && board.dragActive;
        setUnitVisible (unit, currentPage == pedalPage && slot >= 0 && ! dragged);
    }
    repaint();
}
