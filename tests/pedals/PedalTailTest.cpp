// The circuits' filter states through a tail into silence with the processor's denormal flushing off (as a
// host may run them): the circuits flush their tiny states themselves, so no state between two blocks is
// ever a subnormal number, and every state ends at the flush's scale (zero, or for the narrow sections of
// Chaos's Crush a rounding limit cycle of a few 1e-20 that the flush leaves alone).

#include "PedalTestSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zalmor::dsp::testing
{
namespace
{
void addStates (std::vector<float>& s, const OnePole (&p)[2])
{
    for (const auto& f : p)
        s.push_back (f.state);
}
void addStates (std::vector<float>& s, const Biquad (&q)[2])
{
    for (const auto& f : q)
        s.insert (s.end(), { f.s1, f.s2 });
}
// The blocker's memory of its input need not fall silent (Square's bias puts a constant before one).
void addStates (std::vector<float>& s, const DcBlocker (&d)[2])
{
    for (const auto& f : d)
        s.push_back (f.y1);
}

struct Circuit
{
    std::string name;
    std::function<std::unique_ptr<PedalBase> (bool mode)> make;
    std::function<std::vector<float> (const PedalBase&)> states;
};

void PrintTo (const Circuit& circuit, std::ostream* os) { *os << circuit.name; }

std::vector<Circuit> circuits()
{
    return {
        { "Snarl",
          [] (bool mode)
          {
              auto p = std::make_unique<PedalSnarl>();
              p->prepare (kRate, kBlock);
              p->updateParameters (0.8f, 0.3f, 0.5f, 1.0f, mode);
              return std::unique_ptr<PedalBase> (std::move (p));
          },
          [] (const PedalBase& base)
          {
              const auto& p = static_cast<const PedalSnarl&> (base);
              std::vector<float> s;
              for (const auto* f : { &p.highPassSplit, &p.gainLowPass, &p.toneLowPass, &p.toneSweep })
                  addStates (s, *f);
              for (const auto* f : { &p.midCut, &p.lowShelf, &p.highShelf, &p.outputLowPass })
                  addStates (s, *f);
              addStates (s, p.clipperDcBlockers);
              addStates (s, p.postDcBlockers);
              return s;
          } },
        { "Hyper",
          [] (bool mode)
          {
              auto p = std::make_unique<PedalHyper>();
              p->prepare (kRate, kBlock);
              p->updateParameters (0.8f, 0.3f, 0.6f, 1.0f, mode);
              return std::unique_ptr<PedalBase> (std::move (p));
          },
          [] (const PedalBase& base)
          {
              const auto& p = static_cast<const PedalHyper&> (base);
              std::vector<float> s;
              for (const auto* f : { &p.burnBandPass, &p.inputShelf, &p.lowShelf, &p.highShelf })
                  addStates (s, *f);
              addStates (s, p.outputLowPass);
              for (const auto* f : { &p.burnDcBlockers, &p.inputDcBlockers, &p.clipDcBlockers })
                  addStates (s, *f);
              return s;
          } },
        { "Chaos",
          [] (bool mode)
          {
              auto p = std::make_unique<PedalChaos>();
              p->prepare (kRate, kBlock);
              p->updateParameters (0.8f, 0.3f, 0.7f, 0.5f, 1.0f, mode);
              return std::unique_ptr<PedalBase> (std::move (p));
          },
          [] (const PedalBase& base)
          {
              const auto& p = static_cast<const PedalChaos&> (base);
              std::vector<float> s;
              for (const auto& f : p.filters)
                  addStates (s, f);
              addStates (s, p.firstDcBlockers);
              addStates (s, p.secondDcBlockers);
              for (const auto& e : p.envelopes)
                  s.push_back (e.envelope);
              return s;
          } },
    };
}

class CircuitTail : public ::testing::TestWithParam<Circuit>
{
protected:
    void SetUp() override
    {
        flushingWas = juce::FloatVectorOperations::areDenormalsDisabled();
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
    }
    void TearDown() override { juce::FloatVectorOperations::disableDenormalisedNumberSupport (flushingWas); }

private:
    bool flushingWas = false;
};

TEST_P (CircuitTail, StatesNeverTurnSubnormalAndDieAway)
{
    const auto& circuit = GetParam();
    ASSERT_FALSE (juce::FloatVectorOperations::areDenormalsDisabled());
    for (bool mode : { false, true })
    {
        auto pedal = circuit.make (mode);
        pedal->enabled = true;
        pedal->startAtTargets();
        const auto loud = noise (0.5f, kBlock, 5);
        juce::AudioBuffer<float> buffer (2, kBlock);
        const int blocks = static_cast<int> (6.0 * kRate / kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            if (b < 20)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, loud.data(), kBlock);
            pedal->process (buffer);
            for (float v : circuit.states (*pedal))
                ASSERT_NE (std::fpclassify (v), FP_SUBNORMAL) << "mode " << mode << " block " << b;
        }
        for (float v : circuit.states (*pedal))
            EXPECT_LT (std::abs (v), 1.0e-19f) << "mode " << mode;
    }
}

// One channel runs each circuit on floats, two run it in the lanes of one vector, each with its own loops; one
// channel must give the samples of either channel of the two-channel form, also through a tail in which the states
// fall through the flush's scale, at odd block sizes, while level and mix settle and once they have.
TEST_P (CircuitTail, OneChannelGivesTheTwoChannelSamplesIntoSilence)
{
    const auto& circuit = GetParam();
    for (bool mode : { false, true })
        for (int block : { 97, 128 })
        {
            std::vector<float> input (static_cast<size_t> (3.0 * kRate));
            const auto loud = noise (0.5f, 4000, 11);
            std::copy (loud.begin(), loud.end(), input.begin());
            const auto quiet = noise (1.0e-19f, 3000, 12); // around the flush's scale
            std::copy (quiet.begin(), quiet.end(), input.begin() + 30000);

            auto mono = circuit.make (mode);
            auto stereo = circuit.make (mode);
            for (auto* pedal : { mono.get(), stereo.get() })
                pedal->enabled = true;
            const auto one = runPedal (*mono, input, 1, block);
            const auto two = runPedal (*stereo, input, 2, block);
            for (size_t i = 0; i < input.size(); ++i)
                ASSERT_EQ (one[i], two[i]) << "mode " << mode << " block " << block << " sample " << i;
        }
}

std::string circuitName (const ::testing::TestParamInfo<Circuit>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P (Circuits, CircuitTail, ::testing::ValuesIn (circuits()), circuitName);
} // namespace
} // namespace zalmor::dsp::testing
