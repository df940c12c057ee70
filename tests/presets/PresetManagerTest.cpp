// The preset bar's logic on a real processor and a home folder of its own: saving and loading,
// applying factory presets, the menu's answers, stepping, removing, and finding the current preset
// when an editor opens.
#include "editor/PresetManager.h"
#include "editor/PresetMenu.h"

#include "dsp/PedalChain.h"
#include "processor/StateMigration.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/support/ProcessorTestSupport.h"
#include "tests/support/Watchdog.h"

#include <sys/stat.h>

#include <set>

namespace
{
using zalmor::PresetLoad;
using zalmor::testing::hostState;
using zalmor::testing::presetDocument;
using zalmor::testing::setParameter;
using zalmor::testing::valueOf;
using zalmor::testing::writeFile;

// Each test gets a fresh home, processor, catalogue and manager, built in member order and
// destroyed in reverse, so the manager goes before the two objects it was given and HOME is put
// back last. Tests put files in the folder, act through the manager, then check both sides: the
// manager's name and index, and the processor's parameters, bindings, response path and saved host
// state.
class PresetManagerTest : public ::testing::Test
{
protected:
    zalmor::testing::TemporaryHome home; // first: the manager finds its folder through HOME
    ZALMORAudioProcessor processor;
    zalmor::FactoryPresetCatalogue catalogue;
    zalmor::PresetManager manager { processor, catalogue };

    // This is only a path. Creating the folder is left to the manager or to writePreset, and the
    // opening test relies on it being absent at first.
    juce::File folder() const { return home.presetFolder(); }

    // The parent folders are created on the way, so a test may write before it calls
    // ensurePresetFolder. The bytes go out untouched, which lets broken or empty content reach the
    // manager as it is.
    juce::File writePreset (const char* fileName, const std::string& bytes)
    {
        return writeFile (folder().getChildFile (fileName), bytes);
    }

    // The index found by name goes straight into entry(), so the name must be one the mapping
    // table holds.
    int bindingKey (const char* name)
    {
        return processor.midiMappings.entry (processor.midiMappings.findEntryByName (name)).key.load();
    }

    // The key is stored directly in the live mapping table, not through a state document, so a
    // later change to it can only come from the call under test.
    void bind (const char* name, int key)
    {
        processor.midiMappings.entry (processor.midiMappings.findEntryByName (name)).key.store (key);
    }

    // Positions count in menu order, the order stepping uses too, and must be below
    // getNumPresets() because nothing checks them here. The ordered list is a temporary, but the
    // reference returned is to the preset its entry points at.
    const zalmor::FactoryPreset& factory (int position) const
    {
        return *zalmor::orderedFactoryPresets (catalogue)[static_cast<size_t> (position)].preset;
    }
};

// One saved file is checked in three ways: byte by byte, loaded by a second manager, and restored
// through the host-state path.
TEST_F (PresetManagerTest, SaveThenLoadReproducesEveryParameterInTheFileFormat)
{
    // Values a user can reach: switches and choices on their steps.
    juce::Random random (3);
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // Going to real units and back puts the random draw on the parameter's step. On a range of
        // 0 to 1 with a step of 1, a draw of 0.7 becomes 1. An off-step value could come back from
        // the file changed and fail the exact comparisons below.
        ranged->setValueNotifyingHost (ranged->convertTo0to1 (ranged->convertFrom0to1 (random.nextFloat())));
    }

    ASSERT_EQ (manager.ensurePresetFolder(), zalmor::PresetFolder::Status::ready);
    // The outer spaces are trimmed from the name and the quotes stay in it, while the file name
    // gets an underscore for each quote. Name and file name therefore differ from here on.
    const auto request = manager.prepareSave (" Round & \"Trip\" ");
    EXPECT_EQ (request.name, "Round & \"Trip\"");
    EXPECT_EQ (request.file, folder().getChildFile ("Round & _Trip_.preset"));
    EXPECT_FALSE (request.overwrites);
    ASSERT_TRUE (manager.savePresetToFile (request.name, request.file));
    EXPECT_EQ (manager.getCurrentPresetName(), request.name);
    // The name has to reach the processor as well, since that is where a later editor or a host
    // save finds it.
    EXPECT_EQ (processor.getCurrentPresetName(), request.name);

