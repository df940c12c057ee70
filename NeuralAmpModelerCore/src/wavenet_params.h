// Parsed WaveNet configuration and weights: shapes are validated and the weight count checked
// before anything is allocated. Used while loading and when a slimmable model picks a width.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "NAM/activations.h"
#include "NAM/dsp.h"

namespace nam
{
namespace wavenet
{

enum class Gating
{
  None,
  Gated,
  Blended
};

// Dense O x I matrix (row-major); grouped layers are stored block-diagonally.
struct Conv1x1W
{
  int in = 0, out = 0, groups = 1;
  bool bias = false;
  std::vector<float> w;
  std::vector<float> b;
};

// Causal dilated convolution: `kernel` dense O x I matrices (tap-major), tap K-1 = current sample.
struct Conv1DW
{
  int in = 0, out = 0, kernel = 1, dilation = 1, groups = 1;
  bool bias = false;
  std::vector<float> w;
  std::vector<float> b;
  long history() const { return static_cast<long>(kernel - 1) * dilation; }
};

enum FilmSlot
{
  kConvPre,
  kConvPost,
  kMixinPre,
  kMixinPost,
  kActPre,
  kActPost,
  kLayer1x1Post,
  kHead1x1Post,
  kFilmSlots
};

struct FilmCfg
{
  bool active = false;
  bool shift = true;
  int groups = 1;
};

struct FiLMW
{
  bool active = false;
  bool shift = false;
  int dim = 0; // D, rows modulated
  Conv1x1W conv; // S -> m*D
};

struct LayerW
{
  int kernel = 1, dilation = 1;
  Gating gating = Gating::None;
  activations::Function act, secondary;
  Conv1DW conv;
  Conv1x1W mixin;
  Conv1x1W layer1x1; // out == 0 when inactive
  Conv1x1W head1x1; // out == 0 when inactive
  std::array<FiLMW, kFilmSlots> film;
  int gatedRows() const { return gating == Gating::None ? 1 : 2; }
};

struct ArrayCfg
{
  int inputSize = 1, conditionSize = 1, channels = 1, bottleneck = 1;
  std::vector<int> kernels, dilations;
  std::vector<Gating> gating;
  std::vector<activations::Function> act, secondary;
  bool layer1x1Active = true;
  int layer1x1Groups = 1;
  bool head1x1Active = false;
  int head1x1Out = 0, head1x1Groups = 1;
  int groupsInput = 1, groupsMixin = 1;
  std::array<FilmCfg, kFilmSlots> film;
  int headOut = 1, headKernel = 1, headDilation = 1;
  bool headBias = false;
  bool slimmable = false;
  std::vector<int> allowedChannels;
  int skipWidth() const { return head1x1Active ? head1x1Out : bottleneck; }
};

struct ArrayW
{
  ArrayCfg cfg;
  Conv1x1W rechannel;
  std::vector<LayerW> layers;
  Conv1DW head;
};

struct WaveNetW
{
  int inChannels = 1;
  std::vector<ArrayW> arrays;
  bool hasPostHead = false;
  activations::Function postAct;
  std::vector<Conv1DW> postStages;
  float headScale = 1.0f;
  int outChannels() const;
  long receptiveField() const; // sum of the histories of every convolution on the signal path
  bool slimmable() const;
};

// Parses `config` and reads `weights` (exact count required). `conditionChannels` is the output
// count of the condition model, or 0 without one.
WaveNetW parse(const nlohmann::json& config, const std::vector<float>& weights, int conditionInChannels,
               int conditionChannels);

// The narrower model a slimmable WaveNet runs with the given width per array: every matrix keeps
// its leading rows and columns.
WaveNetW slice(const WaveNetW& full, const std::vector<int>& widths);

} // namespace wavenet
} // namespace nam
