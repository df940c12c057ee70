/*
 * Turns a model, given as a file, JSON text already parsed or a filled dspData, into a DSP object.
 * Every get_dsp overload ends in the one taking JSON and options, which checks nesting, registers
 * the built-in architectures and calls loadModel. That validates the document, looks the
 * architecture up in a registry shared by the process and guarded by a mutex, and runs its
 * factory. Bad input is reported by exceptions.
 */
#include "NAM/get_dsp.h"

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "container_impl.h"
#include "convnet.h"
#include "json_util.h"
#include "linear.h"
#include "loader.h"
#include "lstm.h"
#include "wavenet.h"

namespace nam
{

namespace
{

// A function-local static is built on first use, so registering from another file's static
// initialiser works whatever the initialisation order.
std::mutex& registryMutex()
{
  static std::mutex m;
  return m;
}

std::map<std::string, ArchitectureFactory>& registry()
{
  static std::map<std::string, ArchitectureFactory> r;
  return r;
}

std::once_flag gRegistered;

// Metadata is optional: a missing or non-object block, or a missing or null entry, leaves the
// model's setting alone. An entry of another non-numeric type fails the load.
void applyMetadata(DSP& dsp, const nlohmann::json& root)
{
  auto it = root.find("metadata");
  if (it == root.end() || !it->is_object())
    return;
  auto number = [&](const char* key, auto setter) {
    auto f = it->find(key);
    if (f == it->end() || f->is_null())
      return;
    if (!f->is_number())
      detail::fail(std::string("metadata '") + key + "' must be a number");
    setter(f->get<double>());
  };
  number("loudness", [&](double v) { dsp.SetLoudness(v); });
  number("input_level_dbu", [&](double v) { dsp.SetInputLevel(v); });
  number("output_level_dbu", [&](double v) { dsp.SetOutputLevel(v); });
}

// When the options chose a prewarm setting, it governed the load only; the finished model is given
// the default that held before it.
std::unique_ptr<DSP> finishLoad(std::unique_ptr<DSP> dsp, const DspLoadOptions& options, bool previousDefault)
{
  if (options.prewarm.has_value())
    dsp->SetPrewarmOnReset(previousDefault);
  return dsp;
}

} // namespace

void registerArchitecture(const std::string& name, ArchitectureFactory factory)
{
  std::lock_guard<std::mutex> lock(registryMutex());
  // A second registration under the same name replaces the first.
  registry()[name] = std::move(factory);
}

void registerAllArchitectures()
{
  // Runs once per process, so a factory registered later under a built-in name stays in place,
  // while one registered before the first load is overwritten here.
  std::call_once(gRegistered, [] {
    registerArchitecture("WaveNet", wavenet::create);
    registerArchitecture("LSTM", lstm::create);
    registerArchitecture("ConvNet", convnet::create);
    registerArchitecture("Linear", linear::create);
    registerArchitecture("SlimmableContainer", container::create);
  });
}

namespace detail
{

std::unique_ptr<DSP> loadModel(const nlohmann::json& root)
{
  if (!root.is_object())
    fail("model: the root must be a JSON object");
  checkVersion(root);
  const auto& arch = member(root, "architecture", "model");
  if (!arch.is_string())
    fail("model: 'architecture' must be a string");
  const std::string name = arch.get<std::string>();
  const auto& config = member(root, "config", "model");
  std::vector<float> weights = parseWeights(root);
  const double rate = sampleRateOf(root);

  ArchitectureFactory factory;
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(name);
    if (it == registry().end())
      fail("no config parser registered for architecture '" + name + "'");
    // Copied out so that the factory runs without the lock. The mutex is not recursive, so a
    // factory that loads or registers a model itself would otherwise block on it.
    factory = it->second;
  }
  std::unique_ptr<DSP> dsp = factory(config, weights, rate);
  if (!dsp)
    fail("architecture '" + name + "' produced no model");
  if (dsp->NumInputChannels() > kMaxIoChannels || dsp->NumOutputChannels() > kMaxIoChannels)
    fail("model: more than " + std::to_string(kMaxIoChannels) + " input or output channels");
  // Comes after the factory, so levels from the metadata override whatever the factory set.
  applyMetadata(*dsp, root);
  return dsp;
}

} // namespace detail

