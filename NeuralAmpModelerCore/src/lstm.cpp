/*
 * Builds a stacked LSTM with a linear head from a configuration and a flat weight list, and runs
 * it through kernels picked for the CPU. The create function checks sizes and cuts the weights
 * into layers, then the constructor repacks them into padded, column-wise storage whose width
 * matches the chosen kernel. Processing hands the kernel a table of raw pointers into that
 * storage, so the buffers must stay in place for the model's lifetime.
 */
#include "lstm.h"

#include <cmath>

#include <cstdlib>

#include "NAM/activations.h"
#include "json_util.h"
#include "kernels.h"
#include "lstm_kernels.h"

namespace nam
{
namespace lstm
{

namespace
{

const lstm_kernels::Kernels& pickKernels()
{
#if defined(NAM_HAVE_AVX2_KERNELS)
  // The AVX2 set is named only in builds that define the macro, and used only if the run-time
  // check agrees; otherwise control falls through to the baseline.
  if (kernels::useAvx2Kernels())
    return lstm_kernels::kernelsAvx2();
#endif
  return lstm_kernels::kernelsDefault();
}

// Vectors of 8 pay off once a gate group fills more than one vector of 4.
int lanesFor(const lstm_kernels::Kernels& k, int hidden)
{
  // A hidden size of 4 stays at 4 lanes and 5 moves to 8, provided the kernel set has an 8-lane
  // entry.
  return k.run8 != nullptr && hidden > 4 ? 8 : 4;
}

class LSTM : public DSP
{
public:
  struct Layer
  {
    int in = 0, hidden = 0;
    std::vector<float> w; // 4H x (in + H), row-major as stored
    std::vector<float> b; // 4H
    std::vector<float> h, c; // initial state
  };

  LSTM(std::vector<Layer> layers, std::vector<float> headW, std::vector<float> headB, int inChannels, int outChannels,
       double sampleRate)
  : DSP(inChannels, outChannels, sampleRate)
  , mHeadW(std::move(headW))
  , mHeadB(std::move(headB))
  {
    const lstm_kernels::Kernels& kernels = pickKernels();
    // One hidden size serves every layer, so the list must be non-empty and uniform; create
    // ensures both.
    const int H = layers.back().hidden;
    // NV rounds H up to whole vectors: H = 20 with W = 8 gives NV = 3, G = 12 and 96 floats per
    // column.
    const int W = lanesFor(kernels, H), NV = (H + W - 1) / W, G = 4 * NV;
    // The entry must match the W used for packing, since the layout below depends on it.
    mRun = W == 8 ? kernels.run8 : kernels.run4;
    mStore.resize(layers.size());
    mCells.resize(layers.size());
    for (std::size_t n = 0; n < layers.size(); ++n)
    {
      const Layer& l = layers[n];
      Store& s = mStore[n];
      const int columns = l.in + H;
      // Each gate group padded to NV vectors of W; one padded gate column per input.
      s.cols.assign(static_cast<std::size_t>(columns) * G * W, 0.0f);
      s.bias.assign(static_cast<std::size_t>(G) * W, 0.0f);
      for (int gate = 0; gate < 4; ++gate)
        for (int i = 0; i < H; ++i)
        {
          // Gates start at padded offsets while the stored rows are dense. With H = 3 and W = 4,
          // gate 2, i = 1 lands in lane 9 but comes from row 7. Lanes past H keep zero weights and
          // bias.
          const std::size_t lane = static_cast<std::size_t>(gate * NV * W + i);
          const float scale = gate == 2 ? 1.0f : 0.5f; // sigmoid gates halved, see lstm_kernels.h
          for (int j = 0; j < columns; ++j)
            s.cols[static_cast<std::size_t>(j) * G * W + lane] =
              scale * l.w[static_cast<std::size_t>(gate * H + i) * columns + j];
          s.bias[lane] = scale * l.b[static_cast<std::size_t>(gate * H + i)];
        }
      s.h.assign(static_cast<std::size_t>(NV) * W, 0.0f);
      s.c.assign(static_cast<std::size_t>(NV) * W, 0.0f);
      std::copy(l.h.begin(), l.h.end(), s.h.begin());
      std::copy(l.c.begin(), l.c.end(), s.c.begin());
      s.z.assign(static_cast<std::size_t>(G) * W, 0.0f);
      // These pointers are taken after the vectors have their final size; reallocating one later
      // would leave its pointer dangling.
      mCells[n] = {l.in, s.cols.data(), s.bias.data(), s.h.data(), s.c.data(), s.z.data()};
    }
    mX.assign(static_cast<std::size_t>(std::max(1, inChannels)), 0.0f);
    mModel.cells = mCells.data();
    mModel.layers = static_cast<int>(mCells.size());
    mModel.H = H;
    mModel.NV = NV;
    mModel.lanes = W;
    mModel.inCh = inChannels;
    mModel.outCh = outChannels;
    mModel.headW = mHeadW.data();
    mModel.headB = mHeadB.data();
    mModel.x = mX.data();
  }