    const auto bytes = request.file.loadFileAsString().toStdString();
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test. The ampersand and quotes must appear as entities inside the attribute.
    EXPECT_EQ (bytes.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMS zalmorCurrentPresetName=\"Round &amp; &quot;Trip&quot;\"", 0), 0u)
        << bytes.substr (0, 120);
    EXPECT_GE (bytes.size(), 11u);
    // The closing tag has nine characters and its line ending two, which gives the 11.
    EXPECT_EQ (bytes.substr (bytes.size() - 11), "</PARAMS>\r\n");
    size_t lines = 0;
    // Line endings must be CR LF throughout, so each half is checked for its partner. The index
    // tests come first so that the first and last bytes never look outside the string.
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '\n')
        {
            ++lines;
            ASSERT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare line feed at " << i;
        }
        else if (bytes[i] == '\r')
        {
            ASSERT_TRUE (i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare carriage return at " << i;
        }
    }
    // More line endings than parameters shows that the document is spread over lines and not
    // written as one long one.
    EXPECT_GT (lines, processor.getParameters().size());

    // The second processor has had none of the random values, so a full match has to come from the
    // file.
    ZALMORAudioProcessor loaded;
    zalmor::PresetManager other (loaded, catalogue);
    EXPECT_EQ (other.loadUserPresetFile (request.file.getFullPathName()), PresetLoad::applied);
    EXPECT_EQ (other.getCurrentPresetName(), "Round & _Trip_"); // the name comes from the file
    for (auto* parameter : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        // The comparison is exact on purpose: the text must carry enough digits for every float to
        // come back unchanged.
        EXPECT_EQ (loaded.valueTreeState.getRawParameterValue (id)->load(), processor.valueTreeState.getRawParameterValue (id)->load()) << id;
    }

    // The host-state code reads the same document.
    ZALMORAudioProcessor restored;
    // copyXmlToBinary wraps the preset's XML in the binary form a host hands back, so
    // setStateInformation reads it as if it were a saved session.
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (request.file), blob);
    restored.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    for (auto* parameter : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        EXPECT_EQ (restored.valueTreeState.getRawParameterValue (id)->load(), processor.valueTreeState.getRawParameterValue (id)->load()) << id;
    }
}

TEST_F (PresetManagerTest, NamesSaveAsTypedTrimmedOrUntitled)
{
    // With no current preset the save dialog has nothing to suggest. After the save below it
    // suggests the current name.
    EXPECT_EQ (manager.getInitialSaveText(), "");
    manager.ensurePresetFolder();

    // Four spaces trim down to an empty name, and that is what turns into "untitled".
    const auto spaces = manager.prepareSave ("    ");
    EXPECT_EQ (spaces.name, "untitled");
    EXPECT_EQ (spaces.file, folder().getChildFile ("untitled.preset"));
    ASSERT_TRUE (manager.savePresetToFile (spaces.name, spaces.file));
    EXPECT_EQ (manager.getCurrentPresetName(), "untitled");
    EXPECT_EQ (manager.getInitialSaveText(), "untitled");

    // The same name again replaces the file, and the dialog asks first.
    EXPECT_TRUE (manager.prepareSave (" untitled ").overwrites);
    // A folder standing where the file would go is no preset to replace, and saving there fails.
    folder().getChildFile ("Taken.preset").createDirectory();
    const auto taken = manager.prepareSave ("Taken");
    // Only an existing file counts as something to overwrite, so no question is asked about the
    // folder. The save itself then fails, and the folder and the earlier current name both stay.
    EXPECT_FALSE (taken.overwrites);
    EXPECT_FALSE (manager.savePresetToFile (taken.name, taken.file));
    EXPECT_TRUE (taken.file.isDirectory());
    EXPECT_EQ (manager.getCurrentPresetName(), "untitled");
}

