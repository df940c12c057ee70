#pragma once

// Every host parameter, in one table per module: which parameters a pedal, an effect or a section of
// the processor has, their names, ranges and defaults, and in which order each consumer takes them.
// The parameter layout builds the host's parameters from these tables, the per-chunk module update
// and the MIDI registry's chain-slot controls take their orders from them, the editor's units their
// faces, and tools/parameters writes them out so the Python generators are checked against them.
//
// A pedal's or effect's `controls` are in the order its update takes them (which is also their order
// within the module's block of the host layout). Its `face` is the unit as the musician sees it: knobs
// (or faders) left to right and top to bottom, then the switches. The editor places the unit's knobs
// in face order, and the MIDI chain-slot controls "Knob 1".."Knob 5", "Switch 1", "Switch 2" follow the
// face too, so a controller's first knob moves the first knob on the pedal. For CHAOS, MERCILESS DRIVE
// and ZU-Z the face is not the update's order (CHAOS: Nuke, Level, High, Low, Mix on the face against
// Nuke, Low, High, Level, Mix for the update); the two orders are both facts, each written here once.

#include <array>
#include <cstddef>
#include <string_view>

namespace zalmor::parameters
{
enum class Kind
{
    real,    // juce::AudioParameterFloat: range, interval, skew
    toggle,  // juce::AudioParameterBool
    integer, // juce::AudioParameterInt
    choice   // juce::AudioParameterChoice: the item names, default index
};

struct Spec
{
    const char* id = nullptr;
    const char* name = nullptr;
    Kind kind = Kind::toggle;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float interval = 0.0f; // 0: continuous
    float defaultValue = 0.0f;
    float skew = 1.0f;
    const char* const* choices = nullptr;
    int numChoices = 0;

    constexpr bool exists() const noexcept { return id != nullptr; }
};

// A float 0..1, continuous.
constexpr Spec unit (const char* id, const char* name, float defaultValue) noexcept
{
    return { id, name, Kind::real, 0.0f, 1.0f, 0.0f, defaultValue };
}

constexpr Spec real (const char* id, const char* name, float minimum, float maximum, float interval,
                     float defaultValue, float skew = 1.0f) noexcept
{
    return { id, name, Kind::real, minimum, maximum, interval, defaultValue, skew };
}

constexpr Spec toggle (const char* id, const char* name, bool defaultValue) noexcept
{
    return { id, name, Kind::toggle, 0.0f, 1.0f, 1.0f, defaultValue ? 1.0f : 0.0f };
}

constexpr Spec integer (const char* id, const char* name, int minimum, int maximum, int defaultValue) noexcept
{
    return { id, name, Kind::integer, static_cast<float> (minimum), static_cast<float> (maximum), 1.0f,
             static_cast<float> (defaultValue) };
}

template <std::size_t N>
constexpr Spec choice (const char* id, const char* name, const std::array<const char*, N>& items, int defaultIndex) noexcept
{
    return { id, name, Kind::choice, 0.0f, static_cast<float> (N - 1), 1.0f, static_cast<float> (defaultIndex), 1.0f,
             items.data(), static_cast<int> (N) };
}

constexpr int maxControls = 10;
constexpr int maxKnobs = 10; // the contour's ten faders
constexpr int maxSwitches = 2;

// The unit's face: indices into `controls`, -1 where there is none.
struct Face
{
    std::array<int, maxKnobs> knobs { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    std::array<int, maxSwitches> switches { -1, -1 };
};

struct ModuleTable
{
    const char* name = nullptr; // as the unit's picture is labelled
    Spec on;                    // the module's on switch (none for a section)
    std::array<Spec, maxControls> controls {};
    Face face;

