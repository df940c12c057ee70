// The circuits with a wide form (dsp/CircuitForms.h) give the baseline form's samples to the bit: both
// channels (with different signals, so a lane taken for the other shows), one channel, odd block sizes, while
// level and mix settle and once they have, through a tail around the flush's scale into silence. On a CPU
// without the wide form both runs take the baseline, which the reference renders hold under
// ZALMOR_BASELINE_KERNELS=1 as well.

#include "PedalTestSupport.h"

#include "dsp/CircuitForms.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zalmor::dsp::testing
{
namespace
{
struct FormCase
{
    std::string name;
    std::function<std::unique_ptr<PedalBase> (double rate, int block, bool mode, bool wide)> make;
};

void PrintTo (const FormCase& c, std::ostream* os) { *os << c.name; }

template <typename Pedal, typename Update>
std::unique_ptr<PedalBase> preparedIn (double rate, int block, bool wide, Update update)
{
    auto p = std::make_unique<Pedal>();
    p->prepare (rate, block);
    p->wideForm = wide;
    update (*p);
    p->enabled = true;
    return p;
}

std::vector<FormCase> formCases()
{
    return {
        { "Swole", [] (double rate, int block, bool mode, bool wide)
          { return preparedIn<PedalSwole> (rate, block, wide, [&] (PedalSwole& p) { p.updateParameters (0.6f, 0.3f, 0.8f, 0.9f, mode, false); }); } },
        { "SwoleScoop", [] (double rate, int block, bool mode, bool wide)
          { return preparedIn<PedalSwole> (rate, block, wide, [&] (PedalSwole& p) { p.updateParameters (0.5f, 0.8f, 1.0f, 1.0f, mode, true); }); } },
        { "Chaos", [] (double rate, int block, bool mode, bool wide)
          { return preparedIn<PedalChaos> (rate, block, wide, [&] (PedalChaos& p) { p.updateParameters (0.8f, 0.3f, 0.7f, 0.5f, 1.0f, mode); }); } },
        // Low and High at noon: the flat peaks are skipped.
        { "ChaosAtNoon", [] (double rate, int block, bool mode, bool wide)
          { return preparedIn<PedalChaos> (rate, block, wide, [&] (PedalChaos& p) { p.updateParameters (0.6f, 0.5f, 0.5f, 0.6f, 0.8f, mode); }); } },
        // The default voicing and (mode) Orange, whose shelves are flat at noon and skipped.
        { "Snarl", [] (double rate, int block, bool mode, bool wide)
          { return preparedIn<PedalSnarl> (rate, block, wide, [&] (PedalSnarl& p) { p.updateParameters (0.7f, 0.3f, 0.6f, 0.8f, mode); }); } },
        { "SnarlAtNoon", [] (double rate, int block, bool mode, bool wide)
          { return preparedIn<PedalSnarl> (rate, block, wide, [&] (PedalSnarl& p) { p.updateParameters (0.4f, 0.5f, 0.5f, 1.0f, mode); }); } },
    };
}

// Loud noise, a stretch around the flush's scale, then silence; the right channel another noise.
std::vector<float> signal (double rate, unsigned seed)
{
    std::vector<float> s (static_cast<size_t> (1.2 * rate));
    const auto loud = noise (0.5f, static_cast<int> (0.2 * rate), seed);
    std::copy (loud.begin(), loud.end(), s.begin());
    const auto quiet = noise (1.0e-19f, static_cast<int> (0.1 * rate), seed + 1);
    std::copy (quiet.begin(), quiet.end(), s.begin() + static_cast<long> (0.5 * rate));
    return s;
}

std::vector<float> run (PedalBase& pedal, const std::vector<float>& left, const std::vector<float>& right, int channels,
                        int block)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (channels, block);
    for (size_t start = 0; start < left.size(); start += static_cast<size_t> (block))
    {
        const int n = static_cast<int> (std::min (left.size() - start, static_cast<size_t> (block)));
        buffer.setSize (channels, n, false, false, true);
        buffer.copyFrom (0, 0, left.data() + start, n);
        if (channels > 1)
            buffer.copyFrom (1, 0, right.data() + start, n);
        pedal.process (buffer);
        for (int ch = 0; ch < channels; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n);
    }
    return out;
}

class CircuitForm : public ::testing::TestWithParam<FormCase>
{
};

TEST_P (CircuitForm, WideFormGivesTheBaselineSamples)
{
    const auto& c = GetParam();
    struct Setting
    {
        double rate;
        int block, channels;
    };
    for (const Setting s : { Setting { 48000.0, 128, 2 }, Setting { 44100.0, 97, 2 }, Setting { 96000.0, 31, 2 },
                             Setting { 48000.0, 1000, 2 }, Setting { 44100.0, 97, 1 }, Setting { 48000.0, 128, 1 } })
        for (bool mode : { false, true })
        {
            const auto left = signal (s.rate, 21), right = signal (s.rate, 41);
            auto baseline = c.make (s.rate, s.block, mode, false);
            auto wide = c.make (s.rate, s.block, mode, circuit_forms::hasWideForm());
            const auto a = run (*baseline, left, right, s.channels, s.block);
            const auto b = run (*wide, left, right, s.channels, s.block);
            ASSERT_EQ (a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ (a[i], b[i]) << "rate " << s.rate << " block " << s.block << " channels " << s.channels << " mode "
                                       << mode << " value " << i;
        }
}

std::string formCaseName (const ::testing::TestParamInfo<FormCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P (Circuits, CircuitForm, ::testing::ValuesIn (formCases()), formCaseName);
} // namespace
} // namespace zalmor::dsp::testing
