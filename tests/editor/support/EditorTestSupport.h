#pragma once

// The editor test ground's headless half: a processor with an editor on it, a clock the test moves,
// a look inside the editor, and pixel reads of a rendered snapshot. No display is needed; every
// editor test runs inside the one JUCE GUI session that GuiTestMain.cpp opens.

#include "editor/PluginEditor.h"
#include "editor/overlays/ModalOverlay.h"

#include <gtest/gtest.h>

#include <memory>

// What the tests read and set inside the editor. Friend of ZALMORAudioProcessorEditor; add an
// accessor here rather than widening the editor's interface.
struct EditorTestAccess
{
    using Editor = ZALMORAudioProcessorEditor;

    static zalmor::editor::LayoutTransform transform (const Editor& e) { return e.layoutTransform(); }
    static const zalmor::editor::LayoutElements& elements (const Editor& e) { return e.layoutElements; }
    static int currentPage (const Editor& e) { return e.currentPage; }
    static void setCurrentPage (Editor& e, int page) { e.currentPage = page; }
    static void removeLayoutElement (Editor& e, const juce::String& name)
    {
        e.layoutElements.removeObject (e.findLayoutElement (name));
    }
    static void moveLayoutElement (Editor& e, const juce::String& name, int x, int y)
    {
        for (auto* element : e.layoutElements)
            if (element->name.equalsIgnoreCase (name))
            {
                element->x = x;
                element->y = y;
                return;
            }
    }
    static void reloadImages (Editor& e) { e.loadImages(); }
    static const juce::Image& backgroundImage (const Editor& e) { return e.backgroundImage; }
    static const juce::Image& boardBackgroundImage (const Editor& e) { return e.boardBackgroundImage; }
    static void setPageImages (Editor& e, juce::Image amp, juce::Image board)
    {
        e.backgroundImage = std::move (amp);
        e.boardBackgroundImage = std::move (board);
    }
    static const juce::Image& scaledBackground (const Editor& e) { return e.scaledBackground; }
    static juce::Component* rackTuner (const Editor& e) { return e.rackTuner.get(); }
    static juce::Component* tunerDimmer (const Editor& e) { return e.tunerDimmer.get(); }
    static zalmor::editor::PageSlideComponent* pageSlide (const Editor& e) { return e.pageSlide.get(); }
    static juce::ImageButton* presetButton (const Editor& e, Editor::PresetButton which) { return e.presetButtons[static_cast<size_t> (which)].get(); }
    static const juce::Label& presetNameLabel (const Editor& e) { return e.presetNameLabel; }
    static bool isClosing (const Editor& e) { return e.isClosing; }
    static void applyStandaloneDefaults (Editor& e) { e.applyStandaloneDefaults(); }

    // Widgets and the value popup.
    static juce::Label* valuePopup (const Editor& e) { return e.valuePopup.get(); }
    static juce::Slider::Listener* valuePopupListener (const Editor& e) { return e.valuePopupListener.get(); }