TEST_F (PresetManagerTest, AFailedSaveChangesNothing)
{
    // A factory preset is applied first so that there is a name and a state which a failing save
    // could wrongly replace.
    manager.applyPreset (factory (0).state, factory (0).name);
    const auto before = hostState (processor);
    // Nobody, not even root, creates files in /proc.
    EXPECT_FALSE (manager.savePresetToFile ("Lost", juce::File ("/proc/self/Lost.preset")));
    EXPECT_EQ (manager.getCurrentPresetName(), factory (0).name);
    EXPECT_EQ (processor.getCurrentPresetName(), factory (0).name);
    EXPECT_EQ (hostState (processor), before);
}

// Applying any factory preset changes exactly what its document names and what the migrations add;
// everything else, the bindings and the custom response stay.
TEST_F (PresetManagerTest, FactoryPresetsChangeOnlyWhatTheyNameAndAreMigrated)
{
    // These parameters may move although a preset does not name them, so the unchanged check skips
    // them. Expected values for several of them are checked separately further down.
    const std::set<juce::String> addedByMigration { "pedalChain", "pedalBoard", "pedalSlots", "fxStereo", "fxEchoStereo",
                                                    "fxChamberStereo", "fx2Shimmer", "fx1Sync", "fx1PingPong" };
    int shimmerPresets = 0;
    for (const auto& entry : zalmor::orderedFactoryPresets (catalogue))
    {
        const auto& preset = *entry.preset;
        // The values are set again in each round because the previous preset may have moved them.
        // Transpose at 5 has to survive, while the two switches start at 1 so that the 0 expected
        // later proves they were turned off and not merely left alone.
        setParameter (processor, "transpose", 5.0f);
        setParameter (processor, "fx1Sync", 1.0f);
        setParameter (processor, "fxEchoStereo", 1.0f);
        bind ("depth", 8);
        processor.customIrPath.set ("/nowhere/cab.wav");
        // The snapshot is taken after the settings above and holds normalised values, the same
        // form the unchanged check reads.
        std::map<juce::String, float> before;
        for (auto* parameter : processor.getParameters())
            before[dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID()] = parameter->getValue();

        ASSERT_EQ (manager.applyPreset (preset.state, preset.name), PresetLoad::applied) << preset.name;
        EXPECT_EQ (manager.getCurrentPresetName(), preset.name);
        // A preset applied by its state gets no list position. The next step finds its place by
        // name instead.
        EXPECT_EQ (manager.getCurrentPresetIndex(), -1);

        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const auto id = ranged->getParameterID();
            const auto child = zalmor::findParamChild (preset.state, id);
            // A stored type of 4 is converted to 2 with shimmer on, so here the parameter must not
            // equal the document. The shimmer branch below checks it.
            if (id == "fx2Type" && static_cast<double> (child.getProperty ("value")) > 3.5)
                continue;
            if (child.isValid())
            {
                // Document values are in real units and pass through the 0 to 1 form on the way
                // in, so a small rounding error is allowed.
                EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getValue()), static_cast<float> (child.getProperty ("value")), 1e-4f)
                    << preset.name << ": " << id;
            }
            else if (addedByMigration.count (id) == 0)
            {
                // A parameter that was not touched must not move at all, hence no tolerance.
                EXPECT_EQ (ranged->getValue(), before[id]) << preset.name << ": " << id;
            }
        }

        // The older layout: chain from the switches and the order, stereo switches off, type 4 as 2 with shimmer.
        bool on[4];
        // The four pedal switches are read from the document, p1On to p4On, and not from the
        // processor, so the expected chain does not depend on the result being tested.
        for (int p = 0; p < 4; ++p)
            on[p] = zalmor::getParamValue (preset.state, "p" + juce::String (p + 1) + "On") > 0.5;
        // The order is stored as a floating-point value. Rounding keeps something like 2.9999 from
        // being cut down to 2.
        const int order = static_cast<int> (std::lround (zalmor::getParamValue (preset.state, "pedalOrder")));
        EXPECT_EQ (valueOf (processor, "pedalChain"), static_cast<float> (zalmor::dsp::encodeLegacyPedalChain (on, order))) << preset.name;
        EXPECT_EQ (valueOf (processor, "fxEchoStereo"), 0.0f) << preset.name;
        EXPECT_EQ (valueOf (processor, "fxChamberStereo"), 0.0f) << preset.name;
        EXPECT_EQ (valueOf (processor, "fx1Sync"), 0.0f) << preset.name;
        const bool shimmer = zalmor::getParamValue (preset.state, "fx2Type") > 3.5;
        shimmerPresets += shimmer ? 1 : 0;
        EXPECT_EQ (valueOf (processor, "fx2Shimmer"), shimmer ? 1.0f : 0.0f) << preset.name;
        if (shimmer)
        {
            EXPECT_EQ (valueOf (processor, "fx2Type"), 2.0f) << preset.name;
        }

        EXPECT_EQ (valueOf (processor, "transpose"), 5.0f) << preset.name;
        EXPECT_EQ (bindingKey ("depth"), 8) << preset.name;
        EXPECT_EQ (processor.customIrPath.get(), "/nowhere/cab.wav") << preset.name;
        EXPECT_EQ (processor.getCurrentPresetName(), preset.name);
    }
    // The count proves that the shimmer branch really ran. Without it, a catalogue with no type 4
    // preset would pass with the conversion untested.
    EXPECT_EQ (shimmerPresets, 2);
}

