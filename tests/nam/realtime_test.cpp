// process() must not allocate for any block size up to the maximum buffer size. The global
// allocation functions of this binary count calls while a counting scope is open.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "test_util.h"

// Sanitizer builds own the allocator; there the counting is left out and the tests skip.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NAM_COUNTING_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define NAM_COUNTING_ALLOCATOR 0
#endif
#endif
#ifndef NAM_COUNTING_ALLOCATOR
// Whichever branch was taken, the macro ends up as 0 or 1, so the tests can use it in a plain if
// as well as in #if.
#define NAM_COUNTING_ALLOCATOR 1
#endif

namespace
{
// Both atomics are constant-initialized, so allocations made before main() already find valid
// values and go uncounted.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
} // namespace

#if NAM_COUNTING_ALLOCATOR
// The C library's own entry points. The replacements below forward to these, since calling malloc
// from malloc would recurse.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace
{
// Runs inside every counted allocation call, so it must not allocate itself. Allocations from any
// thread count while the flag is set.
inline void count()
{
  if (gCounting.load(std::memory_order_relaxed))
    gAllocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" void* malloc(std::size_t n)
{
  count();
  return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t a, std::size_t b)
{
  count();
  return __libc_calloc(a, b);
}
// Counts one per call, whether or not the block has to move.
extern "C" void* realloc(void* p, std::size_t n)
{
  count();
  return __libc_realloc(p, n);
}
// Releases are forwarded without counting; the total covers allocation calls only.
extern "C" void free(void* p)
{
  __libc_free(p);
}

// Goes straight to __libc_malloc rather than malloc, so one new counts once, not twice. A
// zero-byte request becomes one byte, because new must return a non-null pointer.
void* operator new(std::size_t n)
{
  count();
  if (void* p = __libc_malloc(n ? n : 1))
    return p;
  throw std::bad_alloc();
}
// The call below does the counting.
void* operator new[](std::size_t n)
{
  return operator new(n);
}
void operator delete(void* p) noexcept
{
  __libc_free(p);
}
void operator delete[](void* p) noexcept
{
  __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
  __libc_free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
  __libc_free(p);
}
#endif

namespace
{

using json = nlohmann::json;

// The counter is global and restarts with each scope, so scopes must not be nested or overlap.
class CountScope
{
public:
  CountScope()
  {
    gAllocations = 0;
    gCounting = true;
  }
  ~CountScope() { gCounting = false; }
  long count() const { return gAllocations.load(); }
};

// Every block size 1..max, in place and not, after Reset + prewarm.
long allocationsDuringProcess(nam::DSP& dsp, int maxBuffer)
{
  dsp.SetPrewarmOnReset(false);
  dsp.Reset(48000.0, maxBuffer);
  dsp.prewarm();
  // All buffers are built before the scope opens; otherwise their own storage would be counted.
  auto signal = namtest::testSignal(static_cast<std::size_t>(maxBuffer));
  std::vector<float> out(signal.size());
  // For maxBuffer 96 this is 293 samples, three full buffers and 5 more, so the length is not a
  // multiple of the maximum.
  std::vector<float> longIn(static_cast<std::size_t>(3 * maxBuffer + 5), 0.1f), longOut(longIn.size());
  CountScope scope;
  for (int n = 1; n <= maxBuffer; ++n)
  {
    float* in = signal.data();
    float* o = out.data();
    dsp.process(&in, &o, n);
    // The in-place call overwrites the start of signal, so later sizes run on already processed
    // samples. That is fine here, as only the count is checked.
    dsp.process(&in, &in, n);
  }
  // Longer than the maximum: split inside, still without allocating.
  float* li = longIn.data();
  float* lo = longOut.data();
  dsp.process(&li, &lo, static_cast<int>(longIn.size()));
  return scope.count();
}

// Control for the tests below: their expected zero means something only if the counter does react
// to allocations.
TEST(RealTime, TheCountingAllocatorSeesAllocations)
{
  if (!NAM_COUNTING_ALLOCATOR)
    GTEST_SKIP() << "sanitizer build: allocations are not counted";
  CountScope scope;
  auto* p = new std::vector<float>(100);
  delete p;
  // One for the vector object, one for the storage of its 100 floats.
  EXPECT_GE(scope.count(), 2);
}

TEST(RealTime, GeneratedModelsDoNotAllocateInProcess)
{
  if (!NAM_COUNTING_ALLOCATOR)
    GTEST_SKIP() << "sanitizer build: allocations are not counted";
  const json models[] = {namtest::plainWaveNet(3, 6, {1, 3, 7}, "ReLU"), namtest::plainWaveNet(8, 3, {1, 2}, "Tanh"),
                         namtest::plainWaveNet(16, 3, {1, 2}, "Tanh"), namtest::lstmModel(2, 5),
                         namtest::linearModel(namtest::lcgWeights(300, 5, 0.2), true, 0.1),
                         namtest::linearModel(namtest::lcgWeights(7000, 6, 0.2), false),
                         namtest::lstmModel(1, 24), namtest::convNetModel(8, {1, 2, 4}, true, "Tanh"),
                         namtest::plainWaveNet(8, 2, {1, 2}, "Tanh", 7, "Sigmoid")};
  for (const json& m : models)
  {
    auto dsp = namtest::load(m);
    EXPECT_EQ(allocationsDuringProcess(*dsp, 96), 0) << m["architecture"];
  }
}

TEST(RealTime, SharedModelsDoNotAllocateInProcess)
{
  if (!NAM_COUNTING_ALLOCATOR)
    GTEST_SKIP() << "sanitizer build: allocations are not counted";
  if (!namtest::haveShared())
    GTEST_SKIP() << "shared NAM models not found";
  for (const auto& e : std::filesystem::directory_iterator(namtest::sharedNam() / "models"))
  {
    if (e.path().extension() != ".nam")
      continue;
    auto dsp = namtest::load(namtest::readJson(e.path()));
    // The pointer cast gives null for models that cannot change size, and those run as loaded.
    if (auto* slim = dynamic_cast<nam::SlimmableModel*>(dsp.get()))
    {
      // A staged size switch is picked up inside process() without allocating either.
      slim->SetSlimmableSize(0.0);
    }
    EXPECT_EQ(allocationsDuringProcess(*dsp, 80), 0) << e.path().filename();
  }
}

} // namespace