    // The shell's controls by the parameter they are bound to ("ampProfile", "gatebypass" ...), the
    // page buttons (0..3), the cabinet buttons (A, B, C, custom, off) and the pictures.
    static juce::Component* shellControl (Editor& e, const juce::String& parameterId)
    {
        static const juce::StringArray top { "input", "gate", "transpose", "output" };
        static const juce::StringArray amp { "pre", "ampProfile", "eq_low", "eq_mid", "eq_high", "tight", "tame", "presence", "depth" };
        if (top.contains (parameterId))
            return e.topKnobs[static_cast<size_t> (top.indexOf (parameterId))].get();
        if (amp.contains (parameterId))
            return e.ampKnobs[static_cast<size_t> (amp.indexOf (parameterId))].get();
        if (parameterId == "ampBank")
            return &e.ampBankSwitch;
        if (parameterId == "ampBoost")
            return &e.boostSwitch;
        if (parameterId == "gatebypass")
            return &e.gateSwitch;
        if (parameterId == "transposeon")
            return &e.transposeSwitch;
        return nullptr;
    }
    static juce::Slider& knob (Editor& e, const juce::String& parameterId) { return *dynamic_cast<juce::Slider*> (shellControl (e, parameterId)); }
    static juce::ImageButton& switchFor (Editor& e, const juce::String& parameterId) { return *dynamic_cast<juce::ImageButton*> (shellControl (e, parameterId)); }
    static const std::function<void()>* rightClickAction (juce::Component& c)
    {
        if (auto* learnableKnob = dynamic_cast<Editor::LearnableKnob*> (&c))
            return &learnableKnob->onRightClick;
        if (auto* learnableSwitch = dynamic_cast<Editor::LearnableSwitch*> (&c))
            return &learnableSwitch->onRightClick;
        if (auto* page = dynamic_cast<zalmor::editor::PageButton*> (&c))
            return &page->onRightClick;
        return nullptr;
    }
    static zalmor::editor::PageButton& pageButton (Editor& e, int index) { return e.pageButtons[static_cast<size_t> (index)]; }
    static juce::ImageComponent& pageCaption (Editor& e, int index) { return e.pageCaptions[static_cast<size_t> (index)]; }
    static juce::ImageButton& cabButton (Editor& e, int index) { return e.cabButtons[static_cast<size_t> (index)]; }
    static juce::Component* cabCaption (Editor& e, int index) { return e.captionViews[static_cast<size_t> (index)].get(); }
    static juce::Component* cabinetPicture (Editor& e, int index) { return e.cabinetPictureViews[static_cast<size_t> (index)].get(); }
    static juce::ImageButton& logoButton (Editor& e) { return e.logoButton; }
    static zalmor::editor::FilmStripImageComponent* meter (Editor& e, int index) { return e.meters[static_cast<size_t> (index)].get(); }
    static zalmor::editor::FilmStripImageComponent* ampGainLamp (Editor& e) { return e.ampGainLamp.get(); }
    static juce::Component* cordView (Editor& e) { return e.cordView.get(); }
    static juce::Component* bankOverlay (Editor& e) { return e.bankOverlay.get(); }
    static juce::Label& presetNameLabel (Editor& e) { return e.presetNameLabel; }
    static zalmor::editor::VeldraReadoutButton& stereoReadout (Editor& e, int index) { return e.stereoReadouts[static_cast<size_t> (index)]; }
    static const juce::FileChooser* irChooser (const Editor& e) { return e.irChooser.get(); }
    static std::function<void (const juce::FileChooser&)> impulseResponseChosenCallback (Editor& e) { return e.impulseResponseChosenCallback(); }
    static void impulseResponseChosen (Editor& e, const juce::File& file) { e.impulseResponseChosen (file); }
    static void chooseCustomImpulseResponse (Editor& e) { e.chooseCustomImpulseResponse(); }
    static int buttonStateSignature (const Editor& e) { return e.buttonStateSignature; }
    static void relayout (Editor& e) { e.resized(); }

