// Settings of the individual models: the values their controls must produce, and the update rules
// (caches, ramps, recomputation) that differ between them.

#include "PedalTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace zalmor::dsp;
using namespace zalmor::dsp::testing;

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// The coefficient a one-pole at the oversampled rate has for a corner in Hz.
float onePoleCoef (double cornerHz, double oversampledRate)
{
    // Worked in double and narrowed last. For 720 Hz at 192 kHz the exponent is -0.02356 and the
    // coefficient about 0.02329.
    return static_cast<float> (1.0 - std::exp (-kTwoPi * cornerHz / oversampledRate));
}

// Holds copies of the values, so an entry taken before a second updateParameters on the same pedal
// keeps the earlier reading.
struct Expected
{
    const char* what;
    float actual;
    float expected;
};

// run builds its own pedals, so no case depends on the state or the order of another.
struct VoicingCase
{
    const char* name;
    std::function<std::vector<Expected>()> run;
};

// Returns the concrete type rather than PedalBase, so a case can call that model's own
// updateParameters and read its fields. The expected coefficients depend on the rate given to
// prepare here.
template <typename Pedal>
std::unique_ptr<Pedal> prepared()
{
    auto pedal = std::make_unique<Pedal>();
    pedal->prepare (kRate, kBlock);
    return pedal;
}