TEST_F (PresetManagerTest, AUserPresetsBindingsAndResponsePathStayBehind)
{
    // A preset saved after a host restore carries that state's bindings child and response path.
    bind ("input", 9);
    processor.customIrPath.set ("/old/cab.wav");
    const auto blob = hostState (processor);
    // Feeding the processor its own host state puts the bindings child into the parameter tree,
    // from where the save below copies it.
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    manager.ensurePresetFolder();
    const auto request = manager.prepareSave ("Carrier");
    ASSERT_TRUE (manager.savePresetToFile (request.name, request.file));
    // The test means something only if the file really carries bindings, so it stops here if they
    // are missing.
    ASSERT_TRUE (request.file.loadFileAsString().contains ("MidiMappings"));

    // The live bindings now differ from the file in both directions: input is cleared where the
    // file has 9, and depth has a key set after the save. Taking over the file's bindings would
    // show in either one.
    bind ("input", 0);
    bind ("depth", 12);
    processor.customIrPath.set ("/new/cab.wav");
    EXPECT_EQ (manager.loadUserPresetFile (request.file.getFullPathName()), PresetLoad::applied);
    EXPECT_EQ (bindingKey ("input"), 0);
    EXPECT_EQ (bindingKey ("depth"), 12);
    EXPECT_EQ (processor.customIrPath.get(), "/new/cab.wav");
}

TEST_F (PresetManagerTest, ValuesThatAreNotFiniteBecomeDefaultsAndOthersAreHeldInRange)
{
    setParameter (processor, "depth", 0.9f);
    setParameter (processor, "input", 3.0f);
    setParameter (processor, "output", -3.0f);
    setParameter (processor, "tame", 0.5f);
    setParameter (processor, "pre", 1.0f);
    setParameter (processor, "transpose", 4.0f);
    // Here nan and inf are not finite as written, -1e999 overflows a double to minus infinity, and
    // 1e39 fits a double but not a float, whose limit is about 3.4e38. By contrast 7 and -1000 are
    // ordinary numbers out of range, so they are held at the nearest end, 1 and -24. Transpose is
    // not named and keeps its 4.
    const auto file = writePreset ("odd.preset", presetDocument (R"(<PARAM id="depth" value="nan"/><PARAM id="input" value="inf"/>)"
                                                                 R"(<PARAM id="output" value="-1e999"/><PARAM id="gate" value="1e39"/>)"
                                                                 R"(<PARAM id="tame" value="7"/><PARAM id="pre" value="-1000"/>)"));
    EXPECT_EQ (manager.loadUserPresetFile (file.getFullPathName()), PresetLoad::applied);

    struct Case { const char* id; float expected; };
    for (const auto& c : { Case { "depth", 0.5f }, Case { "input", 0.0f }, Case { "output", 0.0f }, Case { "gate", -66.6f },
                           Case { "tame", 1.0f }, Case { "pre", -24.0f }, Case { "transpose", 4.0f } })
        EXPECT_NEAR (valueOf (processor, c.id), c.expected, 1e-4f) << c.id;

    // What the host saves next holds the same sane values.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState (processor).getData(), static_cast<int> (hostState (processor).getSize()));
    // getXmlFromBinary returns null for a blob it does not recognise, so the test must stop before
    // the loop uses the pointer.
    ASSERT_NE (xml, nullptr);
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value"))) << child->getStringAttribute ("id");
}

