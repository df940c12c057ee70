// Fused kernels for one plain or gated WaveNet layer (dilated conv + input mixin + activation +
// skip + residual 1x1) and for one ConvNet block (dilated conv + affine + activation), specialised
// for small fixed channel counts and built once per instruction set.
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
  Sigmoid, // exact, as 0.5 tanh(x / 2) + 0.5 with the rational tanh
  Callback, // anything else: applied through `callback` on a tile
};

// Widest tile a kernel writes past the block end (columns); buffers carry this much padding.
constexpr int kMaxTile = 24;
constexpr int kMaxAnyChannels = 64;

struct LayerArgs
{
  int C = 0, K = 0, dilation = 0, S = 0;
  // A gated layer's convolution and mixin give 2C rows: act(top half) * act2(bottom half).
  bool gated = false;
  const float* W = nullptr; // K x R x C, [k][out][in], R = C (2C when gated)
  const float* bias = nullptr; // R
  const float* mix = nullptr; // R x S
  const float* W1 = nullptr; // C x C
  const float* b1 = nullptr; // C
  Act act = Act::ReLU;
  float slope = 0.0f;
  void (*callback)(const void* ctx, float* tile, int rows, long stride, int n) = nullptr;
  const void* callbackCtx = nullptr;
  // Gated layers: the secondary activation, Sigmoid or Callback (then both halves go through
  // their callbacks).
  Act act2 = Act::Sigmoid;
  const void* callback2Ctx = nullptr;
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

// out[o][t] = act((bias[o] + sum_k sum_i W[k][o][i] in[i][t - (K-1-k) d]) * scale[o] + loc[o]).
struct ConvArgs
{
  int I = 0, O = 0, K = 0, dilation = 0;
  const float* W = nullptr; // K x O x I, [k][out][in]
  const float* bias = nullptr; // O, or null for none
  const float* scale = nullptr; // O, or null for no affine step (then loc is unused)
  const float* loc = nullptr; // O
  Act act = Act::ReLU;
  float slope = 0.0f;
  void (*callback)(const void* ctx, float* tile, int rows, long stride, int n) = nullptr;
  const void* callbackCtx = nullptr;
  const float* in = nullptr; // input at the block start (history before it), I rows
  long inStride = 0;
  float* out = nullptr; // O rows
  long outStride = 0;
  int n = 0;
};

using ConvFn = void (*)(const ConvArgs&);

struct Kernels
{
  // Indexed by channel-count slot (see slotFor); null where no specialisation exists.
  LayerFn layer[8];
  LayerFn any; // any channel count up to kMaxAnyChannels, less specialised
  // Indexed by the output rows' slot; convAny for any count up to kMaxAnyChannels.
  ConvFn conv[8];
  ConvFn convAny;
  int tile; // columns per tile
};

// Channel counts with a specialised kernel: 1, 2, 3, 4, 6, 8, 12, 16.
int slotFor(int channels);
const Kernels& kernelsDefault();
const Kernels& kernelsAvx2(); // only call when the CPU has AVX2 and FMA
const Kernels& kernelsAvx512(); // only call when kernels::useAvx512Kernels() says so
// The widest form this CPU runs (and the environment allows).
const Kernels& chosen();

} // namespace fast
} // namespace nam
