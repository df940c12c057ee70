// nam_bench [MODEL.nam ...] [--blocks 16,64,256] [--seconds S] [--shapes-only]
// Prints samples per second (and the real-time factor at 48 kHz) for each model, block size and
// tanh variant, one thread. Without model arguments it runs every model in the shared folder and
// then the larger generated shapes below. Where the shared folder's SPEED.md lists the reference
// engine's rate for a model (blocks of 64, exact tanh), that rate and our ratio to it are printed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "NAM/activations.h"
#include "NAM/dsp.h"
#include "NAM/get_dsp.h"

namespace
{

using json = nlohmann::json;

// A benchmark candidate, held as a loader rather than a loaded network, so that run() can build a
// fresh one for each measurement and no state carries over from one block size or tanh variant to
// the next.
struct Model
{
  std::string name;
  std::function<std::unique_ptr<nam::DSP>()> load;
};

// Repeatable pseudo-random weights: the same seed gives the same sequence, so runs can be
// compared. Dividing the 32-bit state by 2^32 gives 0 up to but not including 1, which maps to
// -scale up to scale; a state of 2^31 gives exactly 0.
std::vector<double> lcg(std::size_t n, std::uint32_t seed, double scale)
{
  std::vector<double> w(n);
  std::uint32_t s = seed;
  for (double& x : w)
  {
    // Unsigned arithmetic wraps modulo 2^32, which is the modulus the generator needs.
    s = 1664525u * s + 1013904223u;
    x = scale * (2.0 * (s / 4294967296.0) - 1.0);
  }
  return w;
}

json wrap(const char* architecture, json config, std::vector<double> weights)
{
  return {{"version", "0.5.4"}, {"architecture", architecture}, {"config", std::move(config)},
          {"weights", std::move(weights)}, {"sample_rate", 48000}};
}

// Noise under an exponential decay: the first tap keeps its full size and the last is scaled by
// about exp(-4), or 0.018. With the bias off, the weight count is exactly the number of taps.
json linearShape(int taps)
{
  std::vector<double> h = lcg(static_cast<std::size_t>(taps), 2001, 0.5);
  for (int k = 0; k < taps; ++k)
    h[static_cast<std::size_t>(k)] *= std::exp(-4.0 * k / taps);
  return wrap("Linear", {{"receptive_field", taps}, {"bias", false}}, h);
}

json lstmShape(int layers, int hidden)
{
  // The count has to match what the loader reads for this configuration. For 1 layer of 24: 4 * 24
  // * (1 + 24) + 6 * 24 = 2544, plus 25 for the head, gives 2569. Only the first layer takes the
  // single input sample; later ones take the hidden vector of the layer before.
  std::size_t count = 0;
  for (int n = 0; n < layers; ++n)
    count += static_cast<std::size_t>(4 * hidden * ((n == 0 ? 1 : hidden) + hidden) + 6 * hidden);
  count += static_cast<std::size_t>(hidden + 1);
  return wrap("LSTM", {{"num_layers", layers}, {"input_size", 1}, {"hidden_size", hidden}},
              lcg(count, 2002, 0.3));
}

json convnetShape(int channels, int blocks)
{
  std::vector<int> dilations;
  // Weights form one flat list with no markers, so the order of the pushes below is the format:
  // for each block the convolution, then the batch normalisation values, and the head after the
  // last block. For 8 channels and 8 blocks that is 49 + 7 * 161 + 9 = 1185 values.
  std::vector<double> w;
  for (int b = 0; b < blocks; ++b)
  {
    dilations.push_back(1 << b);
    const int in = b == 0 ? 1 : channels;
    // Two taps per input and output channel pair and no convolution bias, as the normalisation
    // brings its own. The seed moves with the block so that blocks do not share weights.
    const auto conv = lcg(static_cast<std::size_t>(2 * channels * in), 2003 + b, 0.6);
    w.insert(w.end(), conv.begin(), conv.end());
    for (int c = 0; c < channels; ++c)
      w.push_back(0.01 * c); // running mean
    for (int c = 0; c < channels; ++c)
      w.push_back(1.0 + 0.05 * c); // running variance
    for (int c = 0; c < channels; ++c)
      w.push_back(0.9); // weight
    for (int c = 0; c < channels; ++c)
      w.push_back(0.02); // bias
    // The normalisation's epsilon, one value per block and not one per channel.
    w.push_back(1e-5);
  }
  // One weight per channel and a single bias.
  const auto head = lcg(static_cast<std::size_t>(channels + 1), 2100, 0.5);
  w.insert(w.end(), head.begin(), head.end());
  return wrap("ConvNet", {{"channels", channels}, {"dilations", dilations}, {"batchnorm", true}, {"activation", "Tanh"}},
              w);
}

// Two gated layer arrays of the "A1" kind (16 then 8 channels, dilations 1 to 512 twice), kernel 2.
json gatedWaveNetShape()
{
  std::vector<int> dilations;
  for (int d = 1; d <= 512; d *= 2)
    dilations.push_back(d);
  json layers = json::array();
  std::size_t count = 0;
  const int widths[2] = {16, 8};
  for (int a = 0; a < 2; ++a)
  {
    // The first array takes the mono input and hands 8 head channels to the second; the second
    // takes the first's 16 channels and ends in one output.
    const int C = widths[a], in = a == 0 ? 1 : widths[0], headOut = a == 0 ? widths[1] : 1;
    layers.push_back({{"input_size", in}, {"condition_size", 1}, {"head_size", headOut}, {"channels", C},
                      {"kernel_size", 2}, {"dilations", dilations}, {"activation", "Tanh"}, {"gated", true},
                      {"head_bias", a == 1}});
    count += static_cast<std::size_t>(in * C);
    // Per layer: a two-tap convolution to 2 C channels (gating doubles them) with its bias, the
    // one-channel condition mixed into those 2 C, and a 1x1 convolution with bias. For C = 16 that
    // is 1024 + 32 + 32 + 256 + 16 = 1360, times ten dilations.
    count += dilations.size() * static_cast<std::size_t>(2 * C * C * 2 + 2 * C + 2 * C + C * C + C);
    // Only the second array has a head bias, in step with "head_bias" above. The arrays come to
    // 13744 and 3737 weights.
    count += static_cast<std::size_t>(C * headOut + (a == 1 ? headOut : 0));
  }
  count += 1;
  std::vector<double> w = lcg(count, 2004, 0.15);
  // The last weight is the head scale, so it gets the configured 0.02 in place of a random value.
  w.back() = 0.02;
  return wrap("WaveNet", {{"layers", layers}, {"head", nullptr}, {"head_scale", 0.02}}, w);
}

std::vector<Model> generatedShapes()
{
  // Each closure owns its JSON, so the weights are generated once and every load starts from the
  // same ones. Prewarming is off at load because run() does it after Reset.
  auto fromJson = [](json root) {
    return [root] {
      nam::DspLoadOptions options;
      options.prewarm = false;
      return nam::get_dsp(root, options);
    };
  };
  return {{"gen_linear_3000", fromJson(linearShape(3000))},
          {"gen_lstm_1x24", fromJson(lstmShape(1, 24))},
          {"gen_convnet_8ch_8blocks", fromJson(convnetShape(8, 8))},
          {"gen_wavenet_gated_k2", fromJson(gatedWaveNetShape())}};
}

// "| model | architecture | 1.27 |" rows of SPEED.md, in M samples/s.
std::map<std::string, double> referenceRates()
{
  std::map<std::string, double> rates;
  // If the file cannot be opened the loop never runs and the map stays empty, so the table is
  // printed without ratios.
  std::ifstream in(std::filesystem::path(ZALMOR_SHARED_DIR) / "nam" / "SPEED.md");
  std::string line;
  while (std::getline(in, line))
  {
    if (line.size() < 2 || line[0] != '|')
      continue;
    std::vector<std::string> cells;
    // Dropping the leading bar makes the model name cell 0 and the rate cell 2.
    std::stringstream ss(line.substr(1));
    std::string cell;
    while (std::getline(ss, cell, '|'))
    {
      const auto b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
      cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
    }
    if (cells.size() >= 3)
    {
      char* end = nullptr;
      const double v = std::strtod(cells[2].c_str(), &end);
      // Heading and dashed rows have no number in the third cell, so strtod consumes nothing and
      // they are skipped. If a name appears twice, the later row wins.
      if (end != cells[2].c_str() && v > 0.0)
        rates[cells[0]] = v;
    }
  }
  return rates;
}

// Returns samples per second of CPU time for one combination. Loading, resetting and prewarming
// all happen before the clock starts.
double run(const Model& model, int block, bool fastTanh, double seconds)
{
  // The tanh choice is global to the process, so it is set before loading: the network is then
  // both built and run with it.
  if (fastTanh)
    nam::activations::Activation::enable_fast_tanh();
  else
    nam::activations::Activation::disable_fast_tanh();
  auto dsp = model.load();
  // Keeps Reset from prewarming, so that the explicit call below is the only one.
  dsp->SetPrewarmOnReset(false);
  dsp->Reset(48000.0, block);
  dsp->prewarm();
  std::vector<float> in(static_cast<std::size_t>(block)), out(in.size());
  std::uint32_t s = 1;
  // Fixed noise between -0.25 and 0.25, the same for every model, and fed again for each block.
  for (float& x : in)
  {
    s = 1664525u * s + 1013904223u;
    x = 0.5f * (static_cast<float>(s) / 4294967296.0f - 0.5f);
  }
  float* pi = in.data();
  float* po = out.data();
  // Thread CPU time: on a shared machine wall time also counts the time other jobs hold the core.
  auto now = [] {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + 1e-9 * ts.tv_nsec;
  };
  // Warm the caches, then time whole batches until the budget is used.
  for (int i = 0; i < 50; ++i)
    dsp->process(&pi, &po, block);
  // The best of a few rounds: on a shared machine the slow rounds measure the neighbours.
  const int batch = std::max(1, 8192 / block);
  double best = 0.0;
  for (int round = 0; round < 5; ++round)
  {
    long samples = 0;
    const double start = now();
    double elapsed = 0.0;
    // The clock is read once per batch to keep its cost small: blocks of 64 give 128 calls, or
    // 8192 samples, between readings. A round may overrun its fifth of the budget by part of a
    // batch, which does no harm because the rate uses the measured time.
    while (elapsed < seconds / 5)
    {
      for (int i = 0; i < batch; ++i)
        dsp->process(&pi, &po, block);
      samples += static_cast<long>(batch) * block;
      elapsed = now() - start;
    }
    best = std::max(best, samples / elapsed);
  }
  nam::activations::Activation::disable_fast_tanh();
  return best;
}

} // namespace

