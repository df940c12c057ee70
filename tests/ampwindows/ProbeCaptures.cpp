/*
 * Supplies networks and model files whose output reveals which capture is playing. CaptureSource
 * answers a file name with a short JSON model, and the factory registered here turns that into a
 * ProbeNetwork whose gain was worked out from the name. The networks report their creation and
 * destruction to one set of process-wide counters, which tests read as differences because nothing
 * resets them. The load counts and the corrupt and missing names share one mutex, so loading may
 * happen on another thread than the test's.
 */
#include "ProbeCaptures.h"

#include "processor/AmpModelMixer.h"

#include "NAM/activations.h"
#include "NAM/get_dsp.h"
#include "tests/support/ProcessorTestSupport.h"

namespace probe
{
namespace
{
// Each thread has its own copy, false until it marks itself, so a destruction is charged to the
// thread on which the destructor runs.
thread_local bool onAudioThread = false;

class ProbeNetwork : public nam::DSP
{
public:
    explicit ProbeNetwork (float g) : nam::DSP (1, 1, 48000.0), gain (g)
    {
        ++counters().created;
        if (! nam::activations::Activation::using_fast_tanh.load())
            ++counters().createdWithExactTanh;
    }

    ~ProbeNetwork() override
    {
        ++counters().destroyed;
        if (onAudioThread)
            ++counters().destroyedOnAudioThread;
    }

protected:
    void processChunk (const float* const* input, float* const* output, int numFrames) override
    {
        // Each output sample depends on its own input sample alone, so the network adds no delay
        // to what the latency test measures.
        for (int i = 0; i < numFrames; ++i)
            output[0][i] = gain * input[0][i];
    }

private:
    float gain;
};

// The flag exists for its initialiser, which registers the architecture during start-up, before a
// test can ask for it.
const bool registered = []
{
    nam::registerAllArchitectures();
    nam::registerArchitecture ("ProbeGain",
                               [] (const nlohmann::json& config, std::vector<float>&, double)
                               { return std::make_unique<ProbeNetwork> (config.at ("gain").get<float>()); });
    return true;
}();
} // namespace

Counters& counters()
{
    static Counters c;
    return c;
}

void markAudioThread (bool isAudio) { onAudioThread = isAudio; }

float gainOfCapture (const juce::String& name)
{
    const bool bank = name.startsWith ("bamp");
    // The bank's own "b" must go before looking for the boost's. For bampb07 the rest is "b07",
    // which gives boost and step 7, and with group 3 the gain is 37.
    const auto rest = name.fromFirstOccurrenceOf ("amp", false, false);
    const bool boost = rest.startsWith ("b");
    const int step = rest.retainCharacters ("0123456789").getIntValue();
    return static_cast<float> (10 * zalmor::captureGroup (bank, boost) + step);
}

zalmor::ModelStreamSource CaptureSource::source()
{
    // The function captures this object by pointer, so the CaptureSource must outlive whoever
    // holds it.
    return [this] (const juce::String& name) -> std::unique_ptr<juce::InputStream>
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto key = name.toStdString();
        // Counted before the missing and corrupt checks, so failed attempts are included.
        ++loads[key];
        if (missing.count (key) > 0)
            return nullptr;
        const std::string text = corrupt.count (key) > 0
                                     ? std::string ("{\"version\": \"0.5.4\", \"architecture\": ")
                                     : "{\"version\": \"0.5.4\", \"architecture\": \"ProbeGain\", \"config\": {\"gain\": "
                                           + std::to_string (gainOfCapture (name)) + "}, \"weights\": [], \"sample_rate\": 48000}";
        return std::make_unique<juce::MemoryInputStream> (juce::MemoryBlock (text.data(), text.size()), true);
    };
}

int CaptureSource::loadsOf (const std::string& name)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // A name that was not requested yet is inserted with a count of 0, so this read also changes
    // the map and needs the lock.
    return loads[name];
}

void CaptureSource::setCorrupt (const std::string& name)
{
    const std::lock_guard<std::mutex> lock (mutex);
    corrupt.insert (name);
}

void CaptureSource::setMissing (const std::string& name)
{
    const std::lock_guard<std::mutex> lock (mutex);
    missing.insert (name);
}

void setParameter (ZALMORAudioProcessor& processor, const char* id, float value)
{
    zalmor::testing::setParameter (processor, id, value);
}

void setBuses (ZALMORAudioProcessor& processor, bool stereo)
{
    const auto set = stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
}
} // namespace probe

void AmpWindowProbe::mix (juce::AudioBuffer<float>& chunk, const float* input, const std::array<float, 3>& from,
                          const std::array<float, 3>& to, int channel, bool right)
{
    // Needs a current window, since bank and boost are read through its pointer.
    AmpModelMixer mixer (p, chunk, from, to, chunk.getNumSamples(), p.currentWindow->bank, p.currentWindow->boost);
    mixer.processChannel (input, channel, right);
}