// The factor on kRate in a case is the model's oversampling and must agree with allPedalModels: 4
// for Scream, Chaos, Merciless and ZU-Z, 8 for Snarl, Hyper and Swole.
const VoicingCase voicingCases[] = {
    { "Scream drive 0 and 1", []
      {
          auto p = prepared<PedalScream>();
          p->updateParameters (0.0f, 0.5f, 0.5f, 1.0f, false);
          std::vector<Expected> e { { "gain at 0", p->gain, 11.851064f },
                                    { "gain low-pass at 0 (20 kHz)", p->gainLowPass[0].coef, onePoleCoef (20000.0, 4 * kRate) } };
          p->updateParameters (1.0f, 0.5f, 0.5f, 1.0f, false);
          e.push_back ({ "gain at 1", p->gain, 118.23404f });
          // Reads entry 1 where the drive 0 check read entry 0, so an update that filled just the
          // first entry would fail.
          e.push_back ({ "gain low-pass at 1", p->gainLowPass[1].coef, onePoleCoef (5663.7, 4 * kRate) });
          return e;
      } },
    { "Scream level and Focus", []
      {
          auto p = prepared<PedalScream>();
          p->updateParameters (0.5f, 0.2f, 0.75f, 0.4f, false);
          std::vector<Expected> e { { "level", PedalProbe::levelTarget (*p), 0.22343f }, { "mix", PedalProbe::mixTarget (*p), 0.4f },
                                    { "split", p->highPassSplit[0].coef, onePoleCoef (720.0, 4 * kRate) },
                                    { "sweep", p->toneSweep[0].coef, onePoleCoef (1200.0, 4 * kRate) },
                                    { "focus amount off", p->focusAmount, 0.0f } };
          p->updateParameters (0.5f, 0.2f, 0.75f, 0.4f, true);
          // Focus brings the level target down from 0.22343 to 0.29188 / 1.3902553, about 0.20995,
          // with the level control unchanged at 0.75.
          e.push_back ({ "level with Focus", PedalProbe::levelTarget (*p), 0.29188f / 1.3902553f });
          e.push_back ({ "split with Focus", p->highPassSplit[0].coef, onePoleCoef (900.0, 4 * kRate) });
          e.push_back ({ "focus amount", p->focusAmount, 2.2f });
          return e;
      } },
    { "Merciless is Scream at full mix, Focus off, +10 dB", []
      {
          auto scream = prepared<PedalScream>();
          auto merciless = prepared<PedalMerciless>();
          scream->updateParameters (0.3f, 0.6f, 0.4f, 1.0f, false);
          merciless->updateParameters (0.3f, 0.6f, 0.4f);
          // The repeated call has unchanged arguments. It must not apply the extra 10 dB, a factor
          // of 10^(10/20) = 3.1622777, a second time on top of the first.
          merciless->updateParameters (0.3f, 0.6f, 0.4f);
          std::vector<Expected> e { { "level", PedalProbe::levelTarget (*merciless), PedalProbe::levelTarget (*scream) * 3.1622777f },
                                    { "mix", PedalProbe::mixTarget (*merciless), 1.0f },
                                    { "gain", merciless->gain, scream->gain } };
          // Reset makes the next update recompute, and the factor must again be applied exactly
          // once.
          merciless->reset();
          merciless->updateParameters (0.3f, 0.6f, 0.4f);
          e.push_back ({ "level after reset", PedalProbe::levelTarget (*merciless), PedalProbe::levelTarget (*scream) * 3.1622777f });
          return e;
      } },
    { "Snarl both voicings", []
      {
          auto p = prepared<PedalSnarl>();
          p->updateParameters (0.0f, 0.5f, 0.5f, 1.0f, false);
          std::vector<Expected> e { { "normal gain at 0", p->gain, 3.1276596f },
                                    { "normal gain low-pass at 0", p->gainLowPass[0].coef, onePoleCoef (20000.0, 8 * kRate) } };
          p->updateParameters (1.0f, 0.5f, 0.75f, 1.0f, false);
          e.push_back ({ "normal gain at 1", p->gain, 109.51064f });
          // The normal level falls as gain rises: at gain 109.51 the divisor is 1 + 0.0187 *
          // 109.51 = 3.048, which gives a target near 0.0984. The Orange target below has no such
          // divisor.
          e.push_back ({ "normal level", PedalProbe::levelTarget (*p), 0.11645f / 0.1466f * 0.37767f / (1.0f + 0.0187f * 109.51064f) });
          p->updateParameters (1.0f, 0.5f, 0.75f, 1.0f, true);
          e.push_back ({ "Orange gain at 1", p->gain, 225.0f });
          e.push_back ({ "Orange level", PedalProbe::levelTarget (*p), 0.11645f });
          e.push_back ({ "Orange split", p->highPassSplit[0].coef, onePoleCoef (110.0, 8 * kRate) });
          // At DC the gain is (b0 + b1 + b2) / (1 + a1 + a2), so equal sums mean 0 dB there. The
          // test of centred tone controls covers the other frequencies.
          e.push_back ({ "Orange high shelf flat at tone 0.5", p->highShelf[0].b0 + p->highShelf[0].b1 + p->highShelf[0].b2, 1.0f + p->highShelf[0].a1 + p->highShelf[0].a2 });
          return e;
      } },
    { "Hyper gains, bias and fixed level", []
      {
          auto p = prepared<PedalHyper>();
          p->updateParameters (0.0f, 0.5f, 0.0f, 1.0f, false);
          // The Square gain is expected to be filled in even though this update selects the normal
          // voicing.
          std::vector<Expected> e { { "gain at 0", p->gain, 4.0f }, { "Square gain at 0", p->squareGain, 8.0f },
                                    { "bias at 0", p->bias, 0.16f }, { "level", PedalProbe::levelTarget (*p), 0.15333712f },
                                    { "tone low-pass at 0.5", p->outputLowPass[0].coef, onePoleCoef (2366.0, 8 * kRate) } };
          // Drive 0.9 lies beyond the 0.85 point, by which the bias has come down from 0.16 to
          // 0.01.
          p->updateParameters (0.9f, 0.0f, 1.0f, 1.0f, true);
          e.push_back ({ "bias from fuzz 0.85", p->bias, 0.01f });
          e.push_back ({ "Square level", PedalProbe::levelTarget (*p), 0.1648437f });
          e.push_back ({ "burn", p->burn, 0.75f });
          e.push_back ({ "Square tone low-pass", p->outputLowPass[0].coef, onePoleCoef (8500.0, 8 * kRate) });
          return e;
      } },
    { "Chaos gains and levels", []
      {
          auto p = prepared<PedalChaos>();
          // The arguments are drive, Low, High, level, mix and Crush, one tone control more than
          // the other models take.
          p->updateParameters (0.0f, 0.5f, 0.5f, 0.75f, 1.0f, false);
          std::vector<Expected> e { { "gain at 0", p->gain, 6.0f }, { "level", PedalProbe::levelTarget (*p), 0.11159f } };
          p->updateParameters (1.0f, 0.5f, 0.5f, 0.75f, 1.0f, false);
          e.push_back ({ "gain at 1", p->gain, 186.0f });
          p->updateParameters (1.0f, 0.5f, 0.5f, 0.75f, 1.0f, true);
          e.push_back ({ "Crush gain at 1", p->gain, 250.0f });
          e.push_back ({ "Crush level", PedalProbe::levelTarget (*p), 0.27667f });
          return e;
      } },
    { "ZU-Z drive range and Push level", []
      {
          auto p = prepared<PedalOdx>();
          p->updateParameters (0.0f, 0.5f, 0.75f, 0.5f, false);
          // The level target is divided by a term that follows the gain: 1 + 0.0093 * 3.12766 =
          // 1.0291 here, giving about 0.1687, and 3.0078 at drive 1 with Push, giving about
          // 0.0678.
          std::vector<Expected> e { { "gain at 0", p->gain, 3.1276596f },
                                    { "gain low-pass at 0", p->gainLowPass[0].coef, onePoleCoef (20000.0, 4 * kRate) },
                                    { "level", PedalProbe::levelTarget (*p), 0.17358f / (1.0f + 0.0093f * 3.1276596f) } };
          p->updateParameters (1.0f, 0.5f, 0.75f, 0.5f, true);
          e.push_back ({ "gain at 1", p->gain, 215.89362f });
          e.push_back ({ "gain low-pass at 1", p->gainLowPass[0].coef, onePoleCoef (3089.8, 4 * kRate) });
          e.push_back ({ "Push level", PedalProbe::levelTarget (*p), 0.2039563f / (1.0f + 0.0093f * 215.89362f) });
          return e;
      } },
    { "Swole sustain and loudness", []
      {
          auto p = prepared<PedalSwole>();
          p->updateParameters (0.75f, 0.5f, 0.0f, 1.0f, false, false);
          // The arguments run loudness, filter, sustain, mix, crunch, scoop. Sustain 0 is not
          // silence but -44 dB, since 10^(-44/20) = 0.0063096.
          std::vector<Expected> e { { "sustain at 0", p->sustainGain, 0.0063095735f }, { "level", PedalProbe::levelTarget (*p), 0.13735f } };
          p->updateParameters (0.75f, 0.5f, 1.0f, 0.3f, true, true);
          e.push_back ({ "sustain at 1", p->sustainGain, 1.0f });
          e.push_back ({ "level with Crunch and Scoop", PedalProbe::levelTarget (*p), 0.2278f });
          e.push_back ({ "mix", PedalProbe::mixTarget (*p), 0.3f });
          return e;
      } },
};

