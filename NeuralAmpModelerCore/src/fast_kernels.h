// Fused kernel for one plain WaveNet layer (dilated conv + input mixin + activation + skip +
// residual 1x1), specialised for small fixed channel counts and built once per instruction set.
// Plain data only: the instruction-set builds must share no inline code with the rest.
#pragma once

namespace nam
{
namespace fast
{

enum class Act
{
  ReLU,
  LeakyReLU,
  FastTanh,
  Tanh, // exact tanh, as a rational form within 3e-8
  Hardtanh,
  Callback, // anything else: applied through `callback` on a tile
};

// Widest tile a kernel writes past the block end (columns); buffers carry this much padding.
constexpr int kMaxTile = 16;
constexpr int kMaxAnyChannels = 64;

struct LayerArgs
{
  int C = 0, K = 0, dilation = 0, S = 0;
  const float* W = nullptr; // K x C x C, [k][out][in]
  const float* bias = nullptr; // C
  const float* mix = nullptr; // C x S
  const float* W1 = nullptr; // C x C
  const float* b1 = nullptr; // C
  Act act = Act::ReLU;
  float slope = 0.0f;
  void (*callback)(const void* ctx, float* tile, int rows, long stride, int n) = nullptr;
  const void* callbackCtx = nullptr;
  const float* in = nullptr; // layer input at the block start (history before it)
  long inStride = 0;
  const float* cond = nullptr;
  long condStride = 0;
  float* skip = nullptr;
  long skipStride = 0;
  float* out = nullptr; // input + residual, the next layer's input
  long outStride = 0;
  int n = 0;
};

using LayerFn = void (*)(const LayerArgs&);

struct Kernels
{
  // Indexed by channel-count slot (see slotFor); null where no specialisation exists.
  LayerFn layer[8];
  LayerFn any; // any channel count up to kMaxAnyChannels, less specialised
  int tile; // columns per tile
};

// Channel counts with a specialised kernel: 1, 2, 3, 4, 6, 8, 12, 16.
int slotFor(int channels);
const Kernels& kernelsDefault();
const Kernels& kernelsAvx2(); // only call when the CPU has AVX2 and FMA

} // namespace fast
} // namespace nam
