// User preset files without a processor: names from paths, file-safe names, which folder entries
// count as presets and in which order, which texts read as documents, and where the folder goes
// when the documents folder cannot hold it.
#include "editor/PresetFiles.h"

#include "tests/presets/PresetTestSupport.h"
#include "tests/support/Watchdog.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using zalmor::testing::TemporaryHome;
using zalmor::testing::writeFile;

// Covers the file side of user presets from the path to the folder: naming, listing, reading,
// writing and choosing where the presets live. The functions report trouble through their results,
// such as an empty list, an invalid tree, false or a status, and the tests check those along with
// what is left on disk. Each test that touches the disk works inside its own temporary home.
// Entries that could block or never end are read under a watchdog.
TEST (PresetNames, ComeFromTheFileNameWithoutItsLastExtension)
{
    struct Case { const char* path; const char* name; };
    for (const auto& c : { Case { "/p/a.preset", "a" },
                           Case { "/p/.preset", ".preset" },
                           Case { "/p/x.y.preset", "x.y" },
                           Case { "/p/back\\slash.preset", "back\\slash" },
                           Case { "/p.d/noextension", "noextension" },
                           Case { "/p/Lead Tone.preset", "Lead Tone" } })
        EXPECT_EQ (zalmor::presetNameFromPath (c.path), juce::String (c.name)) << c.path;
}

TEST (PresetNames, SanitisedForTheFileSystem)
{
    struct Case { const char* text; const char* name; };
    // Each of the nine reserved characters becomes one underscore, so ten letters come out with
    // nine underscores between them. Outer spaces are trimmed, and a name with nothing left
    // becomes "untitled", so there is always something to call the file.
    for (const auto& c : { Case { "  a/b\\c:d*e?f\"g<h>i|j  ", "a_b_c_d_e_f_g_h_i_j" },
                           Case { "   ", "untitled" },
                           Case { "", "untitled" },
                           Case { "Plain Name 2", "Plain Name 2" } })
        EXPECT_EQ (zalmor::sanitisePresetName (c.text), juce::String (c.name)) << c.text;
}

TEST (PresetListing, RegularFilesOnlySortedIgnoringCase)
{
    TemporaryHome home;
    const auto folder = home.get().getChildFile ("presets");
    // "Lead" and "lead" are two files only on a case-sensitive file system. The text file is there
    // to be skipped for its extension.
    for (const char* name : { "b.preset", "A.preset", "_x.preset", "Lead.preset", "lead.preset", ".preset", "notes.txt" })
        writeFile (folder.getChildFile (name), "<PARAMS/>");
    // Subfolders are not searched, so this one must stay out of the list.
    writeFile (folder.getChildFile ("sub/inner.preset"), "<PARAMS/>");
    folder.getChildFile ("folder.preset").createDirectory();
    // Opening a FIFO for reading blocks until a writer comes, and the device linked below never
    // reaches an end. Both carry the right extension, so they have to be ruled out by file type.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.preset").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (folder.getChildFile ("zero.preset"), true));
    const auto elsewhere = writeFile (home.get().getChildFile ("elsewhere/real.preset"), "<PARAMS/>");
    // A link is judged by its target: this one leads to a regular file and is listed, the one to
    // the device is not.
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder.getChildFile ("linked.preset"), true));
    // The size limit is inclusive: a file of exactly maxPresetFileBytes is listed, one byte more
    // is not. Both hold only spaces, so listing does not look at the content.
    writeFile (folder.getChildFile ("big.preset"), std::string (static_cast<size_t> (zalmor::maxPresetFileBytes) + 1, ' '));
    writeFile (folder.getChildFile ("justfits.preset"), std::string (static_cast<size_t> (zalmor::maxPresetFileBytes), ' '));
    const zalmor::testing::Watchdog watchdog ("listing a folder with a FIFO and a device in it");

    juce::StringArray names;
    // The direction of the case folding matters for "_": it sorts after upper-case letters but
    // before lower-case ones, so folding down would move "_x" ahead of "A".
    for (const auto& path : zalmor::listUserPresetFiles (folder))
        names.add (juce::File (path).getFileName());
    // Folded to upper case: "." before letters, "_" after them; case twins keep a fixed order.
    EXPECT_EQ (names.joinIntoString (","), ".preset,A.preset,b.preset,justfits.preset,Lead.preset,lead.preset,linked.preset,_x.preset");

    // Listing only looks: a missing folder gives an empty list and is not created on the way.
    EXPECT_TRUE (zalmor::listUserPresetFiles (home.get().getChildFile ("missing")).isEmpty());
    EXPECT_FALSE (home.get().getChildFile ("missing").exists());
}

