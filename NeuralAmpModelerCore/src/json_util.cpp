/*
 * Reads and validates the parts of a model document, throwing ModelValidationError with the place
 * and reason when something is wrong. The typed getters build on member, has and asInt, so
 * missing, null and out-of-range values are treated alike throughout. WeightReader hands out the
 * flat weight list in order: a model takes its weights with next or read and then calls finish,
 * which proves that the configuration and the list agree in length.
 */
#include "json_util.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <regex>
#include <utility>

namespace nam
{
namespace detail
{

void fail(const std::string& message)
{
  throw ModelValidationError(message);
}

namespace
{

// A number as text, whatever its magnitude (no cast that could leave the target type's range).
std::string numberText(double value)
{
  // Six significant digits in %g form need at most 13 characters for a double, as in
  // -1.79769e+308, so the buffer has room to spare.
  char text[32];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

} // namespace

// Walks the tree with its own stack instead of recursion, so the check itself cannot overflow the
// call stack. The root counts as level 1 and only objects and arrays add levels: [[1]] is 2 deep.
void checkNesting(const json& root)
{
  std::vector<std::pair<const json*, int>> pending{{&root, 1}};
  while (!pending.empty())
  {
    const auto [value, depth] = pending.back();
    pending.pop_back();
    if (!value->is_structured())
      continue;
    if (depth > kMaxJsonNesting)
      fail("model: nested deeper than " + std::to_string(kMaxJsonNesting) + " levels");
    for (const auto& child : *value)
      if (child.is_structured())
        pending.emplace_back(&child, depth + 1);
  }
}

// A null value counts as missing. The result refers into obj, so obj must outlive it.
const json& member(const json& obj, const char* key, const std::string& where)
{
  if (!obj.is_object())
    fail(where + ": expected an object");
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null())
    fail(where + ": missing '" + key + "'");
  return *it;
}

bool has(const json& obj, const char* key)
{
  if (!obj.is_object())
    return false;
  auto it = obj.find(key);
  return it != obj.end() && !it->is_null();
}

int asInt(const json& value, const std::string& where, int minValue, int maxValue)
{
  if (!value.is_number())
    fail(where + " must be a number");
  const double d = value.get<double>();
  // Integers written as 3.0 are accepted and 3.5 is not. The range test that follows must precede
  // the cast, since converting a double outside the range of int is undefined.
  if (!std::isfinite(d) || d != std::floor(d))
    fail(where + " must be an integer");
  if (d < minValue || d > maxValue)
    fail(where + " = " + numberText(d) + " is out of range " + std::to_string(minValue) + ".."
         + std::to_string(maxValue));
  return static_cast<int>(d);
}

int getInt(const json& obj, const char* key, const std::string& where, int minValue, int maxValue)
{
  return asInt(member(obj, key, where), where + " '" + key + "'", minValue, maxValue);
}

// The fallback covers a missing or null key only; a value that is present but of the wrong type or
// out of range still fails.
int getIntOr(const json& obj, const char* key, const std::string& where, int minValue, int maxValue, int fallback)
{
  return has(obj, key) ? getInt(obj, key, where, minValue, maxValue) : fallback;
}

bool getBool(const json& obj, const char* key, const std::string& where)
{
  const json& v = member(obj, key, where);
  if (!v.is_boolean())
    fail(where + " '" + key + "' must be true or false");
  return v.get<bool>();
}

bool getBoolOr(const json& obj, const char* key, const std::string& where, bool fallback)
{
  return has(obj, key) ? getBool(obj, key, where) : fallback;
}

double getNumber(const json& obj, const char* key, const std::string& where)
{
  const json& v = member(obj, key, where);
  if (!v.is_number())
    fail(where + " '" + key + "' must be a number");
  return v.get<double>();
}

float getSignalParameter(const json& value, const std::string& where)
{
  if (!value.is_number())
    fail(where + " must be a number");
  const double d = value.get<double>();
  // Written as a negated comparison so that NaN, for which every ordering test is false, is
  // rejected too.
  if (!(std::abs(d) <= kMaxWeightMagnitude))
    fail(where + " = " + numberText(d) + " is beyond the plausible magnitude " + numberText(kMaxWeightMagnitude));
  return static_cast<float>(d);
}

// An empty array gives an empty vector; a bad element is reported with its index.
std::vector<int> getIntArray(const json& obj, const char* key, const std::string& where, int minValue, int maxValue)
{
  const json& v = member(obj, key, where);
  if (!v.is_array())
    fail(where + " '" + key + "' must be an array");
  std::vector<int> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    out.push_back(asInt(v[i], where + " '" + key + "'[" + std::to_string(i) + "]", minValue, maxValue));
  return out;
}

float WeightReader::next()
{
  if (mPos >= mWeights.size())
    fail(mModel + ": weight count mismatch: the configuration needs more than the " + std::to_string(mWeights.size())
         + " weights in the file");
  return mWeights[mPos++];
}

void WeightReader::require(long count)
{
  // Compares with what is left instead of adding to mPos, so a huge count cannot wrap. With 10
  // weights and 7 taken, a count of 3 passes and 4 fails.
  if (count < 0 || static_cast<unsigned long>(count) > mWeights.size() - mPos)
    fail(mModel + ": weight count mismatch: the configuration needs more than the " + std::to_string(mWeights.size())
         + " weights in the file");
}

void WeightReader::read(float* out, long count)
{
  // Checked for the whole block up front, so a short list fails before anything is written to out.
  require(count);
  for (long i = 0; i < count; ++i)
    out[i] = mWeights[mPos++];
}

// Call after the last read: leftover weights mean the configuration describes a smaller model than
// the one stored.
void WeightReader::finish() const
{
  if (mPos != mWeights.size())
    fail(mModel + ": weight count mismatch: the configuration uses " + std::to_string(mPos) + " weights but the file has "
         + std::to_string(mWeights.size()));
}

// Returns -1 when the rate is missing or null, which callers can tell from a real rate.
double sampleRateOf(const json& root)
{
  if (!root.is_object())
    return -1.0;
  auto it = root.find("sample_rate");
  if (it == root.end() || it->is_null())
    return -1.0;
  if (!it->is_number())
    fail("'sample_rate' must be a number");
  const double rate = it->get<double>();
  // Rates are used for prewarm lengths; an absurd one would make prewarm run for hours.
  if (!std::isfinite(rate) || rate > 1e7)
    fail("'sample_rate' " + std::to_string(rate) + " is not a plausible sample rate");
  return rate;
}

void checkVersion(const json& root)
{
  const json& v = member(root, "version", "model");
  if (!v.is_string())
    fail("model 'version' must be a string");
  const std::string s = v.get<std::string>();
  // Static, so the pattern is compiled on the first call only.
  static const std::regex pattern("^([0-9]+)\\.([0-9]+)\\.([0-9]+)$");
  std::smatch m;
  if (!std::regex_match(s, m, pattern))
    fail("unsupported version '" + s + "': expected MAJOR.MINOR.PATCH");
  auto num = [&](int i) {
    const std::string part = m[i].str();
    // A part longer than six characters becomes 1000000, which keeps std::stol from throwing on a
    // value too large for long; such a major or minor number is then refused as too new.
    return part.size() > 6 ? 1000000L : std::stol(part);
  };
  const long major = num(1), minor = num(2), patch = num(3);
  // So 0.4.9 is too old, 0.5.0 and 0.6.2 load, 0.7.1 loads with a warning, and 0.8.0 and 1.0.0 are
  // too new.
  const bool tooOld = major == 0 && minor < 5;
  const bool tooNew = major > 0 || minor > 7;
  if (tooOld || tooNew)
    fail("unsupported version " + s + " (supported: 0.5.0 to 0.7.x)");
  if (minor == 7 && patch > 0)
    std::fprintf(stderr, "NAM: model version %s is only partially supported; loading anyway\n", s.c_str());
}

std::vector<float> parseWeights(const json& root)
{
  auto it = root.find("weights");
  if (it == root.end())
    fail("corrupted model: missing 'weights'");
  if (!it->is_array())
    fail("corrupted model: 'weights' must be an array");
  std::vector<float> out;
  out.reserve(it->size());
  std::size_t i = 0;
  for (const auto& w : *it)
  {
    if (!w.is_number())
      fail("weight " + std::to_string(i) + " is not a number");
    // Checked as a double: converting one beyond the float range is not defined.
    const double d = w.get<double>();
    // NaN, infinities and values such as 1e39 stop here, ahead of the cast; the test after it
    // rejects weights that fit a float but are implausibly large.
    if (!(std::abs(d) <= std::numeric_limits<float>::max()))
      fail("weight " + std::to_string(i) + " is not a finite float");
    if (std::abs(d) > kMaxWeightMagnitude)
      fail("weight " + std::to_string(i) + " = " + numberText(d) + " is beyond the plausible magnitude "
           + numberText(kMaxWeightMagnitude));
    out.push_back(static_cast<float>(d));
    ++i;
  }
  return out;
}

} // namespace detail
} // namespace nam
