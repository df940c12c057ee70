// Pages, the page slide, the tuner switch, the section bypass lamps and the amp bank overlay.

#include "editor/PluginEditor.h"

#include "editor/AnimationTiming.h"

#include <algorithm>

using namespace zalmor::editor;

namespace
{
// Where the entered page comes from: PEDAL from the left, AMP from the top, FX from the right.
constexpr int slideDirections[3][2] = { { -1, 0 }, { 0, -1 }, { 1, 0 } };

bool switchIsOn (ZALMORAudioProcessor& processor, const char* parameterId)
{
    const auto* value = processor.valueTreeState.getRawParameterValue (parameterId);
    return value != nullptr && value->load() > 0.5f;
}

// A page button shows its page (or the tuner) lit when active, and dimmed under black with a faded
// caption when its section is bypassed. Pictures are set only when that look changes.
void applyPageButtonLook (PageButton& button, juce::Component& caption, const juce::Image& onPicture,
                          const juce::Image& offPicture, bool active, bool bypassed)
{
    const int look = 2 * (bypassed ? 1 : 0) + (active ? 1 : 0);
    if (look == button.shownState)
        return;
    button.shownState = look;

    const auto& picture = active ? onPicture : offPicture;
    if (picture.isValid())
    {
        const float opacity = bypassed ? 0.32f : 1.0f;
        const auto overlay = bypassed ? juce::Colours::black.withAlpha (static_cast<juce::uint8> (140)) : juce::Colour();
        button.setImages (false, true, true, picture, opacity, overlay, picture, opacity, overlay, picture, opacity, overlay);
    }
    button.setToggleState (active, juce::dontSendNotification);
    caption.setAlpha (bypassed ? 89.0f / 255.0f : 1.0f);
}
} // namespace

void ZALMORAudioProcessorEditor::setPage (int page)
{
    page = std::clamp (page, 0, 2);
    if (page == currentPage)
        return;

    // A page change always leaves the tuner.
    audioProcessor.tunerActive = false;
    updateTunerOverlay();

    juce::Image oldPicture;
    if (pageSlide != nullptr && ! pageSlide->getBounds().isEmpty())
    {
        oldPicture = createComponentSnapshot (pageSlide->getBounds(), true, 1.0f);
        pageSlide->finishSlide();
    }

    currentPage = page;
    setParameterFromInt ("uiPage", page);
    updateBypassLeds();
    updatePageVisibility();
    updateTunerOverlay();

    if (pageSlide != nullptr && oldPicture.isValid())
    {
        pageSlide->newSnapshot = createComponentSnapshot (pageSlide->getBounds(), true, 1.0f);
        pageSlide->oldSnapshot = std::move (oldPicture);
        pageSlide->directionX = slideDirections[page][0];
        pageSlide->directionY = slideDirections[page][1];
        pageSlide->progress = 0.0f;
        pageSlide->startTimeMs = nowMs();
        pageSlide->setVisible (true);
        pageSlide->repaint();
        pageSlide->toFront (false);
        startTimer (animationTimerPeriodMs);
    }

    repaint();
}

void ZALMORAudioProcessorEditor::toggleTuner()
{
    if (pageSlide != nullptr)
        pageSlide->finishSlide();
    audioProcessor.tunerActive = ! audioProcessor.tunerActive.load();
    updateTunerOverlay();
    updateBypassLeds();
}

void ZALMORAudioProcessorEditor::updateBypassLeds()
{
    const std::array<std::pair<bool, bool>, numPageButtons> looks { {
        { currentPage == 0, switchIsOn (audioProcessor, "pedalbypass") },
        { currentPage == 1, switchIsOn (audioProcessor, "ampbypass") },
        { currentPage == 2, switchIsOn (audioProcessor, "fxbypass") },
        { audioProcessor.tunerActive.load(), false }, // the tuner is never bypassed
    } };
    for (size_t i = 0; i < looks.size(); ++i)
        applyPageButtonLook (pageButtons[i], pageCaptions[i], pageButtonOnImage, pageButtonOffImage, looks[i].first, looks[i].second);
}

void ZALMORAudioProcessorEditor::updatePageVisibility()
{
    const bool amp = currentPage == 1;

    // The amplifier's own controls live on the AMP page only.
    for (auto& knob : ampKnobs)
        if (knob != nullptr)
            knob->setVisible (amp);
    if (ampGainLamp != nullptr)
        ampGainLamp->setVisible (amp);
    for (auto& button : cabButtons)
        button.setVisible (amp);
    ampBankSwitch.setVisible (amp);
    boostSwitch.setVisible (amp);
    for (auto& caption : captionViews)
        if (caption != nullptr)
            caption->setVisible (amp);
    if (cordView != nullptr)
        cordView->setVisible (amp);

    logoButton.setVisible (true);
    logoButton.toFront (false);
    buttonStateSignature = -1;

    updateAmpBankLed();

    // On the AMP page the selected cabinet's picture shows again once the buttons are synced.
    for (auto& view : cabinetPictureViews)
        if (view != nullptr)
            view->setVisible (false);

    updateTunerOverlay();

    // The board shows the units of the pedals in its slots; the FX page its three units.
    for (size_t pedal = 0; pedal < boardUnits.size(); ++pedal)
        setUnitVisible (boardUnits[pedal], currentPage == 0 && board.isOnBoard (static_cast<int> (pedal)));
    for (auto& unit : fxUnits)
        setUnitVisible (unit, currentPage == 2);
    for (auto& readout : stereoReadouts)
        readout.setVisible (currentPage == 2);
    clearBoardHover();

    if (! amp)
        syncBoardUnits();
    else
        syncButtonsFromParameters();
}

void ZALMORAudioProcessorEditor::updateAmpBankLed()
{
    if (bankOverlay != nullptr)
        bankOverlay->setVisible (currentPage == 1 && switchIsOn (audioProcessor, "ampBank"));
}
