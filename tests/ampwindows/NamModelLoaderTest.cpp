// From capture bytes to networks: the embedded lookup, container reduction and network set-up.
#include "ProbeCaptures.h"

#include <gtest/gtest.h>

namespace
{
using nlohmann::json;

// With a receptive field of 1 and no bias the network has a single weight, so the gain doubles as
// a label that shows which model was picked. No sample rate is given, which lets a test see where
// one comes from.
json linearModel (double gain)
{
    return json { { "version", "0.5.4" }, { "architecture", "Linear" },
                  { "config", { { "receptive_field", 1 }, { "bias", false } } }, { "weights", { gain } } };
}

TEST (NamModelLoader, EmbeddedNamesAreLookedUpTheWayTheCatalogueNamesThem)
{
    EXPECT_NE (zalmor::openEmbeddedModelStream ("CAB1.wav"), nullptr);
    EXPECT_NE (zalmor::openEmbeddedModelStream ("CAB3.wav"), nullptr);
    EXPECT_EQ (zalmor::openEmbeddedModelStream ("cab1.wav"), nullptr); // cabinets match exactly
    EXPECT_EQ (zalmor::openEmbeddedModelStream ("CAB4.wav"), nullptr);
    EXPECT_EQ (zalmor::openEmbeddedModelStream ("nothing.nam"), nullptr);
    EXPECT_EQ (zalmor::openEmbeddedModelStream (""), nullptr);

    auto cabinet = zalmor::openEmbeddedModelStream ("CAB2.wav");
    ASSERT_NE (cabinet, nullptr);
    // Four characters are enough to show that WAV data came back and not just a non-null stream.
    EXPECT_EQ (cabinet->readEntireStreamAsString().substring (0, 4), "RIFF");
}

// Two of the five submodels cannot win, since one has text for its max_value and one has none. Of
// the limits 1.0, 0.25 and 0.25 the earlier 0.25 is taken, so the weights must be 0.5; 2.0 would
// mean the largest was chosen and 3.0 a wrong tie-break or an unusable entry.
TEST (NamModelLoader, AContainerBecomesItsSmallestModelWithTheRateAndMetadataCarriedOver)
{
    const json small = linearModel (0.5), large = linearModel (2.0), other = linearModel (3.0);
    const json container { { "version", "0.5.4" },
                           { "architecture", "SlimmableContainer" },
                           { "sample_rate", 48000 },
                           { "metadata", { { "loudness", -20.0 } } },
                           { "weights", json::array() },
                           { "config",
                             { { "submodels", json::array ({ json { { "max_value", 1.0 }, { "model", large } },
                                                             json { { "max_value", "low" }, { "model", other } },
                                                             json { { "model", other } },
                                                             json { { "max_value", 0.25 }, { "model", small } },
                                                             json { { "max_value", 0.25 }, { "model", other } } }) } } } };

    const auto reduced = zalmor::normaliseModelJson (container);
    EXPECT_EQ (reduced["architecture"], "Linear");
    EXPECT_EQ (reduced["weights"], small["weights"]); // the first of the two smallest
    EXPECT_EQ (reduced["sample_rate"], 48000);
    EXPECT_EQ (reduced["metadata"]["loudness"], -20.0);

    // A submodel's own rate wins over the container's.
    auto own = container;
    // Index 3 is the submodel that wins the reduction. A rate set on one of the others would be
    // discarded with it and prove nothing.
    own["config"]["submodels"][3]["model"]["sample_rate"] = 44100;
    EXPECT_EQ (zalmor::normaliseModelJson (own)["sample_rate"], 44100);

    // Everything else passes through unchanged.
    for (const json& unchanged : { linearModel (1.0), json::array ({ 1, 2 }), json ("text"),
                                   json { { "architecture", "SlimmableContainer" }, { "config", { { "submodels", json::array() } } } },
                                   json { { "architecture", "SlimmableContainer" }, { "config", 3 } },
                                   json { { "architecture", "SlimmableContainer" },
                                          { "config", { { "submodels", json::array ({ json { { "max_value", 1.0 } } }) } } } } })
        EXPECT_EQ (zalmor::normaliseModelJson (unchanged), unchanged);
}

TEST (NamModelLoader, NetworksRunAtTheModelRateWithRoomForAHostBlock)
{
    // The expected size is the host block converted to 48000 Hz and rounded up, but not less than
    // the block itself. 512 samples at 44100 Hz become 557.3, so 558; 100 at 22050 Hz become
    // 217.7, so 218; 64 at 96000 Hz would need just 32 and stay at 64.
    const struct
    {
        double rate;
        int block, expected;
    } cases[] = { { 48000.0, 512, 512 }, { 44100.0, 512, 558 }, { 96000.0, 64, 64 }, { 22050.0, 100, 218 } };
    for (const auto& c : cases)
    {
        const auto network = zalmor::createNamDsp (linearModel (1.0), c.rate, c.block);
        ASSERT_NE (network, nullptr);
        EXPECT_EQ (network->GetMaxBufferSize(), c.expected) << c.rate;
        // The network is set to 48000 Hz in all four rows, so the host rate affects its buffer
        // size and not the rate it runs at.
        EXPECT_EQ (network->GetExternalSampleRate(), 48000.0);
        EXPECT_FALSE (network->GetPrewarmOnReset());
    }
    // An unknown architecture leaves this function as an exception. The loaders tested below
    // report failure by a null pointer and a log line instead, so a direct caller has to be ready
    // to catch.
    EXPECT_THROW (zalmor::createNamDsp (json { { "version", "0.5.4" }, { "architecture", "Nonsense" }, { "config", json::object() },
                                               { "weights", json::array() } },
                                        48000.0, 64),
                  std::exception);
}

TEST (NamModelLoader, PairsFailTogetherAndSayWhy)
{
    // Makes a source that ignores the requested name and opens a new stream over the same body on
    // each call. The final true makes the stream keep its own copy, which it needs because the
    // memory block is a temporary.
    const auto text = [] (std::string body)
    {
        return [body] (const juce::String&) -> std::unique_ptr<juce::InputStream>
        { return std::make_unique<juce::MemoryInputStream> (juce::MemoryBlock (body.data(), body.size()), true); };
    };

    // Declared outside the blocks so that the second load starts with the two networks of the
    // first. The null checks there show that a failed load clears old pointers rather than leaving
    // them in place.
    std::shared_ptr<nam::DSP> left, right;
    {
        probe::LogCapture log;
        EXPECT_TRUE (zalmor::loadNamModelPair (text (linearModel (1.0).dump()), "x.nam", 48000.0, 64, left, right, true));
        EXPECT_NE (left, nullptr);
        EXPECT_NE (right, nullptr);
        // The channels need two separate networks, because a shared one would run both signals
        // through the same state.
        EXPECT_NE (left, right);
        EXPECT_TRUE (log.lines.isEmpty());
    }
    {
        probe::LogCapture log;
        EXPECT_FALSE (zalmor::loadNamModelPair (text ("{ not json"), "bad.nam", 48000.0, 64, left, right, true));
        EXPECT_EQ (left, nullptr);
        EXPECT_EQ (right, nullptr);
        // One line for the whole pair, not one per channel.
        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_TRUE (log.lines[0].startsWith ("ZALMOR NAM load failed for bad.nam: "));
        // An empty array parses without error, so this failure arises after parsing, from JSON
        // that does not describe a model.
        EXPECT_EQ (zalmor::loadNamModel (text ("[]"), "odd.nam", 48000.0, 64), nullptr);
        EXPECT_EQ (log.lines.size(), 2);
        // Nested far deeper than any capture: refused before anything recurses over it.
        std::string deep;
        // Every brace opened here is closed below, so the text is well-formed and it is the depth
        // of 100000 objects that gets it refused, not a syntax error.
        for (int i = 0; i < 100000; ++i)
            deep += R"({"a":)";
        deep += "1" + std::string (100000, '}');
        EXPECT_EQ (zalmor::loadNamModel (text (deep), "deep.nam", 48000.0, 64), nullptr);
        ASSERT_EQ (log.lines.size(), 3);
        EXPECT_TRUE (log.lines[2].startsWith ("ZALMOR NAM load failed for deep.nam: ")) << log.lines[2];
    }
    {
        probe::LogCapture log;
        const zalmor::ModelStreamSource none = [] (const juce::String&) { return std::unique_ptr<juce::InputStream>(); };
        EXPECT_FALSE (zalmor::loadNamModelPair (none, "gone.nam", 48000.0, 64, left, right, false));
        EXPECT_EQ (zalmor::loadNamModel (none, "gone.nam", 48000.0, 64), nullptr);
        EXPECT_TRUE (log.lines.isEmpty()); // a missing file is not a load failure
    }
}
} // namespace
