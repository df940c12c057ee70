// Helpers shared by the NAM library tests: reference files, small generated models, rendering.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "NAM/activations.h"
#include "NAM/dsp.h"
#include "NAM/get_dsp.h"
#include "NAM/slimmable.h"

namespace namtest
{

// ZALMOR_SHARED_DIR has to be defined by the build as a path string.
inline std::filesystem::path sharedNam()
{
  return std::filesystem::path(ZALMOR_SHARED_DIR) / "nam";
}

// Both folders are required; models without reference files count as not found.
inline bool haveShared()
{
  return std::filesystem::exists(sharedNam() / "models") && std::filesystem::exists(sharedNam() / "reference");
}

// Reads raw floats in the machine's byte order. The file must exist and be readable, as its size
// is taken from the stream's end position.
inline std::vector<float> readF32(const std::filesystem::path& p)
{
  std::ifstream in(p, std::ios::binary);
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::size_t>(in.tellg());
  in.seekg(0);
  // Rounds down to whole floats: a 10-byte file gives 2 values and its last 2 bytes are left
  // unread.
  std::vector<float> v(size / sizeof(float));
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
  return v;
}

// Throws a parse error on empty or malformed text.
inline nlohmann::json readJson(const std::filesystem::path& p)
{
  std::ifstream in(p);
  return nlohmann::json::parse(in);
}

// Deterministic pseudo-random weights in [-scale, scale].
inline std::vector<double> lcgWeights(std::size_t n, std::uint32_t seed, double scale)
{
  std::vector<double> w(n);
  std::uint32_t s = seed;
  for (auto& x : w)
  {
    // Unsigned arithmetic wraps modulo 2^32, which makes the sequence the same on every platform.
    // From seed 0 the first s is 1013904223, about 0.236 of the range, so with scale 0.4 the first
    // weight is about -0.211.
    s = 1664525u * s + 1013904223u;
    x = scale * (2.0 * (s / 4294967296.0) - 1.0);
  }
  return w;
}

// The test signal: a sine plus a little noise, 48 kHz.
inline std::vector<float> testSignal(std::size_t n)
{
  std::vector<float> x(n);
  // The fixed start value makes a shorter signal a prefix of a longer one.
  std::uint32_t s = 12345;
  for (std::size_t i = 0; i < n; ++i)
  {
    s = 1664525u * s + 1013904223u;
    // Stays within about 0.6 in magnitude. One sine period is about 218 samples, so a 96-sample
    // buffer holds less than half of it.
    x[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * 220.0 * i / 48000.0)
                              + 0.1 * (2.0 * (s / 4294967296.0) - 1.0));
  }
  return x;
}

// A plain one-array WaveNet: channels C, the given kernel and dilations, 1-sample input and output.
// With a secondary activation every layer is gated: act(top half) * secondary(bottom half).
inline nlohmann::json plainWaveNet(int C, int K, std::vector<int> dilations, const std::string& activation,
                                   std::uint32_t seed = 7, const std::string& secondary = "")
{
  const bool gated = !secondary.empty();
  nlohmann::json layer = {{"input_size", 1}, {"condition_size", 1}, {"head_size", 1}, {"channels", C},
                          {"kernel_size", K}, {"dilations", dilations}, {"activation", activation},
                          {"head_bias", true}};
  if (gated)
  {
    // Gated layers are described by mode and secondary activation, plain ones by the boolean
    // "gated" key.
    layer["gating_mode"] = "gated";
    layer["secondary_activation"] = secondary;
  }
  else
    layer["gated"] = false;
  const std::size_t L = dilations.size();
  // A gated layer's convolution puts out 2C channels, one half for each activation, which doubles
  // its kernel, bias and condition weights.
  const std::size_t G = gated ? 2 : 1;
  // Has to match what the config implies: C input weights, then per layer the kernel and bias, the
  // condition weights and a C-to-C mix with bias, then the head with bias and one scale. Dilations
  // do not change the size. For C = 3, K = 6 and three ungated layers: 3 + 3 * (54 + 3 + 3 + 9 +
  // 3) + 4 + 1 = 224.
  const std::size_t count = C + L * (G * C * C * K + G * C + G * C + C * C + C) + (C + 1) + 1;
  nlohmann::json root = {{"version", "0.5.4"},
                         {"architecture", "WaveNet"},
                         {"config", {{"layers", {layer}}, {"head", nullptr}, {"head_scale", 0.5}}},
                         {"weights", lcgWeights(count, seed, 0.4)},
                         {"sample_rate", 48000}};
  return root;
}

inline nlohmann::json lstmModel(int layers, int hidden, std::uint32_t seed = 3)
{
  std::size_t count = 0;
  for (int n = 0; n < layers; ++n)
  {
    // The first layer sees the single input sample, later ones the hidden output of the layer
    // before.
    const int in = n == 0 ? 1 : hidden;
    // Per layer a matrix of 4 * hidden rows over input and hidden state, its biases, and the
    // initial hidden and cell states. With 2 layers of 5: 150 + 230, plus 6 for the head, makes
    // 386.
    count += 4 * hidden * (in + hidden) + 4 * hidden + 2 * hidden;
  }
  count += hidden + 1;
  return {{"version", "0.5.4"},
          {"architecture", "LSTM"},
          {"config", {{"num_layers", layers}, {"input_size", 1}, {"hidden_size", hidden}}},
          {"weights", lcgWeights(count, seed, 0.5)},
          {"sample_rate", 48000}};
}