    // The pedal and effect units and the board.
    static std::vector<zalmor::editor::BoardUnit>& boardUnits (Editor& e) { return e.boardUnits; }
    static std::vector<zalmor::editor::BoardUnit>& fxUnits (Editor& e) { return e.fxUnits; }
    static zalmor::editor::PedalBoardModel& board (Editor& e) { return e.board; }
    static juce::Image& pedalArt (Editor& e, int pedal) { return e.pedalArt[static_cast<size_t> (pedal)]; }
    static const juce::Image& pedalSheet (const Editor& e) { return e.pedalSheet; }
    static const juce::Image& pedalSheetBackdrop (const Editor& e) { return e.pedalSheetBackdrop; }
    static const juce::Image& effectsSheet (const Editor& e) { return e.effectsSheet; }
    // The footswitch's pictures (0 up, 1 down), the switches' (0 off, 1 on) and the lamp's
    // (0 off, then the colours), as the units are built from them.
    static juce::Image& footswitchImage (Editor& e, int which) { return which == 0 ? e.footswitchUpImage : e.footswitchDownImage; }
    static juce::Image& switchImage (Editor& e, int which) { return which == 0 ? e.switchOffImage : e.switchOnImage; }
    static juce::Image& lampImage (Editor& e, int which) { return which == 0 ? e.lampOffImage : e.lampImages[static_cast<size_t> (which - 1)]; }
    static void rebuildUnits (Editor& e)
    {
        e.createBoardUnits();
        e.resized();
    }
    static void syncBoardUnits (Editor& e) { e.syncBoardUnits(); }
    static int shownReverbType (const Editor& e) { return e.shownReverbType; }
    static int shownEchoDivision (const Editor& e) { return e.shownEchoDivision; }
    static void setPedal (Editor& e, int slot, int pedal) { e.setPedal (slot, pedal); }
    static void removePedal (Editor& e, int slot) { e.removePedal (slot); }
    static void readBoardFromPedalChain (Editor& e) { e.readBoardFromPedalChain(); }
    static void layoutBoard (Editor& e) { e.layoutBoard(); }
    static void handleAddPedalMenuResult (Editor& e, int slot, int result) { e.handleAddPedalMenuResult (slot, result); }
    static void handlePedalSlotMenuResult (Editor& e, int slot, int pedal, int result) { e.handlePedalSlotMenuResult (slot, pedal, result); }
    static juce::Rectangle<int> reverbTypeTextArea (const Editor& e) { return e.reverbTypeTextArea(); }
    static juce::Rectangle<int> echoDivisionTextArea (const Editor& e) { return e.echoDivisionTextArea(); }
    static juce::Font boardFont (const Editor& e, float designHeight, bool bold) { return e.boardFont (designHeight, bold); }

    // MIDI learn.
    static void handleMidiMenuResult (Editor& e, int result, int index) { e.handleMidiMenuResult (result, index); }
    static std::function<void (int)> midiMenuCallback (Editor& e, int index) { return e.midiMenuCallback (index); }
    static std::function<void (int)> midiOverviewCallback (Editor& e) { return e.midiOverviewCallback(); }
};

namespace zalmor::testing
{
// A clock in milliseconds that moves only when the test says so.
class ManualClock
{
public:
    double now = 1000.0;
    void advance (double ms) { now += ms; }
    ZALMORAudioProcessorEditor::TimeSource source()
    {
        return [this] { return now; };
    }
};

// A processor with the editor on it, as a host makes them, without a window. The editor can be
// closed and opened again on the same processor.
class HeadlessEditor
{
public:
    HeadlessEditor();
    ~HeadlessEditor();

    ZALMORAudioProcessorEditor& open();
    void close();

    ZALMORAudioProcessorEditor& editor() { return *editorInstance; }
    ZALMORAudioProcessor& processor() { return *processorInstance; }

    // The editor's whole area rendered as a host would paint it.
    juce::Image snapshot();
    // Only the editor's own painting (the page picture), without the controls on it.
    juce::Image pageSnapshot();

    ManualClock clock;

private:
    std::unique_ptr<ZALMORAudioProcessor> processorInstance;
    std::unique_ptr<ZALMORAudioProcessorEditor> editorInstance;
};

// Counts the host notifications that say only that the state outside the parameters changed
// (new MIDI bindings, for one).
struct HostStateChanges : juce::AudioProcessorListener
{
    int stateChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++stateChanges;
    }
};

// Runs the message loop for a while, so queued calls (callAsync, repaints, async clicks) happen.
void pumpMessages (int milliseconds);

// A click on a button, then the loop runs long enough for what the click queued.
void clickAndPump (juce::Button& button);

// An embedded picture as the editor gets it, to compare with what a control shows.
juce::Image embeddedImage (const char* data, int size);

// The largest difference of one colour channel, 0..255.
int colourDistance (juce::Colour a, juce::Colour b);

// Mean absolute channel difference of two equally sized regions, 0..255.
double meanDifference (const juce::Image& a, juce::Rectangle<int> areaInA, const juce::Image& b, juce::Rectangle<int> areaInB);

// Every pixel of the area is within tolerance of one colour.
bool isUniform (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance);

// Folder the screenshots of the tests go to (created on demand).
juce::File screenshotFolder();
void writePng (const juce::Image& image, const juce::File& file);
} // namespace zalmor::testing
