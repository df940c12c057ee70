// Behaviour of loaded models on small generated networks (no shared data needed): the computed
// function, blocking, Reset/prewarm state rules, the fast-tanh binding and size selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "NAM/container.h"
#include "test_util.h"

namespace
{

using json = nlohmann::json;
using namtest::RenderOptions;

// Any name not listed falls through to ReLU, so a new activation used in a shape below must get
// its own branch here, or the expected output is silently computed with the wrong function.
double byName(const std::string& name, double z)
{
  if (name == "Tanh")
    return std::tanh(z);
  if (name == "Sigmoid")
    return 1.0 / (1.0 + std::exp(-z));
  if (name == "Hardtanh")
    return std::clamp(z, -1.0, 1.0);
  if (name == "Softsign")
    return z / (1.0 + std::abs(z));
  return z > 0 ? z : 0.0; // ReLU
}

// Straightforward double-precision forward pass of a plain one-array WaveNet (see plainWaveNet).
std::vector<float> plainWaveNetByHand(const json& root, const std::vector<float>& x)
{
  const json& l = root["config"]["layers"][0];
  const int C = l["channels"], K = l["kernel_size"];
  const std::vector<int> dil = l["dilations"];
  const std::string act = l["activation"];
  // The presence of the key alone makes a layer gated; its value is not looked at.
  const bool gated = l.contains("gating_mode");
  const std::string secondary = gated ? l["secondary_activation"].get<std::string>() : "";
  const int R = gated ? 2 * C : C; // rows of the dilated conv and the mixin
  std::vector<double> w = root["weights"];
  std::size_t p = 0;
  // Weights are one flat list read strictly in sequence, so the order of the loops below is the
  // layout: the input gains, then per layer conv, bias, mixin, 1x1 and 1x1 bias, then head
  // weights, head bias and scale. For C = 3, K = 2 and two ungated layers that is 3 + 2 * (18 + 3
  // + 3 + 9 + 3) + 5 = 80 values. Moving one read shifts everything after it.
  auto next = [&] { return w[p++]; };
  const std::size_t T = x.size();
  std::vector<std::vector<double>> h(C, std::vector<double>(T));
  for (int c = 0; c < C; ++c)
  {
    const double r = next();
    for (std::size_t t = 0; t < T; ++t)
      h[c][t] = r * x[t];
  }
  // Lives outside the layer loop because every layer adds its activations to the same sum, which
  // is all the head reads.
  std::vector<std::vector<double>> skip(C, std::vector<double>(T, 0.0));
  for (int d : dil)
  {
    std::vector<double> conv(static_cast<std::size_t>(R * C * K)), bias(R), mix(R), l1(C * C), l1b(C);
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
    // Starting from a copy of the input makes the later += the residual connection. The
    // convolution must go on reading h, since out already holds finished samples of this layer.
    std::vector<std::vector<double>> out = h;
    for (std::size_t t = 0; t < T; ++t)
    {
      std::vector<double> z(R), a(C);
      for (int o = 0; o < R; ++o)
      {
        // The mixin takes the raw input sample of the same time step, not the output of the
        // previous layer.
        z[o] = bias[o] + mix[o] * x[t];
        for (int i = 0; i < C; ++i)
          for (int k = 0; k < K; ++k)
          {
            // The last tap is the newest. With K = 3, d = 4 and t = 10, taps 0, 1 and 2 read
            // samples 2, 6 and 10. The arithmetic is signed because t is unsigned and would wrap
            // around before the start of the signal.
            const long ti = static_cast<long>(t) - static_cast<long>(K - 1 - k) * d;
            // Samples before the start count as zero, which is why the models compared with this
            // run without prewarm.
            if (ti >= 0)
              z[o] += conv[(o * C + i) * K + k] * h[i][ti];
          }
      }
      for (int o = 0; o < C; ++o)
      {
        // A gated layer has 2 * C rows: the first C go through the main activation and row C + o
        // gates row o. With C = 2, output 1 is act(z[1]) * secondary(z[3]).
        a[o] = byName(act, z[o]) * (gated ? byName(secondary, z[C + o]) : 1.0);
        // The skip sum takes the activation itself, before the 1x1 mixes the channels for the
        // residual path.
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
    // Replaced only once all samples are done, so the next layer sees this layer's complete
    // output. The output of the last layer is not used, as the head works on the skip sum.
    h = out;
  }
  std::vector<double> head(C);
  for (auto& v : head)
    v = next();
  const double headBias = next();
  const double scale = next();
  std::vector<float> y(T);
  for (std::size_t t = 0; t < T; ++t)
  {
    // The bias is inside the scaled sum: y = scale * (bias + head * skip). Rounding to float
    // happens once, at the very end.
    double s = headBias;
    for (int c = 0; c < C; ++c)
      s += head[c] * skip[c][t];
    y[t] = static_cast<float>(scale * s);
  }
  return y;
}

// A fresh model of the document, without prewarm so its history starts at zero exactly like the hand
// computation, matches that computation at each block size.
void expectHandComputationAtEveryBlock(const json& root, const std::vector<float>& x, const std::vector<float>& expected,
                                       std::initializer_list<int> blocks)
{
  for (const int block : blocks)
  {
    // Loaded anew for each block size, so no history from the previous run can leak into the
    // comparison.
    auto dsp = namtest::load(root);
    RenderOptions o;
    o.prewarm = false;
    o.block = block;
    // With the maximum buffer equal to the block, each full block fills the buffer exactly and
    // none has to be split; splitting has its own test.
    o.maxBuffer = block;
    const auto out = namtest::render(*dsp, x, o);
    // The tolerance is absolute for quiet outputs and relative for loud ones: a peak of 0.2 allows
    // 2e-5, a peak of 4 allows 8e-5.
    EXPECT_LE(namtest::maxDiff(out, expected), 2e-5 * std::max(1.0f, namtest::peak(expected))) << "block " << block;
  }
}

// One parameter set for PlainWaveNet. Entries that leave out the last field get an empty
// secondary, which is tested by its first character and means ungated.
struct Shape
{
  int channels, kernel;
  std::vector<int> dilations;
  const char* activation;
  const char* secondary = ""; // gated layers when set
};

// GoogleTest finds this by argument-dependent lookup when it describes a failing parameter, so it
// has to stay in the namespace of Shape.
void PrintTo(const Shape& s, std::ostream* os)
{
  *os << s.channels << " channels, kernel " << s.kernel << ", " << s.dilations.size() << " layers, " << s.activation
      << (*s.secondary ? " gated by " : "") << s.secondary;
}

class PlainWaveNet : public testing::TestWithParam<Shape>
{
};

// No prewarm, so the history starts at zero exactly like the hand computation.
TEST_P(PlainWaveNet, ComputesTheDocumentedFunction)
{
  // The reference is computed once per shape and shared by all block sizes, since the hand
  // computation has no notion of blocks.
  const Shape& s = GetParam();
  const json root = namtest::plainWaveNet(s.channels, s.kernel, s.dilations, s.activation, 7, s.secondary);
  const auto x = namtest::testSignal(3000);
  const auto expected = plainWaveNetByHand(root, x);
  // 3000 samples are 46 blocks of 64 with 56 left over, while 300 divides them evenly.
  expectHandComputationAtEveryBlock(root, x, expected, {1, 64, 300});
}

// The shapes vary width, kernel, dilation and gating together. The longest single reach is kernel
// 15 with dilation 13, 14 * 13 = 182 samples back, so at block size 64 the oldest tap lies more
// than two blocks in the past.
INSTANTIATE_TEST_SUITE_P(Shapes, PlainWaveNet,
                         testing::Values(Shape{1, 2, {1}, "ReLU"}, Shape{3, 6, {1, 3, 7, 17}, "Tanh"},
                                         Shape{4, 3, {2, 5}, "ReLU"}, Shape{8, 3, {1, 2, 4, 8}, "Tanh"},
                                         Shape{16, 3, {1, 4}, "Tanh"}, Shape{5, 15, {13}, "ReLU"},
                                         Shape{10, 3, {1, 2}, "Tanh"}, Shape{65, 2, {1, 3}, "ReLU"},
                                         Shape{2, 2, {1, 2}, "Tanh", "Sigmoid"}, Shape{3, 3, {1, 5}, "ReLU", "Sigmoid"},
                                         Shape{8, 2, {1, 2, 4, 8}, "Tanh", "Sigmoid"},
                                         Shape{16, 2, {1, 4}, "Hardtanh", "Sigmoid"},
                                         Shape{5, 2, {2, 3}, "Tanh", "Sigmoid"},
                                         Shape{4, 2, {1, 3}, "Softsign", "Sigmoid"},
                                         Shape{6, 2, {1, 2}, "Tanh", "Softsign"}),
                         [](const testing::TestParamInfo<Shape>& i) {
                           // GoogleTest needs unique names made of letters, digits and
                           // underscores. The first gated entry becomes C2K2L2TanhGatedSigmoid.
                           // Only the number of dilations goes in, so two shapes that differ just
                           // in dilation values would collide.
                           return std::string("C") + std::to_string(i.param.channels) + "K" + std::to_string(i.param.kernel) + "L"
                                  + std::to_string(i.param.dilations.size()) + i.param.activation
                                  + (*i.param.secondary ? std::string("Gated") + i.param.secondary : "");
                         });

// Double-precision forward pass of convNetModel's layout: per block a kernel-2 dilated conv,
// batch norm or bias, the activation; then the 1x1 head.
std::vector<float> convNetByHand(const json& root, const std::vector<float>& x)
{
  const json& cfg = root["config"];
  const int C = cfg["channels"];
  const std::vector<int> dil = cfg["dilations"];
  const bool bn = cfg["batchnorm"];
  const std::string act = cfg["activation"];
  const std::vector<double> w = root["weights"];
  std::size_t p = 0;
  const std::size_t T = x.size();
  // The signal enters as a single channel, so the first block has I = 1 and later blocks have I =
  // C. This changes how many conv weights each block takes.
  std::vector<std::vector<double>> h(1, std::vector<double>(x.begin(), x.end()));
  for (int d : dil)
  {
    const int I = static_cast<int>(h.size());
    std::vector<double> conv(w.begin() + static_cast<long>(p), w.begin() + static_cast<long>(p) + 2 * C * I);
    p += static_cast<std::size_t>(2 * C * I);
    // Both variants end in z * scale + loc. Without batch norm the scale stays 1 and loc is simply
    // the bias, so the loop below needs no second case.
    std::vector<double> scale(C, 1.0), loc(C, 0.0);
    if (!bn)
      for (int c = 0; c < C; ++c)
        loc[c] = w[p++];
    else
    {
      // Batch norm stores four runs of C values, mean, variance, gain and shift, followed by one
      // epsilon shared by all channels. With C = 2 that is 9 values, epsilon being the ninth.
      std::vector<double> mean(w.begin() + static_cast<long>(p), w.begin() + static_cast<long>(p) + C);
      std::vector<double> var(w.begin() + static_cast<long>(p) + C, w.begin() + static_cast<long>(p) + 2 * C);
      std::vector<double> gain(w.begin() + static_cast<long>(p) + 2 * C, w.begin() + static_cast<long>(p) + 3 * C);
      std::vector<double> shift(w.begin() + static_cast<long>(p) + 3 * C, w.begin() + static_cast<long>(p) + 4 * C);
      const double eps = w[p + 4 * static_cast<std::size_t>(C)];
      p += 4 * static_cast<std::size_t>(C) + 1;
      for (int c = 0; c < C; ++c)
      {
        // Folds gain * (z - mean) / sqrt(eps + var) + shift into one multiply and add. Gain 2,
        // variance 3, epsilon 1, mean 0.5 and shift 0.1 give scale 1 and loc 0.1 - 0.5 = -0.4. The
        // scale must be known before loc.
        scale[c] = gain[c] / std::sqrt(eps + var[c]);
        loc[c] = shift[c] - scale[c] * mean[c];
      }
    }
    std::vector<std::vector<double>> y(C, std::vector<double>(T));
    for (int o = 0; o < C; ++o)
      for (std::size_t t = 0; t < T; ++t)
      {
        double z = 0.0;
        for (int i = 0; i < I; ++i)
          for (int k = 0; k < 2; ++k)
          {
            // Tap 0 reads d samples back and tap 1 the current sample: with d = 4 and t = 10 they
            // read samples 6 and 10.
            const long ti = static_cast<long>(t) - (1 - k) * d;
            if (ti >= 0)
              z += conv[static_cast<std::size_t>((o * I + i) * 2 + k)] * h[i][static_cast<std::size_t>(ti)];
          }
        y[o][t] = byName(act, z * scale[o] + loc[o]);
      }
    // Swapping in the whole block output also sets the channel count from which the next block
    // derives I.
    h = y;
  }
  std::vector<float> out(T);
  for (std::size_t t = 0; t < T; ++t)
  {
    // After the last block p stands at the C head weights, and the head bias follows them. p is
    // not advanced here because the same weights serve every sample.
    double s = w[p + static_cast<std::size_t>(C)];
    for (int c = 0; c < C; ++c)
      s += w[p + static_cast<std::size_t>(c)] * h[c][t];
    out[t] = static_cast<float>(s);
  }
  return out;
}

// One parameter set for ConvNetShapes. The kernel size is missing because this layout fixes it at
// 2.
struct ConvShape
{
  int channels;
  std::vector<int> dilations;
  bool batchnorm;
  const char* activation;
};

// Gives failing parameters a readable form, found by GoogleTest through the namespace of
// ConvShape.
void PrintTo(const ConvShape& s, std::ostream* os)
{
  *os << s.channels << " channels, " << s.dilations.size() << " blocks, " << (s.batchnorm ? "batch norm, " : "")
      << s.activation;
}

class ConvNetShapes : public testing::TestWithParam<ConvShape>
{
};

TEST_P(ConvNetShapes, ComputesTheDocumentedFunction)
{
  // Same scheme as the WaveNet test: one block-free reference, then a fresh model for each block
  // size.
  const ConvShape& s = GetParam();
  const json root = namtest::convNetModel(s.channels, s.dilations, s.batchnorm, s.activation);
  const auto x = namtest::testSignal(3000);
  const auto expected = convNetByHand(root, x);
  expectHandComputationAtEveryBlock(root, x, expected, {1, 64, 300});
}

// The first entry's dilations add up to 255, so with two taps per block an output depends on
// samples up to 255 back, almost four blocks of 64. The others mix batch norm and plain bias with
// each activation.
INSTANTIATE_TEST_SUITE_P(Shapes, ConvNetShapes,
                         testing::Values(ConvShape{8, {1, 2, 4, 8, 16, 32, 64, 128}, true, "Tanh"},
                                         ConvShape{2, {1, 3}, false, "ReLU"}, ConvShape{5, {1, 2, 4}, true, "Tanh"},
                                         ConvShape{16, {1, 2}, false, "Sigmoid"},
                                         ConvShape{6, {2, 5}, true, "Softsign"}),
                         [](const testing::TestParamInfo<ConvShape>& i) {
                           // Builds names such as C2B2ReLU or C5B3BnTanh; they must stay unique
                           // and free of punctuation.
                           return std::string("C") + std::to_string(i.param.channels) + "B"
                                  + std::to_string(i.param.dilations.size()) + (i.param.batchnorm ? "Bn" : "")
                                  + i.param.activation;
                         });

// Double-precision LSTM recurrence of lstmModel's layout (exact sigmoid and tanh).
std::vector<float> lstmByHand(const json& root, const std::vector<float>& x)
{
  const int L = root["config"]["num_layers"], H = root["config"]["hidden_size"];
  const std::vector<double> w = root["weights"];
  // W has 4 * H rows of in + H columns, stored row by row, and b one value per row. h and c are
  // the running state, which the sample loop updates in place.
  struct Layer
  {
    int in;
    std::vector<double> W, b, h, c;
  };
  std::vector<Layer> layers;
  std::size_t p = 0;
  // Copies the next n weights and moves on, so the order of the calls defines the layout. The
  // caller has to ask for no more than remains.
  auto take = [&](std::size_t n) {
    std::vector<double> v(w.begin() + static_cast<long>(p), w.begin() + static_cast<long>(p + n));
    p += n;
    return v;
  };
  for (int n = 0; n < L; ++n)
  {
    Layer l;
    // The first layer sees the single input sample, the others the H outputs of the layer below.
    // With H = 3 the first W has 4 * 3 * (1 + 3) = 48 values, later ones 4 * 3 * 6 = 72.
    l.in = n == 0 ? 1 : H;
    l.W = take(static_cast<std::size_t>(4 * H * (l.in + H)));
    l.b = take(static_cast<std::size_t>(4 * H));
    // The starting hidden and cell state come from the weights and are not assumed to be zero.
    l.h = take(static_cast<std::size_t>(H));
    l.c = take(static_cast<std::size_t>(H));
    layers.push_back(l);
  }
  const std::vector<double> headW = take(static_cast<std::size_t>(H));
  // Valid only after the head weights have been taken, which leaves p on the bias.
  const double headB = w[p];
  auto sigmoid = [](double z) { return 1.0 / (1.0 + std::exp(-z)); };
  std::vector<float> out(x.size());
  for (std::size_t t = 0; t < x.size(); ++t)
  {
    std::vector<double> input{x[t]};
    for (Layer& l : layers)
    {
      // The matrix multiplies the input followed by this layer's previous hidden state. It is
      // copied before h is overwritten below, so all rows use the state of the last sample.
      std::vector<double> v = input;
      v.insert(v.end(), l.h.begin(), l.h.end());
      std::vector<double> g(static_cast<std::size_t>(4 * H));
      for (int r = 0; r < 4 * H; ++r)
      {
        g[r] = l.b[r];
        for (std::size_t j = 0; j < v.size(); ++j)
          g[r] += l.W[r * v.size() + j] * v[j];
      }
      for (int i = 0; i < H; ++i)
      {
        // The rows form four groups of H: input gate, forget gate, candidate and output gate. With
        // H = 3, cell 1 uses rows 1, 4, 7 and 10. The cell must be updated before the hidden
        // value, which is computed from the new cell.
        l.c[i] = sigmoid(g[H + i]) * l.c[i] + sigmoid(g[i]) * std::tanh(g[2 * H + i]);
        l.h[i] = sigmoid(g[3 * H + i]) * std::tanh(l.c[i]);
      }
      // The next layer gets the output of this same sample, so stacking layers adds no delay.
      // After the last layer, input holds what the head reads.
      input = l.h;
    }
    double y = headB;
    for (int i = 0; i < H; ++i)
      y += headW[i] * input[i];
    out[t] = static_cast<float>(y);
  }
  return out;
}

TEST(Lstm, ComputesTheDocumentedRecurrenceForEveryWidth)
{
  // Pairs of layer count and hidden size: five widths with one layer, then two stacked networks
  // where the input of a layer is H wide.
  const std::pair<int, int> shapes[] = {{1, 3}, {1, 5}, {1, 8}, {1, 24}, {1, 40}, {2, 6}, {3, 9}};
  const auto x = namtest::testSignal(3000);
  for (const auto& [layers, hidden] : shapes)
  {
    const json root = namtest::lstmModel(layers, hidden);
    const auto expected = lstmByHand(root, x);
    // The shapes are looped over inside one test, so the trace is what tells which one failed.
    SCOPED_TRACE(std::to_string(layers) + " x " + std::to_string(hidden));
    expectHandComputationAtEveryBlock(root, x, expected, {1, 64});
  }
}

TEST(Linear, IsAnFirFilterWithBiasThatKeepsItsHistory)
{
  // h[0] weighs the newest sample and h[3] the one three samples back.
  const std::vector<double> h = {0.5, -0.25, 0.125, 1.0};
  auto dsp = namtest::load(namtest::linearModel(h, true, 0.01));
  EXPECT_EQ(dsp->GetPrewarmSamples(), 0);
  auto x = namtest::testSignal(200);
  std::vector<float> expected(x.size());
  for (std::size_t t = 0; t < x.size(); ++t)
  {
    double y = 0.01;
    // The second condition leaves out taps that reach before the first sample, treating the past
    // as zero. At t = 1 only h[0] and h[1] count.
    for (std::size_t k = 0; k < h.size() && k <= t; ++k)
      y += h[k] * x[t - k];
    expected[t] = static_cast<float>(y);
  }
  RenderOptions o;
  // 200 samples make 28 blocks of 7 and a rest of 4, so the four taps regularly reach across a
  // block edge.
  o.block = 7;
  o.maxBuffer = 16;
  // In place the output overwrites the input, so the filter has to keep its past inputs before
  // they are lost.
  o.inPlace = true;
  EXPECT_LE(namtest::maxDiff(namtest::render(*dsp, x, o), expected), 1e-6);

  // A Reset keeps the past: one more sample right after still sees the last inputs.
  dsp->Reset(48000.0, 8);
  float in = 0.0f, out = 0.0f;
  float* pi = &in;
  float* po = &out;
  dsp->process(&pi, &po, 1);
  // The new sample is 0, so h[0] adds nothing and the other three taps fall on the last three
  // inputs. A cleared history would give just the bias, 0.01.
  const double carry = 0.01 + h[1] * x[199] + h[2] * x[198] + h[3] * x[197];
  EXPECT_NEAR(out, carry, 1e-6);
}

// Responses long enough for the partitioned form, on two channels, against a double-precision
// direct convolution: cut into blocks of every kind, in place, and across a Reset, which keeps
// the past of every tap.
TEST(Linear, LongResponsesMatchTheDirectConvolutionAtAnyBlocking)
{
  // One way of cutting the signal up: samples per call, the maximum passed to Reset, and whether
  // output goes into the input buffers.
  struct Way
  {
    int block, maxBuffer;
    bool inPlace;
  };
  for (const int taps : {193, 700, 3000, 7000})
  {
    std::vector<double> h = namtest::lcgWeights(static_cast<std::size_t>(taps), 900 + taps, 0.5);
    // Lets the response decay from full level to about exp(-3), or 5 percent, at its end, so late
    // taps are quieter but still count.
    for (int k = 0; k < taps; ++k)
      h[static_cast<std::size_t>(k)] *= std::exp(-3.0 * k / taps);
    json root = namtest::linearModel(h, true, -0.02);
    root["config"]["in_channels"] = 2;
    root["config"]["out_channels"] = 2;
    // Longer than the longest response of 7000 taps, so every tap meets real input before the
    // signal ends.
    const std::size_t T = 9000;
    const std::vector<float> x0 = namtest::testSignal(T);
    std::vector<float> x1(T);
    // 7 and 9000 have no common factor, so this visits each sample of x0 once in another order: t
    // = 0 takes x0[3], t = 1 takes x0[10]. The channels then differ, and mixing them up shows.
    for (std::size_t t = 0; t < T; ++t)
      x1[t] = 0.7f * x0[(t * 7 + 3) % T];
    auto direct = [&](const std::vector<float>& x, std::size_t t) {
      double y = -0.02;
      for (std::size_t k = 0; k < h.size() && k <= t; ++k)
        y += h[k] * x[t - k];
      return y;
    };
    std::vector<float> e0(T), e1(T);
    for (std::size_t t = 0; t < T; ++t)
    {
      e0[t] = static_cast<float>(direct(x0, t));
      e1[t] = static_cast<float>(direct(x1, t));
    }
    const double tol = 1e-5 * std::max({1.0f, namtest::peak(e0), namtest::peak(e1)});

    // The last way passes 1000 samples per call with a maximum of 512, so the model has to cope
    // with more than it was reset for. Blocks of 64 and 37 do not divide 9000 and end in a short
    // block of 40 and 9 samples.
    for (const Way w : {Way{64, 64, true}, Way{1, 1, false}, Way{37, 512, true}, Way{1000, 512, false}})
    {
      auto dsp = namtest::load(root);
      // Set before Reset, which is the call it affects.
      dsp->SetPrewarmOnReset(false);
      dsp->Reset(48000.0, w.maxBuffer);
      // Working copies, because the in-place ways overwrite them while x0 is still needed for the
      // carry below.
      std::vector<float> in0 = x0, in1 = x1, out0(T), out1(T);
      for (std::size_t start = 0; start < T; start += static_cast<std::size_t>(w.block))
      {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(w.block), T - start));
        float* in[2] = {in0.data() + start, in1.data() + start};
        float* out[2] = {out0.data() + start, out1.data() + start};
        dsp->process(in, w.inPlace ? in : out, n);
      }
      EXPECT_LE(namtest::maxDiff(w.inPlace ? in0 : out0, e0), tol) << taps << " taps, block " << w.block;
      EXPECT_LE(namtest::maxDiff(w.inPlace ? in1 : out1, e1), tol) << taps << " taps, block " << w.block;

      // Right after a Reset the next outputs still see the whole past.
      dsp->Reset(48000.0, 8);
      std::vector<float> z0(8, 0.0f), z1(8, 0.0f), y0(8), y1(8);
      float* zin[2] = {z0.data(), z1.data()};
      float* yout[2] = {y0.data(), y1.data()};
      dsp->process(zin, yout, 8);
      for (std::size_t i = 0; i < 8; ++i)
      {
        double carry = -0.02;
        // Taps 0 to i fall on the zeros fed after the Reset, so the sum starts at i + 1, which
        // reads the last real sample x0[T - 1]. For i = 2, tap 3 reads x0[8999].
        for (std::size_t k = i + 1; k < h.size() && k <= T + i; ++k)
          carry += h[k] * x0[T + i - k];
        EXPECT_NEAR(y0[i], carry, tol) << taps << " taps, block " << w.block << ", sample " << i << " after Reset";
      }
    }
  }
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
  // The output is filled with 9 beforehand, so zeros afterwards prove that process wrote silence
  // and did not just return. This model has never seen a Reset.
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
  // Exact equality: the second run on the same object may carry no trace of the first 500 samples.
  EXPECT_EQ(namtest::maxDiff(namtest::render(*wn, x, o), first), 0.0);

  auto lstm = namtest::load(namtest::lstmModel(2, 4));
  const auto l1 = namtest::render(*lstm, x, o);
  // The reverse for the LSTM: the second run starts from the state the first one left, so it has
  // to differ clearly.
  EXPECT_GT(namtest::maxDiff(namtest::render(*lstm, x, o), l1), 1e-4);
}

TEST(Prewarm, CountsAndDefaultBufferSize)
{
  auto wn = namtest::load(namtest::plainWaveNet(2, 3, {1, 2, 4}, "ReLU"));
  // The receptive field: the current sample plus (kernel - 1) times the sum of the dilations, 1 +
  // 2 * 7 = 15.
  EXPECT_EQ(wn->GetPrewarmSamples(), 1 + 2 * (1 + 2 + 4));
  EXPECT_EQ(wn->GetMaxBufferSize(), 0);
  // Called without a Reset before it, while the maximum is still 0, so prewarm has to choose a
  // buffer size by itself.
  wn->prewarm();
  EXPECT_EQ(wn->GetMaxBufferSize(), nam::kDefaultMaxBufferSize);

  auto lstm = namtest::load(namtest::lstmModel(1, 3));
  EXPECT_EQ(lstm->GetPrewarmSamples(), 24000);
  json unknownRate = namtest::lstmModel(1, 3);
  // The LSTM count depends on the sample rate in the document: without the key it drops from 24000
  // to 1.
  unknownRate.erase("sample_rate");
  EXPECT_EQ(namtest::load(unknownRate)->GetPrewarmSamples(), 1);

  // After prewarm the network sits at its steady state for silence.
  wn->SetPrewarmOnReset(true);
  wn->Reset(48000.0, 16);
  std::vector<float> in(16, 0.0f), out(16);
  float* pi = in.data();
  float* po = out.data();
  wn->process(&pi, &po, 16);
  // Compared with the first output and not with 0, because biases can leave a constant offset even
  // for silence.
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
  // The switch is global. One model is built before it and one while it is on, and both are then
  // rendered with it on, so a difference between them comes from build time.
  nam::activations::Activation::enable_fast_tanh();
  auto fast = namtest::load(root);
  const auto afterEnable = namtest::render(*exact, x, o);
  const auto fastOut = namtest::render(*fast, x, o);
  auto lstm = namtest::load(namtest::lstmModel(1, 3));
  // The same LSTM object is rendered on both sides of the disable call without being rebuilt.
  const auto lstmFast = namtest::render(*lstm, x, o);
  // Turned off before the checks and the end of the test, as other tests in the process build
  // models that expect the exact tanh.
  nam::activations::Activation::disable_fast_tanh();
  const auto lstmExact = namtest::render(*lstm, x, o);

  EXPECT_EQ(namtest::maxDiff(afterEnable, exactOut), 0.0);
  // The lower bound shows that the approximation was really in use, the next line that it stays
  // close to the exact curve.
  EXPECT_GT(namtest::maxDiff(fastOut, exactOut), 1e-6);
  EXPECT_LT(namtest::maxDiff(fastOut, exactOut), 1e-2);
  EXPECT_GT(namtest::maxDiff(lstmFast, lstmExact), 1e-6);
  EXPECT_FLOAT_EQ(nam::activations::fast_tanh(0.0f), 0.0f);
  EXPECT_NEAR(nam::activations::fast_tanh(0.5f), std::tanh(0.5f), 1e-3);
}

TEST(Container, PicksTheFirstSubmodelAboveTheSizeAndReportsItsOwnLevels)
{
  // Single-tap filters with gains 1, 2 and 3 and no bias: an input of 1 returns the number of the
  // submodel that ran.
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
  // The last max_value of 1.0 is no breakpoint, since there is no larger submodel to change to.
  EXPECT_EQ(slim->GetSlimmableSizeBreakpoints(), (std::vector<double>{0.3, 0.6}));
  // The container's own -30 counts, not the -10 of the big submodel.
  EXPECT_DOUBLE_EQ(dsp->GetLoudness(), -30.0);
  dsp->Reset(48000.0, 8);
  // One sample is enough, as a single tap has no history that could carry over from the submodel
  // used before.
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
  // The limit is exclusive: 0.3 is not below 0.3, so the second submodel runs. At 1.0 no limit
  // lies above the size and the last submodel is used.
  EXPECT_EQ(gainAt(0.3), 2.0f);
  EXPECT_EQ(gainAt(0.59), 2.0f);
  EXPECT_EQ(gainAt(0.6), 3.0f);
}

TEST(SlimmableWaveNet, NarrowWidthsComeFromTheLeadingWeights)
{
  // A 3-channel slimmable array: width 3 must equal the plain model, width 1 a 1-channel model
  // built from the leading rows and columns of every matrix.
  json full = namtest::plainWaveNet(3, 2, {1, 2}, "ReLU", 11);
  // The same weights with just the slimmable entry added, so any difference at full width would
  // come from the slicing.
  json slimRoot = full;
  slimRoot["config"]["layers"][0]["slimmable"] = {{"method", "slice_channels_uniform"},
                                                  {"kwargs", {{"allowed_channels", {1, 3}}}}};
  // The 1-channel model by hand: keep rechannel[0], conv[0][0][k], bias[0], mixin[0], 1x1[0][0], ...
  const std::vector<double> w = full["weights"];
  std::vector<double> narrow;
  std::size_t p = 0;
  narrow.push_back(w[p]);
  // Steps over all three input gains although only the first was kept; each step below likewise
  // skips the full 3-channel block.
  p += 3;
  for (int l = 0; l < 2; ++l)
  {
    narrow.push_back(w[p]);
    narrow.push_back(w[p + 1]); // conv taps of output 0, input 0
    // 3 outputs * 3 inputs * 2 taps. The taps of one input lie side by side, so the first two
    // values belong to output 0, input 0.
    p += 18;
    narrow.push_back(w[p]); // conv bias 0
    p += 3;
    narrow.push_back(w[p]); // mixin 0
    p += 3;
    narrow.push_back(w[p]); // layer1x1 [0][0]
    p += 9;
    narrow.push_back(w[p]); // layer1x1 bias 0
    p += 3;
  }
  narrow.push_back(w[p]); // head weight 0
  p += 3;
  narrow.push_back(w[p]); // head bias
  narrow.push_back(w[p + 1]); // head scale
  // Only the layout of this model is used. Its weights are replaced by the 16 kept ones: 1 + 2 * 6
  // + 3.
  json one = namtest::plainWaveNet(1, 2, {1, 2}, "ReLU");
  one["weights"] = narrow;

  const auto x = namtest::testSignal(800);
  RenderOptions o;
  auto slimmable = namtest::load(slimRoot);
  auto* slim = dynamic_cast<nam::SlimmableModel*>(slimmable.get());
  ASSERT_NE(slim, nullptr);
  // Two allowed widths share the size range evenly, which leaves one breakpoint in the middle.
  EXPECT_EQ(slim->GetSlimmableSizeBreakpoints(), (std::vector<double>{0.5}));
  auto plainFull = namtest::load(full);
  EXPECT_LE(namtest::maxDiff(namtest::render(*slimmable, x, o), namtest::render(*plainFull, x, o)), 1e-6);
  o.slim0 = true;
  auto plainOne = namtest::load(one);
  // The object that just ran at full width is rendered again at width 1, so switching on a used
  // model is covered too.
  const auto narrowOut = namtest::render(*slimmable, x, o);
  o.slim0 = false;
  EXPECT_LE(namtest::maxDiff(narrowOut, namtest::render(*plainOne, x, o)), 1e-6);
}

} // namespace
