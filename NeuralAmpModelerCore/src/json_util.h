// Checked access to model configurations and weights, so that bad files fail with a message
// naming the field instead of crashing. Used while loading only (non-real-time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "NAM/get_dsp.h"

namespace nam
{
namespace detail
{

using json = nlohmann::json;

[[noreturn]] void fail(const std::string& message);

// Upper bounds that no real capture comes near; they keep hostile files from asking for
// unbounded memory before the weight count is checked.
constexpr int kMaxChannels = 1024;
constexpr int kMaxKernel = 1024;
constexpr int kMaxDilation = 1 << 16;
constexpr long kMaxHistoryFloats = 1L << 24;
// Largest magnitude of a weight or activation parameter. Trained captures stay below about 10; far
// larger values only overflow the products to infinity and the output to NaN.
constexpr double kMaxWeightMagnitude = 1e4;

// Fails unless every array and object in the document lies within kMaxJsonNesting levels (counted
// without recursion, so a hostile document cannot exhaust the stack while it is measured).
void checkNesting(const json& root);

const json& member(const json& obj, const char* key, const std::string& where);
bool has(const json& obj, const char* key); // present and not null
int getInt(const json& obj, const char* key, const std::string& where, int minValue, int maxValue);
int getIntOr(const json& obj, const char* key, const std::string& where, int minValue, int maxValue, int fallback);
bool getBool(const json& obj, const char* key, const std::string& where);
bool getBoolOr(const json& obj, const char* key, const std::string& where, bool fallback);
double getNumber(const json& obj, const char* key, const std::string& where);
// A number that multiplies or offsets the signal: finite and within kMaxWeightMagnitude.
float getSignalParameter(const json& value, const std::string& where);
int asInt(const json& value, const std::string& where, int minValue, int maxValue);
std::vector<int> getIntArray(const json& obj, const char* key, const std::string& where, int minValue, int maxValue);

// Reads the flat weight list in order; every read is bounds-checked.
class WeightReader
{
public:
  WeightReader(const std::vector<float>& weights, std::string model) : mWeights(weights), mModel(std::move(model)) {}
  float next();
  // Fails unless `count` more weights are available, before anything is allocated for them.
  void require(long count);
  void read(float* out, long count);
  void finish() const; // fails when weights are left over
  std::size_t position() const { return mPos; }

private:
  const std::vector<float>& mWeights;
  std::string mModel;
  std::size_t mPos = 0;
};

// Sample rate of a nested/top-level object: -1 when absent.
double sampleRateOf(const json& root);
// Version string check; throws on rejected versions, warns on partial support.
void checkVersion(const json& root);
// Parsed weights of a model object, rejecting non-numbers, non-finite values and values beyond
// kMaxWeightMagnitude.
std::vector<float> parseWeights(const json& root);

} // namespace detail
} // namespace nam
