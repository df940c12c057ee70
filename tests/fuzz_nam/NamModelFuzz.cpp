// Feeds arbitrary bytes to the model loader as JSON; whatever loads is reset and run for a few
// blocks (split, in place, after a size change). Any crash, leak or sanitizer report is a bug;
// exceptions are the expected answer to bad input.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include <nlohmann/json.hpp>

#include "NAM/dsp.h"
#include "NAM/get_dsp.h"
#include "NAM/slimmable.h"

namespace
{

void run(nam::DSP& dsp)
{
  const int inCh = dsp.NumInputChannels(), outCh = dsp.NumOutputChannels();
  std::vector<std::vector<float>> in(static_cast<std::size_t>(inCh), std::vector<float>(200));
  std::vector<std::vector<float>> out(static_cast<std::size_t>(outCh), std::vector<float>(200));
  for (auto& ch : in)
    for (std::size_t i = 0; i < ch.size(); ++i)
      ch[i] = 0.5f * static_cast<float>((i * 37) % 17) / 17.0f - 0.25f;
  std::vector<float*> ip, op;
  for (auto& ch : in)
    ip.push_back(ch.data());
  for (auto& ch : out)
    op.push_back(ch.data());
  for (int n : {1, 32, 200})
    dsp.process(ip.data(), op.data(), n);
  if (inCh == outCh)
    dsp.process(ip.data(), ip.data(), 50);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  try
  {
    // The way model text from outside enters: parsed with its nesting bounded.
    const nlohmann::json root = nam::parseModelJson({reinterpret_cast<const char*>(data), size});
    nam::DspLoadOptions options;
    options.prewarm = false;
    auto dsp = nam::get_dsp(root, options);
    dsp->SetPrewarmOnReset(false);
    run(*dsp); // before any Reset: must be safe too
    dsp->Reset(48000.0, 32);
    run(*dsp);
    if (dsp->GetPrewarmSamples() <= 100000)
    {
      dsp->prewarm();
      run(*dsp);
    }
    if (auto* slim = dynamic_cast<nam::SlimmableModel*>(dsp.get()))
    {
      slim->SetSlimmableSize(0.0);
      run(*dsp);
    }
  }
  catch (const std::exception&)
  {
  }
  return 0;
}
