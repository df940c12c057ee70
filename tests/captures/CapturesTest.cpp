// The committed amplifier captures: every file is one our NAM library loads and runs.
#include <NAM/dsp.h>
#include <NAM/get_dsp.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Taken from the source tree through a build definition, so the tests do not depend on the working
// directory.
const std::filesystem::path kData = std::filesystem::path(ZALMOR_SOURCE_DIR) / "assets" / "data";

// Lists 36 names, amp01.nam to bampb09.nam. The list is fixed and not read from the folder, so a
// missing capture fails its tests, and a new one must be added here.
std::vector<std::string> captureNames()
{
    std::vector<std::string> names;
    for (const char* family : {"amp", "ampb", "bamp", "bampb"})
        for (int step = 1; step <= 9; ++step)
        {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%s%02d.nam", family, step);
            names.emplace_back(buf);
        }
    return names;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
// which the caller has to check.
std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A soft guitar-like note, a hot one, then silence: the captures must stay finite and audible,
// and fall quiet again (no offset or ringing of their own).
std::vector<float> probe()
{
    // 1.5 s at 48 kHz: the soft note fills samples 0 to 23999, the hot one 24000 to 47999, and the
    // rest stays zero.
    std::vector<float> x(72000, 0.0f);
    for (int i = 0; i < 24000; ++i)
    {
        const double t = i / 48000.0;
        const double env = std::exp(-4.0 * t);
        x[i] = float(0.05 * env * (std::sin(2 * M_PI * 110.0 * t) + 0.5 * std::sin(2 * M_PI * 330.0 * t)));
        x[i + 24000] = float(0.9 * env * std::sin(2 * M_PI * 82.4 * t));
    }
    return x;
}

class Capture : public ::testing::TestWithParam<std::string>
{
};

TEST_P(Capture, FileHasTheCaptureKeysAndFormat)
{
    const auto path = kData / GetParam();
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    const std::string text = readFile(path);
    ASSERT_FALSE(text.empty());
    // A UTF-8 byte-order mark would put 0xEF here instead of the brace.
    EXPECT_EQ(text[0], '{') << "no byte-order mark, JSON object first";
    const auto doc = nlohmann::json::parse(text);
    std::set<std::string> keys;
    for (const auto& item : doc.items())
        keys.insert(item.key());
    // Compares the whole set, so an extra top-level key fails just like a missing one.
    EXPECT_EQ(keys, (std::set<std::string>{"architecture", "config", "metadata", "sample_rate", "version", "weights"}));
    EXPECT_EQ(doc["architecture"], "WaveNet");
    EXPECT_EQ(doc["version"], "0.7.0");
    EXPECT_EQ(doc["sample_rate"], 48000);
    EXPECT_TRUE(doc["metadata"].is_object());
    EXPECT_TRUE(doc["metadata"]["loudness"].is_number());
}

TEST_P(Capture, RunsFiniteAndAudibleInOurLibrary)
{
    const auto path = kData / GetParam();
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    nam::DspLoadOptions options;
    // Prewarming is switched off here and on reset, so that it runs once, explicitly, after the
    // rate and block size are set.
    options.prewarm = false;
    auto dsp = nam::get_dsp(path, options);
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(dsp->GetExpectedSampleRate(), 48000.0);
    EXPECT_TRUE(dsp->HasLoudness());
    dsp->SetPrewarmOnReset(false);
    const int block = 256;
    dsp->Reset(48000.0, block);
    dsp->prewarm();

    const auto x = probe();
    std::vector<float> y(x.size());
    for (size_t pos = 0; pos < x.size(); pos += block)
    {
        float* in[] = {const_cast<float*>(x.data()) + pos};
        float* out[] = {y.data() + pos};
        // 72000 is not a multiple of 256: after 281 full blocks, the last call gets the remaining
        // 64 samples.
        dsp->process(in, out, int(std::min<size_t>(block, x.size() - pos)));
    }
    double soft = 0.0, peak = 0.0, tail = 0.0;
    for (size_t i = 0; i < y.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(y[i])) << "sample " << i;
        if (i < 24000)
            soft += double(y[i]) * y[i];
        // Starts 12000 samples, a quarter of a second, after the hot note ends, to let the
        // capture's response die away.
        if (i >= 60000)
            tail = std::max(tail, double(std::fabs(y[i])));
        peak = std::max(peak, double(std::fabs(y[i])));
    }
    // A mean square of 1e-6 is an RMS of 0.001, or -60 dB.
    EXPECT_GT(soft / 24000, 1e-6) << "a soft note is heard";
    EXPECT_LT(peak, 8.0) << "no runaway output";
    EXPECT_LT(tail, 0.01) << "quiet again after the notes";
}

INSTANTIATE_TEST_SUITE_P(AllCaptures, Capture, ::testing::ValuesIn(captureNames()),
                         [](const auto& testCase) {
                             // GoogleTest does not allow dots in test names, so amp01.nam becomes
                             // amp01.
                             std::string n = testCase.param;
                             return n.substr(0, n.find('.'));
                         });

} // namespace