int main(int argc, char** argv)
{
  std::vector<Model> models;
  std::vector<int> blocks = {16, 64, 256};
  double seconds = 0.5;
  bool shapesOnly = false;
  for (int i = 1; i < argc; ++i)
  {
    const std::string a = argv[i];
    if (a == "--blocks" && i + 1 < argc)
    {
      blocks.clear();
      std::stringstream ss(argv[++i]);
      std::string item;
      // Text that is not a number becomes 0 and is raised to 1, since run() divides by the block
      // size.
      while (std::getline(ss, item, ','))
        blocks.push_back(std::max(1, std::atoi(item.c_str())));
    }
    else if (a == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (a == "--shapes-only")
      shapesOnly = true;
    else
    {
      const std::filesystem::path p(a);
      // The name without its extension is also the key looked up in SPEED.md. The path is captured
      // by value because the loader runs long after this iteration ends.
      models.push_back({p.stem().string(), [p] {
                          nam::DspLoadOptions options;
                          options.prewarm = false;
                          return nam::get_dsp(p, options);
                        }});
    }
  }
  // Models named on the command line replace both the folder and the generated shapes, with or
  // without --shapes-only.
  if (models.empty())
  {
    std::vector<std::filesystem::path> files;
    const auto dir = std::filesystem::path(ZALMOR_SHARED_DIR) / "nam" / "models";
    if (!shapesOnly && std::filesystem::exists(dir))
      for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".nam")
          files.push_back(e.path());
    // Directory iteration has no defined order; sorting keeps the table the same from run to run.
    std::sort(files.begin(), files.end());
    for (const auto& p : files)
      models.push_back({p.stem().string(), [p] {
                          nam::DspLoadOptions options;
                          options.prewarm = false;
                          return nam::get_dsp(p, options);
                        }});
    for (auto& m : generatedShapes())
      models.push_back(std::move(m));
  }
  const auto reference = referenceRates();
  std::printf("one thread; rates per second of thread CPU time, best of 5 rounds\n");
  std::printf("reference: the reference engine's rate from SPEED.md (blocks of 64, exact tanh), where listed\n");
  std::printf("%-28s %6s %5s %14s %10s %10s %7s\n", "model", "block", "tanh", "samples/s", "x realtime", "ref M/s",
              "ratio");
  for (const auto& m : models)
    for (int block : blocks)
      for (bool fast : {false, true})
      {
        // A model that throws gets a "failed" line and the remaining combinations still run.
        try
        {
          const double rate = run(m, block, fast, seconds);
          const auto ref = reference.find(m.name);
          // The listed rates are in millions per second: 2.54e6 measured against 1.27 prints a
          // ratio of 2.00.
          if (ref != reference.end() && block == 64 && !fast)
            std::printf("%-28s %6d %5s %14.0f %10.1f %10.2f %7.2f\n", m.name.c_str(), block, "exact", rate,
                        rate / 48000.0, ref->second, rate / (ref->second * 1e6));
          else
            std::printf("%-28s %6d %5s %14.0f %10.1f\n", m.name.c_str(), block, fast ? "fast" : "exact", rate,
                        rate / 48000.0);
          std::fflush(stdout);
        }
        catch (const std::exception& e)
        {
          std::printf("%-28s %6d %5s failed: %s\n", m.name.c_str(), block, fast ? "fast" : "exact", e.what());
        }
      }
  return 0;
}
