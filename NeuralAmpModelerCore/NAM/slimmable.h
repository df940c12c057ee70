// Models whose size can be chosen at run time (containers of submodels, slimmable WaveNets).
// SetSlimmableSize runs on a non-real-time thread; the change reaches process() without locking.
#pragma once

#include <vector>

namespace nam
{

class SlimmableModel
{
public:
  virtual ~SlimmableModel() = default;
  // value in 0..1: 0 picks the smallest variant, 1 the full model.
  virtual void SetSlimmableSize(double value) = 0;
  virtual std::vector<double> GetSlimmableSizeBreakpoints() const = 0;
};

} // namespace nam
