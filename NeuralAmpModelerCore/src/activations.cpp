/*
 * Turns a JSON activation entry into a Function and evaluates it in place over rows of samples or
 * one sample at a time. parse settles the kind and its parameters; apply then switches on the kind
 * once and runs one loop for it, handing kinds without a loop of their own to scalar. Several
 * formulas stand in both scalar and apply, so a change to one must be made in the other.
 */
#include "NAM/activations.h"

#include <cmath>

#include "json_util.h"

namespace nam
{
namespace activations
{

// Consulted by parse when it meets "Tanh". A Function built earlier keeps its kind, so toggle this
// before loading a model.
std::atomic<bool> Activation::using_fast_tanh{false};

void Activation::enable_fast_tanh()
{
  using_fast_tanh.store(true);
}

void Activation::disable_fast_tanh()
{
  using_fast_tanh.store(false);
}

namespace
{

// tanh within 3e-8 as a float rational minimax form; branch-free, so loops over it vectorise.
inline float tanhRational(float x)
{
  // The numerator grows as x^13 and the denominator as x^6, so without this clamp large inputs
  // would diverge instead of saturating. An input of 20 is evaluated at about 7.905, giving almost
  // exactly 1.
  const float lim = 7.90531110763549805f;
  x = x < lim ? x : lim;
  x = x > -lim ? x : -lim;
  const float x2 = x * x;
  // Horner evaluation in x2, highest power first. The denominator's coefficients are all positive,
  // so it cannot reach zero, and the two constant terms nearly match, which gives slope 1 around
  // zero.
  float p = -2.76076847742355e-16f;
  p = p * x2 + 2.00018790482477e-13f;
  p = p * x2 + -8.60467152213735e-11f;
  p = p * x2 + 5.12229709037114e-08f;
  p = p * x2 + 1.48572235717979e-05f;
  p = p * x2 + 6.37261928875436e-04f;
  p = p * x2 + 4.89352455891786e-03f;
  float q = 1.19825839466702e-06f;
  q = q * x2 + 1.18534705686654e-04f;
  q = q * x2 + 2.26843463243900e-03f;
  q = q * x2 + 4.89352518554385e-03f;
  return (x * p) / q;
}

inline float sigmoid(float x)
{
  return 0.5f * tanhRational(0.5f * x) + 0.5f;
}

// Row r starts at data + r * stride; columns from n up to the stride are left alone. The callable
// is a template parameter so it can inline, and it gets the row index for per-channel parameters.
template <typename F>
void applyRows(float* data, int rows, long stride, int n, F f)
{
  for (int r = 0; r < rows; ++r)
  {
    float* p = data + r * stride;
    for (int i = 0; i < n; ++i)
      p[i] = f(p[i], r);
  }
}

} // namespace

float Function::scalar(float x, int row) const
{
  switch (kind)
  {
    case Kind::Tanh: return tanhRational(x);
    case Kind::FastTanh: return fast_tanh(x);
    case Kind::Hardtanh: return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    case Kind::ReLU: return x > 0.0f ? x : 0.0f;
    case Kind::LeakyReLU: return x > 0.0f ? x : slope * x;
    // With a slope list, row must be below its length; with an empty list the single slope serves
    // every row.
    case Kind::PReLU: return x > 0.0f ? x : (slopes.empty() ? slope : slopes[static_cast<std::size_t>(row)]) * x;
    case Kind::Sigmoid: return sigmoid(x);
    case Kind::SiLU: return x * sigmoid(x);
    case Kind::Hardswish:
    {
      // The ramp t runs from 0 at x = -3 to 6 at x = 3: x = 1 gives 1 * 4 / 6, about 0.667, while
      // x above 3 passes through.
      float t = x + 3.0f;
      t = t < 0.0f ? 0.0f : (t > 6.0f ? 6.0f : t);
      return x * t / 6.0f;
    }
    case Kind::LeakyHardtanh:
      // Outside the limits the line continues from the limit itself, so there is no jump: with
      // maxVal 1 and maxSlope 0.01, x = 3 gives 2 * 0.01 + 1 = 1.02.
      if (x < minVal)
        return (x - minVal) * minSlope + minVal;
      if (x > maxVal)
        return (x - maxVal) * maxSlope + maxVal;
      return x;
    case Kind::Softsign: return x / (1.0f + std::fabs(x));
    case Kind::Identity: return x;
  }
  return x;
}

void Function::apply(float* data, int rows, long stride, int n) const
{
  switch (kind)
  {
    case Kind::Identity: return;
    case Kind::Tanh: applyRows(data, rows, stride, n, [](float x, int) { return tanhRational(x); }); return;
    case Kind::FastTanh: applyRows(data, rows, stride, n, [](float x, int) { return fast_tanh(x); }); return;
    case Kind::ReLU: applyRows(data, rows, stride, n, [](float x, int) { return x > 0.0f ? x : 0.0f; }); return;
    case Kind::LeakyReLU:
    {
      // A local copy, because the float writes through data could alias the member and force a
      // reload for each sample.
      const float s = slope;
      applyRows(data, rows, stride, n, [s](float x, int) { return x > 0.0f ? x : s * x; });
      return;
    }
    case Kind::Hardtanh:
      applyRows(data, rows, stride, n, [](float x, int) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); });
      return;
    case Kind::Sigmoid: applyRows(data, rows, stride, n, [](float x, int) { return sigmoid(x); }); return;
    case Kind::SiLU: applyRows(data, rows, stride, n, [](float x, int) { return x * sigmoid(x); }); return;
    // PReLU lands here because its slope can depend on the row.
    default: applyRows(data, rows, stride, n, [this](float x, int r) { return scalar(x, r); }); return;
  }
}