  long GetPrewarmSamples() const override
  {
    const double rate = GetExpectedSampleRate();
    // Half a second of samples: 48000 Hz gives 24000. A zero or negative rate falls back to 1.
    const long n = static_cast<long>(std::floor(0.5 * rate));
    return n <= 0 ? 1 : n;
  }

protected:
  // No buffer here is sized by the block length, so the limit is just a very large number.
  int maxChunk() const override { return 1 << 30; }

  void processChunk(const float* const* input, float* const* output, int n) override
  {
    // The tanh choice is read once per chunk, so one chunk never mixes both settings.
    mRun(mModel, activations::Activation::using_fast_tanh.load(std::memory_order_relaxed), input, output, n);
  }

private:
  struct Store
  {
    std::vector<float> cols, bias, h, c, z;
  };

  std::vector<float> mHeadW, mHeadB;
  lstm_kernels::RunFn mRun = nullptr;
  std::vector<Store> mStore;
  std::vector<lstm_kernels::Cell> mCells;
  std::vector<float> mX;
  lstm_kernels::Model mModel;
};

} // namespace

std::unique_ptr<DSP> create(const nlohmann::json& config, std::vector<float>& weights, double sampleRate)
{
  const std::string where = "LSTM config";
  const int L = detail::getInt(config, "num_layers", where, 1, 256);
  const int I = detail::getInt(config, "input_size", where, 1, detail::kMaxChannels);
  const int H = detail::getInt(config, "hidden_size", where, 1, detail::kMaxChannels);
  const int inCh = detail::getIntOr(config, "in_channels", where, 1, detail::kMaxChannels, 1);
  const int outCh = detail::getIntOr(config, "out_channels", where, 1, detail::kMaxChannels, 1);
  // Since in_channels defaults to 1, a model with a larger input_size must state it explicitly.
  if (I != inCh)
    detail::fail("LSTM: input_size must equal in_channels");
  long expected = 0;
  for (int n = 0; n < L; ++n)
  {
    const long in = n == 0 ? I : H;
    // Gate weights, gate biases, then two initial state vectors. L = 1, I = 1, H = 3 needs 48 + 12
    // + 6 = 66, and one output channel adds 4 for the head.
    expected += 4L * H * (in + H) + 4L * H + 2L * H;
  }
  expected += static_cast<long>(outCh) * H + outCh;
  // Checking the total first keeps the allocations below in proportion to the weights really
  // supplied.
  if (expected != static_cast<long>(weights.size()))
    detail::fail("LSTM: weight count mismatch: the configuration needs " + std::to_string(expected)
                 + " weights, the file has " + std::to_string(weights.size()));
  detail::WeightReader r(weights, "LSTM");
  std::vector<LSTM::Layer> layers;
  for (int n = 0; n < L; ++n)
  {
    LSTM::Layer l;
    l.in = n == 0 ? I : H;
    l.hidden = H;
    l.w.resize(static_cast<std::size_t>(4 * H) * (l.in + H));
    r.read(l.w.data(), static_cast<long>(l.w.size()));
    l.b.resize(static_cast<std::size_t>(4 * H));
    r.read(l.b.data(), 4L * H);
    l.h.resize(static_cast<std::size_t>(H));
    r.read(l.h.data(), H);
    l.c.resize(static_cast<std::size_t>(H));
    r.read(l.c.data(), H);
    layers.push_back(std::move(l));
  }
  std::vector<float> headW(static_cast<std::size_t>(outCh) * H), headB(static_cast<std::size_t>(outCh));
  r.read(headW.data(), static_cast<long>(headW.size()));
  r.read(headB.data(), outCh);
  r.finish();
  return std::make_unique<LSTM>(std::move(layers), std::move(headW), std::move(headB), inCh, outCh, sampleRate);
}

} // namespace lstm
} // namespace nam
