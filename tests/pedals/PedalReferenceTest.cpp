// Every pedal model against renders recorded from the reference implementation of its circuit
// (tests/pedals/reference), so a faster form of a pedal cannot change its sound unnoticed: each output
// stays within 1e-6 of the recording relative to its peak, or its deviation carries less than -100 dB of
// the recording's energy. The renders are those of PedalReferenceRenders.h.
//
// To record them again (only when a change of sound is intended):
//   build/tools/pedal-reference/pedal-reference tests/pedals/reference

#include "PedalReferenceRenders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace zalmor::dsp;
using namespace zalmor::dsp::testing;

namespace
{
using namespace zalmor::dsp::testing::reference;

std::filesystem::path referenceFolder()
{
    return std::filesystem::path (ZALMOR_SOURCE_DIR) / "tests" / "pedals" / "reference";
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

INSTANTIATE_TEST_SUITE_P (PedalModels, PedalReference, ::testing::ValuesIn (allPedalModels()), modelName);
} // namespace
