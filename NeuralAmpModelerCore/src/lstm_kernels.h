// The per-sample LSTM recurrence, built once per instruction set (see fast_kernels.h for why the
// interface is plain data). Audio thread: no allocation.
#pragma once

namespace nam
{
namespace lstm_kernels
{

// Gate rows are grouped by gate (i, f, c, o), each group padded to NV vectors of `lanes` floats.
struct Cell
{
  int in = 0;
  // (in + H) columns of 4 * NV * lanes floats; the rows (and biases) of the sigmoid gates i, f and
  // o are stored halved.
  const float* cols = nullptr;
  const float* bias = nullptr; // 4 * NV * lanes
  float* h = nullptr; // NV * lanes, 32-byte aligned
  float* c = nullptr; // NV * lanes
  float* z = nullptr; // 4 * NV * lanes scratch
};

struct Model
{
  Cell* cells = nullptr;
  int layers = 0, H = 0, NV = 0, lanes = 4, inCh = 0, outCh = 0;
  const float* headW = nullptr; // outCh x H
  const float* headB = nullptr;
  float* x = nullptr; // inCh scratch
};

using RunFn = void (*)(const Model& m, bool fast, const float* const* in, float* const* out, int n);

struct Kernels
{
  RunFn run4; // layout with 4 lanes
  RunFn run8; // layout with 8 lanes, null where the instruction set has no 8-float vectors
};

const Kernels& kernelsDefault();
const Kernels& kernelsAvx2(); // only when the CPU has AVX2 and FMA

} // namespace lstm_kernels
} // namespace nam
