// The shell's pictures, decoded once through JUCE's image cache from the embedded assets.

#include "editor/PluginEditor.h"

#include <EmbeddedAssets.h>

namespace
{
// Fills the editor's picture members from the embedded assets, for the controls and looks to use.
// The cache is keyed by the data's address, so asking again for a cached asset does not decode it
// anew. Undecodable data gives an invalid image, which is why users test isValid. loadLayout must
// run before loadImages, because the background is taken only when the layout has an element for
// it.
juce::Image embedded (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

// One picture of the catalogue by its array.
#define ZALMOR_IMAGE(name) embedded (zalmor::assets::name, zalmor::assets::name##Size)

void ZALMORAudioProcessorEditor::loadImages()
{
    // The no-cabinet picture stays last: createControls, syncButtonsFromParameters and
    // layoutControls all count on this order.
    cabinetPictures = { ZALMOR_IMAGE (cab_a_png), ZALMOR_IMAGE (cab_b_png), ZALMOR_IMAGE (cab_c_png), ZALMOR_IMAGE (no_cab_png) };

    if (findLayoutElement ("background") != nullptr)
        backgroundImage = ZALMOR_IMAGE (background_png);

    topKnobStrip = ZALMOR_IMAGE (Knob01_129_png);
    ampKnobStrip = ZALMOR_IMAGE (Knob03_129darker_png);
    cordImage = ZALMOR_IMAGE (cord_png);
    // In the order normal, hover, pressed, as in the preset button sets below.
    logoPictures = { ZALMOR_IMAGE (logo_png), ZALMOR_IMAGE (logo_hover_png), ZALMOR_IMAGE (logo_clicked_png) };
    switchOnImage = ZALMOR_IMAGE (Switch_on_png);
    switchOffImage = ZALMOR_IMAGE (Switch_off_png);
    switchOnLedImage = ZALMOR_IMAGE (Switch_on_led_png);
    switchOffLedImage = ZALMOR_IMAGE (Switch_off_led_png);
    cabButtonOnImage = ZALMOR_IMAGE (cab_button_on_png);
    boardBackgroundImage = ZALMOR_IMAGE (board_background_png);
    cabButtonOffImage = ZALMOR_IMAGE (cab_button_off_png);
    pageButtonOnImage = ZALMOR_IMAGE (panel_button_on_png);
    pageButtonOffImage = ZALMOR_IMAGE (panel_button_off_png);
    meterStrip = ZALMOR_IMAGE (meter12_png);
    lampStrip = ZALMOR_IMAGE (led9_png);

    presetButtonPictures[presetOpen] = { ZALMOR_IMAGE (open_png), ZALMOR_IMAGE (openHover_png), ZALMOR_IMAGE (openClicked_png) };
    presetButtonPictures[presetPrevious] = { ZALMOR_IMAGE (left_png), ZALMOR_IMAGE (leftHover_png), ZALMOR_IMAGE (leftClicked_png) };
    presetButtonPictures[presetNext] = { ZALMOR_IMAGE (right_png), ZALMOR_IMAGE (rightHover_png), ZALMOR_IMAGE (rightClicked_png) };
    presetButtonPictures[presetSave] = { ZALMOR_IMAGE (save_png), ZALMOR_IMAGE (saveHover_png), ZALMOR_IMAGE (saveClicked_png) };
    presetButtonPictures[presetRemove] = { ZALMOR_IMAGE (remove_png), ZALMOR_IMAGE (removeHover_png), ZALMOR_IMAGE (removeClicked_png) };
    presetButtonPictures[presetSettings] = { ZALMOR_IMAGE (settings_png), ZALMOR_IMAGE (settingsHover_png), ZALMOR_IMAGE (settingsClicked_png) };

    captionImages = { ZALMOR_IMAGE (CAB_A_png), ZALMOR_IMAGE (CAB_B_png), ZALMOR_IMAGE (CAB_C_png), ZALMOR_IMAGE (IR_png), ZALMOR_IMAGE (CAB_OFF_png) };
    bankOverlayImage = ZALMOR_IMAGE (zalmor_stn_png);

    // Comes after the strips are loaded. A look left without a strip makes createControls keep
    // JUCE's own look for the top bar.
    if (topKnobStrip.isValid())
        topKnobLook.setStrip (topKnobStrip, 129);
    if (ampKnobStrip.isValid())
        ampKnobLook.setStrip (ampKnobStrip, 129);
}

#undef ZALMOR_IMAGE
