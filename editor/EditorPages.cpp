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

void ZALMORAudioProcessorEditor::updateBypassLeds() {}

void ZALMORAudioProcessorEditor::updatePageVisibility()
{
    const bool amp = currentPage == 1;

    if (cordView != nullptr)
        cordView->setVisible (amp);

    updateAmpBankLed();

    // On the AMP page the selected cabinet's picture shows again once the buttons are synced.
    for (auto& view : cabinetPictureViews)
        if (view != nullptr)
            view->setVisible (false);

    updateTunerOverlay();

    buttonStateSignature = -1;
    if (currentPage != 1)
        syncBoardUnits();
    else
        syncButtonsFromParameters();
}

void ZALMORAudioProcessorEditor::updateAmpBankLed()
{
    if (bankOverlay != nullptr)
        bankOverlay->setVisible (currentPage == 1 && switchIsOn (audioProcessor, "ampBank"));
}
