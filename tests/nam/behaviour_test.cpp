// Behaviour of loaded models on small generated networks (no shared data needed): the computed
// function, blocking, Reset/prewarm state rules, the fast-tanh binding and size selection.
#include <gtest/gtest.h>

#include <cmath>

#include "NAM/container.h"
#include "test_util.h"

namespace
{

using json = nlohmann::json;
using namtest::RenderOptions;

// Straightforward double-precision forward pass of a plain one-array WaveNet (see plainWaveNet).
std::vector<float> plainWaveNetByHand(const json& root, const std::vector<float>& x)
{
  const json& l = root["config"]["layers"][0];
  const int C = l["channels"], K = l["kernel_size"];
  const std::vector<int> dil = l["dilations"];
  const bool tanhAct = l["activation"] == "Tanh";
  // One flat list without markers: the meaning of a value depends only on its position.
  std::vector<double> w = root["weights"];
  std::size_t p = 0;
  // Hands out the weights in order. The loops that call it must keep their sequence, or every
  // later value lands in the wrong place.
  auto next = [&] { return w[p++]; };
  const std::size_t T = x.size();
  std::vector<std::vector<double>> h(C, std::vector<double>(T));
  for (int c = 0; c < C; ++c)
  {
    const double r = next();
    for (std::size_t t = 0; t < T; ++t)
      h[c][t] = r * x[t];
  }
  // Sums the activations of all layers, taken before the 1x1 mix. Only this sum reaches the head.
  std::vector<std::vector<double>> skip(C, std::vector<double>(T, 0.0));
  for (int d : dil)
  {
    std::vector<double> conv(static_cast<std::size_t>(C * C * K)), bias(C), mix(C), l1(C * C), l1b(C);
    for (auto& v : conv)
      v = next(); // [o][i][k]
    for (auto& v : bias)
      v = next();
    for (auto& v : mix)
      v = next();
    for (auto& v : l1)
      v = next();
    for (auto& v : l1b)
      v = next();
    // Starts as a copy, which gives the residual connection. Results go to out while h stays
    // untouched, so later samples still read this layer's input.
    std::vector<std::vector<double>> out = h;
    for (std::size_t t = 0; t < T; ++t)
    {
      std::vector<double> a(C);
      for (int o = 0; o < C; ++o)
      {
        double z = bias[o] + mix[o] * x[t];
        for (int i = 0; i < C; ++i)
          for (int k = 0; k < K; ++k)
          {
            // The last tap is the current sample and the first the oldest. With K = 3, d = 2 and t
            // = 5, k = 0, 1, 2 read samples 1, 3 and 5. The arithmetic is signed so that a
            // position before the start turns negative and is skipped, which equals a history of
            // zeros.
            const long ti = static_cast<long>(t) - static_cast<long>(K - 1 - k) * d;
            if (ti >= 0)
              z += conv[(o * C + i) * K + k] * h[i][ti];
          }
        a[o] = tanhAct ? std::tanh(z) : (z > 0 ? z : 0.0);
        skip[o][t] += a[o];
      }
      for (int o = 0; o < C; ++o)
      {
        double r = l1b[o];
        for (int i = 0; i < C; ++i)
          r += l1[o * C + i] * a[i];
        out[o][t] += r;
      }
    }
    h = out;
  }
  // The head is stored after all layers: one weight per channel, then the bias, then the scale
  // that multiplies the whole sum, bias included.
  std::vector<double> head(C);
  for (auto& v : head)
    v = next();
  const double headBias = next();
  const double scale = next();
  std::vector<float> y(T);
  for (std::size_t t = 0; t < T; ++t)
  {
    double s = headBias;
    for (int c = 0; c < C; ++c)
      s += head[c] * skip[c][t];
    y[t] = static_cast<float>(scale * s);
  }
  return y;
}

struct Shape
{
  int channels, kernel;
  std::vector<int> dilations;
  const char* activation;
};

void PrintTo(const Shape& s, std::ostream* os)
{
  *os << s.channels << " channels, kernel " << s.kernel << ", " << s.dilations.size() << " layers, " << s.activation;
}

class PlainWaveNet : public testing::TestWithParam<Shape>
{
};

// No prewarm, so the history starts at zero exactly like the hand computation.
TEST_P(PlainWaveNet, ComputesTheDocumentedFunction)
{
  const Shape& s = GetParam();
  const json root = namtest::plainWaveNet(s.channels, s.kernel, s.dilations, s.activation);
  const auto x = namtest::testSignal(3000);
  const auto expected = plainWaveNetByHand(root, x);
  // Single samples, the usual block, and a larger one that also divides the 3000 samples evenly.
  // Each size gets a newly loaded model, so no history carries over.
  for (const int block : {1, 64, 300})
  {
    auto dsp = namtest::load(root);
    RenderOptions o;
    // Prewarm would fill the history with the response to silence, which differs from zeros as
    // soon as there are biases.
    o.prewarm = false;
    o.block = block;
    o.maxBuffer = block;
    const auto out = namtest::render(*dsp, x, o);
    EXPECT_LE(namtest::maxDiff(out, expected), 2e-5 * std::max(1.0f, namtest::peak(expected))) << "block " << block;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PlainWaveNet,
                         testing::Values(Shape{1, 2, {1}, "ReLU"}, Shape{3, 6, {1, 3, 7, 17}, "Tanh"},
                                         Shape{4, 3, {2, 5}, "ReLU"}, Shape{8, 3, {1, 2, 4, 8}, "Tanh"},
                                         Shape{16, 3, {1, 4}, "Tanh"}, Shape{5, 15, {13}, "ReLU"},
                                         Shape{10, 3, {1, 2}, "Tanh"}, Shape{65, 2, {1, 3}, "ReLU"}),
                         [](const testing::TestParamInfo<Shape>& i) {
                           // Shape{3, 6, {1, 3, 7, 17}, "Tanh"} becomes "C3K6L4Tanh". The
                           // dilations themselves are left out, so two shapes differing only in
                           // those would clash.
                           return std::string("C") + std::to_string(i.param.channels) + "K" + std::to_string(i.param.kernel) + "L"
                                  + std::to_string(i.param.dilations.size()) + i.param.activation;
                         });

TEST(Linear, IsAnFirFilterWithBiasThatKeepsItsHistory)
{
  const std::vector<double> h = {0.5, -0.25, 0.125, 1.0};
  auto dsp = namtest::load(namtest::linearModel(h, true, 0.01));
  EXPECT_EQ(dsp->GetPrewarmSamples(), 0);
  auto x = namtest::testSignal(200);
  std::vector<float> expected(x.size());
  for (std::size_t t = 0; t < x.size(); ++t)
  {
    double y = 0.01;
    // The bound k <= t treats samples before the start as zero.
    for (std::size_t k = 0; k < h.size() && k <= t; ++k)
      y += h[k] * x[t - k];
    expected[t] = static_cast<float>(y);
  }
  RenderOptions o;
  // 200 is not a multiple of 7, so the last block holds only 4 samples and the filter history has
  // to survive a change in block length.
  o.block = 7;
  o.maxBuffer = 16;
  o.inPlace = true;
  EXPECT_LE(namtest::maxDiff(namtest::render(*dsp, x, o), expected), 1e-6);

  // A Reset keeps the past: one more sample right after still sees the last inputs.
  dsp->Reset(48000.0, 8);
  float in = 0.0f, out = 0.0f;
  float* pi = &in;
  float* po = &out;
  dsp->process(&pi, &po, 1);
  // The new input is 0, so h[0] drops out. The last sample of the signal, x[199], is now one step
  // back and meets h[1].
  const double carry = 0.01 + h[1] * x[199] + h[2] * x[198] + h[3] * x[197];
  EXPECT_NEAR(out, carry, 1e-6);
}

TEST(Blocking, LongBlocksAreSplitAndUnresetModelsStaySilent)
{
  const json root = namtest::plainWaveNet(3, 3, {1, 2, 4}, "Tanh");
  const auto x = namtest::testSignal(1000);
  auto a = namtest::load(root);
  RenderOptions o;
  const auto ref = namtest::render(*a, x, o);
  auto b = namtest::load(root);
  o.block = 1000; // longer than the maximum buffer size of 64
  EXPECT_LE(namtest::maxDiff(namtest::render(*b, x, o), ref), 1e-6);

  auto fresh = namtest::load(root);
  // The output is filled with 9 so that the zeros checked below must have been written by process,
  // not merely left there.
  std::vector<float> in(32, 0.3f), out(32, 9.0f);
  float* pi = in.data();
  float* po = out.data();
  fresh->process(&pi, &po, 32);
  for (float v : out)
    EXPECT_EQ(v, 0.0f);
}

TEST(ResetRules, WaveNetHistoriesClearButLstmStateSurvives)
{
  const auto x = namtest::testSignal(500);
  RenderOptions o;
  o.prewarm = false;
  auto wn = namtest::load(namtest::plainWaveNet(3, 3, {1, 2}, "Tanh"));
  const auto first = namtest::render(*wn, x, o);
  // Exact equality: the second render of the same object has to start from the same cleared
  // history as the first.
  EXPECT_EQ(namtest::maxDiff(namtest::render(*wn, x, o), first), 0.0);

  auto lstm = namtest::load(namtest::lstmModel(2, 4));
  const auto l1 = namtest::render(*lstm, x, o);
  // The same procedure on an LSTM must differ, since its state from the first render is still
  // there.
  EXPECT_GT(namtest::maxDiff(namtest::render(*lstm, x, o), l1), 1e-4);
}

TEST(Prewarm, CountsAndDefaultBufferSize)
{
  auto wn = namtest::load(namtest::plainWaveNet(2, 3, {1, 2, 4}, "ReLU"));
  // Each layer reaches back (kernel - 1) * dilation samples. With kernel 3 and dilations 1, 2 and
  // 4 that is 2 * 7 = 14, plus the current sample: 15.
  EXPECT_EQ(wn->GetPrewarmSamples(), 1 + 2 * (1 + 2 + 4));
  // 0 means that no Reset has set a size yet. Prewarm called in that state picks the default by
  // itself.
  EXPECT_EQ(wn->GetMaxBufferSize(), 0);
  wn->prewarm();
  EXPECT_EQ(wn->GetMaxBufferSize(), nam::kDefaultMaxBufferSize);

  auto lstm = namtest::load(namtest::lstmModel(1, 3));
  // Half a second at 48000. Without a known rate there is nothing to scale by, and the count below
  // falls to 1.
  EXPECT_EQ(lstm->GetPrewarmSamples(), 24000);
  json unknownRate = namtest::lstmModel(1, 3);
  unknownRate.erase("sample_rate");
  EXPECT_EQ(namtest::load(unknownRate)->GetPrewarmSamples(), 1);

  // After prewarm the network sits at its steady state for silence.
  wn->SetPrewarmOnReset(true);
  wn->Reset(48000.0, 16);
  std::vector<float> in(16, 0.0f), out(16);
  float* pi = in.data();
  float* po = out.data();
  wn->process(&pi, &po, 16);
  // Constant output for constant input, although not necessarily zero, because biases remain.
  for (float v : out)
    EXPECT_FLOAT_EQ(v, out[0]);
}

TEST(FastTanh, WaveNetBindsAtBuildTimeLstmSwitchesAtOnce)
{
  const json root = namtest::plainWaveNet(3, 3, {1, 2}, "Tanh");
  const auto x = namtest::testSignal(400);
  RenderOptions o;
  auto exact = namtest::load(root);
  const auto exactOut = namtest::render(*exact, x, o);
  // The order matters: exact is built before the switch and fast after it, and both are rendered
  // while it is on.
  nam::activations::Activation::enable_fast_tanh();
  auto fast = namtest::load(root);
  const auto afterEnable = namtest::render(*exact, x, o);
  const auto fastOut = namtest::render(*fast, x, o);
  // One LSTM object serves both settings, which shows that it consults the switch while
  // processing.
  auto lstm = namtest::load(namtest::lstmModel(1, 3));
  const auto lstmFast = namtest::render(*lstm, x, o);
  nam::activations::Activation::disable_fast_tanh();
  const auto lstmExact = namtest::render(*lstm, x, o);

  // Bit-identical, because the earlier model keeps the tanh it was built with.
  EXPECT_EQ(namtest::maxDiff(afterEnable, exactOut), 0.0);
  EXPECT_GT(namtest::maxDiff(fastOut, exactOut), 1e-6);
  // Bounded on both sides: different enough to prove that the approximation is in use, close
  // enough to remain usable.
  EXPECT_LT(namtest::maxDiff(fastOut, exactOut), 1e-2);
  EXPECT_GT(namtest::maxDiff(lstmFast, lstmExact), 1e-6);
  EXPECT_FLOAT_EQ(nam::activations::fast_tanh(0.0f), 0.0f);
  EXPECT_NEAR(nam::activations::fast_tanh(0.5f), std::tanh(0.5f), 1e-3);
}

TEST(Container, PicksTheFirstSubmodelAboveTheSizeAndReportsItsOwnLevels)
{
  // One-tap filters with gains 1, 2 and 3, so the output for an input of 1 tells which submodel
  // ran.
  json small = namtest::linearModel({1.0}, false);
  json mid = namtest::linearModel({2.0}, false);
  json big = namtest::linearModel({3.0}, false);
  big["metadata"] = {{"loudness", -10.0}};
  json root = {{"version", "0.7.0"},
               {"architecture", "SlimmableContainer"},
               {"config",
                {{"submodels",
                  {{{"max_value", 0.3}, {"model", small}}, {{"max_value", 0.6}, {"model", mid}},
                   {{"max_value", 1.0}, {"model", big}}}}}},
               {"weights", json::array()},
               {"sample_rate", 48000},
               {"metadata", {{"loudness", -30.0}}}};
  auto dsp = namtest::load(root);
  auto* slim = dynamic_cast<nam::SlimmableModel*>(dsp.get());
  ASSERT_NE(slim, nullptr);
  // The last limit is left out, since no submodel lies above it to switch to.
  EXPECT_EQ(slim->GetSlimmableSizeBreakpoints(), (std::vector<double>{0.3, 0.6}));
  // The container's own loudness, not the -10 of the submodel.
  EXPECT_DOUBLE_EQ(dsp->GetLoudness(), -30.0);
  dsp->Reset(48000.0, 8);
  // The size is set before process, and the very next sample must already come from the chosen
  // submodel.
  auto gainAt = [&](double size) {
    slim->SetSlimmableSize(size);
    float in = 1.0f, out = 0.0f;
    float* pi = &in;
    float* po = &out;
    dsp->process(&pi, &po, 1);
    return out;
  };
  EXPECT_EQ(gainAt(1.0), 3.0f);
  EXPECT_EQ(gainAt(0.0), 1.0f);
  // A limit is exclusive: 0.3 is not below 0.3, so the second submodel is picked, and 0.6 likewise
  // gives the third.
  EXPECT_EQ(gainAt(0.3), 2.0f);
  EXPECT_EQ(gainAt(0.59), 2.0f);
  EXPECT_EQ(gainAt(0.6), 3.0f);
}

TEST(SlimmableWaveNet, NarrowWidthsComeFromTheLeadingWeights)
{
  // A 3-channel slimmable array: width 3 must equal the plain model, width 1 a 1-channel model
  // built from the leading rows and columns of every matrix.
  json full = namtest::plainWaveNet(3, 2, {1, 2}, "ReLU", 11);
  json slimRoot = full;
  slimRoot["config"]["layers"][0]["slimmable"] = {{"method", "slice_channels_uniform"},
                                                  {"kwargs", {{"allowed_channels", {1, 3}}}}};
  // The 1-channel model by hand: keep rechannel[0], conv[0][0][k], bias[0], mixin[0], 1x1[0][0], ...
  const std::vector<double> w = full["weights"];
  std::vector<double> narrow;
  std::size_t p = 0;
  // Keeps the first of the 3 input weights and steps over all of them. The loop below does the
  // same block by block, so p always advances by the full 3-channel size.
  narrow.push_back(w[p]);
  p += 3;
  for (int l = 0; l < 2; ++l)
  {
    narrow.push_back(w[p]);
    narrow.push_back(w[p + 1]); // conv taps of output 0, input 0
    // 3 outputs x 3 inputs x 2 taps. The taps of one pair lie next to each other, so the two kept
    // above are the first two values.
    p += 18;
    narrow.push_back(w[p]); // conv bias 0
    p += 3;
    narrow.push_back(w[p]); // mixin 0
    p += 3;
    narrow.push_back(w[p]); // layer1x1 [0][0]
    // A 3 x 3 matrix, of which only the first entry survives.
    p += 9;
    narrow.push_back(w[p]); // layer1x1 bias 0
    p += 3;
  }
  narrow.push_back(w[p]); // head weight 0
  p += 3;
  // Bias and scale don't depend on the width and are taken over whole. The result has 1 + 2 * 6 +
  // 3 = 16 weights out of 80.
  narrow.push_back(w[p]); // head bias
  narrow.push_back(w[p + 1]); // head scale
  json one = namtest::plainWaveNet(1, 2, {1, 2}, "ReLU");
  one["weights"] = narrow;

  const auto x = namtest::testSignal(800);
  RenderOptions o;
  auto slimmable = namtest::load(slimRoot);
  auto* slim = dynamic_cast<nam::SlimmableModel*>(slimmable.get());
  ASSERT_NE(slim, nullptr);
  // Two widths share the range from 0 to 1 equally, so the one switch point is 0.5.
  EXPECT_EQ(slim->GetSlimmableSizeBreakpoints(), (std::vector<double>{0.5}));
  auto plainFull = namtest::load(full);
  // No size has been chosen yet, so this render also shows that the full width is the default.
  EXPECT_LE(namtest::maxDiff(namtest::render(*slimmable, x, o), namtest::render(*plainFull, x, o)), 1e-6);
  o.slim0 = true;
  auto plainOne = namtest::load(one);
  // Rendered before slim0 is cleared. The plain one-channel model below has no sizes to choose
  // from and uses the ordinary options.
  const auto narrowOut = namtest::render(*slimmable, x, o);
  o.slim0 = false;
  EXPECT_LE(namtest::maxDiff(narrowOut, namtest::render(*plainOne, x, o)), 1e-6);
}

} // namespace
