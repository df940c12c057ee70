// Real-time factor of processBlock (seconds of audio per second of processing time on one core) for:
//  default:      48 kHz, 128 samples, stereo, default parameters;
//  one pedal:    the same with Snarl on the board;
//  four pedals:  the same with Snarl, Hyper, Chaos and Swole on the board;
//  worst:        44.1 kHz (the captures resample), true stereo ("stereo" on) with the Gain control moving
//                between steps so all three captures of the window and their right-channel twins run,
//                boost, the four pedals, transpose, shimmer, echo, chamber and contour on;
//  the default and worst cases again on silence and with 1024-sample blocks (neither may cost more);
//  each pedal alone on the board (amplifier bypassed, cabinet off, mono in, 48 kHz, 128 samples), beside
//  Guitarix's DS-1 and Fuzz Face LV2 plug-ins timed with lv2bench in the same run when they are installed
//  (Debian packages guitarix-lv2 and lilv-utils; the comparison is skipped without them), and each pedal's
//  rate over the DS-1's, also against a DS-1 timed right after that pedal. Every case keeps its processor
//  for the whole run and the rounds of all cases are taken in turn, so that a slow spell of a shared machine
//  costs each case a round rather than one case all of them.
// Usage: processor_bench [seconds of audio per round, default 3] [case name part]
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sys/resource.h>
#include <string>
#include <utility>
#include <vector>