// A ConvNet of C channels, one block per dilation; with batch norm the running statistics are
// plausible (variances 0.5 to 1.5) so the folded scale stays moderate.
inline nlohmann::json convNetModel(int C, std::vector<int> dilations, bool batchnorm, const std::string& activation,
                                   std::uint32_t seed = 5)
{
  std::vector<double> w;
  for (std::size_t b = 0; b < dilations.size(); ++b)
  {
    const int in = b == 0 ? 1 : C;
    // Kernel of two taps. The seed offsets b, 100 + b and 200 keep the draws for kernels, extras
    // and head apart for up to 100 blocks.
    const auto conv = lcgWeights(static_cast<std::size_t>(2 * C * in), seed + static_cast<std::uint32_t>(b), 0.6);
    w.insert(w.end(), conv.begin(), conv.end());
    const auto extra = lcgWeights(static_cast<std::size_t>(4 * C), seed + 100 + static_cast<std::uint32_t>(b), 0.5);
    if (!batchnorm)
      w.insert(w.end(), extra.begin(), extra.begin() + C);
    else
    {
      // The order of these groups is the layout of the weight list and must stay: mean, variance,
      // weight, bias, each C long, then one scalar. With C = 8 that is 33 values per block after
      // the kernel.
      for (int c = 0; c < C; ++c)
        w.push_back(0.2 * extra[static_cast<std::size_t>(c)]); // running mean
      for (int c = 0; c < C; ++c)
        w.push_back(1.0 + extra[static_cast<std::size_t>(C + c)]); // running variance
      for (int c = 0; c < C; ++c)
        w.push_back(1.0 + 0.5 * extra[static_cast<std::size_t>(2 * C + c)]); // weight
      for (int c = 0; c < C; ++c)
        w.push_back(0.1 * extra[static_cast<std::size_t>(3 * C + c)]); // bias
      w.push_back(1e-5);
    }
  }
  const auto head = lcgWeights(static_cast<std::size_t>(C + 1), seed + 200, 0.5);
  w.insert(w.end(), head.begin(), head.end());
  return {{"version", "0.5.4"},
          {"architecture", "ConvNet"},
          {"config", {{"channels", C}, {"dilations", dilations}, {"batchnorm", batchnorm}, {"activation", activation}}},
          {"weights", w},
          {"sample_rate", 48000}};
}

// The bias travels as the last weight but is not part of the receptive field: 300 response values
// with bias give 301 weights and a field of 300. Without bias, b is ignored.
inline nlohmann::json linearModel(std::vector<double> response, bool bias, double b = 0.0)
{
  if (bias)
    response.push_back(b);
  return {{"version", "0.5.4"},
          {"architecture", "Linear"},
          {"config", {{"receptive_field", bias ? response.size() - 1 : response.size()}, {"bias", bias}}},
          {"weights", response},
          {"sample_rate", 48000}};
}

// block is the size of each process() call and maxBuffer the size given to Reset; they are
// independent, so a block may be larger than the maximum.
struct RenderOptions
{
  int block = 64;
  int maxBuffer = 64;
  bool prewarm = true;
  bool inPlace = false;
  bool slim0 = false;
};

// Loads with prewarm off, optional slim size 0, prewarm-on-reset off, Reset, prewarm, blocks.
inline std::vector<float> render(nam::DSP& dsp, std::vector<float> input, const RenderOptions& o)
{
  // The reference cast throws std::bad_cast if the model is not slimmable, so slim0 suits
  // slimmable models only.
  if (o.slim0)
    dynamic_cast<nam::SlimmableModel&>(dsp).SetSlimmableSize(0.0);
  dsp.SetPrewarmOnReset(false);
  dsp.Reset(48000.0, o.maxBuffer);
  if (o.prewarm)
    dsp.prewarm();
  std::vector<float> output(input.size());
  // block must be positive for the loop to advance. The last call takes what is left: 100 samples
  // in blocks of 64 run as 64 and 36.
  for (std::size_t start = 0; start < input.size(); start += static_cast<std::size_t>(o.block))
  {
    const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(o.block), input.size() - start));
    float* in = input.data() + start;
    // In place, the result lands in input, which is this function's own copy, so the caller's
    // vector stays unchanged.
    float* out = o.inPlace ? in : output.data() + start;
    dsp.process(&in, &out, n);
  }
  return o.inPlace ? input : output;
}

inline std::unique_ptr<nam::DSP> load(const nlohmann::json& root)
{
  nam::DspLoadOptions options;
  // Leaves warming up to the caller, which does it after Reset has set the rate and buffer size.
  options.prewarm = false;
  return nam::get_dsp(root, options);
}

// Largest magnitude, or 0 for an empty vector.
inline float peak(const std::vector<float>& v)
{
  float p = 0.0f;
  for (float x : v)
    p = std::max(p, std::abs(x));
  return p;
}

inline double maxDiff(const std::vector<float>& a, const std::vector<float>& b)
{
  double d = 0.0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    d = std::max(d, static_cast<double>(std::abs(a[i] - b[i])));
  // Different lengths return a huge value, so a tolerance check fails instead of passing on the
  // common prefix. Two empty vectors give 0.
  return a.size() == b.size() ? d : 1e30;
}

} // namespace namtest
