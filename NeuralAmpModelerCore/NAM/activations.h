// Element-wise activation functions of the networks and the process-wide fast-tanh switch.
// The switch is flipped on a non-real-time thread; WaveNet and ConvNet models bind "Tanh" when
// they are built, the LSTM reads the switch on every process() call.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nam
{
namespace activations
{

// Rational approximation of tanh, all in float32.
inline float fast_tanh(float x)
{
  const float ax = x < 0.0f ? -x : x;
  const float x2 = x * x;
  const float a = 2.45550750702956f, b = 0.893229853513558f, c = 0.821226666969744f;
  const float d = 2.44506634652299f, e = 0.814642734961073f;
  const float inner = x + e * x * ax;
  const float aInner = inner < 0.0f ? -inner : inner;
  return (x * (a + a * ax + (b + c * ax) * x2)) / (d + (d + x2) * aInner);
}

inline float fast_sigmoid(float x) { return 0.5f * (fast_tanh(0.5f * x) + 1.0f); }

enum class Kind
{
  Tanh,
  FastTanh,
  Hardtanh,
  ReLU,
  LeakyReLU,
  PReLU,
  Sigmoid,
  SiLU,
  Hardswish,
  LeakyHardtanh,
  Softsign,
  Identity,
};

// One resolved activation: the kind (with "Tanh" already bound to the exact or the fast formula)
// and its parameters.
struct Function
{
  Kind kind = Kind::Identity;
  float slope = 0.01f; // LeakyReLU, PReLU with one slope
  std::vector<float> slopes; // PReLU per channel (row)
  float minVal = -1.0f, maxVal = 1.0f, minSlope = 0.01f, maxSlope = 0.01f; // LeakyHardtanh

  // Applies in place to `rows` rows of `n` values, row r at data + r * stride.
  void apply(float* data, int rows, long stride, int n) const;
  float scalar(float x, int row) const;
  // PReLU with per-channel slopes needs exactly this many rows.
  int requiredRows() const { return kind == Kind::PReLU && !slopes.empty() ? static_cast<int>(slopes.size()) : -1; }
};

// Resolves a config entry (a name or {"type": name, ...}); throws on unknown names or bad parameters.
Function parse(const nlohmann::json& entry, const std::string& where);

class Activation
{
public:
  static void enable_fast_tanh();
  static void disable_fast_tanh();
  static std::atomic<bool> using_fast_tanh;
};

} // namespace activations
} // namespace nam
