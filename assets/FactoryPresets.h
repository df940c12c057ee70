// Written by tools/presets/make_presets.py; edit the sounds there.

#pragma once

// The factory sounds shipped in every build: one row per preset, rows of a category kept
// together.  Each document is a complete state text in the older layout, which the preset
// loader migrates when it applies it.  Plain data, readable from any thread.

struct FactoryPresetRow
{
    const char* category;
    const char* name;
    const char* document;
};

extern const FactoryPresetRow factoryPresetRows[];
extern const int factoryPresetRowCount;
