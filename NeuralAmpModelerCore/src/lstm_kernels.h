// The per-sample LSTM recurrence, built once per instruction set (see fast_kernels.h for why the
// interface is plain data). Audio thread: no allocation.
#pragma once

namespace nam
{
namespace lstm_kernels
{

struct Cell
{
  int in = 0;
  // (in + H) columns of 4 * NV * 4 floats: gate groups i, f, c, o; the rows (and biases) of the
  // sigmoid gates i, f and o are stored halved.
  const float* cols = nullptr;
  const float* bias = nullptr; // 4 * NV * 4
  float* h = nullptr; // NV * 4, 16-byte aligned
  float* c = nullptr; // NV * 4
  float* z = nullptr; // 4 * NV * 4 scratch
};

struct Model
{
  Cell* cells = nullptr;
  int layers = 0, H = 0, NV = 0, inCh = 0, outCh = 0;
  const float* headW = nullptr; // outCh x H
  const float* headB = nullptr;
  float* x = nullptr; // inCh scratch
};

using RunFn = void (*)(const Model& m, bool fast, const float* const* in, float* const* out, int n);

RunFn runDefault();
RunFn runAvx2(); // only when the CPU has AVX2 and FMA

} // namespace lstm_kernels
} // namespace nam