double get_sample_rate_from_nam_file(const nlohmann::json& root)
{
  return detail::sampleRateOf(root);
}

nlohmann::json parseModelJson(std::string_view text)
{
  // The parser and the destructor of nlohmann::json do not recurse; everything after them may.
  nlohmann::json root = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded())
    throw ModelValidationError("the model is not valid JSON");
  detail::checkNesting(root);
  return root;
}

std::unique_ptr<DSP> get_dsp(const nlohmann::json& root, DspLoadOptions options)
{
  // Must come first, as later steps may recurse through the document and could exhaust the stack
  // on a deeply nested one.
  detail::checkNesting(root);
  registerAllArchitectures();
  // Read before the scoped override below takes effect; afterwards it would give the override and
  // not the caller's default.
  const bool previous = ScopedPrewarmOnResetDefault::current();
  std::optional<ScopedPrewarmOnResetDefault> scoped;
  if (options.prewarm.has_value())
    scoped.emplace(*options.prewarm);
  auto dsp = detail::loadModel(root);
  return finishLoad(std::move(dsp), options, previous);
}

std::unique_ptr<DSP> get_dsp(const nlohmann::json& root, dspData& returnedData, DspLoadOptions options)
{
  // Loading first means a rejected model leaves returnedData untouched. It also proves that the
  // version, architecture and config exist, which the const lookups below rely on, since
  // operator[] on a const object must not be given a missing key.
  auto dsp = get_dsp(root, options);
  returnedData.version = root["version"].get<std::string>();
  returnedData.architecture = root["architecture"].get<std::string>();
  returnedData.config = root["config"];
  returnedData.metadata = root.contains("metadata") ? root["metadata"] : nlohmann::json();
  returnedData.weights = detail::parseWeights(root);
  returnedData.expected_sample_rate = detail::sampleRateOf(root);
  return dsp;
}

namespace
{

nlohmann::json readFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw ModelValidationError("cannot open model file '" + path.string() + "'");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  nlohmann::json root;
  try
  {
    root = parseModelJson(text);
  }
  catch (const ModelValidationError& e)
  {
    // Rethrown with the path in front, so the message tells which file was bad.
    throw ModelValidationError("model file '" + path.string() + "': " + e.what());
  }
  if (!root.is_object())
    throw ModelValidationError("model file '" + path.string() + "': the root must be a JSON object");
  // Only the presence of the keys is tested here; their types and null values are judged during
  // loading.
  for (const char* key : {"version", "architecture", "config", "weights"})
    if (!root.contains(key))
      throw ModelValidationError("model file '" + path.string() + "' lacks '" + key + "'");
  return root;
}

} // namespace

std::unique_ptr<DSP> get_dsp(const std::filesystem::path& path, DspLoadOptions options)
{
  return get_dsp(readFile(path), options);
}

std::unique_ptr<DSP> get_dsp(const std::filesystem::path& path, dspData& returnedData, DspLoadOptions options)
{
  return get_dsp(readFile(path), returnedData, options);
}

std::unique_ptr<DSP> get_dsp(dspData& data, DspLoadOptions options)
{
  // Checked before the values are copied into the new document, because copying nested JSON
  // recurses.
  detail::checkNesting(data.config);
  detail::checkNesting(data.metadata);
  nlohmann::json root;
  root["version"] = data.version;
  root["architecture"] = data.architecture;
  root["config"] = data.config;
  root["weights"] = data.weights;
  // A rate of zero or below means unknown and is left out; sampleRateOf then reports -1 for the
  // rebuilt document.
  if (data.expected_sample_rate > 0)
    root["sample_rate"] = data.expected_sample_rate;
  if (!data.metadata.is_null())
    root["metadata"] = data.metadata;
  return get_dsp(root, options);
}

} // namespace nam