// Every kind of file a preset folder may hold: listing, loading and stepping through them never
// hangs or crashes, and a file that is not a state document changes nothing.
TEST_F (PresetManagerTest, BadFilesAreSkippedOrRefusedWithoutChangingAnything)
{
    writePreset ("valid.preset", presetDocument (R"(<PARAM id="depth" value="0.25"/>)"));
    // The inner PARAM is never closed, so this fails as XML. The next file is good XML with the
    // wrong root, and the two give different results below.
    writePreset ("malformed.preset", "<PARAMS><PARAM id=\"depth\" value=\"0.1\"></PARAMS>");
    writePreset ("foreign.preset", presetDocument (R"(<PARAM id="depth" value="0.2"/>)", "OTHER"));
    writePreset ("empty.preset", "");
    writePreset ("Lead.preset", presetDocument (R"(<PARAM id="depth" value="0.3"/>)"));
    writePreset ("lead.preset", presetDocument (R"(<PARAM id="depth" value="0.4"/>)"));
    // The padding alone is as long as the limit, and the tags around it push the file past it.
    writePreset ("big.preset", presetDocument (std::string (static_cast<size_t> (zalmor::maxPresetFileBytes), ' ')));
    // Opening a pipe for reading waits until someone writes to it, and reading /dev/zero never
    // reaches an end. A loader that treated either as a plain file would hang.
    ASSERT_EQ (::mkfifo (folder().getChildFile ("pipe.preset").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (folder().getChildFile ("zero.preset"), true));
    folder().getChildFile ("folder.preset").createDirectory();
    // The watchdog lives until the end of the test, so it covers the listing, the single loads and
    // both rounds of stepping.
    const zalmor::testing::Watchdog watchdog ("listing, loading and stepping through a folder of bad files");

    juce::StringArray listed;
    for (const auto& path : manager.listUserPresetFiles())
        listed.add (juce::File (path).getFileName());
    // Listing does not judge the XML: the malformed, foreign and empty files are there. The
    // oversized file, the pipe, the device link and the folder are left out. The order ignores
    // case, with Lead before lead.
    EXPECT_EQ (listed.joinIntoString (","), "empty.preset,foreign.preset,Lead.preset,lead.preset,malformed.preset,valid.preset");

    // A named factory preset gives each failed load below a name and a state to leave alone.
    manager.applyPreset (factory (3).state, factory (3).name);
    const auto before = hostState (processor);
    struct Case { const char* file; PresetLoad result; };
    // notLoaded means that no document could be read at all. Only the foreign file gives refused,
    // because it parses but has another root.
    for (const auto& c : { Case { "malformed.preset", PresetLoad::notLoaded }, Case { "foreign.preset", PresetLoad::refused },
                           Case { "empty.preset", PresetLoad::notLoaded }, Case { "big.preset", PresetLoad::notLoaded },
                           Case { "pipe.preset", PresetLoad::notLoaded }, Case { "zero.preset", PresetLoad::notLoaded },
                           Case { "folder.preset", PresetLoad::notLoaded }, Case { "missing.preset", PresetLoad::notLoaded } })
    {
        EXPECT_EQ (manager.loadUserPresetFile (folder().getChildFile (c.file).getFullPathName()), c.result) << c.file;
        EXPECT_EQ (hostState (processor), before) << c.file;
        EXPECT_EQ (manager.getCurrentPresetName(), factory (3).name) << c.file;
    }

    // Round the whole list both ways; the good files load, the bad ones are passed over.
    const int n = catalogue.getNumPresets() + listed.size();
    // Each direction takes n + 1 steps, one more than there are entries, so every entry is visited
    // and the list wraps at least once.
    for (bool next : { true, false })
        for (int step = 0; step <= n; ++step)
        {
            const auto result = manager.stepPreset (next);
            const int index = manager.getCurrentPresetIndex();
            // The index has to move on even when an entry fails to load, or stepping would stick
            // at the first bad file.
            ASSERT_TRUE (index >= 0 && index < n);
            if (index >= catalogue.getNumPresets())
            {
                // User files follow the factory presets in the list, so taking off the factory
                // count gives the position among the listed files.
                const auto file = listed[index - catalogue.getNumPresets()];
                const bool good = file == "valid.preset" || file.startsWithIgnoreCase ("lead");
                EXPECT_EQ (result == PresetLoad::applied, good) << file;
            }
        }
    EXPECT_EQ (processor.valueTreeState.state.getType().toString(), "PARAMS");
}

TEST_F (PresetManagerTest, MenuItemsLoadWhatTheyShowed)
{
    writePreset ("b.preset", presetDocument (R"(<PARAM id="depth" value="0.2"/>)"));
    writePreset ("c.preset", presetDocument (R"(<PARAM id="depth" value="0.3"/>)"));
    // This list stands for the menu as the user saw it. It is kept and handed back with the
    // choice.
    const auto menuFiles = manager.listUserPresetFiles();

    // A file that sorts before the clicked one arrives, and the clicked one still loads.
    writePreset ("a.preset", presetDocument (R"(<PARAM id="depth" value="0.1"/>)"));
    // In the kept list b is 0 and c is 1, so the id means c. Looked up in a fresh listing of a, b
    // and c, the same id would load b.
    EXPECT_EQ (manager.handlePresetMenuResult (zalmor::presetMenuIds::firstUserPreset + 1, menuFiles), PresetLoad::applied);
    EXPECT_EQ (manager.getCurrentPresetName(), "c");
    EXPECT_NEAR (valueOf (processor, "depth"), 0.3f, 1e-6f);

    // A file that vanished between the menu and the choice loads nothing.
    folder().getChildFile ("b.preset").deleteFile();
    const auto before = hostState (processor);
    // The ids are, in order: the deleted b, one past the two listed files, 0 as a dismissed menu
    // gives, the two ids for empty sections, and one past the last factory preset.
    for (int id : { zalmor::presetMenuIds::firstUserPreset, zalmor::presetMenuIds::firstUserPreset + 2, 0,
                    zalmor::presetMenuIds::factoryEmpty, zalmor::presetMenuIds::userEmpty,
                    zalmor::presetMenuIds::firstFactoryPreset + catalogue.getNumPresets() })
    {
        EXPECT_EQ (manager.handlePresetMenuResult (id, menuFiles), PresetLoad::notLoaded) << id;
        EXPECT_EQ (hostState (processor), before) << id;
        EXPECT_EQ (manager.getCurrentPresetName(), "c") << id;
    }

    // Factory ids count across the categories in menu order.
    for (int position : { 0, 7, 55 })
    {
        EXPECT_EQ (manager.handlePresetMenuResult (zalmor::presetMenuIds::firstFactoryPreset + position, menuFiles), PresetLoad::applied);
        EXPECT_EQ (manager.getCurrentPresetName(), factory (position).name);
    }
}

TEST_F (PresetManagerTest, DefaultResetsEveryParameterButKeepsBindingsAndResponse)
{
    juce::Random random (5);
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
    bind ("gate", 20);
    processor.customIrPath.set ("/kept/cab.wav");

    // The empty list shows that the default entry does not depend on the menu's files.
    EXPECT_EQ (manager.handlePresetMenuResult (zalmor::presetMenuIds::defaultPreset, {}), PresetLoad::applied);
    for (auto* parameter : processor.getParameters())
        EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (40);
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");
    EXPECT_EQ (manager.getLabelText(), "Default");
    EXPECT_EQ (processor.getCurrentPresetName(), "Default");
    EXPECT_EQ (bindingKey ("gate"), 20);
    EXPECT_EQ (processor.customIrPath.get(), "/kept/cab.wav");
}

TEST_F (PresetManagerTest, SteppingWrapsAndFollowsTheListAsItIsNow)
{
    const int factoryCount = catalogue.getNumPresets();
    writePreset ("a.preset", presetDocument (R"(<PARAM id="depth" value="0.1"/>)"));
    writePreset ("b.preset", presetDocument (R"(<PARAM id="depth" value="0.2"/>)"));

    // Nothing current: next is the first entry, previous the last.
    manager.stepPreset (false);
    // The files come after the factory presets, a at factoryCount and b at factoryCount + 1, which
    // is the last entry. One step forward from there wraps to 0.
    EXPECT_EQ (manager.getCurrentPresetIndex(), factoryCount + 1);
    EXPECT_EQ (manager.getCurrentPresetName(), "b");
    manager.stepPreset (true);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 0);
    EXPECT_EQ (manager.getCurrentPresetName(), factory (0).name);
    manager.stepPreset (false);
    EXPECT_EQ (manager.getCurrentPresetIndex(), factoryCount + 1);

    // The stored position counts modulo the shorter list once a file is gone.
    folder().getChildFile ("b.preset").deleteFile();
    // The stored position is factoryCount + 1, but with b gone that is now the length of the list.
    // Modulo the length it counts as 0, so the next entry is 1.
    manager.stepPreset (true);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 1);
    EXPECT_EQ (manager.getCurrentPresetName(), factory (1).name);

    // After a menu choice the name is looked up; a user file named like a factory preset steps from
    // the factory entry, which comes first.
    manager.handlePresetMenuResult (zalmor::presetMenuIds::firstUserPreset, manager.listUserPresetFiles());
    EXPECT_EQ (manager.getCurrentPresetName(), "a");
    // The name a is found at factoryCount, so one step back lands on the last factory preset.
    manager.stepPreset (false);
    EXPECT_EQ (manager.getCurrentPresetName(), factory (factoryCount - 1).name);

    const auto twin = writePreset ((factory (4).name + ".preset").toRawUTF8(), presetDocument (""));
    EXPECT_EQ (manager.loadUserPresetFile (twin.getFullPathName()), PresetLoad::applied);
    // The name matches both factory entry 4 and the new file behind the factory presets. The first
    // match wins, so the step goes from 4 to 5.
    manager.stepPreset (true);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 5);

    // An unknown name starts again from either end.
    manager.applyPreset (juce::ValueTree ("PARAMS"), "Not in any list");
    manager.stepPreset (true);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 0);

    // With no catalogue and no files there is nothing to step to.
    const FactoryPresetRow none[] { { "X", "Broken", "" } };
    const zalmor::FactoryPresetCatalogue empty (none, 1);
    // The fixture's own folder still holds preset files, so a second home is needed to get an
    // empty list. It must exist before the manager that looks in it.
    zalmor::testing::TemporaryHome emptyHome;
    zalmor::PresetManager bare (processor, empty);
    EXPECT_EQ (bare.stepPreset (true), PresetLoad::notLoaded);
    EXPECT_EQ (bare.getCurrentPresetIndex(), -1);
}

