// Renders the editor in each of its states at each reference size into PNG files, for a reviewer
// to compare with the mock-ups. No window or display is needed: the editor paints into an image.
//
//   zalmor-editor-screenshots [--out FOLDER] [--state NAME]... [--size WIDTHxHEIGHT]...
//
// Without --state every state is written, without --size the sizes 1000x674, 1024x690 and
// 4000x2696. Files are named STATE_WIDTHxHEIGHT.png.

#include "editor/PluginEditor.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace
{
// What a state can reach: the processor, the editor and the editor's clock.
struct Scene
{
    ZALMORAudioProcessor& processor;
    ZALMORAudioProcessorEditor& editor;
    double& clockMs;

    // Lets the timer run its animations to their end.
    void settle()
    {
        for (int i = 0; i < 40; ++i)
        {
            clockMs += 33.0;
            editor.timerCallback();
        }
    }

    // Parameters in their own units.
    void set (std::initializer_list<std::pair<const char*, float>> values)
    {
        for (const auto& [id, value] : values)
            if (auto* parameter = processor.valueTreeState.getParameter (id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // The board page, read from its parameters and settled.
    void showBoard (std::initializer_list<std::pair<const char*, float>> values)
    {
        set (values);
        editor.setPage (0);
        settle();
    }

    // The mouse on the editor at a design point: moved there, or pressed at one point and dragged
    // to the next.
    juce::MouseEvent mouseAt (juce::Point<int> design, juce::Point<int> downAt, bool dragged)
    {
        const auto transform = zalmor::editor::LayoutTransform::forSize (editor.getWidth(), editor.getHeight());
        const auto toEditor = [&] (juce::Point<int> p) { return transform.designToScreen (p.x, p.y, 0, 0).getPosition().toFloat(); };
        return { juce::Desktop::getInstance().getMainMouseSource(), toEditor (design), juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &editor, &editor, juce::Time::getCurrentTime(), toEditor (downAt), juce::Time::getCurrentTime(), 1, dragged };
    }
    void hover (juce::Point<int> design) { editor.mouseMove (mouseAt (design, design, false)); }
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        editor.mouseDown (mouseAt (from, from, false));
        editor.mouseDrag (mouseAt (to, from, true));
    }
};

struct State
{
    const char* name;
    std::function<void (Scene&)> prepare;
};

// One line per state the editor can show.
const State states[] = {
    { "AMP", [] (Scene&) {} },
    // Playing on the lead channel with the boost and transposing on, through the custom response:
    // the switches, the cabinet row, the bank overlay and lit meters.
    { "AMP_LEAD", [] (Scene& s)
      {
          for (const auto& [id, value] : { std::pair<const char*, float> { "ampBank", 1.0f }, { "ampBoost", 1.0f }, { "transposeon", 1.0f },
                                           { "gatebypass", 1.0f }, { "irChoice", 4.0f }, { "ampProfile", 3.5f } })
              if (auto* parameter = s.processor.valueTreeState.getParameter (id))
                  parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
          s.processor.inputMeterLeft = 0.7f;
          s.processor.inputMeterRight = 0.55f;
          s.processor.outputMeterLeft = 0.8f;
          s.processor.outputMeterRight = 0.9f;
      } },
    { "PEDAL", [] (Scene& s) { s.editor.setPage (0); } },
    { "FX", [] (Scene& s) { s.editor.setPage (2); } },
    // Four pedals switched on, the mouse on SNARL's replace button.
    { "PEDAL_FULL", [] (Scene& s) { s.showBoard ({ { "pedalChain", 0x4321 }, { "p1On", 1 }, { "p2On", 1 }, { "p3On", 1 }, { "p4On", 1 }, { "p1Mode", 1 } }); s.hover ({ 909, 361 }); } },
    // The Marn Audio pedals and SWOLE, the mouse on the empty fourth slot.
    { "PEDAL_MARN", [] (Scene& s) { s.showBoard ({ { "pedalChain", 0x765 }, { "p5On", 1 }, { "p6On", 1 }, { "p7On", 1 }, { "p7Crunch", 1 } }); s.hover ({ 1755, 800 }); } },
    // SCREAM dragged from slot 1 towards slot 3, past SNARL.
    { "PEDAL_DRAG", [] (Scene& s) { s.showBoard ({ { "pedalChain", 0x4321 }, { "p1On", 1 }, { "p2On", 1 } }); s.drag ({ 270, 880 }, { 800, 860 }); } },
    // Every effect switched on, the echo synced and the chamber's shimmer on a hall.
    { "FX_ON", [] (Scene& s) { s.set ({ { "fx1On", 1 }, { "fx2On", 1 }, { "fx3On", 1 }, { "fx1Sync", 1 }, { "fx2Shimmer", 1 }, { "fx2Type", 2 }, { "fx3b125", 4 }, { "fx3b4k", -5 } }); s.editor.setPage (2); } },
    // The tuner reading C#4, 12 cents sharp: the sharp sign and a lit bar off the centre.
    { "TUNER", [] (Scene& s)
      {
          s.processor.tunerFrequencyHz = 277.18f * std::pow (2.0f, 12.0f / 1200.0f);
          s.editor.toggleTuner();
      } },
    { "ABOUT", [] (Scene& s) { s.editor.showInfoOverlay(); } },
};

struct Options
{
    juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshots");
    juce::StringArray stateNames;
    std::vector<juce::Point<int>> sizes;
};

bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--out" && hasValue)
            options.folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--state" && hasValue)
            options.stateNames.add (argv[++i]);
        else if (arg == "--size" && hasValue)
        {
            const juce::String size (argv[++i]);
            options.sizes.push_back ({ size.upToFirstOccurrenceOf ("x", false, true).getIntValue(),
                                       size.fromFirstOccurrenceOf ("x", false, true).getIntValue() });
            if (options.sizes.back().x <= 0 || options.sizes.back().y <= 0)
                return false;
        }
        else
            return false;
    }
    if (options.sizes.empty())
        options.sizes = { { 1000, 674 }, { 1024, 690 }, { 4000, 2696 } };
    return true;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: %s [--out FOLDER] [--state NAME]... [--size WIDTHxHEIGHT]...\nstates:", argv[0]);
        for (const auto& state : states)
            std::fprintf (stderr, " %s", state.name);
        std::fprintf (stderr, "\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    if (! options.folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", options.folder.getFullPathName().toRawUTF8());
        return 1;
    }

    int written = 0;
    for (const auto& state : states)
    {
        if (! options.stateNames.isEmpty() && ! options.stateNames.contains (state.name, true))
            continue;
        for (const auto size : options.sizes)
        {
            double clockMs = 1000.0;
            ZALMORAudioProcessor processor;
            ZALMORAudioProcessorEditor editor (processor, [&clockMs] { return clockMs; });
            editor.setSize (size.x, size.y);
            Scene scene { processor, editor, clockMs };
            if (state.prepare)
                state.prepare (scene);
            scene.settle();

            const auto file = options.folder.getChildFile (juce::String (state.name) + "_" + juce::String (size.x) + "x" + juce::String (size.y) + ".png");
            if (! writePng (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), file))
            {
                std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }
            std::printf ("%s\n", file.getFullPathName().toRawUTF8());
            ++written;
        }
    }
    if (written == 0)
    {
        std::fprintf (stderr, "no state matched\n");
        return 2;
    }
    return 0;
}
