// The chain encodings and the board that runs the pedals in the order they give.

#include "PedalTestSupport.h"

#include <gtest/gtest.h>

using namespace zalmor::dsp;
using namespace zalmor::dsp::testing;

namespace
{
// Converts between chain numbers and lists of four slots, then checks a board driven by such
// numbers. A slot holds a zero-based pedal index; the number holds that index plus one as a digit,
// lowest digit first, with 0 for a gap. The PedalChain tests call the conversions directly. The
// Board tests start from a prepared board, and those that play audio compare its output with the
// input or with the same pedals run by hand.
constexpr int E = -1; // empty slot

PedalChainSlots slots (int s1, int s2, int s3, int s4)
{
    PedalChainSlots s;
    s.slots = { s1, s2, s3, s4 };
    return s;
}

// Failure text only; an empty slot prints as -1, so slots (0, E, 1, E) reads "0,-1,1,-1".
std::string describe (const PedalChainSlots& s)
{
    return std::to_string (s[0]) + "," + std::to_string (s[1]) + "," + std::to_string (s[2]) + "," + std::to_string (s[3]);
}

// Expected slots follow from peeling digits off the low end: 9 in base 7 is 2 + 1 * 7, so the
// digits are 2 then 1 and the slots hold pedals 1 and 0. A repeated pedal keeps its first slot and
// leaves the later ones empty.
TEST (PedalChain, DecodesEveryEncoding)
{
    struct Case
    {
        int value, base;
        PedalChainSlots expected;
    };
    const Case cases[] = {
        { 1, 16, slots (0, E, E, E) },
        { 0, 16, slots (E, E, E, E) },
        { 0x1111, 16, slots (0, E, E, E) },       // repeats are dropped
        { 0x0089, 16, slots (E, E, E, E) },       // 9 and 8 are no pedal
        { 0x7654, 16, slots (3, 4, 5, 6) },
        { 0x0201, 16, slots (0, E, 1, E) },       // a gap stays a gap
        { 0x12345, 16, slots (4, 3, 2, 1) },      // a fifth digit is ignored
        { 65535, 16, slots (E, E, E, E) },
        { 2400, 7, slots (5, E, E, E) },          // base-7 digits 6, 6, 6, 6
        { 9, 7, slots (1, 0, E, E) },
        { 7 * 7 * 6 + 7 * 3 + 1, 7, slots (0, 2, 5, E) },
        { 624, 5, slots (3, E, E, E) },           // base-5 digits 4, 4, 4, 4
        { 7, 5, slots (1, 0, E, E) },
        { 1 + 2 * 5 + 3 * 25 + 4 * 125, 5, slots (0, 1, 2, 3) },
        { -5, 16, slots (E, E, E, E) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decodePedalChain (c.value, c.base), c.expected)
            << c.value << " in base " << c.base << " gave " << describe (decodePedalChain (c.value, c.base));
}

// A pedal too high for a base is written as 0 in its place, so the others keep their slots: (6, 0)
// gives 0 + 1 * 7 = 7 in base 7 and 0 + 1 * 5 = 5 in base 5.
TEST (PedalChain, EncodesSlotsIntoAllFourParameters)
{
    struct Case
    {
        PedalChainSlots s;
        int chain, board, slotsValue, order;
    };
    // The order column ranks a permutation of pedals 0 to 3 alone: those present come first in
    // slot order, the absent ones follow in ascending order. (2, 0, 1, E) is completed to (2, 0,
    // 1, 3), at position 2 * 6 + 0 + 0 = 12.
    const Case cases[] = {
        { slots (6, 0, E, E), 0x17, 7, 5, 0 },   // Swole cannot be written in the older encodings
        { slots (1, 0, E, E), 0x12, 9, 7, 6 },   // (1, 0, 2, 3)
        { slots (2, 0, 1, E), 0x213, 3 + 7 + 2 * 49, 3 + 5 + 2 * 25, 12 }, // (2, 0, 1, 3)
        { slots (3, 4, 5, 6), 0x7654, 4 + 5 * 7 + 6 * 49, 4, 18 },         // (3, 0, 1, 2)
        { slots (E, E, E, E), 0, 0, 0, 0 },
        { slots (E, 3, 2, 1), 0x2340, 4 * 7 + 3 * 49 + 2 * 343, 4 * 5 + 3 * 25 + 2 * 125, 23 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (encodePedalChain (c.s), c.chain) << describe (c.s);
        EXPECT_EQ (encodePedalBoard (c.s), c.board) << describe (c.s);
        EXPECT_EQ (encodePedalSlots (c.s), c.slotsValue) << describe (c.s);
        EXPECT_EQ (encodePedalOrder (c.s), c.order) << describe (c.s);
    }
}

TEST (PedalChain, EveryChainValueSurvivesAnEncodeDecodeRoundTrip)
{
    for (int value = 0; value <= 65535; ++value)
    {
        const auto decoded = decodePedalChain (value, 16);
        // Slots are compared, not numbers, because several numbers share one meaning: 0x1111
        // decodes like 0x0001 and is encoded back as the latter.
        ASSERT_EQ (decodePedalChain (encodePedalChain (decoded), 16), decoded) << value;
    }
}

// Positions outside 0 to 23 take the nearest end, as the entries for 99 and -4 show.
TEST (PedalChain, PermutationTableIsLexicographic)
{
    const std::pair<int, std::array<int, 4>> entries[] = {
        { 0, { 0, 1, 2, 3 } }, { 1, { 0, 1, 3, 2 } }, { 2, { 0, 2, 1, 3 } }, { 5, { 0, 3, 2, 1 } },
        { 6, { 1, 0, 2, 3 } }, { 12, { 2, 0, 1, 3 } }, { 23, { 3, 2, 1, 0 } }, { 99, { 3, 2, 1, 0 } },
        { -4, { 0, 1, 2, 3 } },
    };
    for (const auto& [position, permutation] : entries)
        EXPECT_EQ (pedalOrderPermutation (position), permutation) << position;
}

TEST (PedalChain, LegacyOnSwitchesAndOrderGiveTheChain)
{
    const bool none[4] = { false, false, false, false };
    // With every switch off the result is still 1, pedal 0 in the first slot, whatever the order
    // says; it is not the empty chain 0.
    EXPECT_EQ (encodeLegacyPedalChain (none, 0), 1);
    EXPECT_EQ (encodeLegacyPedalChain (none, 17), 1);

    // Order 23 is (3, 2, 1, 0); skipping the pedals that are off leaves 2 then 0, digits 3 then 1,
    // hence 0x13. Order 0 visits them the other way round.
    const bool firstAndThird[4] = { true, false, true, false };
    EXPECT_EQ (encodeLegacyPedalChain (firstAndThird, 23), 0x13);
    EXPECT_EQ (encodeLegacyPedalChain (firstAndThird, 0), 0x31);
    EXPECT_EQ (encodeLegacyPedalChain (firstAndThird, 40), 0x13); // clamped to 23

    const bool all[4] = { true, true, true, true };
    EXPECT_EQ (encodeLegacyPedalChain (all, 12), 0x4213);
}

class Board : public ::testing::Test
{
protected:
    // Flushes denormals for as long as the fixture lives, so the whole test body runs in the same
    // floating-point mode.
    juce::ScopedNoDenormals noDenormals;
    PedalBoard board;

    void SetUp() override
    {
        board.prepare (kRate, kBlock);
    }

    // The input length must be a multiple of kBlock, since each pass reads and writes a full
    // block. Both channels get the same signal and only channel 0 is returned. Pedal states and
    // fades carry over from one call to the next.
    std::vector<float> runBoard (const std::vector<float>& input)
    {
        std::vector<float> out (input.size());
        juce::AudioBuffer<float> buffer (2, kBlock);
        for (size_t start = 0; start < input.size(); start += kBlock)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input.data() + start, kBlock);
            board.process (buffer);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock, out.begin() + static_cast<long> (start));
        }
        return out;
    }
};

