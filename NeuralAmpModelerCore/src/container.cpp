/*
 * Wraps several mono models of different sizes and sends audio through one of them at a time.
 * create loads and checks them in ascending max_value order, and SetSlimmableSize maps a requested
 * value to an index. The atomic mActive is the link between that choice and the audio path. Idle
 * submodels are not reset with the container; each is reset when it is switched in.
 */
#include "NAM/container.h"

#include "container_impl.h"
#include "json_util.h"
#include "loader.h"

namespace nam
{
namespace container
{

// Needs at least one submodel, since the last one starts out active. mActive is computed from the
// member because the parameter has already been moved from.
ContainerModel::ContainerModel(std::vector<Submodel> submodels, double expectedSampleRate)
: DSP(1, 1, expectedSampleRate)
, mSubmodels(std::move(submodels))
, mActive(static_cast<int>(mSubmodels.size()) - 1)
{
}

void ContainerModel::SetSlimmableSize(double value)
{
  // The first limit strictly above the value wins, otherwise the last submodel. With limits 0.5
  // and 1.0, a value of 0.3 picks index 0, while 0.5 and 2.0 pick index 1.
  int chosen = static_cast<int>(mSubmodels.size()) - 1;
  for (std::size_t i = 0; i < mSubmodels.size(); ++i)
    if (value < mSubmodels[i].maxValue)
    {
      chosen = static_cast<int>(i);
      break;
    }
  if (chosen == mActive.load())
    return;
  const double rate = mExternalSampleRate > 0 ? mExternalSampleRate : GetExpectedSampleRate();
  // Reset must come before the store: once the index is published, processChunk may use this model
  // at once.
  mSubmodels[static_cast<std::size_t>(chosen)].model->Reset(rate, mMaxBufferSize);
  mActive.store(chosen);
}

std::vector<double> ContainerModel::GetSlimmableSizeBreakpoints() const
{
  std::vector<double> out;
  // The last limit is left out because no larger submodel lies beyond it: limits 0.5 and 1.0 give
  // just 0.5.
  for (std::size_t i = 0; i + 1 < mSubmodels.size(); ++i)
    out.push_back(mSubmodels[i].maxValue);
  return out;
}

void ContainerModel::Reset(double sampleRate, int maxBufferSize)
{
  mExternalSampleRate = sampleRate;
  mMaxBufferSize = std::max(0, maxBufferSize);
  mSubmodels[static_cast<std::size_t>(mActive.load())].model->Reset(sampleRate, mMaxBufferSize);
}

void ContainerModel::prewarm()
{
  DSP& active = *mSubmodels[static_cast<std::size_t>(mActive.load())].model;
  active.prewarm();
  // Adopts the size the submodel settled on, so a later switch resets the next one to the same
  // size.
  if (mMaxBufferSize == 0)
    mMaxBufferSize = active.GetMaxBufferSize();
}

long ContainerModel::GetPrewarmSamples() const
{
  return mSubmodels[static_cast<std::size_t>(mActive.load())].model->GetPrewarmSamples();
}

void ContainerModel::SetPrewarmOnReset(bool value)
{
  DSP::SetPrewarmOnReset(value);
  // Idle submodels need the flag too, because switching to one calls its Reset.
  for (auto& s : mSubmodels)
    s.model->SetPrewarmOnReset(value);
}

void ContainerModel::processChunk(const float* const* input, float* const* output, int n)
{
  mSubmodels[static_cast<std::size_t>(mActive.load(std::memory_order_acquire))].model->processFloat(input, output, n);
}

std::unique_ptr<DSP> create(const nlohmann::json& config, std::vector<float>&, double sampleRate)
{
  const auto& subs = detail::member(config, "submodels", "SlimmableContainer config");
  if (!subs.is_array() || subs.empty())
    detail::fail("SlimmableContainer: 'submodels' must be a non-empty array");
  std::vector<ContainerModel::Submodel> models;
  for (std::size_t i = 0; i < subs.size(); ++i)
  {
    const std::string where = "SlimmableContainer submodel " + std::to_string(i);
    const double maxValue = detail::getNumber(subs[i], "max_value", where);
    // Written as a negated comparison so that NaN is refused along with equal or falling limits.
    if (!models.empty() && !(maxValue > models.back().maxValue))
      detail::fail("SlimmableContainer: max_value must be strictly ascending");
    auto model = detail::loadModel(detail::member(subs[i], "model", where));
    const double rate = model->GetExpectedSampleRate();
    // A rate of zero or below on either side counts as unknown and skips the check.
    if (rate > 0 && sampleRate > 0 && rate != sampleRate)
      detail::fail(where + ": sample rate differs from the container's");
    if (model->NumInputChannels() != 1 || model->NumOutputChannels() != 1)
      detail::fail(where + ": submodels must have one input and one output");
    models.push_back({maxValue, std::move(model)});
  }
  if (!(models.back().maxValue >= 1.0))
    detail::fail("SlimmableContainer: the last max_value must be at least 1");
  return std::make_unique<ContainerModel>(std::move(models), sampleRate);
}

} // namespace container
} // namespace nam