TEST (PedalVoicing, ControlsGiveTheirStatedValues)
{
    // The tolerance is 0.02 % of the expected value plus a small constant, so that an expected 0
    // can still be compared. A gain of 118.234 may be off by about 0.024, a focus amount of 0 by
    // 1e-7.
    for (const auto& c : voicingCases)
        for (const auto& e : c.run())
            EXPECT_NEAR (e.actual, e.expected, std::abs (e.expected) * 2.0e-4f + 1.0e-7f) << c.name << ": " << e.what;
}

// Gain in dB of a section at a frequency (Nyquist for freq < 0, DC for freq == 0).
double sectionDb (const Biquad& s, double freq, double rate)
{
    // Any negative frequency selects Nyquist, where w is pi whatever the rate. DC needs no branch,
    // because freq 0 gives w = 0.
    const double w = freq < 0.0 ? 3.141592653589793 : kTwoPi * freq / rate;
    // This is e^(-jw), the delay of one sample, so b1 and a1 multiply its first power and b2 and
    // a2 its square. The leading 1.0 of the denominator stands for a0, which Biquad does not store
    // separately here.
    const std::complex<double> z = std::polar (1.0, -w);
    // The float coefficients are widened before they are summed, because near DC the terms almost
    // cancel and float sums would lose more digits.
    const auto h = (double (s.b0) + double (s.b1) * z + double (s.b2) * z * z) / (1.0 + double (s.a1) * z + double (s.a2) * z * z);
    return 20.0 * std::log10 (std::abs (h));
}

// measuredDb is a callable, so the pedals are built while the test runs and not during static
// initialisation.
struct SectionCase
{
    const char* what;
    std::function<double()> measuredDb;
    double expectedDb;
};

