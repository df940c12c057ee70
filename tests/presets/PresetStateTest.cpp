// The processor's side of presets: the current preset's name on the state, and which documents may
// become the parameter state.
#include "processor/PluginProcessor.h"
#include "processor/StateText.h"

#include "tests/presets/PresetTestSupport.h"
#include "tests/support/ProcessorTestSupport.h"

namespace
{
using zalmor::testing::hostState;
using zalmor::testing::valueOf;

// The name contains an ampersand and quotes, which XML has to escape, so it also shows that they
// survive the way out and back.
TEST (PresetState, TheCurrentNameTravelsWithTheHostState)
{
    ZALMORAudioProcessor processor;
    EXPECT_EQ (processor.getCurrentPresetName(), "");
    processor.setCurrentPresetName ("Night & \"Day\"");
    EXPECT_EQ (processor.getCurrentPresetName(), "Night & \"Day\"");

    // This instance has never been given the name, so it can arrive only through the blob.
    ZALMORAudioProcessor restored;
    const auto blob = hostState (processor);
    restored.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (restored.getCurrentPresetName(), "Night & \"Day\"");
}

// Documents with the wrong root must leave everything as it was, and one with the right root must
// then apply and survive a host save.
TEST (PresetState, OnlyStateDocumentsAreApplied)
{
    ZALMORAudioProcessor processor;
    zalmor::testing::setParameter (processor, "depth", 0.9f);
    processor.setCurrentPresetName ("Before");
    const auto before = hostState (processor);

    // The rejected document carries a usable child that sets depth to 0.1. If its root were let
    // through, depth would leave 0.9 and the state comparison would fail.
    juce::ValueTree other ("OTHER");
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", "depth", nullptr).setProperty ("value", 0.1, nullptr);
    other.appendChild (child, nullptr);
    auto lowerCase = other.createCopy();
    // The three are another root, the right word in lower case, since the root's name is
    // case-sensitive, and an invalid tree with no type at all.
    for (const auto& document : { other, juce::ValueTree ("params"), juce::ValueTree() })
    {
        EXPECT_FALSE (processor.applyPresetState (document, "After")) << document.getType().toString();
        // The whole host state is compared, so the name "Before" has to survive as well as the
        // parameters.
        EXPECT_EQ (hostState (processor), before) << document.getType().toString();
    }
    EXPECT_EQ (processor.valueTreeState.state.getType(), zalmor::stateRootType);

    // A later host save still comes back into a fresh instance.
    juce::ValueTree document ("PARAMS");
    // A ValueTree node can have only one parent and this child already sits under the other
    // document, so a copy is added.
    document.appendChild (child.createCopy(), nullptr);
    EXPECT_TRUE (processor.applyPresetState (document, "After"));
    EXPECT_NEAR (valueOf (processor, "depth"), 0.1f, 1e-6f);
    ZALMORAudioProcessor fresh;
    const auto blob = hostState (processor);
    fresh.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (fresh.getCurrentPresetName(), "After");
    EXPECT_NEAR (valueOf (fresh, "depth"), 0.1f, 1e-6f);
}

TEST (StateText, WellFormedDocumentsOnly)
{
    struct Case { const char* text; bool wellFormed; };
    // The first text has the layout of a saved preset, with CR LF endings, a blank line and
    // attributes on separate lines. The second adds a comment and an entity. The rest fail by a
    // tag left open, a cut-off tag, no text, and text after the root.
    for (const auto& c : { Case { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMS a=\"1\"\r\n        b=\"2\">\r\n  <PARAM/>\r\n</PARAMS>\r\n", true },
                           Case { "<PARAMS><!-- note --><PARAM id=\"x\" value=\"&amp;\"/></PARAMS>", true },
                           Case { "<PARAMS><PARAM></PARAMS>", false },
                           Case { "<PARAMS", false },
                           Case { "", false },
                           Case { "<PARAMS/>junk", false } })
        EXPECT_EQ (zalmor::isWellFormedStateText (c.text, static_cast<int> (std::strlen (c.text))), c.wellFormed) << c.text;
    EXPECT_FALSE (zalmor::isWellFormedStateText ("<A b=\"\xC3\"/>", 8));
    // A null pointer has to give false even with a length of 4, without being read.
    EXPECT_FALSE (zalmor::isWellFormedStateText (nullptr, 4));
}
} // namespace