TEST_F (PresetManagerTest, RemovalDeletesTheLoadedFileAmongCaseTwins)
{
    // Nothing is current yet, which is a different answer from a current preset that is not a user
    // file, checked two lines down.
    EXPECT_EQ (manager.checkRemoval().outcome, zalmor::PresetManager::RemovalCheck::Outcome::noUserPreset);
    manager.applyPreset (factory (2).state, factory (2).name);
    EXPECT_EQ (manager.checkRemoval().outcome, zalmor::PresetManager::RemovalCheck::Outcome::notUserPreset);

    const auto upper = writePreset ("Lead.preset", presetDocument (R"(<PARAM id="depth" value="0.3"/>)"));
    const auto lower = writePreset ("lead.preset", presetDocument (R"(<PARAM id="depth" value="0.4"/>)"));
    bind ("depth", 30);
    // The twin that sorts second is loaded on purpose. A search that ignored case and took the
    // first hit would pick Lead.preset and delete the wrong file.
    ASSERT_EQ (manager.loadUserPresetFile (lower.getFullPathName()), PresetLoad::applied);

    const auto check = manager.checkRemoval();
    // The check only answers which file would go. Nothing is deleted until that path is passed to
    // removePresetConfirmed.
    ASSERT_EQ (check.outcome, zalmor::PresetManager::RemovalCheck::Outcome::confirm);
    EXPECT_EQ (check.file, lower.getFullPathName());
    EXPECT_TRUE (manager.removePresetConfirmed (check.file));
    EXPECT_FALSE (lower.exists());
    EXPECT_TRUE (upper.existsAsFile());
    // Removing the loaded preset falls back to the default: depth goes from the file's 0.4 to 0.5,
    // while the binding stays at 30.
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");
    EXPECT_EQ (processor.getCurrentPresetName(), "Default");
    EXPECT_EQ (valueOf (processor, "depth"), 0.5f);
    EXPECT_EQ (bindingKey ("depth"), 30);
}