// Each section's gain where it acts most (a peak at its centre, a shelf at DC or Nyquist). Float
// coefficients of low corners at the oversampled rate are good to a few hundredths of a dB.
const SectionCase sectionCases[] = {
    { "Scream Focus peak", []
      {
          auto p = prepared<PedalScream>();
          p->updateParameters (0.5f, 0.5f, 0.5f, 1.0f, true);
          return sectionDb (p->focusPeak[0], 1150.0, 4 * kRate);
      }, 3.5 },
    { "Scream Focus band-pass peak", []
      {
          auto p = prepared<PedalScream>();
          // No updateParameters comes first, so this section must already be set once prepare has
          // returned. The Hyper burn band-pass and the ZU-Z mid peak are read in the same way.
          return sectionDb (p->focusBandPass[1], 1150.0, 4 * kRate);
      }, 0.0 },
    { "Snarl mid cut", []
      {
          auto p = prepared<PedalSnarl>();
          p->updateParameters (0.5f, 0.5f, 0.5f, 1.0f, true);
          return sectionDb (p->midCut[0], 700.0, 8 * kRate);
      }, -7.5 },
    { "Snarl Orange high shelf at tone 1", []
      {
          auto p = prepared<PedalSnarl>();
          p->updateParameters (0.5f, 1.0f, 0.5f, 1.0f, true);
          // A high shelf reaches its full gain at Nyquist, hence the -1.0. A low shelf is measured
          // at 0.0 for the same reason.
          return sectionDb (p->highShelf[1], -1.0, 8 * kRate);
      }, 11.05 },
    { "Snarl Orange low shelf at tone 1", []
      {
          auto p = prepared<PedalSnarl>();
          p->updateParameters (0.5f, 1.0f, 0.5f, 1.0f, true);
          return sectionDb (p->lowShelf[0], 0.0, 8 * kRate);
      }, -5.95 },
    { "Hyper Square high shelf at tone 0.5", []
      {
          auto p = prepared<PedalHyper>();
          p->updateParameters (0.5f, 0.5f, 0.0f, 1.0f, true);
          // In the Square voicing the centre of the tone control is not flat: the high shelf
          // already cuts 4 dB there.
          return sectionDb (p->highShelf[0], -1.0, 8 * kRate);
      }, -4.0 },
    { "Hyper Square low shelf at tone 0", []
      {
          auto p = prepared<PedalHyper>();
          p->updateParameters (0.5f, 0.0f, 0.0f, 1.0f, true);
          return sectionDb (p->lowShelf[0], 0.0, 8 * kRate);
      }, 3.0 },
    { "Hyper input shelf", []
      {
          auto p = prepared<PedalHyper>();
          p->updateParameters (0.5f, 0.5f, 0.0f, 1.0f, false);
          return sectionDb (p->inputShelf[0], 0.0, 8 * kRate);
      }, -10.0 },
    { "Hyper burn band-pass peak", []
      {
          auto p = prepared<PedalHyper>();
          return sectionDb (p->burnBandPass[0], 1700.0, 8 * kRate);
      }, 0.0 },
    { "Chaos stage 1", []
      {
          auto p = prepared<PedalChaos>();
          p->updateParameters (0.5f, 0.5f, 0.5f, 0.5f, 1.0f, false);
          // The first index of filters picks the stage. What a stage does depends on the voicing:
          // stage 1 gives 6 dB at 1 kHz here and 20 dB at the same frequency in Crush.
          return sectionDb (p->filters[1][0], 1000.0, 4 * kRate);
      }, 6.0 },
    { "Chaos Low at 1", []
      {
          auto p = prepared<PedalChaos>();
          p->updateParameters (0.5f, 1.0f, 0.5f, 0.5f, 1.0f, false);
          return sectionDb (p->filters[3][0], 86.8, 4 * kRate);
      }, 15.0 },
    { "Chaos High at 0", []
      {
          auto p = prepared<PedalChaos>();
          p->updateParameters (0.5f, 0.5f, 0.0f, 0.5f, 1.0f, false);
          return sectionDb (p->filters[5][1], 1278.6, 4 * kRate);
      }, -15.0 },
    { "Chaos Crush stage 1", []
      {
          auto p = prepared<PedalChaos>();
          p->updateParameters (0.5f, 0.5f, 0.5f, 0.5f, 1.0f, true);
          return sectionDb (p->filters[1][0], 1000.0, 4 * kRate);
      }, 20.0 },
    { "Chaos Crush Low at 1", []
      {
          auto p = prepared<PedalChaos>();
          p->updateParameters (0.5f, 1.0f, 0.5f, 0.5f, 1.0f, true);
          // Crush spreads Low over two stages. Each is measured at its own centre and the decibels
          // are added, so 16 + 11 = 27 dB is a sum of two peaks and not the gain at one frequency.
          return sectionDb (p->filters[3][0], 105.0, 4 * kRate) + sectionDb (p->filters[4][0], 300.0, 4 * kRate);
      }, 16.0 + 11.0 },
    { "Chaos Crush presence at High 0.45", []
      {
          auto p = prepared<PedalChaos>();
          p->updateParameters (0.5f, 0.5f, 0.45f, 0.5f, 1.0f, true);
          // The presence stage shrinks as High goes up: 4.5 dB at 0.45, but 1.5 dB at 1 in the
          // next case.
          return sectionDb (p->filters[7][0], 4898.0, 4 * kRate);
      }, 4.5 },
    { "Chaos Crush presence at High 1", []
      {
          auto p = prepared<PedalChaos>();
          p->updateParameters (0.5f, 0.5f, 1.0f, 0.5f, 1.0f, true);
          return sectionDb (p->filters[7][0], 4898.0, 4 * kRate);
      }, 1.5 },
    { "Chaos Crush air shelf at High 1", []
      {
          auto p = prepared<PedalChaos>();
          p->updateParameters (0.5f, 0.5f, 1.0f, 0.5f, 1.0f, true);
          // Adds the air shelf at Nyquist to stage 5 at 1600 Hz, 6.6 + 9.0 = 15.6 dB in all,
          // because in Crush High moves both.
          return sectionDb (p->filters[8][0], -1.0, 4 * kRate) + sectionDb (p->filters[5][0], 1600.0, 4 * kRate);
      }, 6.6 + 9.0 },
    { "Chaos Crush low-pass corner at High 1", []
      {
          auto p = prepared<PedalChaos>();
          p->updateParameters (0.5f, 0.5f, 1.0f, 0.5f, 1.0f, true);
          return sectionDb (p->filters[9][0], 10500.0, 4 * kRate);
      }, 20.0 * std::log10 (0.707) }, // a cookbook low-pass has |H| = Q at its corner
    { "ZU-Z bass at 1", []
      {
          auto p = prepared<PedalOdx>();
          // Bass is the fourth argument and stands at 1 here; the other ZU-Z cases leave it at
          // 0.5, where the section is flat.
          p->updateParameters (0.5f, 0.5f, 0.5f, 1.0f, false);
          return sectionDb (p->bassPeak[0], 100.0, 4 * kRate);
      }, 24.0 },
    { "ZU-Z tone at 0", []
      {
          auto p = prepared<PedalOdx>();
          p->updateParameters (0.5f, 0.0f, 0.5f, 0.5f, false);
          return sectionDb (p->toneShelf[0], -1.0, 4 * kRate);
      }, -8.0 },
    { "ZU-Z Push shelf", []
      {
          auto p = prepared<PedalOdx>();
          p->updateParameters (0.5f, 0.5f, 0.5f, 0.5f, true);
          // Read at DC, where a low shelf has its full gain. With Push off the same section must
          // be flat, which the next test checks.
          return sectionDb (p->pushShelf[0], 0.0, 4 * kRate);
      }, 6.0 },
    { "ZU-Z mid peak", []
      {
          auto p = prepared<PedalOdx>();
          return sectionDb (p->midPeak[0], 850.0, 4 * kRate);
      }, 3.0 },
};