TEST_F (Board, KnowsWhichPedalsAreInTheChain)
{
    board.chainValue = 0x0321;
    for (int k = 0; k < numPedals; ++k)
        EXPECT_EQ (board.isInChain (k), k <= 2) << k;
    EXPECT_FALSE (board.isInChain (-1));
    EXPECT_FALSE (board.isInChain (7));

    // Clamping gives 65535, whose digits of 15 name no pedal. Wrapping to 16 bits would give
    // 0x1170, which contains pedal 0, so the next check tells the two apart.
    board.chainValue = 70000; // out of range values are clamped, not wrapped
    EXPECT_FALSE (board.isInChain (0));
    EXPECT_EQ (board.pedal (odxPedal), &board.odx);
    EXPECT_EQ (board.pedal (7), nullptr);
}

TEST_F (Board, EmptySlotsAndDisabledPedalsPassTheAudio)
{
    const auto input = noise (0.5f, 4 * kBlock, 9);
    // Setting parameters does not enable the pedal, so chain 1 below names a pedal that is present
    // but off.
    board.scream.updateParameters (0.8f, 0.5f, 0.5f, 1.0f, false);
    for (int chain : { 0, 0x0089, 0x7654321, 1 })
    {
        board.chainValue = chain;
        EXPECT_EQ (runBoard (input), input) << chain;
    }
}