TEST_F (PresetManagerTest, RemovalOfANameMatchedOnlyIgnoringCaseKeepsTheState)
{
    const auto lower = writePreset ("lead.preset", presetDocument (""));
    manager.applyPreset (juce::ValueTree ("PARAMS"), "LEAD");
    const auto before = hostState (processor);

    // No file is called LEAD exactly, so the check falls back to lead.preset. The file goes, but
    // since it is not an exact match for the current name, the name and the parameters stay and
    // there is no fall back to the default.
    const auto check = manager.checkRemoval();
    ASSERT_EQ (check.outcome, zalmor::PresetManager::RemovalCheck::Outcome::confirm);
    EXPECT_TRUE (manager.removePresetConfirmed (check.file));
    EXPECT_FALSE (lower.exists());
    EXPECT_EQ (manager.getCurrentPresetName(), "LEAD");
    EXPECT_EQ (hostState (processor), before);
}

TEST_F (PresetManagerTest, AFailedRemovalChangesNothing)
{
    // Nobody, not even root, deletes a file in /proc.
    manager.applyPreset (juce::ValueTree ("PARAMS"), "status");
    const auto before = hostState (processor);
    // The current name equals the file's, so if the deletion were taken as done, the manager would
    // switch to Default and the checks below would show it.
    EXPECT_FALSE (manager.removePresetConfirmed ("/proc/self/status"));
    EXPECT_EQ (manager.getCurrentPresetName(), "status");
    EXPECT_EQ (hostState (processor), before);
}

