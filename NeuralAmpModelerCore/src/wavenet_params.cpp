/*
 * Turns a WaveNet JSON config and its flat weight vector into a WaveNetW, and cuts narrower models
 * out of one. parse first reads each layer array into an ArrayCfg, then checks that neighbouring
 * arrays fit together, then computes the exact number of weights the shapes need. After that count
 * matches the vector, a single WeightReader walks the weights in file order while a shared Budget
 * caps the memory the model may claim. slice works later on a finished WaveNetW and relies on
 * restrictions that parse placed on slimmable models.
 */
#include "wavenet_params.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "json_util.h"

namespace nam
{
namespace wavenet
{

using detail::fail;
using detail::has;
using json = nlohmann::json;

namespace
{

// Indexed by FilmSlot, so the order must follow that enum exactly. Swapping two keys would attach
// a FiLM config to the wrong point in the layer.
const char* const kFilmKeys[kFilmSlots] = {"conv_pre_film",       "conv_post_film",       "input_mixin_pre_film",
                                           "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                                           "layer1x1_post_film",  "head1x1_post_film"};

// Limit per layer array, not for the whole model; total size is bounded by Budget.
constexpr int kMaxLayers = 4096;

void checkGroups(int in, int out, int groups, const std::string& where)
{
  // The test for groups below 1 comes first so that the modulo operations never divide by zero.
  if (groups < 1 || in % groups != 0 || out % groups != 0)
    fail(where + ": " + std::to_string(in) + " inputs and " + std::to_string(out) + " outputs are not divisible by "
         + std::to_string(groups) + " groups");
}

// Number of weights in the file, not in memory: each output sees just the in / groups inputs of
// its own group. With 8 inputs, 16 outputs, 4 groups and bias this is 16 * 2 + 16 = 48, while the
// dense matrix holds 128 floats.
long conv1x1Count(int in, int out, int groups, bool bias)
{
  return static_cast<long>(out) * (in / groups) + (bias ? out : 0);
}

// Same rule as conv1x1Count, with one set of weights per tap but a single bias per output: 8
// inputs, 16 outputs, kernel 3, one group and bias give 16 * 8 * 3 + 16 = 400.
long conv1dCount(int in, int out, int kernel, int groups, bool bias)
{
  return static_cast<long>(out) * (in / groups) * kernel + (bias ? out : 0);
}

// No return follows the last fail, so this function depends on fail not coming back.
Gating parseGating(const json& v, const std::string& where)
{
  if (!v.is_string())
    fail(where + ": gating mode must be a string");
  const std::string s = v.get<std::string>();
  if (s == "none")
    return Gating::None;
  if (s == "gated")
    return Gating::Gated;
  if (s == "blended")
    return Gating::Blended;
  fail(where + ": unknown gating mode '" + s + "'");
}

// A missing key gives an inactive slot. A plain boolean sets just the active flag and keeps the
// defaults of shift on and one group, while an object counts as active unless it says otherwise.
FilmCfg parseFilm(const json& obj, const char* key, const std::string& where)
{
  FilmCfg f;
  if (!has(obj, key))
    return f;
  const json& v = obj[key];
  if (v.is_boolean())
  {
    f.active = v.get<bool>();
    return f;
  }
  if (!v.is_object())
    fail(where + " '" + key + "' must be false or an object");
  f.active = detail::getBoolOr(v, "active", where + " " + key, true);
  f.shift = detail::getBoolOr(v, "shift", where + " " + key, true);
  f.groups = detail::getIntOr(v, "groups", where + " " + key, 1, detail::kMaxChannels, 1);
  return f;
}

// Accepts either one value for the whole array or a list with exactly one entry per layer. A
// single value is parsed once and copied; list entries carry their index in the error text.
template <typename T, typename F>
std::vector<T> perLayer(const json& v, std::size_t layers, const std::string& where, F parseOne)
{
  std::vector<T> out;
  if (v.is_array())
  {
    if (v.size() != layers)
      fail(where + ": expected " + std::to_string(layers) + " entries, got " + std::to_string(v.size()));
    for (std::size_t i = 0; i < layers; ++i)
      out.push_back(parseOne(v[i], where + "[" + std::to_string(i) + "]"));
  }
  else
  {
    T one = parseOne(v, where);
    out.assign(layers, one);
  }
  return out;
}

// Reads one layer array in isolation; how it fits its neighbours, and whether the group counts
// divide the widths, is checked in parse. Order matters near the top: channels must be known
// before the bottleneck can default to it, and the dilation list sets the layer count L that the
// other per-layer lists are measured against.
ArrayCfg parseArray(const json& a, const std::string& where)
{
  if (!a.is_object())
    fail(where + " must be an object");
  ArrayCfg c;
  const int maxC = detail::kMaxChannels;
  c.inputSize = detail::getInt(a, "input_size", where, 1, maxC);
  c.conditionSize = detail::getInt(a, "condition_size", where, 1, maxC);
  c.channels = detail::getInt(a, "channels", where, 1, maxC);
  c.bottleneck = detail::getIntOr(a, "bottleneck", where, 1, maxC, c.channels);
  c.dilations = detail::getIntArray(a, "dilations", where, 1, detail::kMaxDilation);
  const std::size_t L = c.dilations.size();
  if (L == 0 || L > static_cast<std::size_t>(kMaxLayers))
    fail(where + ": 'dilations' must list between 1 and " + std::to_string(kMaxLayers) + " layers");

  // One kernel size is spread over the L layers, or a list gives one per layer. Giving both is an
  // error rather than a silent choice between them.
  const bool hasK = has(a, "kernel_size"), hasKs = has(a, "kernel_sizes");
  if (hasK && hasKs)
    fail(where + ": give either 'kernel_size' or 'kernel_sizes', not both");
  if (!hasK && !hasKs)
    fail(where + ": missing 'kernel_size'");
  if (hasK)
    c.kernels.assign(L, detail::getInt(a, "kernel_size", where, 1, detail::kMaxKernel));
  else
  {
    c.kernels = detail::getIntArray(a, "kernel_sizes", where, 1, detail::kMaxKernel);
    if (c.kernels.size() != L)
      fail(where + ": 'kernel_sizes' needs one entry per dilation");
  }

  c.act = perLayer<activations::Function>(detail::member(a, "activation", where), L, where + " activation",
                                          [](const json& v, const std::string& w) { return activations::parse(v, w); });

  // gating_mode wins when present, and the boolean 'gated' is then not even looked at. Otherwise
  // that boolean applies to the whole array and can select just Gated or None.
  if (has(a, "gating_mode"))
    c.gating = perLayer<Gating>(a["gating_mode"], L, where + " gating_mode", parseGating);
  else
    c.gating.assign(L, detail::getBoolOr(a, "gated", where, false) ? Gating::Gated : Gating::None);

  // Secondary activations only matter for gated/blended layers; entries of the others are ignored.
  activations::Function sigmoid;
  sigmoid.kind = activations::Kind::Sigmoid;
  c.secondary.assign(L, sigmoid);
  if (has(a, "secondary_activation"))
  {
    const json& s = a["secondary_activation"];
    if (s.is_array() && s.size() != L)
      fail(where + " secondary_activation: expected " + std::to_string(L) + " entries");
    for (std::size_t i = 0; i < L; ++i)
    {
      // Skipped before parsing, so an entry for an ungated layer may hold something that would not
      // parse. The list still needs L entries.
      if (c.gating[i] == Gating::None)
        continue;
      // A null entry keeps the sigmoid assigned above.
      const json& one = s.is_array() ? s[i] : s;
      if (!one.is_null())
        c.secondary[i] = activations::parse(one, where + " secondary_activation");
    }
  }

  // Leaving out layer1x1 means active with one group, whereas leaving out head1x1 means inactive;
  // both come from the ArrayCfg defaults. Once either object is given, its fields are read even if
  // it is switched off.
  if (has(a, "layer1x1"))
  {
    const json& l = a["layer1x1"];
    c.layer1x1Active = detail::getBool(l, "active", where + " layer1x1");
    c.layer1x1Groups = detail::getInt(l, "groups", where + " layer1x1", 1, maxC);
  }
  if (has(a, "head1x1"))
  {
    const json& h = a["head1x1"];
    c.head1x1Active = detail::getBool(h, "active", where + " head1x1");
    c.head1x1Out = detail::getInt(h, "out_channels", where + " head1x1", 1, maxC);
    c.head1x1Groups = detail::getInt(h, "groups", where + " head1x1", 1, maxC);
  }
  c.groupsInput = detail::getIntOr(a, "groups_input", where, 1, maxC, 1);
  c.groupsMixin = detail::getIntOr(a, "groups_input_mixin", where, 1, maxC, 1);
  for (int f = 0; f < kFilmSlots; ++f)
    c.film[f] = parseFilm(a, kFilmKeys[f], where);

  // Two spellings of the array's head. The flat head_size form has no kernel or dilation, so those
  // stay at 1, and 'head' takes precedence if both are present.
  if (has(a, "head"))
  {
    const json& h = a["head"];
    c.headOut = detail::getInt(h, "out_channels", where + " head", 1, maxC);
    c.headKernel = detail::getInt(h, "kernel_size", where + " head", 1, detail::kMaxKernel);
    c.headBias = detail::getBool(h, "bias", where + " head");
    c.headDilation = detail::getIntOr(h, "head_dilation", where + " head", 1, detail::kMaxDilation, 1);
  }
  else if (has(a, "head_size"))
  {
    c.headOut = detail::getInt(a, "head_size", where, 1, maxC);
    c.headBias = detail::getBool(a, "head_bias", where);
  }
  else
    fail(where + ": missing 'head'");

  // Without layer1x1 there is no matrix to bring the bottleneck rows back to the channel count, so
  // the two widths have to be equal.
  if (!c.layer1x1Active)
  {
    if (c.bottleneck != c.channels)
      fail(where + ": without layer1x1 the bottleneck must equal the channels");
    if (c.film[kLayer1x1Post].active)
      fail(where + ": layer1x1_post_film needs an active layer1x1");
  }
  if (c.film[kHead1x1Post].active && !c.head1x1Active)
    fail(where + ": head1x1_post_film needs an active head1x1");

  if (has(a, "slimmable"))
  {
    const json& s = a["slimmable"];
    if (!s.is_object())
      fail(where + " 'slimmable' must be an object");
    // An object without a method is accepted and leaves the array non-slimmable. The type check on
    // the next line rejects a method that is present but not a string.
    const std::string method = has(s, "method") && s["method"].is_string() ? s["method"].get<std::string>() : "";
    if (has(s, "method") && !s["method"].is_string())
      fail(where + " slimmable 'method' must be a string");
    if (method == "slice_channels_uniform")
    {
      c.slimmable = true;
      // Without an explicit list, each width from 1 up to channels is allowed; 4 channels give 1,
      // 2, 3, 4.
      if (has(s, "kwargs") && has(s["kwargs"], "allowed_channels"))
        c.allowedChannels = detail::getIntArray(s["kwargs"], "allowed_channels", where + " slimmable", 1, maxC);
      else
        for (int i = 1; i <= c.channels; ++i)
          c.allowedChannels.push_back(i);
      // The last entry must be the full width, and the loop below demands ascending order, so the
      // list has no duplicates and nothing wider than the trained array. For 16 channels, 4, 8, 16
      // passes, while 4, 8 and 4, 4, 16 both fail.
      if (c.allowedChannels.empty() || c.allowedChannels.back() != c.channels)
        fail(where + ": slimmable allowed_channels must end with the array's channels");
      for (std::size_t i = 1; i < c.allowedChannels.size(); ++i)
        if (c.allowedChannels[i] <= c.allowedChannels[i - 1])
          fail(where + ": slimmable allowed_channels must be strictly ascending");
    }
    else if (!method.empty())
      fail(where + ": unknown slimmable method '" + method + "'");
  }
  return c;
}

// A negative requiredRows means the function fits any number of rows; otherwise it must match the
// rows it is applied to.
void checkActivationRows(const activations::Function& f, int rows, const std::string& where)
{
  const int need = f.requiredRows();
  if (need >= 0 && need != rows)
    fail(where + ": PReLU has " + std::to_string(need) + " slopes for " + std::to_string(rows) + " channels");
}

// Running total of floats, shared by the matrices read for one model. The readers call add before
// they allocate, so an oversized model fails before the allocation that would break the limit.
struct Budget
{
  long floats = 0;
  void add(long n)
  {
    floats += n;
    if (floats > detail::kMaxHistoryFloats)
      fail("WaveNet: model too large");
  }
};

// Expands a grouped matrix into a dense one with zeros outside the diagonal blocks. With 4 inputs,
// 4 outputs and 2 groups, 8 weights are read into 16 floats; group 1, output 0, input 1 lands at
// row 2, column 3, index 11. Biases follow the matrix in the file.
Conv1x1W readConv1x1(detail::WeightReader& r, int in, int out, int groups, bool bias, Budget& budget)
{
  Conv1x1W c;
  c.in = in;
  c.out = out;
  c.groups = groups;
  c.bias = bias;
  r.require(conv1x1Count(in, out, groups, bias));
  // Charges the dense size, since that is what gets allocated however many groups there are.
  budget.add(static_cast<long>(in) * out);
  c.w.assign(static_cast<std::size_t>(in) * out, 0.0f);
  const int og = out / groups, ig = in / groups;
  for (int g = 0; g < groups; ++g)
    for (int i = 0; i < og; ++i)
      for (int j = 0; j < ig; ++j)
        c.w[static_cast<std::size_t>(g * og + i) * in + (g * ig + j)] = r.next();
  if (bias)
  {
    c.b.resize(static_cast<std::size_t>(out));
    r.read(c.b.data(), out);
  }
  return c;
}

// Reads the taps of one output/input pair together but stores a whole matrix per tap, so the data
// is reordered here. With 2 inputs, 2 outputs, kernel 3 and one group, the second value read is
// tap 1 of output 0, input 0 and goes to index (1 * 2 + 0) * 2 + 0 = 4.
Conv1DW readConv1D(detail::WeightReader& r, int in, int out, int kernel, int dilation, int groups, bool bias,
                   Budget& budget)
{
  Conv1DW c;
  c.in = in;
  c.out = out;
  c.kernel = kernel;
  c.dilation = dilation;
  c.groups = groups;
  c.bias = bias;
  r.require(conv1dCount(in, out, kernel, groups, bias));
  budget.add(static_cast<long>(in) * out * kernel);
  // Past input samples cost memory too: kernel 3 at dilation 512 with 16 inputs adds 2 * 512 * 16
  // = 16384 floats, which can far exceed the weights.
  budget.add(c.history() * in);
  c.w.assign(static_cast<std::size_t>(in) * out * kernel, 0.0f);
  const int og = out / groups, ig = in / groups;
  for (int g = 0; g < groups; ++g)
    for (int i = 0; i < og; ++i)
      for (int j = 0; j < ig; ++j)
        for (int k = 0; k < kernel; ++k)
          c.w[(static_cast<std::size_t>(k) * out + (g * og + i)) * in + (g * ig + j)] = r.next();
  if (bias)
  {
    c.b.resize(static_cast<std::size_t>(out));
    r.read(c.b.data(), out);
  }
  return c;
}

} // namespace

// Needs at least one array, and at least one stage when hasPostHead is set, because back() on an
// empty vector is undefined; parse guarantees both.
int WaveNetW::outChannels() const
{
  if (hasPostHead)
    return postStages.back().out;
  return arrays.back().cfg.headOut;
}

// Counts past samples, without the current one. Three layers of kernel 3 with dilations 1, 2 and 4
// give 2 + 4 + 8 = 14; 1x1 matrices look at a single sample and add nothing.
long WaveNetW::receptiveField() const
{
  long rf = 0;
  for (const auto& a : arrays)
  {
    for (const auto& l : a.layers)
      rf += l.conv.history();
    rf += a.head.history();
  }
  for (const auto& s : postStages)
    rf += s.history();
  return rf;
}

// One slimmable array is enough to make the whole model slimmable, and the restrictions at the end
// of parse then apply to each of its arrays.
bool WaveNetW::slimmable() const
{
  for (const auto& a : arrays)
    if (a.cfg.slimmable)
      return true;
  return false;
}

// Works in a fixed sequence: parse the configs, check how they chain, count weights, read them,
// then apply the slimmable restrictions. The count has to come before reading, because a shape
// error would otherwise appear as misplaced weights.
WaveNetW parse(const json& config, const std::vector<float>& weights, int conditionInChannels, int conditionChannels)
{
  if (!config.is_object())
    fail("WaveNet: 'config' must be an object");
  WaveNetW m;
  m.inChannels = detail::getIntOr(config, "in_channels", "WaveNet config", 1, detail::kMaxChannels, 1);
  // The result is dropped on purpose of validation alone: the scale the model uses is the final
  // entry of the weight vector, read near the end.
  detail::getNumber(config, "head_scale", "WaveNet config");
  const json& layers = detail::member(config, "layers", "WaveNet config");
  if (!layers.is_array() || layers.empty())
    fail("WaveNet config: 'layers' must be a non-empty array");
  if (conditionChannels > 0 && conditionInChannels != m.inChannels)
    fail("WaveNet: the condition model takes " + std::to_string(conditionInChannels) + " inputs but in_channels is "
         + std::to_string(m.inChannels));

  std::vector<ArrayCfg> cfgs;
  for (std::size_t i = 0; i < layers.size(); ++i)
    cfgs.push_back(parseArray(layers[i], "WaveNet layer array " + std::to_string(i)));

  // Without a condition model the raw input serves as the condition, so the condition width is
  // then in_channels.
  const int condRows = conditionChannels > 0 ? conditionChannels : m.inChannels;
  for (std::size_t i = 0; i < cfgs.size(); ++i)
  {
    const ArrayCfg& c = cfgs[i];
    const std::string where = "WaveNet layer array " + std::to_string(i);
    const int expectedInput = i == 0 ? m.inChannels : cfgs[i - 1].channels;
    if (c.inputSize != expectedInput)
      fail(where + ": input_size " + std::to_string(c.inputSize) + " should be " + std::to_string(expectedInput));
    if (c.conditionSize != condRows)
      fail(where + ": condition_size " + std::to_string(c.conditionSize) + " should be " + std::to_string(condRows));
    // The previous head's output width has to equal both this array's channels and its skip width.
    // slice leans on this link when it sets one array's headOut from the next array's width.
    if (i > 0)
    {
      if (c.channels != cfgs[i - 1].headOut)
        fail(where + ": channels must equal the previous array's head out_channels");
      if (c.skipWidth() != cfgs[i - 1].headOut)
        fail(where + ": skip width must equal the previous array's head out_channels");
    }
    // Gated and blended layers produce twice the bottleneck rows, but the primary and the
    // secondary function are each checked against one bottleneck's worth.
    for (std::size_t l = 0; l < c.dilations.size(); ++l)
    {
      const std::string lw = where + " layer " + std::to_string(l);
      checkActivationRows(c.act[l], c.bottleneck, lw);
      if (c.gating[l] != Gating::None)
        checkActivationRows(c.secondary[l], c.bottleneck, lw);
    }
  }

  // Post-stack head.
  int headIn = cfgs.back().headOut;
  json headCfg;
  if (has(config, "head"))
  {
    headCfg = config["head"];
    m.hasPostHead = true;
    const std::string where = "WaveNet post-stack head";
    const int ch = detail::getInt(headCfg, "channels", where, 1, detail::kMaxChannels);
    const int out = detail::getInt(headCfg, "out_channels", where, 1, detail::kMaxChannels);
    const std::vector<int> ks = detail::getIntArray(headCfg, "kernel_sizes", where, 1, detail::kMaxKernel);
    if (ks.empty())
      fail(where + ": 'kernel_sizes' must not be empty");
    if (has(headCfg, "in_channels") && detail::getInt(headCfg, "in_channels", where, 1, detail::kMaxChannels) != headIn)
      fail(where + ": in_channels must equal the last array's head out_channels");
    m.postAct = activations::parse(detail::member(headCfg, "activation", where), where + " activation");
    // Chains the stages: 8 inputs, channels 16, out_channels 1 and three kernels give 8 to 16, 16
    // to 16, 16 to 1. The activation is checked against each stage's input width, so PReLU with a
    // fixed slope count passes only if those inputs are equally wide.
    int cin = headIn;
    for (std::size_t j = 0; j < ks.size(); ++j)
    {
      checkActivationRows(m.postAct, cin, where);
      // Holds the shape only; the weights are filled in after the arrays have been read, and the
      // dilation stays 1.
      Conv1DW st;
      st.in = cin;
      st.out = j + 1 == ks.size() ? out : ch;
      st.kernel = ks[j];
      m.postStages.push_back(st);
      cin = st.out;
    }
  }

  // Exact weight count before any allocation.
  long expected = 0;
  // Must mirror the reading loop further down term by term. For one ungated layer with 4 channels
  // and bottleneck, condition size 1, kernel 3, a layer1x1 and no groups, the terms are 52 for the
  // convolution, 4 for the mixin and 20 for layer1x1, 76 in total.
  for (const ArrayCfg& c : cfgs)
  {
    checkGroups(c.inputSize, c.channels, 1, "rechannel");
    expected += conv1x1Count(c.inputSize, c.channels, 1, false);
    for (std::size_t l = 0; l < c.dilations.size(); ++l)
    {
      const int gb = (c.gating[l] == Gating::None ? 1 : 2) * c.bottleneck;
      checkGroups(c.channels, gb, c.groupsInput, "dilated convolution");
      checkGroups(c.conditionSize, gb, c.groupsMixin, "input mixin");
      expected += conv1dCount(c.channels, gb, c.kernels[l], c.groupsInput, true);
      expected += conv1x1Count(c.conditionSize, gb, c.groupsMixin, false);
      if (c.layer1x1Active)
      {
        checkGroups(c.bottleneck, c.channels, c.layer1x1Groups, "layer1x1");
        expected += conv1x1Count(c.bottleneck, c.channels, c.layer1x1Groups, true);
      }
      if (c.head1x1Active)
      {
        checkGroups(c.bottleneck, c.head1x1Out, c.head1x1Groups, "head1x1");
        expected += conv1x1Count(c.bottleneck, c.head1x1Out, c.head1x1Groups, true);
      }
      // Width of the signal at each FiLM slot, in FilmSlot order. The same table appears in the
      // reading loop and in slice, so a change here must be made in all three places.
      const int dims[kFilmSlots] = {c.channels, gb, c.conditionSize, gb, gb, c.bottleneck, c.channels, c.head1x1Out};
      for (int f = 0; f < kFilmSlots; ++f)
        if (c.film[f].active)
        {
          // With shift on, each modulated row needs two conditioned values instead of one.
          const int md = (c.film[f].shift ? 2 : 1) * dims[f];
          checkGroups(c.conditionSize, md, c.film[f].groups, "FiLM");
          expected += conv1x1Count(c.conditionSize, md, c.film[f].groups, true);
        }
    }
    expected += conv1dCount(c.skipWidth(), c.headOut, c.headKernel, 1, c.headBias);
  }
  for (const Conv1DW& st : m.postStages)
    expected += conv1dCount(st.in, st.out, st.kernel, 1, true);
  // The last weight is the head scale.
  expected += 1;
  if (expected != static_cast<long>(weights.size()))
    fail("WaveNet: weight count mismatch: the configuration needs " + std::to_string(expected) + " weights, the file has "
         + std::to_string(weights.size()));

  // The sequence of reads from here on is the file format: rechannel, then per layer the
  // convolution, mixin, layer1x1, head1x1 and active FiLMs in slot order, then the array's head.
  // Reordering them would still satisfy the total count but load wrong values without an error.
  detail::WeightReader r(weights, "WaveNet");
  Budget budget;
  for (const ArrayCfg& c : cfgs)
  {
    ArrayW a;
    a.cfg = c;
    a.rechannel = readConv1x1(r, c.inputSize, c.channels, 1, false, budget);
    for (std::size_t l = 0; l < c.dilations.size(); ++l)
    {
      LayerW L;
      L.kernel = c.kernels[l];
      L.dilation = c.dilations[l];
      L.gating = c.gating[l];
      L.act = c.act[l];
      L.secondary = c.secondary[l];
      const int gb = L.gatedRows() * c.bottleneck;
      L.conv = readConv1D(r, c.channels, gb, L.kernel, L.dilation, c.groupsInput, true, budget);
      L.mixin = readConv1x1(r, c.conditionSize, gb, c.groupsMixin, false, budget);
      if (c.layer1x1Active)
        L.layer1x1 = readConv1x1(r, c.bottleneck, c.channels, c.layer1x1Groups, true, budget);
      if (c.head1x1Active)
        L.head1x1 = readConv1x1(r, c.bottleneck, c.head1x1Out, c.head1x1Groups, true, budget);
      const int dims[kFilmSlots] = {c.channels, gb, c.conditionSize, gb, gb, c.bottleneck, c.channels, c.head1x1Out};
      for (int f = 0; f < kFilmSlots; ++f)
        if (c.film[f].active)
        {
          FiLMW& fw = L.film[f];
          fw.active = true;
          fw.shift = c.film[f].shift;
          fw.dim = dims[f];
          fw.conv = readConv1x1(r, c.conditionSize, (fw.shift ? 2 : 1) * dims[f], c.film[f].groups, true, budget);
        }
      a.layers.push_back(std::move(L));
    }
    a.head = readConv1D(r, c.skipWidth(), c.headOut, c.headKernel, c.headDilation, 1, c.headBias, budget);
    m.arrays.push_back(std::move(a));
  }
  // The placeholder supplies its own shape as arguments and is then replaced by the fully read
  // stage.
  for (Conv1DW& st : m.postStages)
    st = readConv1D(r, st.in, st.out, st.kernel, 1, 1, true, budget);
  m.headScale = r.next();
  r.finish();

  // slice copies leading rows and columns of dense matrices and marks the result as ungrouped,
  // which does not suit block-diagonal weights. It also carries over no post-stack stages, so a
  // model with them is refused here.
  if (m.slimmable())
  {
    if (m.hasPostHead)
      fail("WaveNet: a slimmable model cannot have a post-stack head");
    for (const auto& a : m.arrays)
    {
      const ArrayCfg& c = a.cfg;
      bool groupsOk = c.groupsInput == 1 && c.groupsMixin == 1 && c.layer1x1Groups == 1 && c.head1x1Groups == 1;
      // Inactive FiLM slots have no matrix, so their group count does not matter.
      for (const auto& f : c.film)
        groupsOk = groupsOk && (!f.active || f.groups == 1);
      if (!groupsOk)
        fail("WaveNet: a slimmable model needs groups 1 everywhere");
      if (c.headKernel != 1)
        fail("WaveNet: a slimmable model needs head kernel 1");
    }
  }
  return m;
}

namespace
{

// Keeps the top-left in x out corner. Source and destination have different row strides: cutting 4
// x 4 down to 2 x 2 moves row 1, column 0 from index 4 to index 2. Neither width may exceed the
// original, and this is not checked.
Conv1x1W slice1x1(const Conv1x1W& c, int in, int out)
{
  Conv1x1W s;
  s.in = in;
  s.out = out;
  s.groups = 1;
  s.bias = c.bias;
  s.w.resize(static_cast<std::size_t>(in) * out);
  for (int o = 0; o < out; ++o)
    for (int i = 0; i < in; ++i)
      s.w[static_cast<std::size_t>(o) * in + i] = c.w[static_cast<std::size_t>(o) * c.in + i];
  if (c.bias)
    s.b.assign(c.b.begin(), c.b.begin() + out);
  return s;
}

// Cuts the same corner out of each tap and keeps the full kernel and dilation, so the history
// length is unchanged. From 4 x 4 to 2 x 2, tap 1, output 0, input 1 moves from index 17 to index
// 5.
Conv1DW slice1D(const Conv1DW& c, int in, int out)
{
  Conv1DW s;
  s.in = in;
  s.out = out;
  s.kernel = c.kernel;
  s.dilation = c.dilation;
  s.groups = 1;
  s.bias = c.bias;
  s.w.resize(static_cast<std::size_t>(in) * out * c.kernel);
  for (int k = 0; k < c.kernel; ++k)
    for (int o = 0; o < out; ++o)
      for (int i = 0; i < in; ++i)
        s.w[(static_cast<std::size_t>(k) * out + o) * in + i] = c.w[(static_cast<std::size_t>(k) * c.out + o) * c.in + i];
  if (c.bias)
    s.b.assign(c.b.begin(), c.b.begin() + out);
  return s;
}

} // namespace

// widths needs one entry per array, each from 1 up to that array's channels; they are used
// unchecked. The full model is left untouched and the result owns copies of its weights.
WaveNetW slice(const WaveNetW& full, const std::vector<int>& widths)
{
  WaveNetW m;
  m.inChannels = full.inChannels;
  m.headScale = full.headScale;
  const std::size_t n = full.arrays.size();
  for (std::size_t i = 0; i < n; ++i)
  {
    const ArrayW& fa = full.arrays[i];
    const ArrayCfg& fc = fa.cfg;
    ArrayW a;
    ArrayCfg& c = a.cfg;
    c = fc;
    // The result has a fixed width, so it no longer reports itself as slimmable.
    c.slimmable = false;
    c.channels = widths[i];
    // Scales the bottleneck in proportion, rounding down but never below 1: with 8 channels and
    // bottleneck 4, width 6 gives 3 and width 1 gives 0, raised to 1. Without layer1x1 it must
    // equal the channels, as parseArray requires.
    c.bottleneck = fc.layer1x1Active ? std::max(1, fc.bottleneck * widths[i] / fc.channels) : widths[i];
    // Neighbouring arrays shrink together: the input follows the previous array's new width and
    // the head output follows the next one's. The model's outer input and final head output keep
    // their size.
    c.inputSize = i == 0 ? fc.inputSize : widths[i - 1];
    c.headOut = i + 1 < n ? widths[i + 1] : fc.headOut;
    a.rechannel = slice1x1(fa.rechannel, c.inputSize, c.channels);
    for (const LayerW& fl : fa.layers)
    {
      // Starts from a full copy so that kernel, dilation, gating and activations carry over; the
      // matrices whose size depends on the width are then replaced.
      LayerW l = fl;
      const int gb = l.gatedRows() * c.bottleneck;
      l.conv = slice1D(fl.conv, c.channels, gb);
      l.mixin = slice1x1(fl.mixin, c.conditionSize, gb);
      if (c.layer1x1Active)
        l.layer1x1 = slice1x1(fl.layer1x1, c.bottleneck, c.channels);
      if (c.head1x1Active)
        l.head1x1 = slice1x1(fl.head1x1, c.bottleneck, c.head1x1Out);
      const int dims[kFilmSlots] = {c.channels, gb, c.conditionSize, gb, gb, c.bottleneck, c.channels, c.head1x1Out};
      for (int f = 0; f < kFilmSlots; ++f)
      {
        // These two slots modulate the condition and the head1x1 output, whose widths do not
        // change, so the FiLM already copied with the layer still fits.
        if (!fl.film[f].active || f == kMixinPre || f == kHead1x1Post)
          continue;
        FiLMW& fw = l.film[f];
        fw.dim = dims[f];
        fw.conv = slice1x1(fl.film[f].conv, c.conditionSize, (fw.shift ? 2 : 1) * dims[f]);
      }
      a.layers.push_back(std::move(l));
    }
    a.head = slice1D(fa.head, c.skipWidth(), c.headOut);
    m.arrays.push_back(std::move(a));
  }
  return m;
}

} // namespace wavenet
} // namespace nam