TEST_F (Board, RunsThePedalsInSlotOrderAndFadesARemovedPedalAfterTheChain)
{
    // Reference: the same two pedals outside a board, run by hand in the expected order.
    PedalScream scream;
    PedalSnarl snarl;
    scream.prepare (kRate, kBlock);
    snarl.prepare (kRate, kBlock);
    for (auto* s : { &scream, &board.scream })
        s->updateParameters (0.9f, 0.5f, 0.5f, 1.0f, false);
    for (auto* s : { &snarl, &board.snarl })
        s->updateParameters (0.7f, 0.5f, 0.5f, 1.0f, true);
    // The casts give the list one element type; the parameters were set through the concrete types
    // above because the two signatures differ.
    for (PedalBase* p : { (PedalBase*) &scream, (PedalBase*) &snarl, (PedalBase*) &board.scream, (PedalBase*) &board.snarl })
        p->enabled = true;

    const auto input = sine (220.0, kRate, 16 * kBlock, 0.2f);
    // The hand-run pedals keep their state between calls, so they must go through the same
    // sequence of runs as the board for the exact comparisons to hold.
    auto byHand = [&] (std::initializer_list<PedalBase*> order)
    {
        std::vector<float> out (input.size());
        juce::AudioBuffer<float> buffer (2, kBlock);
        for (size_t start = 0; start < input.size(); start += kBlock)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input.data() + start, kBlock);
            for (auto* p : order)
                p->process (buffer);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock, out.begin() + static_cast<long> (start));
        }
        return out;
    };

    board.chainValue = 0x0201; // Scream, empty, Snarl
    const auto screamFirst = runBoard (input);
    EXPECT_EQ (screamFirst, byHand ({ &scream, &snarl }));

    board.chainValue = 0x12; // Snarl, Scream
    const auto snarlFirst = runBoard (input);
    EXPECT_EQ (snarlFirst, byHand ({ &snarl, &scream }));
    // Shows that the order is audible here; if both orders sounded alike, the comparisons above
    // could not detect a wrong one.
    EXPECT_GT (std::abs (harmonicDistortion (screamFirst, 220.0, 2400) - harmonicDistortion (snarlFirst, 220.0, 2400)), 1.0e-3);

    // Snarl taken out of slot 1 (the processor disables it): it now fades out after Scream.
    board.chainValue = 0x1;
    // Both copies are switched off together so that their fades start from the same point.
    board.snarl.enabled = snarl.enabled = false;
    EXPECT_EQ (runBoard (input), byHand ({ &scream, &snarl }));
    // Exactly zero: the fade has finished within this run, not merely become small.
    EXPECT_EQ (PedalProbe::fadeCurrent (board.snarl), 0.0f);
}

TEST_F (Board, PrepareReadiesEveryPedalAtItsOwnOversampling)
{
    // Prepares a second time, at another rate and block size than SetUp used.
    board.prepare (2.0 * kRate, 256);
    // The table is indexed by the board's pedal number, so both must list the pedals in the same
    // order.
    const auto models = allPedalModels();
    for (int k = 0; k < numPedals; ++k)
    {
        const auto* oversampler = PedalProbe::oversampler (*board.pedal (k));
        ASSERT_NE (oversampler, nullptr) << models[static_cast<size_t> (k)].name;
        EXPECT_EQ (static_cast<int> (oversampler->getOversamplingFactor()), models[static_cast<size_t> (k)].oversamplingFactor)
            << models[static_cast<size_t> (k)].name;
        EXPECT_EQ (PedalProbe::fadeCurrent (*board.pedal (k)), 0.0f);
    }
}

TEST_F (Board, ResetRestartsEveryPedal)
{
    // A prepared board already has its fades at 0, so they are raised first; otherwise the check
    // after the reset would pass without one.
    for (int k = 0; k < numPedals; ++k)
        PedalProbe::fadeCurrent (*board.pedal (k)) = 1.0f;
    const auto generation = PedalProbe::resetGeneration (board.swole);
    board.reset();
    for (int k = 0; k < numPedals; ++k)
        EXPECT_EQ (PedalProbe::fadeCurrent (*board.pedal (k)), 0.0f) << k;
    EXPECT_EQ (PedalProbe::resetGeneration (board.swole), generation + 1);
}
} // namespace
