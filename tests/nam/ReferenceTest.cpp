// Every model of the shared set against the recorded outputs of the format's reference engine,
// sample by sample within 1e-5 x max(1, peak).
#include "tests/support/Requirements.h"

#include <gtest/gtest.h>

#include <set>

#include "test_util.h"

namespace
{

using namtest::RenderOptions;

// Turns the file names of the recorded outputs into test parameters, renders the matching model
// and input, and compares the result with the recording. The words in the variant part of a name
// select the rendering options, so adding a recording adds a test. The fast-tanh switch is global
// to the process: it is set before a model is loaded and cleared again after rendering, so that it
// can't affect later tests.
struct Case
{
  std::string model;
  std::string variant; // "out", "fasttanh.out", "slim0.generic.out", ...
};

// Runs during static initialization, where a test can't be skipped. Without the data it returns
// one empty case, which SetUp then reports.
std::vector<Case> cases()
{
  std::vector<Case> out;
  if (!namtest::haveShared())
    return {{"", ""}};
  // Directory order is unspecified; the set makes the order of the tests repeatable.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(namtest::sharedNam() / "reference"))
    names.insert(e.path().filename().string());
  for (const std::string& f : names)
  {
    const std::string suffix = ".f32";
    // The length check comes first because size() - 8 would wrap around for a shorter name.
    if (f.size() < 8 || f.compare(f.size() - 8, 8, ".out.f32") != 0)
      continue;
    const auto dot = f.find('.');
    // The model name ends at the first dot, so it can't contain one. For "lstm.noprewarm.out.f32",
    // dot is 4 and the length is 22 - 4 - 1 - 4 = 13, giving "noprewarm.out".
    out.push_back({f.substr(0, dot), f.substr(dot + 1, f.size() - dot - 1 - suffix.size())});
  }
  return out;
}

void PrintTo(const Case& c, std::ostream* os)
{
  *os << c.model << "." << c.variant;
}

// The added dots make this a whole-word test: "slim0" is found in "slim0.generic.out", but "slim"
// is not.
bool has(const std::string& variant, const std::string& word)
{
  return ("." + variant + ".").find("." + word + ".") != std::string::npos;
}

class ReferenceTest : public testing::TestWithParam<Case>
{
protected:
  void SetUp() override
  {
    if (GetParam().model.empty())
      ZALMOR_REQUIREMENT_MISSING << "shared NAM reference data not found";
  }
  // Also runs when an assertion has ended the test early.
  void TearDown() override { nam::activations::Activation::disable_fast_tanh(); }

  std::vector<float> renderVariant(RenderOptions o)
  {
    const Case& c = GetParam();
    // Must precede the load, since a WaveNet picks its tanh when it is built.
    if (has(c.variant, "fasttanh"))
      nam::activations::Activation::enable_fast_tanh();
    // Stays on while processing: the LSTM reads the switch at run time.
    auto dsp = namtest::load(namtest::readJson(namtest::sharedNam() / "models" / (c.model + ".nam")));
    o.prewarm = !has(c.variant, "noprewarm");
    o.slim0 = has(c.variant, "slim0");
    auto in = namtest::readF32(namtest::sharedNam() / "reference" / (c.model + ".in.f32"));
    return namtest::render(*dsp, in, o);
  }

  std::vector<float> reference()
  {
    const Case& c = GetParam();
    return namtest::readF32(namtest::sharedNam() / "reference" / (c.model + "." + c.variant + ".f32"));
  }
};

TEST_P(ReferenceTest, MatchesRecordedOutput)
{
  const auto ref = reference();
  const auto out = renderVariant({});
  ASSERT_EQ(out.size(), ref.size());
  // Absolute 1e-5 for quiet outputs, relative to the peak once that exceeds 1.
  const double tol = 1e-5 * std::max(1.0f, namtest::peak(ref));
  for (std::size_t i = 0; i < ref.size(); ++i)
    ASSERT_NEAR(out[i], ref[i], tol) << "sample " << i;
}

// In place, and cut into other block sizes, the output stays within the same tolerance.
TEST_P(ReferenceTest, BlockingAndInPlaceDoNotChangeTheOutput)
{
  const auto ref = reference();
  const double tol = 1e-5 * std::max(1.0f, namtest::peak(ref));
  struct Way
  {
    int block, maxBuffer;
    bool inPlace;
  };
  // Covers in-place work, single samples, a block size that is no power of two, and blocks of 4096
  // that must be split to fit a maximum of 512.
  for (const Way w : {Way{64, 64, true}, Way{1, 1, false}, Way{37, 512, false}, Way{4096, 512, false}})
  {
    RenderOptions o;
    o.block = w.block;
    o.maxBuffer = w.maxBuffer;
    o.inPlace = w.inPlace;
    const auto out = renderVariant(o);
    // Each round starts with the switch off, and renderVariant turns it on again where the variant
    // asks for it.
    nam::activations::Activation::disable_fast_tanh();
    EXPECT_LE(namtest::maxDiff(out, ref), tol) << "block " << w.block << " max " << w.maxBuffer << " in place "
                                               << w.inPlace;
  }
}

std::string name(const testing::TestParamInfo<Case>& info)
{
  if (info.param.model.empty())
    return "NoSharedData";
  std::string s = info.param.model + "_" + info.param.variant;
  // GoogleTest accepts only letters, digits and underscores here, so "fasttanh.out" becomes
  // "fasttanh_out".
  for (char& ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch)))
      ch = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(AllModels, ReferenceTest, testing::ValuesIn(cases()), name);

// The structure-sensitive facts: how far prewarm reaches into each model.
TEST(ReferencePrewarm, PrewarmLengthsFollowTheArchitecture)
{
  if (!namtest::haveShared())
    ZALMOR_REQUIREMENT_MISSING << "shared NAM reference data not found";
  // Exact counts, not bounds: both linear models need no prewarm at all.
  const std::vector<std::pair<std::string, long>> expected = {
    {"A2_lite", 6347},  {"wavenet", 23},        {"wavenet_condition_dsp", 45}, {"wavenet_a2_max", 31},
    {"lstm", 24000},    {"my_model", 4093},     {"synth_wavenet_features", 30}, {"synth_convnet", 14},
    {"synth_convnet_bn", 16}, {"synth_linear", 0}, {"synth_linear_fft", 0}};
  for (const auto& [model, samples] : expected)
  {
    auto dsp = namtest::load(namtest::readJson(namtest::sharedNam() / "models" / (model + ".nam")));
    EXPECT_EQ(dsp->GetPrewarmSamples(), samples) << model;
  }
}

} // namespace
