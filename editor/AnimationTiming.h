#pragma once

// The timing of the editor's two animations (the tuner dropping down, a page sliding in) and the
// timer period they ask for. Plain functions of elapsed time, so tests drive them with any clock.

#include "editor/LayoutDescription.h"

namespace zalmor::editor
{
inline constexpr int idleTimerPeriodMs = 33;
inline constexpr int animationTimerPeriodMs = 16;
inline constexpr double tunerDropDurationMs = 280.0;
inline constexpr double pageSlideDurationMs = 300.0;

// The tuner display's rectangle in design pixels: it drops from y = -180 to its resting y = 520.
inline constexpr int tunerDesignX = 100;
inline constexpr int tunerDesignWidth = 1800;
inline constexpr int tunerDesignHeight = 180;
inline constexpr int tunerRestingDesignY = 520;

// Elapsed time over the drop's duration, held to 0..1 (before the start counts as 0).
double tunerDropProgress (double elapsedMs) noexcept;
// The display's top edge in design pixels for a progress: a quartic ease-out.
int tunerDropDesignY (double progress) noexcept;
// The display's window bounds at a design top edge.
juce::Rectangle<int> tunerDropBounds (const LayoutTransform& transform, int designY) noexcept;

// The slide's progress as stored: negative elapsed time gives 0, and it stops at 1.
float pageSlideProgress (double elapsedMs) noexcept;

// 16 ms while something animates, else 33 ms.
int wantedTimerPeriodMs (bool tunerAnimating, bool pageSlideRunning) noexcept;
} // namespace zalmor::editor
