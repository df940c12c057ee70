// nam-render MODEL.nam IN.f32 OUT.f32 [--block N] [--fast-tanh] [--no-prewarm] [--slim X] [--in-place]
// Raw little-endian float32 mono in and out. Loads with prewarm off, turns prewarm-on-reset off,
// Reset(48000, N), prewarm(), then processes blocks of N (default 64).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "NAM/activations.h"
#include "NAM/dsp.h"
#include "NAM/get_dsp.h"
#include "NAM/slimmable.h"

namespace
{

// Gives back 2, the exit status for a bad command line, so main can print the help and leave in
// one statement. Failures of files and models end with 1 instead.
int usage()
{
  std::fprintf(stderr, "usage: nam-render MODEL.nam IN.f32 OUT.f32 [--block N] [--fast-tanh] [--no-prewarm] "
                       "[--slim X] [--in-place]\n");
  return 2;
}

// Reads the whole file at once, sized by seeking to its end. Only whole floats count: a 10-byte
// file gives two samples and its last 2 bytes are ignored.
bool readFloats(const char* path, std::vector<float>& out)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::size_t>(in.tellg());
  in.seekg(0);
  out.resize(size / sizeof(float));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
  // A read that gets fewer bytes than it asked for leaves the stream failed. An empty file asks
  // for none and succeeds with no samples.
  return static_cast<bool>(in);
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 4)
    return usage();
  int block = 64;
  bool fastTanh = false, prewarm = true, inPlace = false, slim = false;
  double slimValue = 1.0;
  // The three paths come first, so options start at argument 4. One that needs a value but stands
  // last fails its i + 1 test and ends in usage().
  for (int i = 4; i < argc; ++i)
  {
    const std::string a = argv[i];
    if (a == "--block" && i + 1 < argc)
      block = std::atoi(argv[++i]);
    else if (a == "--fast-tanh")
      fastTanh = true;
    else if (a == "--no-prewarm")
      prewarm = false;
    else if (a == "--in-place")
      inPlace = true;
    else if (a == "--slim" && i + 1 < argc)
    {
      slim = true;
      slimValue = std::atof(argv[++i]);
    }
    else
      return usage();
  }
  // atoi gives 0 for text that is no number, so this catches that too. A block of 0 would keep the
  // render loop from ever advancing.
  if (block < 1)
  {
    std::fprintf(stderr, "nam-render: --block must be at least 1\n");
    return 2;
  }
  std::vector<float> input;
  if (!readFloats(argv[2], input))
  {
    std::fprintf(stderr, "nam-render: cannot read '%s'\n", argv[2]);
    return 1;
  }
  try
  {
    if (fastTanh)
      nam::activations::Activation::enable_fast_tanh();
    nam::DspLoadOptions options;
    options.prewarm = false;
    auto dsp = nam::get_dsp(std::filesystem::path(argv[1]), options);
    // process() below is handed the address of a single channel pointer each way, so a model with
    // more channels would index past it.
    if (dsp->NumInputChannels() != 1 || dsp->NumOutputChannels() != 1)
      throw std::runtime_error("only mono models can be rendered");
    if (slim)
    {
      auto* s = dynamic_cast<nam::SlimmableModel*>(dsp.get());
      if (!s)
        throw std::runtime_error("--slim given but the model is not slimmable");
      s->SetSlimmableSize(slimValue);
    }
    dsp->SetPrewarmOnReset(false);
    dsp->Reset(48000.0, block);
    if (prewarm)
      dsp->prewarm();
    std::vector<float> output(input.size());
    for (std::size_t start = 0; start < input.size(); start += static_cast<std::size_t>(block))
    {
      // The last block may be shorter: 150 samples in blocks of 64 run as 64, 64 and 22. No call
      // exceeds the size given to Reset.
      const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), input.size() - start));
      float* in = input.data() + start;
      float* out = inPlace ? in : output.data() + start;
      dsp->process(&in, &out, n);
    }
    const std::vector<float>& result = inPlace ? input : output;
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(result.data()), static_cast<std::streamsize>(result.size() * sizeof(float)));
    // A file that could not be opened is caught here as well, since writing to it leaves the
    // stream failed.
    if (!out)
    {
      std::fprintf(stderr, "nam-render: cannot write '%s'\n", argv[3]);
      return 1;
    }
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "nam-render: %s\n", e.what());
    return 1;
  }
  return 0;
}