TEST (PedalVoicing, SectionsBoostAndCutByTheirStatedAmounts)
{
    // The tolerance is absolute, in decibels: 0.06 dB is about 0.7 % in amplitude.
    for (const auto& c : sectionCases)
        EXPECT_NEAR (c.measuredDb(), c.expectedDb, 0.06) << c.what;
}

TEST (PedalVoicing, ToneControlsAtTheirCentreLeaveTheirSectionsFlat)
{
    // The rate is 4 * kRate even for Snarl and Hyper, which run at 8 * kRate. That does no harm,
    // since a flat section has unit gain at every angle; for them the 1000 Hz point simply stands
    // for 2000 Hz.
    auto expectFlat = [] (const Biquad& s, const char* what)
    {
        for (double f : { 0.0, 100.0, 1000.0, 5000.0, -1.0 })
            EXPECT_NEAR (sectionDb (s, f, 4 * kRate), 0.0, 1.0e-3) << what << " at " << f;
    };
    auto chaos = prepared<PedalChaos>();
    chaos->updateParameters (0.5f, 0.5f, 0.5f, 0.5f, 1.0f, false);
    // Stages 3 to 8 are the ones expected to be flat in the normal voicing with Low and High
    // centred. Stage 1 is left out because it has a fixed 6 dB there.
    for (int k : { 3, 4, 5, 6, 7, 8 })
        expectFlat (chaos->filters[k][0], "Chaos normal stage");
    auto odx = prepared<PedalOdx>();
    odx->updateParameters (0.5f, 0.5f, 0.5f, 0.5f, false);
    expectFlat (odx->bassPeak[0], "ZU-Z bass");
    expectFlat (odx->toneShelf[0], "ZU-Z tone");
    expectFlat (odx->pushShelf[0], "ZU-Z Push off");
    auto snarl = prepared<PedalSnarl>();
    snarl->updateParameters (0.5f, 0.5f, 0.5f, 1.0f, true);
    expectFlat (snarl->highShelf[0], "Snarl high shelf");
    expectFlat (snarl->lowShelf[0], "Snarl low shelf");
    auto hyper = prepared<PedalHyper>();
    // Tone is off centre at 0.2 on purpose of the check: in the normal voicing both shelves must
    // be flat even so, unlike in Square.
    hyper->updateParameters (0.5f, 0.2f, 0.5f, 1.0f, false);
    expectFlat (hyper->highShelf[0], "Hyper normal high shelf");
    expectFlat (hyper->lowShelf[0], "Hyper normal low shelf");
}

