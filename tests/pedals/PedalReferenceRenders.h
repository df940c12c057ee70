#pragma once

// The renders every pedal model is held to (tests/pedals/PedalReferenceTest.cpp), shared with the
// program that records them (tools/pedal-reference): both voicings, a driven setting with the mix below
// 1 and a gentle one at full mix, and two stereo signals whose channels differ.

#include "PedalTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace zalmor::dsp::testing::reference
{
constexpr int kLength = 6144;
constexpr int kKeepEvery = 8; // every 8th sample is recorded; any deviation spreads far beyond one sample

struct Setting
{
    float drive, tone, mix;
};
constexpr Setting kSettings[] = { { 0.8f, 0.3f, 0.7f }, { 0.3f, 0.8f, 1.0f } };

// Two stereo signals: quiet and moderate material, then a hot sine against full-scale noise.
inline std::vector<float> signal (int which, int channel)
{
    if (which == 0)
        return channel == 0 ? noise (0.5f, kLength, 3) : sine (220.0, kRate, kLength, 0.1f);
    return channel == 0 ? sine (1000.0, kRate, kLength, 0.8f) : noise (1.0f, kLength, 7);
}

inline std::string fileStem (const PedalModel& model)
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

inline std::vector<Render> renderAll (const PedalModel& model)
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

} // namespace zalmor::dsp::testing::reference