    constexpr int numControls() const noexcept
    {
        int n = 0;
        while (n < maxControls && controls[static_cast<std::size_t> (n)].exists())
            ++n;
        return n;
    }
};

//==============================================================================
// The seven pedals, in board order (pedal index 0..6, "p1".."p7").

inline constexpr ModuleTable scream {
    "SCREAM", toggle ("p1On", "Scream On", false),
    { unit ("p1Drive", "Scream Drive", 0.5f), unit ("p1Tone", "Scream Tone", 0.5f),
      unit ("p1Level", "Scream Level", 0.75f), unit ("p1Mix", "Scream Mix", 0.66f),
      toggle ("p1Mode", "Scream Focus", false) },
    { { 0, 1, 2, 3, -1, -1, -1, -1, -1, -1 }, { 4, -1 } }
};

inline constexpr ModuleTable snarl {
    "SNARL", toggle ("p2On", "Snarl On", false),
    { unit ("p2Dist", "Snarl Dist", 0.5f), unit ("p2Tone", "Snarl Tone", 0.5f), unit ("p2Level", "Snarl Level", 0.75f),
      unit ("p2Mix", "Snarl Mix", 0.66f), toggle ("p2Mode", "Snarl Orange", false) },
    { { 0, 1, 2, 3, -1, -1, -1, -1, -1, -1 }, { 4, -1 } }
};

inline constexpr ModuleTable hyper {
    "HYPER", toggle ("p3On", "Hyper On", false),
    { unit ("p3Fuzz", "Hyper Fuzz", 0.5f), unit ("p3Tone", "Hyper Tone", 0.5f), unit ("p3Burn", "Hyper Burn", 0.0f),
      unit ("p3Mix", "Hyper Mix", 0.66f), toggle ("p3Mode", "Hyper Square", false) },
    { { 0, 1, 2, 3, -1, -1, -1, -1, -1, -1 }, { 4, -1 } }
};

// Update: nuke, low, high, level, mix, crush. Face: Nuke, Level, High, Low, then Mix.
inline constexpr ModuleTable chaos {
    "CHAOS", toggle ("p4On", "Chaos On", false),
    { unit ("p4Dist", "Chaos Nuke", 0.5f), unit ("p4Low", "Chaos Low", 0.5f), unit ("p4High", "Chaos High", 0.5f),
      unit ("p4Level", "Chaos Level", 0.75f), unit ("p4Mix", "Chaos Mix", 0.66f),
      toggle ("p4Mode", "Chaos Crush", false) },
    { { 0, 3, 2, 1, 4, -1, -1, -1, -1, -1 }, { 5, -1 } }
};

// Update: drive, tone, level. Face: Level, Tone, Drive.
inline constexpr ModuleTable merciless {
    "MERCILESS DRIVE", toggle ("p5On", "Merciless On", false),
    { unit ("p5Drive", "Merciless Drive", 0.5f), unit ("p5Tone", "Merciless Tone", 0.5f),
      unit ("p5Level", "Merciless Level", 0.75f) },
    { { 2, 1, 0, -1, -1, -1, -1, -1, -1, -1 }, { -1, -1 } }
};

// Update: drive, tone, level, bass (100 Hz), push. Face: 100Hz, Tone, Level, Drive.
inline constexpr ModuleTable odx {
    "MERCILESS ZU-Z", toggle ("p6On", "ZU-Z On", false),
    { unit ("p6Drive", "ZU-Z Drive", 0.5f), unit ("p6Tone", "ZU-Z Tone", 0.5f), unit ("p6Level", "ZU-Z Level", 0.75f),
      unit ("p6Bass", "ZU-Z 100Hz", 0.5f), toggle ("p6Push", "ZU-Z Push", false) },
    { { 3, 1, 2, 0, -1, -1, -1, -1, -1, -1 }, { 4, -1 } }
};

inline constexpr ModuleTable swole {
    "SWOLE", toggle ("p7On", "Swole On", false),
    { unit ("p7Loudness", "Swole Loudness", 0.75f), unit ("p7Filter", "Swole Filter", 0.5f),
      unit ("p7Sustain", "Swole Sustain", 0.5f), unit ("p7Mix", "Swole Mix", 0.66f),
      toggle ("p7Crunch", "Swole Crunch", false), toggle ("p7Scoop", "Swole Scoop", true) },
    { { 0, 1, 2, 3, -1, -1, -1, -1, -1, -1 }, { 4, 5 } }
};

inline constexpr std::array<const ModuleTable*, 7> pedals { &scream, &snarl, &hyper, &chaos, &merciless, &odx, &swole };

// The most controls a pedal has (Swole's four knobs and two switches); the MIDI chain slots offer five
// knobs and two switches.
constexpr int maxPedalControls = 6;
constexpr int chainSlotKnobs = 5;

//==============================================================================
// The effects rack.

// Update: time, feedback, tone, mix, sync, ping-pong; the stereo switch is set by the chain.
inline constexpr ModuleTable echo {
    "ECHO", toggle ("fx1On", "Echo On", false),
    { unit ("fx1Time", "Echo Time", 0.35f), unit ("fx1Feedback", "Echo Feedback", 0.35f),
      unit ("fx1Tone", "Echo Tone", 0.5f), unit ("fx1Mix", "Echo Mix", 0.3f), toggle ("fx1Sync", "Echo Sync", false),
      toggle ("fx1PingPong", "Echo Ping Pong", true), toggle ("fxEchoStereo", "Echo Stereo", true) },
    { { 0, 1, 2, 3, -1, -1, -1, -1, -1, -1 }, { 4, 5 } }
};

inline constexpr std::array<const char*, 4> chamberTypes { "Room", "Plate", "Hall", "Spring" };

// Update: decay, tone, blend, type, shimmer; the stereo switch is set by the chain.
inline constexpr ModuleTable chamber {
    "CHAMBER", toggle ("fx2On", "Chamber On", false),
    { unit ("fx2Decay", "Chamber Decay", 0.5f), unit ("fx2Tone", "Chamber Tone", 0.5f),
      unit ("fx2Blend", "Chamber Blend", 0.5f), choice ("fx2Type", "Chamber Type", chamberTypes, 1),
      toggle ("fx2Shimmer", "Chamber Shimmer", false), toggle ("fxChamberStereo", "Chamber Stereo", true) },
    { { 0, 1, 2, 3, -1, -1, -1, -1, -1, -1 }, { 4, -1 } }
};

// Ten bands from 31.25 Hz to 16 kHz, each -12 to +12 dB; the faders are the face.
inline constexpr ModuleTable contour {
    "CONTOUR", toggle ("fx3On", "Contour On", false),
    { real ("fx3b31", "EQ 31 Hz", -12.0f, 12.0f, 0.1f, 0.0f), real ("fx3b62", "EQ 62 Hz", -12.0f, 12.0f, 0.1f, 0.0f),
      real ("fx3b125", "EQ 125 Hz", -12.0f, 12.0f, 0.1f, 0.0f), real ("fx3b250", "EQ 250 Hz", -12.0f, 12.0f, 0.1f, 0.0f),
      real ("fx3b500", "EQ 500 Hz", -12.0f, 12.0f, 0.1f, 0.0f), real ("fx3b1k", "EQ 1 kHz", -12.0f, 12.0f, 0.1f, 0.0f),
      real ("fx3b2k", "EQ 2 kHz", -12.0f, 12.0f, 0.1f, 0.0f), real ("fx3b4k", "EQ 4 kHz", -12.0f, 12.0f, 0.1f, 0.0f),
      real ("fx3b8k", "EQ 8 kHz", -12.0f, 12.0f, 0.1f, 0.0f), real ("fx3b16k", "EQ 16 kHz", -12.0f, 12.0f, 0.1f, 0.0f) },
    { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, { -1, -1 } }
};

inline constexpr std::array<const ModuleTable*, 3> effects { &echo, &chamber, &contour };

//==============================================================================
// The sections of the processor around the modules (no face of their own).

inline constexpr ModuleTable inputAndOutput {
    "INPUT AND OUTPUT", {},
    { real ("input", "Input", -24.0f, 24.0f, 0.01f, 0.0f),
      // The skew puts 0 dB at the middle of the control's travel.
      real ("pre", "Pre", -24.0f, 12.0f, 0.01f, 0.0f, 1.7095115f), toggle ("gatebypass", "Gate Bypass", false),
      real ("gate", "Gate", -100.0f, 0.0f, 0.01f, -66.6f), real ("output", "Output", -24.0f, 24.0f, 0.01f, 0.0f),
      toggle ("bypass", "Bypass", false) },
    {}
};

inline constexpr ModuleTable amplifier {
    "AMPLIFIER", {},
    { toggle ("stereo", "Stereo", false), toggle ("ampbypass", "Amp Bypass", false), toggle ("ampBank", "Channel", false),
      real ("ampProfile", "Gain", 1.0f, 9.0f, 0.001f, 6.0f), toggle ("ampBoost", "Boost", false) },
    {}
};

inline constexpr ModuleTable toneStack {
    "TONE STACK", {},
    { real ("eq_low", "Low", -12.0f, 12.0f, 0.01f, 0.0f), real ("eq_mid", "Mid", -12.0f, 12.0f, 0.01f, 0.0f),
      real ("eq_high", "High", -12.0f, 12.0f, 0.01f, 0.0f), real ("tight", "Tight", 0.0f, 1.0f, 0.0001f, 0.0f),
      real ("tame", "Tame", 0.0f, 1.0f, 0.0001f, 0.0f), real ("presence", "Presence", -12.0f, 12.0f, 0.01f, 0.0f),
      real ("depth", "Depth", 0.0f, 1.0f, 0.0001f, 0.5f) },
    {}
};

inline constexpr ModuleTable cabinet {
    "CABINET", {},
    { integer ("irChoice", "IR Choice", 1, 4, 1), toggle ("irenable", "IR Enable", true) },
    {}
};

// The board's chain and the two older encodings of it the migrations read.
inline constexpr ModuleTable board {
    "PEDAL BOARD", {},
    { toggle ("pedalbypass", "Pedal Bypass", false), integer ("pedalChain", "Pedal Chain", 0, 65535, 1),
      integer ("pedalOrder", "Pedal Order", 0, 23, 0), integer ("pedalSlots", "Pedal Slots", 0, 624, 1),
      integer ("pedalBoard", "Pedal Board", 0, 2400, 1) },
    {}
};

// "fxStereo" is the older stereo switch, read only by the migration.
inline constexpr ModuleTable rack {
    "EFFECTS RACK", {},
    { toggle ("fxbypass", "FX Bypass", false), toggle ("fxStereo", "Stereo FX", true) },
    {}
};

// In semitones, shown as "+7 st".
inline constexpr ModuleTable transpose {
    "TRANSPOSE", {},
    { integer ("transpose", "Transpose", -12, 12, 0), toggle ("transposeon", "Transpose On", false) },
    {}
};

inline constexpr ModuleTable editor {
    "EDITOR", {},
    { integer ("uiPage", "Page", 0, 2, 1) },
    {}
};

inline constexpr std::array<const ModuleTable*, 8> sections { &inputAndOutput, &amplifier, &toneStack, &cabinet,
                                                              &board, &rack, &transpose, &editor };

//==============================================================================
// The host's order of all 98 parameters, which is also the order of the MIDI registry's direct
// entries: the order parameters were added to the product over time, kept for hosts and saved MIDI
// learn. The layout appends it in five blocks (see createParameterLayout).
inline constexpr std::array<const char*, 98> hostOrder {
    // Built one by one, then the layout made from them.
    "input", "pre", "gatebypass", "gate", "stereo", "pedalbypass", "fxbypass", "ampbypass", "ampBank",
    "eq_low", "eq_mid", "eq_high", "tight", "tame", "presence", "depth", "output", "ampProfile", "irChoice",
    "irenable", "bypass", "ampBoost",
    // The pedal and effect block.
    "uiPage", "pedalOrder",
    "p1On", "p1Drive", "p1Tone", "p1Level", "p1Mix", "p1Mode",
    "p2On", "p2Dist", "p2Tone", "p2Level", "p2Mix", "p2Mode",
    "p3On", "p3Fuzz", "p3Tone", "p3Burn", "p3Mix", "p3Mode",
    "p4On", "p4Dist", "p4Low", "p4High", "p4Level", "p4Mix", "p4Mode",
    "fx1On", "fx1Time", "fx1Feedback", "fx1Tone", "fx1Mix",
    "fx2On", "fx2Decay", "fx2Tone", "fx2Blend", "fx2Type",
    "fx3On", "fx3b31", "fx3b62", "fx3b125", "fx3b250", "fx3b500", "fx3b1k", "fx3b2k", "fx3b4k", "fx3b8k", "fx3b16k",
    "transpose", "transposeon", "pedalSlots",
    // The Merciless and ZU-Z block.
    "pedalBoard", "p5On", "p5Drive", "p5Tone", "p5Level", "p6On", "p6Drive", "p6Tone", "p6Level", "p6Bass", "p6Push",
    // The chain and Swole block.
    "pedalChain", "p7On", "p7Loudness", "p7Filter", "p7Sustain", "p7Mix", "p7Crunch", "p7Scoop",
    // Appended last.
    "fxStereo", "fxEchoStereo", "fxChamberStereo", "fx1Sync", "fx1PingPong", "fx2Shimmer"
};

// Where the blocks of hostOrder begin: first parameters, pedals and effects, transpose and the older
// slots, Merciless and ZU-Z, chain and Swole, the last ones.
inline constexpr std::array<std::size_t, 7> hostBlocks { 0, 22, 70, 73, 84, 92, 98 };

//==============================================================================
constexpr bool sameId (const char* a, const char* b) noexcept
{
    return a != nullptr && b != nullptr && std::string_view (a) == std::string_view (b);
}

// Calls visit (const Spec&) for every parameter of every table, modules first.
template <typename Visit>
constexpr void forEachSpec (Visit&& visit)
{
    const auto visitTable = [&visit] (const ModuleTable& table)
    {
        if (table.on.exists())
            visit (table.on);
        for (int i = 0; i < table.numControls(); ++i)
            visit (table.controls[static_cast<std::size_t> (i)]);
    };
    for (const auto* table : pedals)
        visitTable (*table);
    for (const auto* table : effects)
        visitTable (*table);
    for (const auto* table : sections)
        visitTable (*table);
}

// The table entry of a parameter ID; an empty Spec for an unknown one.
constexpr Spec find (std::string_view id) noexcept
{
    Spec found;
    forEachSpec ([&] (const Spec& spec)
                 {
                     if (std::string_view (spec.id) == id)
                         found = spec;
                 });
    return found;
}

// The ID behind a control index of a table, or nullptr for -1.
constexpr const char* controlId (const ModuleTable& table, int index) noexcept
{
    return index >= 0 && index < maxControls ? table.controls[static_cast<std::size_t> (index)].id : nullptr;
}

namespace detail
{
constexpr bool everyParameterOnceInHostOrder()
{
    int tables = 0;
    bool ok = true;
    forEachSpec ([&] (const Spec& spec)
                 {
                     ++tables;
                     int seen = 0;
                     for (const char* id : hostOrder)
                         seen += sameId (id, spec.id) ? 1 : 0;
                     ok = ok && seen == 1;
                 });
    return ok && tables == static_cast<int> (hostOrder.size());
}

constexpr bool facesNameControls (const ModuleTable& table)
{
    const int n = table.numControls();
    for (int index : table.face.knobs)
        if (index >= n)
            return false;
    for (int index : table.face.switches)
        if (index >= n || (index >= 0 && table.controls[static_cast<std::size_t> (index)].kind != Kind::toggle))
            return false;
    return true;
}

template <std::size_t N>
constexpr bool facesNameControls (const std::array<const ModuleTable*, N>& tables)
{
    for (const auto* table : tables)
        if (! facesNameControls (*table))
            return false;
    return true;
}

constexpr bool pedalsFitTheirSlots()
{
    for (const auto* table : pedals)
    {
        if (table->numControls() > maxPedalControls)
            return false;
        for (int k = chainSlotKnobs; k < maxKnobs; ++k)
            if (table->face.knobs[static_cast<std::size_t> (k)] >= 0)
                return false;
    }
    return true;
}
} // namespace detail

static_assert (detail::everyParameterOnceInHostOrder(), "each table parameter stands once in the host order");
static_assert (detail::facesNameControls (pedals) && detail::facesNameControls (effects),
               "a face names only its own controls, and only switches as switches");
static_assert (detail::pedalsFitTheirSlots(), "a pedal fits the processor's columns and the chain slots' five knobs");
} // namespace zalmor::parameters