TEST (PedalVoicing, HyperSquareBiasLeavesNoOffsetOnSilence)
{
    juce::ScopedNoDenormals noDenormals;
    PedalHyper p;
    p.prepare (kRate, kBlock);
    p.enabled = true;
    p.updateParameters (0.0f, 0.5f, 0.0f, 1.0f, true); // bias 0.16 into the clipper
    // One second of silence. The constant bias becomes an offset behind the clipper, which has to
    // decay before the output is judged.
    const auto out = runPedal (p, std::vector<float> (48000, 0.0f));
    // Checks the last 0.1 s, so the pedal has 0.9 s to settle. The limit of 1e-4 is -80 dB
    // relative to full scale.
    for (size_t i = out.size() - 4800; i < out.size(); ++i)
        ASSERT_LT (std::abs (out[i]), 1.0e-4f) << i;
}

TEST (PedalVoicing, UpdatesRecomputeOnlyOnChangeOrAfterReset)
{
    PedalScream p;
    p.prepare (kRate, kBlock);
    p.updateParameters (0.5f, 0.5f, 0.5f, 1.0f, false);
    // A value written behind the update's back survives an unchanged update and is replaced after reset.
    p.gain = -1.0f;
    p.updateParameters (0.5f, 0.5f, 0.5f, 1.0f, false);
    // Exact equality is right here, because an update that skips its work leaves the stored -1
    // untouched.
    EXPECT_EQ (p.gain, -1.0f);
    p.reset();
    p.updateParameters (0.5f, 0.5f, 0.5f, 1.0f, false);
    // Drive 0.5 gives the midpoint of the two gains in the Scream case above: (11.851064 +
    // 118.23404) / 2 = 65.04255.
    EXPECT_NEAR (p.gain, 65.04255f, 1.0e-3f);
}

