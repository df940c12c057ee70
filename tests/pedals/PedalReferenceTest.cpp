// Every pedal model against renders recorded from the reference implementation of its circuit
// (tests/pedals/reference), so a faster form of a pedal cannot change its sound unnoticed: each output
// stays within 1e-6 of the recording relative to its peak, or its deviation carries less than -100 dB of
// the recording's energy. The renders use both voicings, a driven setting with the mix below 1 and a
// gentle one at full mix, and two stereo signals whose channels differ.
//
// To record them again (only when a change of sound is intended):
//   pedal_tests --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_Record*'

#include "PedalTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace zalmor::dsp;
using namespace zalmor::dsp::testing;

namespace
{
constexpr int kLength = 6144;
constexpr int kKeepEvery = 8; // every 8th sample is recorded; any deviation spreads far beyond one sample

struct Setting
{
    float drive, tone, mix;
};
constexpr Setting kSettings[] = { { 0.8f, 0.3f, 0.7f }, { 0.3f, 0.8f, 1.0f } };

// Two stereo signals: quiet and moderate material, then a hot sine against full-scale noise.
std::vector<float> signal (int which, int channel)
{
    if (which == 0)
        return channel == 0 ? noise (0.5f, kLength, 3) : sine (220.0, kRate, kLength, 0.1f);
    return channel == 0 ? sine (1000.0, kRate, kLength, 0.8f) : noise (1.0f, kLength, 7);
}

std::filesystem::path referenceFolder()
{
    return std::filesystem::path (ZALMOR_SOURCE_DIR) / "tests" / "pedals" / "reference";
}

std::string fileStem (const PedalModel& model)
{
    std::string name = model.name;
    name.erase (std::remove (name.begin(), name.end(), '-'), name.end());
    return name;
}

struct Render
{
    std::string file;
    std::vector<float> samples; // channel 0 then channel 1, every kKeepEvery-th sample
};

std::vector<Render> renderAll (const PedalModel& model)
{
    std::vector<Render> renders;
    for (bool mode : { false, true })
    {
        if (mode && ! model.hasMode)
            continue;
        for (size_t s = 0; s < std::size (kSettings); ++s)
            for (int which = 0; which < 2; ++which)
            {
                auto pedal = model.make (kRate, kBlock);
                pedal->enabled = true;
                model.update (*pedal, kSettings[s].drive, kSettings[s].tone, kSettings[s].mix, mode);
                const auto left = signal (which, 0), right = signal (which, 1);
                juce::AudioBuffer<float> buffer (2, kBlock);
                Render r;
                r.file = fileStem (model) + "_mode" + std::to_string (mode ? 1 : 0) + "_setting" + std::to_string (s)
                         + "_signal" + std::to_string (which) + ".f32";
                std::vector<float> out[2] = { std::vector<float> (kLength), std::vector<float> (kLength) };
                for (int start = 0; start < kLength; start += kBlock)
                {
                    buffer.copyFrom (0, 0, left.data() + start, kBlock);
                    buffer.copyFrom (1, 0, right.data() + start, kBlock);
                    pedal->process (buffer);
                    for (int ch = 0; ch < 2; ++ch)
                        std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + kBlock,
                                   out[ch].begin() + start);
                }
                for (const auto& channel : out)
                    for (int i = 0; i < kLength; i += kKeepEvery)
                        r.samples.push_back (channel[static_cast<size_t> (i)]);
                renders.push_back (std::move (r));
            }
    }
    return renders;
}

std::vector<float> readFloats (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::vector<float> values;
    float v = 0.0f;
    while (in.read (reinterpret_cast<char*> (&v), sizeof v))
        values.push_back (v);
    return values;
}

class PedalReference : public ::testing::TestWithParam<PedalModel>
{
protected:
    juce::ScopedNoDenormals noDenormals;
    const PedalModel& model = GetParam();
};

std::string modelName (const ::testing::TestParamInfo<PedalModel>& info) { return fileStem (info.param); }

TEST_P (PedalReference, OutputMatchesTheRecordedRenders)
{
    double worstRelative = 0.0, worstDb = -400.0;
    for (const auto& render : renderAll (model))
    {
        const auto recorded = readFloats (referenceFolder() / render.file);
        ASSERT_EQ (recorded.size(), render.samples.size()) << render.file << " missing or of another length";
        double peak = 0.0, energy = 0.0, errorEnergy = 0.0, worst = 0.0;
        for (size_t i = 0; i < recorded.size(); ++i)
        {
            const double e = static_cast<double> (render.samples[i]) - recorded[i];
            peak = std::max (peak, std::abs (static_cast<double> (recorded[i])));
            energy += static_cast<double> (recorded[i]) * recorded[i];
            errorEnergy += e * e;
            worst = std::max (worst, std::abs (e));
        }
        ASSERT_GT (peak, 0.0) << render.file;
        const double relative = worst / peak;
        const double errorDb = errorEnergy > 0.0 ? 10.0 * std::log10 (errorEnergy / energy) : -400.0;
        EXPECT_TRUE (relative <= 1.0e-6 || errorDb < -100.0)
            << render.file << ": largest deviation " << relative << " of the peak, deviation energy " << errorDb << " dB";
        worstRelative = std::max (worstRelative, relative);
        worstDb = std::max (worstDb, errorDb);
    }
    std::printf ("%s: largest deviation %.3g of the peak, deviation energy at most %.1f dB\n", model.name.c_str(),
                 worstRelative, worstDb);
}

TEST_P (PedalReference, DISABLED_RecordRenders)
{
    std::filesystem::create_directories (referenceFolder());
    for (const auto& render : renderAll (model))
    {
        std::ofstream out (referenceFolder() / render.file, std::ios::binary);
        out.write (reinterpret_cast<const char*> (render.samples.data()),
                   static_cast<std::streamsize> (render.samples.size() * sizeof (float)));
    }
}

INSTANTIATE_TEST_SUITE_P (PedalModels, PedalReference, ::testing::ValuesIn (allPedalModels()), modelName);
} // namespace
