// The open editor's cost on the message thread, in a real window (Xvfb's software renderer in CI):
//  idle:    the editor open and untouched, as it sits in a host;
//  repaint: the whole window repainted on every timer tick, the worst an animation can ask.
// For each case and size it prints the time spent in the editor's paint and in its timer per second
// of wall time, and the message thread's whole CPU time as a share of one core (which includes
// JUCE's copy of the window to the display and the loop's own polling: the "no editor" line shows
// that polling alone, with an empty window of the same size).
// Usage: xvfb-run -s "-screen 0 4200x2900x24" build/bench/editor/editor_bench [seconds per case, default 5]

#include "editor/PluginEditor.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <ctime>

namespace
{
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

// The editor with its paint and its timer timed.
class TimedEditor : public ZALMORAudioProcessorEditor
{
public:
    using ZALMORAudioProcessorEditor::ZALMORAudioProcessorEditor;

    void paint (juce::Graphics& g) override
    {
        const double start = threadSeconds();
        ZALMORAudioProcessorEditor::paint (g);
        paintSeconds += threadSeconds() - start;
        ++paints;
    }

    void timerCallback() override
    {
        const double start = threadSeconds();
        ZALMORAudioProcessorEditor::timerCallback();
        if (repaintEveryTick)
            repaint();
        timerSeconds += threadSeconds() - start;
        ++ticks;
    }

    void reset() { paintSeconds = timerSeconds = 0.0, paints = ticks = 0; }

    bool repaintEveryTick = false;
    double paintSeconds = 0.0, timerSeconds = 0.0;
    int paints = 0, ticks = 0;
};

class BenchWindow : public juce::DocumentWindow
{
public:
    BenchWindow() : juce::DocumentWindow ("ZALMOR editor bench", juce::Colours::black, 0, true) { setUsingNativeTitleBar (true); }
    void closeButtonPressed() override {}
};

void runEmptyWindow (int width, int height, double seconds)
{
    BenchWindow window;
    window.setContentOwned (new juce::Component(), false);
    window.getContentComponent()->setSize (width, height);
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    const double cpuStart = threadSeconds();
    const double wallStart = juce::Time::getMillisecondCounterHiRes();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (static_cast<int> (seconds * 1000.0));
    const double wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
    std::printf ("%-9s %4d x %-4d  message thread %5.1f %% of a core\n", "no editor", width, height,
                 100.0 * (threadSeconds() - cpuStart) / wall);
}

void run (ZALMORAudioProcessor& processor, int width, int height, bool repaintEveryTick, double seconds)
{
    auto editor = std::make_unique<TimedEditor> (processor);
    editor->setSize (width, height);
    BenchWindow window;
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000); // first paint, picture rescaled

    editor->repaintEveryTick = repaintEveryTick;
    editor->reset();
    const double cpuStart = threadSeconds();
    const double wallStart = juce::Time::getMillisecondCounterHiRes();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (static_cast<int> (seconds * 1000.0));
    const double wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
    const double cpu = threadSeconds() - cpuStart;

    std::printf ("%-9s %4d x %-4d  message thread %5.1f %% of a core   paint %7.2f ms/s (%4d paints, %6.2f ms each)   timer %5.2f ms/s (%d ticks)\n",
                 repaintEveryTick ? "repaint" : "idle", width, height, 100.0 * cpu / wall, 1000.0 * editor->paintSeconds / wall,
                 editor->paints, editor->paints > 0 ? 1000.0 * editor->paintSeconds / editor->paints : 0.0,
                 1000.0 * editor->timerSeconds / wall, editor->ticks);

    window.clearContentComponent();
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? juce::jmax (0.5, juce::String (argv[1]).getDoubleValue()) : 5.0;

    // A host's tolerance of X protocol errors (JUCE installs its own only inside a JUCE application).
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    const juce::ScopedJuceInitialiser_GUI gui;
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::fprintf (stderr, "no X display: run under xvfb-run -s \"-screen 0 4200x2900x24\"\n");
        return 1;
    }

    ZALMORAudioProcessor processor;
    for (const auto size : { juce::Point<int> (1024, 690), juce::Point<int> (4000, 2696) })
        runEmptyWindow (size.x, size.y, seconds);
    for (const bool repaint : { false, true })
        for (const auto size : { juce::Point<int> (1024, 690), juce::Point<int> (4000, 2696) })
            run (processor, size.x, size.y, repaint, seconds);
    return 0;
}
