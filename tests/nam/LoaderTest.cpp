// Loading: bad files fail with a message naming the problem; metadata and options are reported.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_util.h"

namespace
{

using json = nlohmann::json;

// Feeds the loader JSON models that are wrong in a known way, together with documents it must
// accept. The table-driven tests start from a valid model, spoil one aspect and look for a
// fragment of the exception text, so a rejection for some other reason also fails. The file and
// nesting tests go through nam::get_dsp and nam::parseModelJson and check the exception type
// instead. The remaining tests load good models and read back versions, metadata, sample rate and
// the prewarm-on-reset flag. That flag has a process-wide default, which one test changes inside a
// scope and expects to be restored afterwards.
struct BadCase
{
  const char* name;
  std::function<void(json&)> edit; // applied to a valid small WaveNet
  const char* message; // expected part of the exception text
};

// Found by GoogleTest through argument-dependent lookup, so a failing case prints its name rather
// than the raw bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os)
{
  *os << c.name;
}

// Two channels, kernel 3, dilations 1 and 2. Several expected messages quote these numbers, such
// as "3 slopes for 2 channels", so changing the shape means revisiting the table.
json baseModel()
{
  return namtest::plainWaveNet(2, 3, {1, 2}, "Tanh");
}

class BadModel : public testing::TestWithParam<BadCase>
{
};

TEST_P(BadModel, ThrowsWithAMessageNamingTheProblem)
{
  // Built afresh for each case, so an edit can't leak into the next one.
  json root = baseModel();
  // Runs outside the try block: an exception thrown by the edit itself then fails the test instead
  // of passing for a rejection by the loader.
  GetParam().edit(root);
  try
  {
    namtest::load(root);
    // FAIL records the failure and returns from the test, so by default it is not caught by the
    // handler below.
    FAIL() << "loaded a bad model";
  }
  catch (const std::exception& e)
  {
    // Matches a fragment only, so the loader may add context around it. The whole text is printed
    // on a mismatch.
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// Returns a reference into the document, so assignments through it change the model. The non-const
// operator[] also inserts a key that is absent, which is how the edits add optional settings.
json& layer0(json& r)
{
  return r["config"]["layers"][0];
}

// Names become test names, so they must be unique and hold only letters, digits and underscores.
// The weight cases separate two limits: 1e300 is finite as a double but overflows a float (about
// 3.4e38) and is reported as not finite, while -1e30 fits a float and is reported for its
// magnitude. NaN is set in memory because JSON text has no way to write it.
const BadCase kBadCases[] = {
  {"UnknownArchitecture", [](json& r) { r["architecture"] = "Transformer"; }, "no config parser registered"},
  {"VersionTooOld", [](json& r) { r["version"] = "0.4.9"; }, "unsupported version"},
  {"VersionTooNew", [](json& r) { r["version"] = "0.8.0"; }, "unsupported version"},
  {"MajorVersionOne", [](json& r) { r["version"] = "1.0.0"; }, "unsupported version"},
  {"VersionWithPrefix", [](json& r) { r["version"] = "v0.5.4"; }, "unsupported version"},
  {"VersionNotAString", [](json& r) { r["version"] = 5; }, "'version' must be a string"},
  {"MissingWeights", [](json& r) { r.erase("weights"); }, "missing 'weights'"},
  {"MissingConfig", [](json& r) { r.erase("config"); }, "missing 'config'"},
  {"TooFewWeights", [](json& r) { r["weights"].erase(r["weights"].size() - 1); }, "weight count mismatch"},
  {"TooManyWeights", [](json& r) { r["weights"].push_back(0.5); }, "weight count mismatch"},
  {"WeightNotANumber", [](json& r) { r["weights"][3] = "x"; }, "weight 3 is not a number"},
  {"NaNWeight", [](json& r) { r["weights"][4] = std::numeric_limits<double>::quiet_NaN(); }, "weight 4 is not a finite"},
  {"InfiniteWeight", [](json& r) { r["weights"][5] = 1e300; }, "weight 5 is not a finite"},
  {"HugeFiniteWeight", [](json& r) { r["weights"][2] = -1e30; }, "weight 2 = -1e+30 is beyond the plausible magnitude"},
  {"HugeActivationParameter",
   [](json& r) { layer0(r)["activation"] = {{"type", "LeakyReLU"}, {"negative_slope", 3e38}}; },
   "'negative_slope' = 3e+38 is beyond the plausible magnitude"},
  {"HugePReLUSlope", [](json& r) { layer0(r)["activation"] = {{"type", "PReLU"}, {"negative_slopes", {0.1, 1e20}}}; },
   "PReLU slope = 1e+20 is beyond"},
  {"ChannelsBeyondEveryInteger", [](json& r) { layer0(r)["channels"] = 1e300; }, "'channels' = 1e+300 is out of range"},
  {"NestedTooDeep",
   [](json& r) {
     // Parsed and moved, never copied: a copy would recurse once per level.
     r["metadata"]["notes"] = json::parse(std::string(100000, '[') + std::string(100000, ']'));
   },
   "nested deeper than 64 levels"},
  {"WrongInputSize", [](json& r) { layer0(r)["input_size"] = 2; }, "input_size 2 should be 1"},
  {"WrongConditionSize", [](json& r) { layer0(r)["condition_size"] = 3; }, "condition_size 3 should be 1"},
  {"ZeroChannels", [](json& r) { layer0(r)["channels"] = 0; }, "'channels' = 0 is out of range"},
  {"FractionalChannels", [](json& r) { layer0(r)["channels"] = 2.5; }, "must be an integer"},
  {"HugeDilation", [](json& r) { layer0(r)["dilations"] = {1, 100000000}; }, "out of range"},
  {"BothKernelKeys", [](json& r) { layer0(r)["kernel_sizes"] = {3, 3}; }, "not both"},
  {"KernelSizesWrongLength",
   [](json& r) {
     // The single-value key has to go first, or the model would run into the "not both" rule of
     // the previous case. One entry then faces two dilations.
     layer0(r).erase("kernel_size");
     layer0(r)["kernel_sizes"] = {3};
   },
   "one entry per dilation"},
  {"UnknownActivation", [](json& r) { layer0(r)["activation"] = "Swish"; }, "unknown activation 'Swish'"},
  {"UnknownGating", [](json& r) { layer0(r)["gating_mode"] = "mixed"; }, "unknown gating mode"},
  {"GroupsNotDividing", [](json& r) { layer0(r)["groups_input"] = 3; }, "not divisible by 3 groups"},
  {"PReLUSlopeCount", [](json& r) { layer0(r)["activation"] = {{"type", "PReLU"}, {"negative_slopes", {0.1, 0.2, 0.3}}}; },
   "PReLU has 3 slopes for 2 channels"},
  {"NoLayers", [](json& r) { r["config"]["layers"] = json::array(); }, "'layers' must be a non-empty array"},
  {"LayersNotObjects", [](json& r) { r["config"]["layers"] = {1, 2}; }, "must be an object"},
  {"ConfigNotObject", [](json& r) { r["config"] = "x"; }, "'config' must be an object"},
  {"BadSlimmableMethod", [](json& r) { layer0(r)["slimmable"] = {{"method", "prune"}}; }, "unknown slimmable method"},
  {"AbsurdSampleRate", [](json& r) { r["sample_rate"] = 1e12; }, "not a plausible sample rate"},
  {"RootNotObject", [](json& r) { r = json::array({1, 2}); }, "root must be a JSON object"},
  {"SlimmableWidthsNotEndingAtChannels",
   [](json& r) { layer0(r)["slimmable"] = {{"method", "slice_channels_uniform"}, {"kwargs", {{"allowed_channels", {1}}}}}; },
   "must end with the array's channels"},
  {"SlimmableWithPostStackHead",
   [](json& r) {
     // The slimmable setting and the head are each added in a plausible form, so that their
     // combination is what gets refused.
     layer0(r)["slimmable"] = {{"method", "slice_channels_uniform"}};
     r["config"]["head"] = {{"channels", 1}, {"out_channels", 1}, {"kernel_sizes", {1}}, {"activation", "ReLU"}};
     // Two extra values, one weight and one bias for the 1x1 head, so the weight count isn't the
     // thing that is wrong.
     r["weights"].push_back(0.1);
     r["weights"].push_back(0.1);
   },
   "cannot have a post-stack head"},
  {"ConditionModelRateDiffers",
   [](json& r) {
     // A model that is fine on its own. Only its rate, 44100, disagrees with the 48000 of the
     // model around it.
     json cond = namtest::plainWaveNet(2, 3, {1}, "Tanh");
     cond["sample_rate"] = 44100;
     r["config"]["condition_dsp"] = cond;
   },
   "condition model's sample rate"},
  {"ConditionSizeNotTheConditionOutputs",
   [](json& r) {
     json cond = namtest::plainWaveNet(2, 3, {1}, "Tanh");
     // With 2 channels the head grows from 2 weights and 1 bias to 4 weights and 2 biases, hence
     // three more values. The condition model stays consistent, and the error has to come from the
     // outer layer's condition_size of 1.
     cond["config"]["layers"][0]["head_size"] = 2; // two condition rows: three more head weights
     for (int i = 0; i < 3; ++i)
       cond["weights"].push_back(0.1);
     r["config"]["condition_dsp"] = cond;
   },
   "condition_size 1 should be 2"},
  {"FilmGroupsNotDividing", [](json& r) { layer0(r)["activation_post_film"] = {{"groups", 2}}; }, "not divisible"},
  {"Head1x1PostFilmWithoutHead1x1", [](json& r) { layer0(r)["head1x1_post_film"] = {{"active", true}}; },
   "head1x1_post_film needs an active head1x1"},
};

// ValuesIn copies the table during static initialization, so the table must stay above this line
// in the same source file.
INSTANTIATE_TEST_SUITE_P(Loader, BadModel, testing::ValuesIn(kBadCases),
                         [](const testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

TEST(LoaderOtherArchitectures, BadConfigsAreRejected)
{
  // Holds a complete document rather than an edit, because the rows don't share a base model.
  struct Case
  {
    json root;
    const char* message;
  };
  json lstm = namtest::lstmModel(1, 3);
  json lstmShort = lstm;
  // One weight short. The same document is reused below as a broken submodel.
  lstmShort["weights"].erase(0);
  json lstmInput = lstm;
  lstmInput["config"]["input_size"] = 2;
  json linear = namtest::linearModel({1.0, 0.5}, true);
  json linearCount = linear;
  // Two taps and a bias make three weights, but a receptive field of 3 with bias needs four.
  linearCount["config"]["receptive_field"] = 3;
  json linearImpl = linear;
  linearImpl["config"]["implementation"] = "magic";
  // With kernel 2 the first layer takes 4 weights and 2 biases, the second 8 and 2, and the head 2
  // and 1. That makes 19, and the -1 leaves 18.
  json conv = {{"version", "0.5.4"},
               {"architecture", "ConvNet"},
               {"config", {{"channels", 2}, {"dilations", {1, 2}}, {"batchnorm", false}, {"activation", "ReLU"}}},
               {"weights", namtest::lcgWeights(4 + 2 + 8 + 2 + 3 - 1, 9, 0.5)}};
  // A valid submodel whose max_value of 0.5 leaves the sizes above it uncovered. Later rows copy
  // this container and replace the submodel list.
  json container = {{"version", "0.7.0"},
                    {"architecture", "SlimmableContainer"},
                    {"config", {{"submodels", json::array({{{"max_value", 0.5}, {"model", lstm}}})}}},
                    {"weights", json::array()}};
  // The limits run 1.0 then 0.5, which breaks both the ordering rule and the rule on the last
  // value. The expected text is the ordering one, so this row also pins which is reported.
  json unordered = container;
  unordered["config"]["submodels"] = {{{"max_value", 1.0}, {"model", lstm}}, {{"max_value", 0.5}, {"model", lstm}}};
  // The limit is fine here and the inner LSTM is short of a weight: its own message has to come
  // through the container.
  json nestedBad = container;
  nestedBad["config"]["submodels"] = {{{"max_value", 1.0}, {"model", lstmShort}}};
  // Folding batch normalization divides the weight by sqrt(variance + epsilon). Here that is 1 /
  // sqrt(0 + 0), which is infinite although every stored number is finite.
  json convBn = {{"version", "0.5.4"},
                 {"architecture", "ConvNet"},
                 {"config", {{"channels", 1}, {"dilations", {1}}, {"batchnorm", true}, {"activation", "ReLU"}}},
                 // kernel 2 x 1, then mean, variance 0, weight, bias and an epsilon of 0, then the head
                 {"weights", {0.5, 0.5, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0}}};
  // The container says 48000 and its submodel 44100, each a plausible rate by itself.
  json rates = container;
  json lstm44 = lstm;
  lstm44["sample_rate"] = 44100;
  rates["sample_rate"] = 48000;
  rates["config"]["submodels"] = {{{"max_value", 1.0}, {"model", lstm44}}};
  const Case cases[] = {
    {lstmShort, "LSTM: weight count mismatch"},
    {lstmInput, "input_size must equal in_channels"},
    {linearCount, "Linear: weight count mismatch"},
    {linearImpl, "unknown implementation"},
    {conv, "ConvNet: weight count mismatch"},
    {container, "last max_value must be at least 1"},
    {unordered, "strictly ascending"},
    {nestedBad, "LSTM: weight count mismatch"},
    {rates, "sample rate differs"},
    {convBn, "folds to a non-finite scale"},
  };
  for (const Case& c : cases)
  {
    try
    {
      namtest::load(c.root);
      // Non-fatal, unlike FAIL, so the remaining rows are still tried.
      ADD_FAILURE() << "loaded a bad model expecting: " << c.message;
    }
    catch (const std::exception& e)
    {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(LoaderFiles, MissingOrMalformedFilesAreValidationErrors)
{
  const auto dir = std::filesystem::temp_directory_path() / "nam_loader_test";
  std::filesystem::create_directories(dir);
  const auto bad = dir / "bad.nam";
  {
    // The stream is a temporary: it is flushed and closed at the semicolon, before the loader
    // opens the file. The text stops in the middle of an object.
    std::ofstream(bad) << "{\"version\": \"0.5.4\", \"architecture\": ";
  }
  const auto noWeights = dir / "noweights.nam";
  {
    json r = baseModel();
    r.erase("weights");
    std::ofstream(noWeights) << r.dump();
  }
  // An absent file, a syntax error and a missing key must all surface as the same exception type,
  // so a caller needs one handler.
  EXPECT_THROW(nam::get_dsp(dir / "absent.nam"), nam::ModelValidationError);
  EXPECT_THROW(nam::get_dsp(bad), nam::ModelValidationError);
  EXPECT_THROW(nam::get_dsp(noWeights), nam::ModelValidationError);
  std::filesystem::remove_all(dir);
}

// Containers inside containers, each a complete model: the loader recurses once per level.
std::string nestedContainers(int depth)
{
  // Assembled as text, because building such a document as nested json values would mean copying
  // deep trees. Each container opens four levels: the root, its config, the submodels array and
  // the entry.
  const std::string open =
    R"({"version":"0.5.0","architecture":"SlimmableContainer","weights":[],"config":{"submodels":[{"max_value":1.0,"model":)";
  std::string text;
  for (int i = 0; i < depth; ++i)
    text += open;
  // The innermost value is a plain model, so depth 0 gives a loadable document without a
  // container.
  text += namtest::linearModel({1.0}, false).dump();
  for (int i = 0; i < depth; ++i)
    text += "}]}}";
  return text;
}

TEST(LoaderNesting, DeepDocumentsAreRefusedBeforeAnythingRecursesOverThem)
{
  // 50000 containers at four levels each make 200000 levels, far beyond the limit of 64.
  const std::string deep = nestedContainers(50000);
  EXPECT_THROW(nam::parseModelJson(deep), nam::ModelValidationError);
  // Parsed by the caller, the document reaches the loader whole.
  EXPECT_THROW(nam::get_dsp(nlohmann::json::parse(deep)), nam::ModelValidationError);

  // The third way in: the loader reads and parses the file itself.
  const auto file = std::filesystem::temp_directory_path() / "nam_loader_test_deep.nam";
  std::ofstream(file) << deep;
  EXPECT_THROW(nam::get_dsp(file), nam::ModelValidationError);
  std::filesystem::remove(file);

  // Real nesting is far shallower: a few containers inside each other still load.
  EXPECT_NE(nam::get_dsp(nam::parseModelJson(nestedContainers(3))), nullptr);
  // Truncated text gives the same exception type as excessive depth.
  EXPECT_THROW(nam::parseModelJson("{\"version\": "), nam::ModelValidationError);
}

TEST(LoaderVersions, PartialSupportLoadsAndOldSupportedVersionsLoad)
{
  // The rejected neighbours are in the table above: 0.4.9 is too old and 0.8.0 too new.
  for (const char* v : {"0.5.0", "0.6.3", "0.7.0", "0.7.2"})
  {
    json r = baseModel();
    r["version"] = v;
    EXPECT_NO_THROW(namtest::load(r)) << v;
  }
}

TEST(LoaderMetadata, LevelsAndRateAreReportedNotApplied)
{
  json r = baseModel();
  // A null level counts as not given, and the unrelated name key must not disturb loading.
  r["metadata"] = {{"loudness", -20.5}, {"input_level_dbu", 14.76}, {"output_level_dbu", nullptr}, {"name", "x"}};
  auto dsp = namtest::load(r);
  ASSERT_TRUE(dsp->HasLoudness());
  EXPECT_DOUBLE_EQ(dsp->GetLoudness(), -20.5);
  ASSERT_TRUE(dsp->HasInputLevel());
  // The level passes through a float. The nearest float to 14.76 is further from the double 14.76
  // than EXPECT_DOUBLE_EQ tolerates, so the expected value takes the same rounding. -20.5 is exact
  // in both types and needs none.
  EXPECT_DOUBLE_EQ(dsp->GetInputLevel(), static_cast<double>(14.76f));
  EXPECT_FALSE(dsp->HasOutputLevel());
  // An absent level reads as 0.0, whereas absent loudness throws, as checked below. Callers should
  // ask HasOutputLevel first to tell 0.0 from unset.
  EXPECT_EQ(dsp->GetOutputLevel(), 0.0);
  EXPECT_EQ(dsp->GetExpectedSampleRate(), 48000.0);

  json plain = baseModel();
  plain.erase("sample_rate");
  auto bare = namtest::load(plain);
  EXPECT_FALSE(bare->HasLoudness());
  EXPECT_THROW(bare->GetLoudness(), std::runtime_error);
  // -1 stands for an unknown rate.
  EXPECT_EQ(bare->GetExpectedSampleRate(), -1.0);

  json badLevel = baseModel();
  badLevel["metadata"] = {{"loudness", "loud"}};
  EXPECT_THROW(namtest::load(badLevel), std::exception);
}

TEST(LoaderOptions, PrewarmOptionOnlyGovernsLoading)
{
  // Skipping prewarm for this load must not switch off the model's later prewarm on Reset.
  nam::DspLoadOptions off;
  off.prewarm = false;
  EXPECT_TRUE(nam::get_dsp(baseModel(), off)->GetPrewarmOnReset());
  {
    // The default is taken when a model is built, so models loaded inside this block start with
    // the flag off, and the load option can't turn it on.
    nam::ScopedPrewarmOnResetDefault scoped(false);
    EXPECT_FALSE(nam::get_dsp(baseModel())->GetPrewarmOnReset());
    nam::DspLoadOptions on;
    on.prewarm = true;
    EXPECT_FALSE(nam::get_dsp(baseModel(), on)->GetPrewarmOnReset());
  }
  // The end of the block has restored the previous default.
  EXPECT_TRUE(nam::get_dsp(baseModel())->GetPrewarmOnReset());
}

TEST(LoaderRegistration, ExplicitRegistrationIsIdempotent)
{
  nam::registerAllArchitectures();
  // The repeated call must neither throw nor spoil the registered parsers, which the load below
  // then uses.
  nam::registerAllArchitectures();
  EXPECT_NO_THROW(namtest::load(baseModel()));
}

} // namespace