TEST (PresetReading, OnlyWellFormedDocumentsBecomeTrees)
{
    TemporaryHome home;
    // A null rootType means that the text must be refused. Reading checks the form alone, so a
    // well-formed document with another root still becomes a tree, and its root type is left for
    // the caller to check.
    struct Case { const char* label; std::string bytes; const char* rootType; };
    const std::vector<Case> cases {
        { "state", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMS>\r\n  <PARAM id=\"depth\" value=\"0.5\"/>\r\n</PARAMS>\r\n", "PARAMS" },
        { "byte order mark", "\xEF\xBB\xBF<PARAMS><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>", "PARAMS" },
        { "other root", "<OTHER><PARAM id=\"depth\" value=\"0.5\"/></OTHER>", "OTHER" },
        { "empty", "", nullptr },
        { "white space", "  \r\n ", nullptr },
        { "unclosed child", "<PARAMS><PARAM id=\"depth\" value=\"0.5\"></PARAMS>", nullptr },
        { "cut short", "<PARAMS><PARAM id=\"depth\" val", nullptr },
        { "unquoted", "<PARAMS><PARAM id=depth value=\"0.5\"/></PARAMS>", nullptr },
        { "two roots", "<PARAMS/><PARAMS/>", nullptr },
        { "not UTF-8", "<PARAMS name=\"\xFF\xFE\"/>", nullptr },
        { "text", "just some words", nullptr },
        { "nested without end", [] { std::string t; for (int i = 0; i < 50000; ++i) t += "<a>"; for (int i = 0; i < 50000; ++i) t += "</a>"; return t; }(), nullptr },
    };
    // The last case is balanced, yet 50000 levels deep, and must be refused as well: a parser that
    // recurses once per level could run out of stack on it.
    const zalmor::testing::Watchdog watchdog ("reading malformed preset texts");
    for (const auto& c : cases)
    {
        const auto tree = zalmor::readPresetFile (writeFile (home.get().getChildFile ("case.preset"), c.bytes));
        if (c.rootType == nullptr)
            EXPECT_FALSE (tree.isValid()) << c.label;
        else
            EXPECT_TRUE (tree.hasType (c.rootType)) << c.label;
    }
    // A missing file gives the same invalid tree as a malformed one, so the result alone does not
    // tell them apart.
    EXPECT_FALSE (zalmor::readPresetFile (home.get().getChildFile ("never-written.preset")).isValid());
}

TEST (PresetWriting, RefusesToReplaceWhatIsNotARegularFile)
{
    TemporaryHome home;
    const juce::ValueTree state ("PARAMS");
    const auto folder = home.get().getChildFile ("folder.preset");
    folder.createDirectory();
    // The target is a folder, so the write must fail and leave it standing.
    EXPECT_FALSE (zalmor::writePresetFile (state, folder));
    EXPECT_TRUE (folder.isDirectory());

    const auto file = home.get().getChildFile ("file.preset");
    EXPECT_TRUE (zalmor::writePresetFile (state, file));
    EXPECT_TRUE (zalmor::writePresetFile (state, file)); // an existing preset is replaced
    // Writing does not create parent folders. For the preset folder that is the task of
    // PresetFolder::ensure().
    EXPECT_FALSE (zalmor::writePresetFile (state, home.get().getChildFile ("no/such/folder/x.preset")));
    EXPECT_FALSE (zalmor::writePresetFile (juce::ValueTree(), home.get().getChildFile ("invalid.preset")));
}

// The documents folder first; the user's own application data folder when the documents folder
// cannot be created; nothing when neither can.
TEST (PresetFolderChoice, DocumentsThenThePerUserFallback)
{
    struct Case
    {
        const char* label;
        std::vector<const char*> blockingFiles; // files standing where a folder must be created
        // The results of two ensure() calls on the same object. The switch to the fallback is
        // reported once, and the next call says ready; unavailable is reported each time.
        zalmor::PresetFolder::Status first, second;
        const char* folder;
    };
    using Status = zalmor::PresetFolder::Status;
    // Neither a fallback nor a failure may leave a folder in the shared temporary directory. One
    // may be there from elsewhere, so its presence is compared with what it was before the cases
    // ran.
    const auto sharedTemporary = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ZALMOR");
    const bool sharedTemporaryExisted = sharedTemporary.exists();
    const std::vector<Case> cases {
        { "fresh home", {}, Status::ready, Status::ready, "Documents/ZALMOR/Presets" },
        { "documents is a file", { "Documents" }, Status::switchedToFallback, Status::ready, ".config/ZALMOR/Presets" },
        { "presets is a file", { "Documents/ZALMOR/Presets" }, Status::switchedToFallback, Status::ready, ".config/ZALMOR/Presets" },
        { "nothing can be created", { "Documents", ".config" }, Status::unavailable, Status::unavailable, nullptr },
    };
    for (const auto& c : cases)
    {
        // A new home for each case keeps one case's blocking files out of the next. It has to
        // exist before the PresetFolder, whose paths are looked up under it.
        TemporaryHome home;
        // A plain file in the way stops a folder from being created even for root, which removed
        // write permission would not.
        for (const char* path : c.blockingFiles)
            writeFile (home.get().getChildFile (path), "x");

        zalmor::PresetFolder folder;
        EXPECT_EQ (folder.ensure(), c.first) << c.label;
        EXPECT_EQ (folder.ensure(), c.second) << c.label;
        if (c.folder != nullptr)
        {
            EXPECT_EQ (folder.get(), home.get().getChildFile (c.folder)) << c.label;
            EXPECT_TRUE (folder.get().isDirectory()) << c.label;
        }
        EXPECT_EQ (sharedTemporary.exists(), sharedTemporaryExisted) << c.label;
    }
}
} // namespace
