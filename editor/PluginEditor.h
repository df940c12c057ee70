#pragma once

// The plug-in's window: one resizable editor drawn from the 2000 x 1348 design canvas, scaled
// uniformly and centred. The class is split by concern into EditorWindow.cpp (construction,
// painting, resizing, destruction), EditorTimer.cpp (the polling timer and the tuner drop-down),
// EditorLayout.cpp (the layout description and the placement of controls), EditorImages.cpp,
// EditorControls.cpp, EditorUnits.cpp (the pedal and effect units), EditorBoard.cpp (the pedal
// board), EditorOverlays.cpp (the PEDAL and FX pages' drawing), EditorPages.cpp, EditorMidi.cpp,
// EditorPresets.cpp, EditorParameters.cpp and EditorStandalone.cpp. Everything runs on the message thread; what the
// audio thread shares is read through the processor's atomics and accessors.
//
// Members are declared in the order the window is built and torn down: the looks come before every
// control that points at them, so the controls die first.

#include "editor/BoardUnit.h"
#include "editor/BoardUnitLayout.h"
#include "editor/LayoutDescription.h"
#include "editor/PedalBoardModel.h"
#include "editor/PresetManager.h"
#include "editor/widgets/FaderLookAndFeel.h"
#include "editor/widgets/FilmStripImageComponent.h"
#include "editor/widgets/FilmStripLookAndFeel.h"
#include "editor/widgets/LedLamp.h"
#include "editor/widgets/MidiLearnControl.h"
#include "editor/widgets/PageButton.h"
#include "editor/widgets/PageSlideComponent.h"
#include "editor/widgets/PassiveImage.h"
#include "editor/widgets/RackTunerComponent.h"
#include "editor/widgets/SliderValueListenerImpl.h"
#include "editor/widgets/TunerDimmerComponent.h"
#include "editor/widgets/VeldraReadoutButton.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class ZALMORAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public juce::Timer
{
public:
    // Milliseconds of a monotonic clock. Empty means JUCE's high-resolution counter; tests pass
    // their own to step the animations.
    using TimeSource = std::function<double()>;

    explicit ZALMORAudioProcessorEditor (ZALMORAudioProcessor& processorToEdit, TimeSource clock = {});
    ~ZALMORAudioProcessorEditor() override;

    // The pedal board's mouse handling (EditorBoard.cpp), in editor pixels: hover, add, replace,
    // remove and drag on the PEDAL page.
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Every 33 ms, or 16 ms while the tuner drops down or a page slides.
    void timerCallback() override;

    // Sets a parameter to a value in its own units, through its range; no change gesture.
    void setParameterFromInt (const juce::String& parameterId, int value);
    // Every parameter back to its default, in parameter order; no change gestures.
    void resetParametersToDefaults();

    // The scale from design pixels to the window.
    float getLayoutScale() const noexcept { return layoutScale; }

    // The logo button's action: the about panel over the editor, or a message box when the layout
    // has no place for it.
    void showInfoOverlay();
    // The menu of every MIDI binding, attached to target (the editor when null).
    void showMidiOverview (juce::Component* target);

    // The page buttons' actions: a page change slides the new page in and leaves the tuner; the
    // tuner button drops the tuner down or takes it away.
    void setPage (int page);
    void toggleTuner();

    // The preset bar's buttons, in the order of their pictures and layout elements.
    enum PresetButton { presetOpen, presetPrevious, presetNext, presetSave, presetRemove, presetSettings, numPresetButtons };

    // The pictures of a button with a hover and a pressed state.
    struct ButtonPictures
    {
        juce::Image normal, over, down;
    };

    // The widget classes the window is built from (editor/widgets/).
    using FilmStripLookAndFeel = zalmor::editor::FilmStripLookAndFeel;
    using FilmStripImageComponent = zalmor::editor::FilmStripImageComponent;
    using LedLamp = zalmor::editor::LedLamp;
    using PageButton = zalmor::editor::PageButton;
    using FaderLookAndFeel = zalmor::editor::FaderLookAndFeel;

    // A picture that never takes a mouse click.
    static std::unique_ptr<juce::Component> makePassiveImage (const juce::Image& image);

    //==============================================================================
    // The preset bar (EditorPresets.cpp): what its buttons, its menu and its dialogs do. The logic
    // lives in presetManager; these add the label, the menu and the dialogs.
    void updatePresetLabel();
    void ensurePresetFolder();
    juce::StringArray listUserPresetFiles() const;
    std::vector<zalmor::PresetListEntry> buildPresetList (const zalmor::FactoryPresetCatalogue& catalogue,
                                                          const juce::StringArray& userFiles) const;
    // The preset menu for these user files; onPresetOpenClicked shows it at the menu button.
    juce::PopupMenu buildPresetMenu (const juce::StringArray& userFiles) const;
    void onPresetOpenClicked();
    // menuFiles: the user files the menu showed, so an item loads the file it named.
    void handlePresetMenuResult (int id, const juce::StringArray& menuFiles);
    void stepPreset (bool next);
    void applyPreset (const juce::ValueTree& state, const juce::String& name);
    void loadUserPresetFile (const juce::String& path);
    void onPresetSaveClicked();
    void confirmPresetSave (bool accepted, const juce::String& text);
    void savePresetToFile (const juce::String& name, const juce::File& file);
    void onPresetRemoveClicked();
    void removePresetConfirmed (bool confirmed, const juce::String& path);
    void restoreCurrentPreset();

private:
    using LayoutElement = zalmor::editor::LayoutElement;

    friend struct EditorTestAccess; // tests look inside
    friend class zalmor::editor::SliderValueListenerImpl;

    //==============================================================================
    // Construction steps of later parts of the window, called from the places the window gives.
    void createControls();
    void createBoardControls();
    void initialiseMidiControls();
    void layoutControls();
    void layoutPageButtons();
    void spreadCabinetButtons();
    void layoutBoardUnitsAndReadouts();
    void updateBypassLeds();
    void updatePageVisibility();
    void updateAmpBankLed();
    void syncStereoReadouts();
    void readBoardFromPedalChain();
    void syncTransposeButton();
    void syncButtonsFromParameters();
    void syncBoardUnits();
    void paintPageOverlays (juce::Graphics& g);

    // The pedal and effect units (EditorUnits.cpp): their pictures, controls, placement and sync.
    using BoardUnit = zalmor::editor::BoardUnit;
    void loadBoardImages();
    void createBoardUnits();
    void makeUnitKnob (BoardUnit& unit, const juce::String& parameterId);
    void makeUnitFader (BoardUnit& unit, const juce::String& parameterId);
    void makeUnitSwitch (BoardUnit& unit, const juce::String& parameterId);
    void makeUnitFootswitchAndLamp (BoardUnit& unit, const juce::String& onParameterId, int lampColour);
    void addUnitSlider (BoardUnit& unit, std::unique_ptr<zalmor::editor::LearnableKnob> slider, const juce::String& parameterId);
    void layoutBoardUnit (BoardUnit& unit);
    void placeReadoutPair (juce::Component& first, juce::Component& second, int designY, const BoardUnit& unit);
    void syncUnitLamp (BoardUnit& unit);
    void syncUnitSwitch (juce::ImageButton* button, int& shownState, const char* parameterId, bool inverted);
    juce::Rectangle<int> reverbTypeTextArea() const;
    juce::Rectangle<int> echoDivisionTextArea() const;

    // The pedal board (EditorBoard.cpp).
    zalmor::editor::BoardHit hitTestBoard (juce::Point<int> design) const noexcept;
    void showAddPedalMenu (int slot);
    void showPedalSlotMenu (int slot);
    void handleAddPedalMenuResult (int slot, int result);
    void handlePedalSlotMenuResult (int slot, int menuPedal, int result);
    void setPedal (int slot, int pedal);
    void removePedal (int slot);
    void writeBoardParameters();
    void layoutBoard();
    void clearBoardHover();
    void repaintBoardArea();
    void writePedalOnSwitch (int pedal, bool on);
    bool boardUnitsBuilt() const noexcept { return boardUnits.size() >= 4; }

    // The PEDAL and FX pages' overlays (EditorOverlays.cpp).
    void paintBoardSlots (juce::Graphics& g);
    void drawPedalChain (juce::Graphics& g);
    void drawAddBox (juce::Graphics& g, int slot, bool placeholder);
    void drawSlotButtons (juce::Graphics& g, int slot);
    void drawControlShadow (juce::Graphics& g, const juce::Component* component, float radiusFactor, float heightFactor);
    void drawUnitShadows (juce::Graphics& g, const std::vector<BoardUnit>& units);
    void drawEqPanel (juce::Graphics& g);
    void drawEffectTexts (juce::Graphics& g);
    juce::Font boardFont (float heightInDesign, bool bold) const;

    // Layout description and scaling.
    void loadLayout();
    const LayoutElement* findLayoutElement (const juce::String& name) const;
    const LayoutElement* findLayoutElementInGroup (const juce::String& name, const juce::String& groupFragment) const;
    const LayoutElement* findLayoutElementContaining (const juce::String& nameFragment) const;
    const LayoutElement* findLayoutElementByFragments (const juce::String& groupFragment, const juce::String& nameFragment) const;
    void updateLayoutScale();
    zalmor::editor::LayoutTransform layoutTransform() const noexcept;
    juce::Rectangle<int> designToScreen (int x, int y, int width, int height) const noexcept;
    juce::Point<int> screenToDesign (juce::Point<int> screenPoint) const noexcept;
    void placeAtElement (juce::Component* component, const LayoutElement* element);
    void placeByName (juce::Component* component, const juce::String& name);
    void placeByNameOrFragment (juce::Component* component, const juce::String& name);

    // Window.
    void loadImages();
    void updateTunerOverlay();
    void advancePageSlide();
    void updateMeters();
    void reportBindingsChange();
    void closeOverlays();
    double nowMs() const;

    // The value popup beside a dragged knob or fader.
    bool hasValuePopup() const noexcept { return valuePopup != nullptr; }
    void formatSliderValue (juce::Slider& slider);
    void positionValuePopup (juce::Slider& slider);
    void hideValuePopup();
    // The echo unit's time knob, whose popup names note divisions while the echo is synced.
    bool isEchoTimeKnob (const juce::Slider& slider) const;

    // Preset bar: a problem a preset action ran into, told in a message box.
    void showPresetMessage (const juce::String& title, const juce::String& message);
    void reportPresetLoad (zalmor::PresetLoad result);
    void reportPresetFolder (zalmor::PresetFolder::Status status);

    // MIDI learn: a right-click on a learnable control opens the menu of its parameter's binding.
    template <typename Control>
    void bindMidiControl (zalmor::editor::MidiLearnControl<Control>& control, const juce::String& parameterId)
    {
        control.onRightClick = [this, parameterId] { showMidiMenu (parameterId); };
    }
    void showMidiMenu (const juce::String& parameterId);
    void handleMidiMenuResult (int result, int entryIndex);
    void handleMidiOverviewResult (int result);
    // The menus' answers; they do nothing once the editor is gone.
    std::function<void (int)> midiMenuCallback (int entryIndex);
    std::function<void (int)> midiOverviewCallback();
    void setupStereoReadoutPair (zalmor::editor::VeldraReadoutButton& mono, zalmor::editor::VeldraReadoutButton& stereo,
                                 const juce::String& parameterId, const juce::String& monoTooltip, const juce::String& stereoTooltip);
    void setStereoReadoutParameter (const juce::String& parameterId, float value);

    // Controls.
    using LearnableKnob = zalmor::editor::MidiLearnControl<juce::Slider>;
    using LearnableSwitch = zalmor::editor::MidiLearnControl<juce::ImageButton>;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::unique_ptr<SliderAttachment> makeSliderAttachment (const juce::String& parameterId, juce::Slider& slider);
    void makeKnob (std::unique_ptr<LearnableKnob>& slot, juce::LookAndFeel* look, double minimum, double maximum);
    static void setSwitchImages (juce::ImageButton& button, const juce::Image& normal, const juce::Image& over, const juce::Image& down);
    void showCabButtonState (juce::ImageButton& button, bool on);
    void showSwitchState (juce::ImageButton& button, const char* parameterId, const juce::Image& on, const juce::Image& off);
    void chooseCustomImpulseResponse();
    std::function<void (const juce::FileChooser&)> impulseResponseChosenCallback();
    void impulseResponseChosen (const juce::File& file);
    void toggleSectionBypass (int section);
    void writeSwitchParameter (const juce::String& parameterId, bool on);
    float parameterValue (const juce::String& parameterId, float whenMissing) const;

    // Standalone application only; nothing happens inside a plug-in host.
    void applyStandaloneDefaults();
    void hideStandaloneOptionsButton();

    //==============================================================================
    // The clock, first so that every member below may read it.
    TimeSource timeSource;

    // Value popup and its slider listener.
    std::unique_ptr<juce::Label> valuePopup;
    std::unique_ptr<zalmor::editor::SliderValueListenerImpl> valuePopupListener;

    // Set first in destruction: the timer and the queued standalone step then do nothing.
    bool isClosing = false;
    ZALMORAudioProcessor& audioProcessor;

    // Echo and chamber Mono/Stereo readouts.
    enum StereoReadout { echoMonoReadout, echoStereoReadout, chamberMonoReadout, chamberStereoReadout, numStereoReadouts };
    std::array<zalmor::editor::VeldraReadoutButton, numStereoReadouts> stereoReadouts;

    // Layout state.
    zalmor::editor::LayoutElements layoutElements;
    float layoutScale = 1.0f;
    int layoutOffsetX = 0;
    int layoutOffsetY = 0;

    // Page pictures and the rescaled copy paint draws.
    juce::Image backgroundImage;
    juce::Image scaledBackground;
    int scaledBackgroundPage = -1;
    int buttonStateSignature = -1;

    // Shell images.
    juce::Image topKnobStrip;
    juce::Image ampKnobStrip;
    ButtonPictures logoPictures;
    juce::Image switchOnImage, switchOffImage;
    juce::Image switchOnLedImage, switchOffLedImage;
    juce::Image cabButtonOnImage, cabButtonOffImage;
    juce::Image pageButtonOnImage, pageButtonOffImage;
    juce::Image meterStrip;
    juce::Image lampStrip;
    std::array<ButtonPictures, numPresetButtons> presetButtonPictures;

    // Looks: the knob and fader looks, before every control that uses them. The top-bar and AMP
    // knobs, the orange board knobs, the two Merciless pedals' knobs, and the contour EQ's faders.
    FilmStripLookAndFeel topKnobLook;
    FilmStripLookAndFeel ampKnobLook;
    FilmStripLookAndFeel orangeKnobs;
    FilmStripLookAndFeel marnKnobs;
    FaderLookAndFeel faderLook;

    // Top-bar knobs and their attachments.
    enum TopKnob { inputKnob, gateKnob, transposeKnob, outputKnob, numTopKnobs };
    std::array<std::unique_ptr<LearnableKnob>, numTopKnobs> topKnobs;
    std::array<std::unique_ptr<SliderAttachment>, numTopKnobs> topKnobAttachments;

    // Page buttons and their captions: PEDAL, AMP, FX, tuner.
    enum { numPageButtons = 4 };
    std::array<PageButton, numPageButtons> pageButtons;
    std::array<juce::ImageComponent, numPageButtons> pageCaptions;

    juce::Image boardBackgroundImage;
    juce::Image bankOverlayImage;
    std::unique_ptr<juce::ImageComponent> bankOverlay;
    int currentPage = 1; // 0 PEDAL, 1 AMP, 2 FX

    // Board state and units: the four-slot board, the seven pedal units (by pedal index) and the
    // FX page's echo, chamber and contour units, and the pictures they stand on.
    zalmor::editor::PedalBoardModel board;
    std::vector<BoardUnit> boardUnits;
    std::vector<BoardUnit> fxUnits;
    juce::Image pedalSheet, pedalSheetBackdrop, effectsSheet;
    std::array<juce::Image, zalmor::editor::numPedalUnits> pedalArt;
    juce::Image footswitchUpImage, footswitchDownImage;
    juce::Image lampOffImage;
    std::array<juce::Image, zalmor::editor::numLampColours> lampImages;
    int shownReverbType = -1;
    int shownEchoDivision = -2;

    // AMP page knobs, logo button, switches, cabinet buttons, custom response chooser, meters, gain lamp.
    enum AmpKnob { preKnob, gainKnob, lowKnob, midKnob, highKnob, tightKnob, tameKnob, presenceKnob, depthKnob, numAmpKnobs };
    std::array<std::unique_ptr<LearnableKnob>, numAmpKnobs> ampKnobs;
    std::array<std::unique_ptr<SliderAttachment>, numAmpKnobs> ampKnobAttachments;
    juce::ImageButton logoButton;
    LearnableSwitch ampBankSwitch, boostSwitch;
    LearnableSwitch gateSwitch, transposeSwitch;
    enum CabButton { cabAButton, cabBButton, cabCButton, cabCustomButton, cabOffButton, numCabButtons };
    std::array<juce::ImageButton, numCabButtons> cabButtons;
    std::unique_ptr<juce::FileChooser> irChooser;
    enum Meter { inputLeftMeter, inputRightMeter, outputLeftMeter, outputRightMeter, numMeters };
    std::array<std::unique_ptr<FilmStripImageComponent>, numMeters> meters;
    std::unique_ptr<FilmStripImageComponent> ampGainLamp;

    // Cabinet captions: "CAB A", "CAB B", "CAB C", the custom response and "CAB OFF".
    std::array<juce::Image, 5> captionImages;
    std::array<std::unique_ptr<juce::Component>, 5> captionViews;

    // Preset bar: the buttons, the name label, the factory presets and the preset manager, which
    // holds the preset folder and the current preset's name and position.
    std::array<std::unique_ptr<juce::ImageButton>, numPresetButtons> presetButtons;
    juce::Label presetNameLabel;
    zalmor::FactoryPresetCatalogue factoryPresets;
    zalmor::PresetManager presetManager { audioProcessor, factoryPresets };

    // Tuner display, its dimmer and the page slide.
    std::unique_ptr<zalmor::editor::RackTunerComponent> rackTuner;
    std::unique_ptr<zalmor::editor::TunerDimmerComponent> tunerDimmer;
    std::unique_ptr<zalmor::editor::PageSlideComponent> pageSlide;
    bool tunerShown = false;
    double tunerAnimationStartMs = 0.0;
    bool tunerAnimating = false;

    // Cabinet pictures A, B, C and none along the bottom of the AMP page, and the cord.
    std::array<juce::Image, 4> cabinetPictures;
    std::array<std::unique_ptr<juce::ImageComponent>, 4> cabinetPictureViews;
    juce::Image cordImage;
    std::unique_ptr<juce::ImageComponent> cordView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZALMORAudioProcessorEditor)
};

namespace zalmor::editor
{
// The editor the plug-in's entry point hands the processor.
juce::AudioProcessorEditor* createEditor (ZALMORAudioProcessor& processorToEdit);
} // namespace zalmor::editor
