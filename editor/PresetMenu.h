#pragma once

// The preset bar's menu: "Default", the factory presets by category and the user files, with the
// item ids the menu result is read by. Built afresh for every click; showing it is the editor's.

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/FactoryPresetCatalogue.h"

namespace zalmor
{
namespace presetMenuIds
{
inline constexpr int defaultPreset = 1;
inline constexpr int factoryEmpty = 2;
inline constexpr int userEmpty = 3;
inline constexpr int firstFactoryPreset = 1000; // then one per factory preset in menu order
inline constexpr int firstUserPreset = 2000;    // then one per user file in listing order
} // namespace presetMenuIds

// Item 1 "Default"; a "Factory" submenu with one submenu per category in menu order (or the item
// "Factory (empty)"); a "User" submenu with one item per file of userFiles (or "User (empty)").
juce::PopupMenu buildPresetMenu (const FactoryPresetCatalogue& catalogue, const juce::StringArray& userFiles);
} // namespace zalmor
