// Loading a model from a .nam file or its parsed JSON; registration of architecture names.
// Everything here runs on a non-real-time thread and throws std::exception subclasses naming
// the problem on bad input.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "NAM/dsp.h"

namespace nam
{

// A .nam file that cannot be used: missing, unparsable, wrong shape or contents.
class ModelValidationError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

struct dspData
{
  std::string version;
  std::string architecture;
  nlohmann::json config;
  nlohmann::json metadata;
  std::vector<float> weights;
  double expected_sample_rate = -1.0;
};

// Deepest nesting of arrays and objects a model document may have. Real files nest about ten deep;
// the bound keeps every recursive walk over a document (copies, nested models) far from the end of
// the stack.
constexpr int kMaxJsonNesting = 64;

// The parsed text of a .nam file. Throws ModelValidationError when it is not JSON or nests deeper
// than kMaxJsonNesting. Every model text from outside should enter through here.
nlohmann::json parseModelJson(std::string_view text);

using ArchitectureFactory =
  std::function<std::unique_ptr<DSP>(const nlohmann::json& config, std::vector<float>& weights, double sampleRate)>;

// Registers the built-in architectures ("WaveNet", "LSTM", "ConvNet", "Linear", "SlimmableContainer").
// Idempotent and thread-safe; get_dsp calls it too, so nothing depends on static initialisers.
void registerAllArchitectures();

// Adds (or replaces) an architecture by name; thread-safe.
void registerArchitecture(const std::string& name, ArchitectureFactory factory);

std::unique_ptr<DSP> get_dsp(const std::filesystem::path& path, DspLoadOptions options = {});
std::unique_ptr<DSP> get_dsp(const std::filesystem::path& path, dspData& returnedData, DspLoadOptions options = {});
// The parsed-JSON overloads refuse documents nested deeper than kMaxJsonNesting as well.
std::unique_ptr<DSP> get_dsp(const nlohmann::json& root, DspLoadOptions options = {});
std::unique_ptr<DSP> get_dsp(const nlohmann::json& root, dspData& returnedData, DspLoadOptions options = {});
std::unique_ptr<DSP> get_dsp(dspData& data, DspLoadOptions options = {});

// The "sample_rate" of a parsed .nam object, -1 when absent.
double get_sample_rate_from_nam_file(const nlohmann::json& root);

} // namespace nam
