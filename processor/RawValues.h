#pragma once

#include <atomic>

// Reading a parameter's raw value on the audio thread: a relaxed atomic load, and the one rule for
// switches (on above 0.5).
namespace zalmor
{
inline float valueOf (const std::atomic<float>* value) noexcept { return value->load (std::memory_order_relaxed); }
inline bool isOn (const std::atomic<float>* value) noexcept { return valueOf (value) > 0.5f; }
} // namespace zalmor
