// nam_bench [MODEL.nam ...] [--blocks 16,64,256] [--seconds S]
// Prints samples per second (and the real-time factor at 48 kHz) for each model, block size and
// tanh variant, one thread. Without model arguments it runs every model in the shared folder.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "NAM/activations.h"
#include "NAM/dsp.h"
#include "NAM/get_dsp.h"

namespace
{

double run(const std::filesystem::path& model, int block, bool fastTanh, double seconds)
{
  if (fastTanh)
    nam::activations::Activation::enable_fast_tanh();
  else
    nam::activations::Activation::disable_fast_tanh();
  nam::DspLoadOptions options;
  options.prewarm = false;
  auto dsp = nam::get_dsp(model, options);
  dsp->SetPrewarmOnReset(false);
  dsp->Reset(48000.0, block);
  dsp->prewarm();
  std::vector<float> in(static_cast<std::size_t>(block)), out(in.size());
  std::uint32_t s = 1;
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
  std::vector<std::filesystem::path> models;
  std::vector<int> blocks = {16, 64, 256};
  double seconds = 0.5;
  for (int i = 1; i < argc; ++i)
  {
    const std::string a = argv[i];
    if (a == "--blocks" && i + 1 < argc)
    {
      blocks.clear();
      std::stringstream ss(argv[++i]);
      std::string item;
      while (std::getline(ss, item, ','))
        blocks.push_back(std::max(1, std::atoi(item.c_str())));
    }
    else if (a == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else
      models.emplace_back(a);
  }
  if (models.empty())
  {
    const auto dir = std::filesystem::path(ZALMOR_SHARED_DIR) / "nam" / "models";
    if (std::filesystem::exists(dir))
      for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".nam")
          models.push_back(e.path());
    std::sort(models.begin(), models.end());
  }
  if (models.empty())
  {
    std::fprintf(stderr, "nam_bench: no models given and none found in the shared folder\n");
    return 1;
  }
  std::printf("one thread; rates per second of thread CPU time, best of 5 rounds\n");
  std::printf("%-28s %6s %5s %14s %10s\n", "model", "block", "tanh", "samples/s", "x realtime");
  for (const auto& m : models)
    for (int block : blocks)
      for (bool fast : {false, true})
      {
        try
        {
          const double rate = run(m, block, fast, seconds);
          std::printf("%-28s %6d %5s %14.0f %10.1f\n", m.stem().string().c_str(), block, fast ? "fast" : "exact", rate,
                      rate / 48000.0);
          std::fflush(stdout);
        }
        catch (const std::exception& e)
        {
          std::printf("%-28s %6d %5s failed: %s\n", m.stem().string().c_str(), block, fast ? "fast" : "exact", e.what());
        }
      }
  return 0;
}
