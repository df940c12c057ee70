// process() must not allocate for any block size up to the maximum buffer size.
#include "tests/support/Requirements.h"

#include <gtest/gtest.h>

#include "test_util.h"
#include "tests/support/RealtimeGuard.h"

namespace
{

using json = nlohmann::json;

// Every block size 1..max, in place and not, after Reset + prewarm.
long allocationsDuringProcess(nam::DSP& dsp, int maxBuffer)
{
  dsp.SetPrewarmOnReset(false);
  dsp.Reset(48000.0, maxBuffer);
  dsp.prewarm();
  auto signal = namtest::testSignal(static_cast<std::size_t>(maxBuffer));
  std::vector<float> out(signal.size());
  std::vector<float> longIn(static_cast<std::size_t>(3 * maxBuffer + 5), 0.1f), longOut(longIn.size());
  zalmor::testing::RealtimeGuard guard;
  for (int n = 1; n <= maxBuffer; ++n)
  {
    float* in = signal.data();
    float* o = out.data();
    dsp.process(&in, &o, n);
    dsp.process(&in, &in, n);
  }
  // Longer than the maximum: split inside, still without allocating.
  float* li = longIn.data();
  float* lo = longOut.data();
  dsp.process(&li, &lo, static_cast<int>(longIn.size()));
  return static_cast<long>(guard.allocations());
}

TEST(RealTime, GeneratedModelsDoNotAllocateInProcess)
{
  const json models[] = {namtest::plainWaveNet(3, 6, {1, 3, 7}, "ReLU"), namtest::plainWaveNet(8, 3, {1, 2}, "Tanh"),
                         namtest::plainWaveNet(16, 3, {1, 2}, "Tanh"), namtest::lstmModel(2, 5),
                         namtest::linearModel(namtest::lcgWeights(300, 5, 0.2), true, 0.1),
                         namtest::linearModel(namtest::lcgWeights(7000, 6, 0.2), false),
                         namtest::lstmModel(1, 24), namtest::convNetModel(8, {1, 2, 4}, true, "Tanh"),
                         namtest::plainWaveNet(8, 2, {1, 2}, "Tanh", 7, "Sigmoid")};
  for (const json& m : models)
  {
    auto dsp = namtest::load(m);
    EXPECT_EQ(allocationsDuringProcess(*dsp, 96), 0) << m["architecture"];
  }
}

TEST(RealTime, SharedModelsDoNotAllocateInProcess)
{
  if (!namtest::haveShared())
    ZALMOR_REQUIREMENT_MISSING << "shared NAM models not found";
  for (const auto& e : std::filesystem::directory_iterator(namtest::sharedNam() / "models"))
  {
    if (e.path().extension() != ".nam")
      continue;
    auto dsp = namtest::load(namtest::readJson(e.path()));
    if (auto* slim = dynamic_cast<nam::SlimmableModel*>(dsp.get()))
    {
      // A staged size switch is picked up inside process() without allocating either.
      slim->SetSlimmableSize(0.0);
    }
    EXPECT_EQ(allocationsDuringProcess(*dsp, 80), 0) << e.path().filename();
  }
}

} // namespace