namespace
{
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

void set (ZALMORAudioProcessor& processor, const char* id, float value)
{
    if (auto* parameter = processor.valueTreeState.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

using Settings = std::vector<std::pair<const char*, float>>;

// The chain holds one pedal index + 1 per 4-bit slot, slot 1 lowest.
float chainOf (std::initializer_list<int> pedals)
{
    int value = 0, shift = 0;
    for (int pedal : pedals)
    {
        value |= (pedal + 1) << shift;
        shift += 4;
    }
    return static_cast<float> (value);
}

const Settings onePedal { { "pedalChain", chainOf ({ 1 }) }, { "p2On", 1 } };
const Settings fourPedals { { "pedalChain", chainOf ({ 1, 2, 3, 6 }) }, { "p2On", 1 }, { "p3On", 1 }, { "p4On", 1 }, { "p7On", 1 } };
const Settings worstExtras { { "stereo", 1 },       { "ampBoost", 1 },  { "ampProfile", 5 }, { "transposeon", 1 },
                             { "transpose", 7 },    { "fx1On", 1 },     { "fx1Feedback", 0.6f }, { "fx2On", 1 },
                             { "fx2Shimmer", 1 },   { "fx3On", 1 },     { "fx3b125", 6 },   { "fx3b4k", -6 },
                             { "eq_low", 6 },       { "tight", 0.5f },  { "tame", 0.5f } };

Settings joined (std::initializer_list<Settings> parts)
{
    Settings all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

struct Case
{
    std::string name;
    double rate = 48000.0;
    int block = 128;
    Settings settings;
    bool crossfade = false; // the Gain control moves within the 4-5-6 window every block
    bool silence = false;
    bool monoIn = false;
};

// The embedded captures of the window the case plays when they are there; otherwise one stand-in model of
// the same shape for every step.
juce::String chooseCaptures (ZALMORAudioProcessor& processor, bool boost, int firstStep)
{
    bool embedded = true;
    for (int step = firstStep; step < firstStep + 3; ++step)
        embedded = embedded
                   && zalmor::openEmbeddedModelStream (juce::String (zalmor::captureBaseName (false, boost))
                                                       + juce::String::formatted ("%02d.nam", step))
                          != nullptr;
    if (embedded)
        return "embedded captures";

    const auto standIn = juce::File (ZALMOR_SHARED_DIR).getChildFile ("nam/models/A2_lite.nam");
    if (! standIn.existsAsFile())
        return "no captures (the amplifier is skipped)";

    processor.setModelStreamSource ([standIn] (const juce::String&) -> std::unique_ptr<juce::InputStream>
                                    { return standIn.createInputStream(); });
    return "stand-in " + standIn.getFileName() + " for every capture";
}

// One case's processor, kept for the whole run so that its rounds can be spread over the run: on a shared
// machine the speed swings over seconds, and rounds taken one after another would all land in the same
// slow spell. The best round counts; the slower ones measure the neighbours.
class CaseRunner
{
public:
    explicit CaseRunner (const Case& caseToRun) : c (caseToRun), buffer (2, caseToRun.block)
    {
        captures = chooseCaptures (processor, c.crossfade, c.crossfade ? 4 : 5);
        for (const auto& [id, value] : c.settings)
            set (processor, id, value);

        if (c.monoIn)
        {
            auto layout = processor.getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
            processor.setBusesLayout (layout);
        }
        processor.setRateAndBufferSizeDetails (c.rate, c.block);
        processor.prepareToPlay (c.rate, c.block);
    }

    ~CaseRunner() { processor.releaseResources(); }

    // Times one round of `audioSeconds`, the first after an untimed half second in which the captures and the
    // chain settle. (Refilling the caches after the other cases' rounds takes a few blocks of a round.)
    void round (double audioSeconds, bool first)
    {
        const int blocks = std::max (1, static_cast<int> (audioSeconds * c.rate / c.block));
        const int leadIn = first ? static_cast<int> (0.5 * c.rate / c.block) : 0;
        double busy = 0.0;
        for (int b = -leadIn; b < blocks; ++b)
        {
            // Within the window 4-5-6: each block blends from one pair of steps to the other, so all three run.
            if (c.crossfade)
                set (processor, "ampProfile", (blockCount++ & 1) != 0 ? 4.5f : 5.45f);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.block; ++i)
                    buffer.setSample (ch, i, c.silence ? 0.0f : 0.3f * (random.nextFloat() - 0.5f));

            const double start = threadSeconds();
            processor.processBlock (buffer, midi);
            if (b >= 0)
                busy += threadSeconds() - start;
        }
        best = std::max (best, busy > 0.0 ? blocks * c.block / c.rate / busy : 0.0);
    }

    const Case& c;
    juce::String captures;
    double best = 0.0;

private:
    ZALMORAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::Random random { 1 };
    long blockCount = 0;
};

// Runs lv2bench on the plug-in for `frames` frames; its own (wall-clock) figure in seconds and the CPU time
// the child took, or a negative figure when the tool or the plug-in is not there.
struct Lv2Run
{
    double wallSeconds = -1.0, cpuSeconds = -1.0;
};

double childCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    return static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + 1.0e-6 * static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

Lv2Run lv2Bench (const char* uri, long frames)
{
    const std::string command = "lv2bench -b 128 -n " + std::to_string (frames) + " '" + uri + "' 2>/dev/null";
    const double cpuBefore = childCpuSeconds();
    FILE* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    double seconds = 0.0;
    char name[512] = {};
    const int fields = std::fscanf (pipe, "%lf %511s", &seconds, name);
    pclose (pipe);
    if (fields != 2 || seconds <= 0.0 || std::string (name) != uri)
        return {};
    return { seconds, childCpuSeconds() - cpuBefore };
}

// lv2bench runs at 48 kHz and prints the wall-clock time of its processing loop: the real-time factor of
// that figure, the one the comparison uses, and one from the CPU time the tool took, which also counts its
// start-up (loading every installed plug-in's description), so it understates the plug-in a little. The
// best of the rounds each; 0 when the tool or the plug-in is missing.
struct Lv2Rates
{
    void round (const char* uri, double audioSeconds)
    {
        if (missing)
            return;
        const long frames = static_cast<long> (audioSeconds * 48000.0);
        const auto run = lv2Bench (uri, frames);
        if (run.wallSeconds <= 0.0)
        {
            missing = true;
            wall = cpu = 0.0;
            return;
        }
        wall = std::max (wall, frames / 48000.0 / run.wallSeconds);
        if (run.cpuSeconds > 0.0)
            cpu = std::max (cpu, frames / 48000.0 / run.cpuSeconds);
    }

    double wall = 0.0, cpu = 0.0;
    bool missing = false;
};

std::string loadAverage()
{
    std::ifstream in ("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one.empty() ? "unknown" : one + " " + five + " " + fifteen;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const double seconds = argc > 1 ? std::max (0.2, std::atof (argv[1])) : 3.0;
    const std::string only = argc > 2 ? argv[2] : "";
    constexpr int rounds = 5;

    const Settings worstSettings = joined ({ worstExtras, fourPedals });
    std::vector<Case> cases = {
        { "default: 48 kHz, 128 samples, stereo, default parameters", 48000.0, 128, {} },
        { "one pedal: default with Snarl", 48000.0, 128, onePedal },
        { "four pedals: default with Snarl, Hyper, Chaos, Swole", 48000.0, 128, fourPedals },
        { "worst: 44.1 kHz, 128 samples, true stereo, three captures and twins crossfading, boost, four pedals, "
          "transpose, shimmer, echo, chamber, contour",
          44100.0, 128, worstSettings, true },
        { "default on silence", 48000.0, 128, {}, false, true },
        { "worst on silence", 44100.0, 128, worstSettings, true, true },
        { "default, 1024 samples", 48000.0, 1024, {} },
        { "worst, 1024 samples", 44100.0, 1024, worstSettings, true },
    };
    static constexpr const char* pedalNames[] = { "Scream", "Snarl", "Hyper", "Chaos", "Merciless", "ZU-Z", "Swole" };
    for (int pedal = 0; pedal < 7; ++pedal)
    {
        static const char* const onIds[] = { "p1On", "p2On", "p3On", "p4On", "p5On", "p6On", "p7On" };
        cases.push_back ({ std::string ("alone: ") + pedalNames[pedal], 48000.0, 128,
                           { { "ampbypass", 1 }, { "irenable", 0 }, { "pedalChain", chainOf ({ pedal }) }, { onIds[pedal], 1 } },
                           false, false, true });
    }

    std::printf ("processor_bench: best of %d rounds of %.1f s of audio per case, the rounds of all cases taken in "
                 "turn, thread CPU time; load average %s\n",
                 rounds, seconds, loadAverage().c_str());
    std::fflush (stdout);

    static constexpr const char* ds1Uri = "http://guitarix.sourceforge.net/plugins/gx_bossds1_#_bossds1_";
    const std::pair<const char*, const char*> references[] = {
        { "Guitarix DS-1 (gx_bossds1), lv2bench -b 128", ds1Uri },
        { "Guitarix Fuzz Face (gx_fuzzface), lv2bench -b 128", "http://guitarix.sourceforge.net/plugins/gx_fuzzface_#_fuzzface_" },
    };
    const double lv2Seconds = std::max (seconds, 2.0);

    struct Timed
    {
        std::unique_ptr<CaseRunner> runner;
        bool alone = false;
        Lv2Rates ds1Beside; // a DS-1 timed right after each of the pedal's rounds
    };
    std::vector<Timed> timed;
    for (const auto& c : cases)
        if (c.name.find (only) != std::string::npos)
            timed.push_back ({ std::make_unique<CaseRunner> (c), c.name.rfind ("alone: ", 0) == 0, {} });
    Lv2Rates referenceRates[std::size (references)];
    // The Guitarix lines when asked for by name and whenever a pedal runs alone, whose ratios need them.
    const bool withReferences = only.empty() || only == "guitarix"
                                || std::any_of (timed.begin(), timed.end(), [] (const Timed& t) { return t.alone; });

    for (int round = 0; round < rounds; ++round)
    {
        for (auto& t : timed)
        {
            t.runner->round (seconds, round == 0);
            // So that a change in the machine's speed between the pedal and the DS-1 (frequent on a shared
            // machine) does not pass for a difference between them.
            if (t.alone)
                t.ds1Beside.round (ds1Uri, lv2Seconds);
        }
        if (withReferences)
            for (size_t r = 0; r < std::size (references); ++r)
                referenceRates[r].round (references[r].second, lv2Seconds);
    }

    for (const auto& t : timed)
        std::printf ("%-70s %8.1f x real time  [%s]\n", t.runner->c.name.c_str(), t.runner->best,
                     t.runner->captures.toRawUTF8());

    if (withReferences)
    {
        for (size_t r = 0; r < std::size (references); ++r)
        {
            const auto& rates = referenceRates[r];
            if (rates.wall > 0.0)
                std::printf ("%-70s %8.1f x real time  [lv2bench's own clock; %.1f from its CPU time]\n",
                             references[r].first, rates.wall, rates.cpu);
            else
                std::printf ("%-70s (lv2bench or guitarix-lv2 not installed: skipped)\n", references[r].first);
        }
        // Each pedal's rate over the DS-1's (its own clock): the DS-1 line above, and the DS-1 timed right
        // after the pedal.
        const double ds1 = referenceRates[0].wall;
        if (ds1 > 0.0)
            for (const auto& t : timed)
                if (t.alone)
                {
                    const double factor = t.runner->best, beside = t.ds1Beside.wall;
                    std::printf ("%-70s %8.2f  [%.2f against the DS-1 timed beside it, %.1f x real time]\n",
                                 (t.runner->c.name + " / Guitarix DS-1").c_str(), factor / ds1,
                                 beside > 0.0 ? factor / beside : 0.0, beside);
                }
    }
    std::printf ("load average afterwards %s\n", loadAverage().c_str());
    return 0;
}