TEST (PedalVoicing, SwoleToneStackFollowsFilterScoopAndRateOnly)
{
    juce::ScopedNoDenormals noDenormals;
    PedalSwole p;
    p.prepare (kRate, kBlock);
    p.updateParameters (0.5f, 0.3f, 0.5f, 1.0f, false, false);
    // A copy, not a reference, since the section itself is overwritten below.
    const auto first = p.toneStack[0];

    // Plants a value that survives as long as the tone stack is not recomputed.
    p.toneStack[0].b0 = 123.0;
    p.updateParameters (0.9f, 0.3f, 0.8f, 0.5f, true, false); // loudness, sustain, mix, crunch only
    EXPECT_EQ (p.toneStack[0].b0, 123.0);

    // Scoop is the one argument that differs from the previous call, so the recomputation must
    // come from it.
    p.updateParameters (0.9f, 0.3f, 0.8f, 0.5f, true, true);
    EXPECT_NE (p.toneStack[0].b0, 123.0);
    EXPECT_NE (p.toneStack[0].b0, first.b0);

    p.prepare (2.0 * kRate, kBlock);
    p.updateParameters (0.5f, 0.3f, 0.5f, 1.0f, false, false);
    EXPECT_NE (p.toneStack[0].a1, first.a1) << "a new rate needs a new bilinear transform";
    // Going back to the first rate leaves the controls as they were in the last update, so the
    // rate alone must trigger the recomputation and restore the first coefficients.
    p.prepare (kRate, kBlock);
    p.updateParameters (0.5f, 0.3f, 0.5f, 1.0f, false, false);
    EXPECT_DOUBLE_EQ (p.toneStack[0].a1, first.a1);
    // Entry 1 is compared with the copy of entry 0, which also shows that both entries get the
    // same coefficients.
    EXPECT_DOUBLE_EQ (p.toneStack[1].b2, first.b2);
}