namespace
{

// The fallback covers a missing key alone; a value that is present goes through
// getSignalParameter.
float param(const nlohmann::json& obj, const char* key, float fallback, const std::string& where)
{
  if (!detail::has(obj, key))
    return fallback;
  return detail::getSignalParameter(detail::member(obj, key, where), where + " '" + key + "'");
}

} // namespace

Function parse(const nlohmann::json& entry, const std::string& where)
{
  std::string name;
  // Stays null for the plain string form, so such an entry keeps the Function's own default
  // parameters.
  const nlohmann::json* obj = nullptr;
  if (entry.is_string())
    name = entry.get<std::string>();
  else if (entry.is_object())
  {
    const auto& t = detail::member(entry, "type", where);
    if (!t.is_string())
      detail::fail(where + ": activation 'type' must be a string");
    name = t.get<std::string>();
    obj = &entry;
  }
  else
    detail::fail(where + ": activation must be a name or an object");

  Function f;
  if (name == "Tanh")
    f.kind = Activation::using_fast_tanh.load() ? Kind::FastTanh : Kind::Tanh;
  else if (name == "Fasttanh")
    f.kind = Kind::FastTanh;
  else if (name == "Hardtanh")
    f.kind = Kind::Hardtanh;
  else if (name == "ReLU")
    f.kind = Kind::ReLU;
  else if (name == "LeakyReLU")
  {
    f.kind = Kind::LeakyReLU;
    if (obj)
      f.slope = param(*obj, "negative_slope", 0.01f, where);
  }
  else if (name == "PReLU")
  {
    f.kind = Kind::PReLU;
    if (obj)
    {
      // The per-channel list takes precedence: when it is present, "negative_slope" is not read.
      if (detail::has(*obj, "negative_slopes"))
      {
        const auto& s = (*obj)["negative_slopes"];
        if (!s.is_array() || s.empty() || s.size() > static_cast<std::size_t>(detail::kMaxChannels))
          detail::fail(where + ": PReLU 'negative_slopes' must be a non-empty array");
        for (const auto& v : s)
        {
          if (!v.is_number())
            detail::fail(where + ": PReLU slopes must be numbers");
          f.slopes.push_back(detail::getSignalParameter(v, where + ": PReLU slope"));
        }
      }
      else
        f.slope = param(*obj, "negative_slope", 0.01f, where);
    }
  }
  else if (name == "Sigmoid")
    f.kind = Kind::Sigmoid;
  else if (name == "SiLU")
    f.kind = Kind::SiLU;
  else if (name == "Hardswish")
    f.kind = Kind::Hardswish;
  else if (name == "LeakyHardtanh" || name == "LeakyHardTanh")
  {
    f.kind = Kind::LeakyHardtanh;
    if (obj)
    {
      f.minVal = param(*obj, "min_val", -1.0f, where);
      f.maxVal = param(*obj, "max_val", 1.0f, where);
      f.minSlope = param(*obj, "min_slope", 0.01f, where);
      f.maxSlope = param(*obj, "max_slope", 0.01f, where);
    }
  }
  else if (name == "Softsign")
    f.kind = Kind::Softsign;
  else
    detail::fail(where + ": unknown activation '" + name + "'");
  return f;
}

} // namespace activations
} // namespace nam
