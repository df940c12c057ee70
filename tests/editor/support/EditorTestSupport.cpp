/*
 * Owns a processor and an editor without a window, renders the editor into images and measures
 * those images pixel by pixel. The editor takes its time from a function that points into the
 * HeadlessEditor holding it, so that object must stay in place while the editor lives. Both kinds
 * of snapshot are unscaled, so their pixel coordinates match editor coordinates.
 */
#include "EditorTestSupport.h"

#include <algorithm>
#include <cstdlib>

namespace zalmor::testing
{
HeadlessEditor::HeadlessEditor()
    : processorInstance (std::make_unique<ZALMORAudioProcessor>())
{
    open();
}

HeadlessEditor::~HeadlessEditor()
{
    close();
}

ZALMORAudioProcessorEditor& HeadlessEditor::open()
{
    // Assigning alone would build the new editor while the old one still exists; closing first
    // keeps the two from overlapping on one processor.
    close();
    editorInstance = std::make_unique<ZALMORAudioProcessorEditor> (*processorInstance, clock.source());
    return *editorInstance;
}

void HeadlessEditor::close()
{
    editorInstance.reset();
}

juce::Image HeadlessEditor::snapshot()
{
    return editorInstance->createComponentSnapshot (editorInstance->getLocalBounds(), true, 1.0f);
}

juce::Image HeadlessEditor::pageSnapshot()
{
    juce::Image image (juce::Image::RGB, editorInstance->getWidth(), editorInstance->getHeight(), true);
    juce::Graphics g (image);
    // Calling paint directly leaves out the child components; the image was cleared, so areas
    // paint does not touch stay black.
    editorInstance->paint (g);
    return image;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void clickAndPump (juce::Button& button)
{
    // triggerClick only posts the click as a message, so the button's handlers run in the loop
    // below.
    button.triggerClick();
    pumpMessages (20);
}

juce::Image embeddedImage (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
}

double meanDifference (const juce::Image& a, juce::Rectangle<int> areaInA, const juce::Image& b, juce::Rectangle<int> areaInB)
{
    // The loops take their size from areaInA alone, and pixel reads are not clipped, so both areas
    // must lie inside their images.
    jassert (areaInA.getWidth() == areaInB.getWidth() && areaInA.getHeight() == areaInB.getHeight());
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    for (int y = 0; y < areaInA.getHeight(); ++y)
        for (int x = 0; x < areaInA.getWidth(); ++x)
        {
            const auto ca = da.getPixelColour (areaInA.getX() + x, areaInA.getY() + y);
            const auto cb = db.getPixelColour (areaInB.getX() + x, areaInB.getY() + y);
            sum += std::abs (ca.getRed() - cb.getRed()) + std::abs (ca.getGreen() - cb.getGreen()) + std::abs (ca.getBlue() - cb.getBlue());
        }
    // Three channels per pixel, alpha left out: in a 2 by 1 area where one red value differs by
    // 30, the result is 30 / 6 = 5. An empty area gives 0.
    const double n = 3.0 * areaInA.getWidth() * areaInA.getHeight();
    return n > 0.0 ? sum / n : 0.0;
}

bool isUniform (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    // Alpha counts here too, a difference equal to the tolerance passes, and an empty area is
    // uniform.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colourDistance (data.getPixelColour (x, y), colour) > tolerance)
                return false;
    return true;
}

juce::File screenshotFolder()
{
    const juce::File folder (ZALMOR_SCREENSHOT_DIR);
    folder.createDirectory();
    return folder;
}

void writePng (const juce::Image& image, const juce::File& file)
{
    // FileOutputStream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A failed assertion marks the test as failed but returns only from this function; the caller
    // carries on.
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}
} // namespace zalmor::testing