TEST (PedalVoicing, SwoleToneStackIsAStablePassiveNetworkAtEveryPosition)
{
    // Passive: no gain above unity anywhere, and Scoop digs deeper into the mids than the 56 kOhm path.
    auto magnitude = [] (const PedalSwole::ToneStackSection& s, double freq, double rate)
    {
        // Same evaluation as sectionDb, but for the tone stack's own section type and as a plain
        // ratio instead of decibels.
        const std::complex<double> z = std::polar (1.0, -kTwoPi * freq / rate);
        return std::abs ((s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z));
    };
    PedalSwole p;
    p.prepare (kRate, kBlock);
    for (bool scoop : { false, true })
        for (float filter : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        {
            // Calls the calculation directly, so the result does not depend on whether
            // updateParameters sees a change.
            p.updateToneStack (filter, scoop);
            const auto& s = p.toneStack[0];
            // a2 is the product of the two poles, so a magnitude of 1 or more would put at least
            // one pole on or outside the unit circle.
            EXPECT_LT (std::abs (s.a2), 1.0) << "filter " << filter << " scoop " << scoop;
            // Steps by a ratio of 1.25, which gives 31 frequencies from 20 Hz to about 16.2 kHz.
            // The 1e-6 in the check leaves room for rounding where the gain is exactly 1.
            for (double f = 20.0; f < 20000.0; f *= 1.25)
                EXPECT_LE (magnitude (s, f, p.oversampledRate), 1.0 + 1.0e-6) << "filter " << filter << " at " << f;
        }
    p.updateToneStack (0.5f, false);
    const double plain = magnitude (p.toneStack[0], 700.0, p.oversampledRate);
    p.updateToneStack (0.5f, true);
    EXPECT_LT (magnitude (p.toneStack[0], 700.0, p.oversampledRate), plain);
}

// Swole's circuit runs its stages on chunks of the block, so a host block of any length must give the same
// samples: chunk boundaries fall elsewhere for every length, and a slip at one would show here.
TEST (PedalVoicing, SwoleGivesTheSameSamplesWhateverTheHostBlockLength)
{
    juce::ScopedNoDenormals noDenormals;
    const auto input = noise (0.7f, 4000, 11);
    for (bool crunch : { false, true })
        for (int channels : { 1, 2 })
        {
            std::vector<float> reference, referenceRight;
            // 512 comes first and becomes the reference. Of 4000 samples, blocks of 512 leave a
            // last block of 416 and blocks of 37 leave one of 4, while 1 and 200 divide evenly.
            for (int block : { 512, 37, 1, 200 })
            {
                // A new pedal for each length, so that every run starts from the same state and
                // the block length is the one difference.
                PedalSwole p;
                p.prepare (kRate, kBlock);
                p.enabled = true;
                // Scoop is the opposite of crunch, so two passes see each switch both on and off.
                p.updateParameters (0.6f, 0.4f, 0.7f, 0.8f, crunch, ! crunch);
                std::vector<float> right;
                const auto left = runPedal (p, input, channels, block, &right);
                if (reference.empty())
                {
                    reference = left;
                    referenceRight = right;
                    continue;
                }
                // Compares without a tolerance: a different order of operations at a chunk
                // boundary would already fail.
                ASSERT_EQ (left, reference) << "crunch " << crunch << ", " << channels << " channels, blocks of " << block;
                ASSERT_EQ (right, referenceRight) << "crunch " << crunch << ", " << channels << " channels, blocks of " << block;
            }
        }
}

// Swole's circuit clears its tiny filter states every few samples rather than on every sample; in a long tail
// they must still end in exact zeros without passing through the subnormal range, whatever the floating-point
// mode (no ScopedNoDenormals here), in the one-channel and the two-lane form.
TEST (PedalVoicing, SwoleSilentTailReachesExactZeroWithoutSubnormals)
{
    const auto subnormal = [] (float v) { return std::fpclassify (v) == FP_SUBNORMAL; };
    for (int channels : { 1, 2 })
    {
        PedalSwole p;
        p.prepare (kRate, kBlock);
        p.enabled = true;
        p.updateParameters (0.8f, 0.3f, 0.9f, 1.0f, true, false);
        // 4096 samples of noise charge the filter states, so that the silence afterwards has
        // something to decay from.
        runPedal (p, noise (0.8f, kBlock * 8, 5), channels);
        // 240 blocks of 512 samples are 2.56 s of silence. The pedal keeps its state between the
        // calls, so they form one continuous tail, and the states are inspected at the end of each
        // block.
        for (int block = 0; block < 240; ++block)
        {
            runPedal (p, std::vector<float> (kBlock, 0.0f), channels);
            for (int ch = 0; ch < channels; ++ch)
            {
                for (const auto* f : { &p.inputStageHighPass[ch], &p.firstHighPass[ch], &p.secondHighPass[ch],
                                       &p.firstLowPass[ch], &p.secondLowPass[ch], &p.outputLowPass[ch] })
                    ASSERT_FALSE (subnormal (f->state)) << channels << " channels, block " << block;
                for (const auto* d : { &p.firstDcBlockers[ch], &p.secondDcBlockers[ch], &p.outputDcBlockers[ch] })
                    ASSERT_FALSE (subnormal (d->y1)) << channels << " channels, block " << block;
            }
        }
        for (int ch = 0; ch < channels; ++ch)
        {
            // The loop above accepts any normal value, so this is what proves that the output
            // states really arrived at zero.
            EXPECT_EQ (p.outputLowPass[ch].state, 0.0f) << channels << " channels";
            EXPECT_EQ (p.outputDcBlockers[ch].y1, 0.0f) << channels << " channels";
        }
    }
}

TEST (PedalVoicing, ZuzPushFadesTheMidPeakOver5msButNotAfterReset)
{
    juce::ScopedNoDenormals noDenormals;
    PedalOdx p;
    p.prepare (kRate, kBlock);
    p.enabled = true;
    p.updateParameters (0.5f, 0.5f, 0.5f, 0.5f, true);
    EXPECT_EQ (p.pushRamps[0].getCurrentValue(), 1.0f) << "the first update after reset applies Push at once";

    // Push is switched off on a pedal that has already been updated, so this time the change must
    // ramp instead of jumping.
    p.updateParameters (0.5f, 0.5f, 0.5f, 0.5f, false);
    EXPECT_TRUE (p.pushRamps[0].isSmoothing());
    // At 4 times 48 kHz the 5 ms fade lasts 960 samples, and 120 host samples advance it by 480.
    runPedal (p, std::vector<float> (120, 0.1f)); // 480 oversampled samples: half way
    EXPECT_NEAR (p.pushRamps[0].getCurrentValue(), 0.5f, 1.0e-3f);
    // Both ramps have to move together, or the two channels would fade at different times.
    EXPECT_NEAR (p.pushRamps[1].getCurrentValue(), 0.5f, 1.0e-3f);
    runPedal (p, std::vector<float> (120, 0.1f));
    // The remaining 480 oversampled samples complete the fade, and the ramp must land on exactly 0
    // and not merely near it.
    EXPECT_EQ (p.pushRamps[0].getCurrentValue(), 0.0f);
    EXPECT_FALSE (p.pushRamps[0].isSmoothing());
}
} // namespace