TEST_F (PresetManagerTest, OpeningFindsTheCurrentPresetAndCreatesTheFolder)
{
    // Constructing the manager must not create anything on disk. The folder appears only when the
    // current preset is restored.
    EXPECT_FALSE (folder().exists());
    EXPECT_EQ (manager.restoreCurrentPreset(), zalmor::PresetFolder::Status::ready);
    EXPECT_TRUE (folder().isDirectory());
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");
    EXPECT_EQ (manager.getCurrentPresetIndex(), -1);

    // A state without a name that is exactly a user file is found by its text.
    setParameter (processor, "depth", 0.75f);
    writePreset ("Another.preset", presetDocument (""));
    // The file is written with the same text function and the same parameter state that the search
    // will compare, so it matches exactly. Another.preset names no parameters and cannot match.
    writePreset ("Match.preset", zalmor::presetFileText (processor.copyParameterState()).toStdString());
    // A new manager over the same processor stands for an editor being opened again.
    zalmor::PresetManager opened (processor, catalogue);
    opened.restoreCurrentPreset();
    EXPECT_EQ (opened.getCurrentPresetName(), "Match");
    // Another sorts first and Match second, which puts Match one after the first user position.
    EXPECT_EQ (opened.getCurrentPresetIndex(), catalogue.getNumPresets() + 1);

    // A stored name wins.
    processor.setCurrentPresetName ("Kept Name");
    zalmor::PresetManager reopened (processor, catalogue);
    reopened.restoreCurrentPreset();
    EXPECT_EQ (reopened.getCurrentPresetName(), "Kept Name");
    // The stored name is kept although no list holds it, so there is no position to report.
    EXPECT_EQ (reopened.getCurrentPresetIndex(), -1);
}
} // namespace
