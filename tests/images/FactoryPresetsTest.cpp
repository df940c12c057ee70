// The factory preset table: categories, menu order and the exact form of every document.

#include "FactoryPresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Both bounds are inclusive; whole marks parameters whose value must have no fractional part.
struct Range { double lo, hi; bool whole; };

// The 69 parameters a factory document names, with the values the parameter layout accepts.
// "fx2Type" may still hold 4, the older shimmer chamber that loading migrates.
const std::map<std::string, Range>& documentParameters()
{
    // Built once on first use. The groups hold 20 switches, 27 unit-range controls, 14 controls
    // from -12 to 12 and 8 with ranges of their own, 69 in total; a changed list must keep the
    // count the test asserts.
    static const std::map<std::string, Range> params = [] {
        std::map<std::string, Range> m;
        for (const char* id : { "ampBank", "ampBoost", "ampbypass", "bypass", "fx1On", "fx2On", "fx3On",
                                "fxbypass", "gatebypass", "irenable", "p1Mode", "p1On", "p2Mode", "p2On",
                                "p3Mode", "p3On", "p4Mode", "p4On", "pedalbypass", "stereo" })
            m[id] = { 0, 1, true };
        for (const char* id : { "depth", "fx1Feedback", "fx1Mix", "fx1Time", "fx1Tone", "fx2Blend", "fx2Decay",
                                "fx2Tone", "p1Drive", "p1Level", "p1Mix", "p1Tone", "p2Dist", "p2Level", "p2Mix",
                                "p2Tone", "p3Burn", "p3Fuzz", "p3Mix", "p3Tone", "p4Dist", "p4High", "p4Level",
                                "p4Low", "p4Mix", "tame", "tight" })
            m[id] = { 0, 1, false };
        for (const char* id : { "eq_high", "eq_low", "eq_mid", "presence", "fx3b31", "fx3b62", "fx3b125",
                                "fx3b250", "fx3b500", "fx3b1k", "fx3b2k", "fx3b4k", "fx3b8k", "fx3b16k" })
            m[id] = { -12, 12, false };
        // Fractional values are accepted here, unlike for irChoice and pedalOrder.
        m["ampProfile"] = { 1, 9, false };
        m["fx2Type"] = { 0, 4, true };
        m["gate"] = { -100, 0, false };
        m["input"] = { -24, 24, false };
        m["output"] = { -24, 24, false };
        m["pre"] = { -24, 12, false };
        m["irChoice"] = { 1, 4, true };
        m["pedalOrder"] = { 0, 23, true };
        return m;
    }();
    return params;
}

// An empty error means the whole document was read. After an error the other members hold only
// what was read before the deviation, so check error before using them.
struct ParsedDocument
{
    std::string error;
    std::string rootName;
    std::vector<std::pair<std::string, std::string>> children;   // id, value text, in order
    std::map<std::string, double> values;
};

// Reads a document in exactly the form the factory table uses and reports the first deviation.
ParsedDocument parseStrict (const std::string& text)
{
    ParsedDocument doc;
    // These checks look at the raw text because getline would hide a final line end: it returns no
    // extra empty line for it. Testing empty() first keeps back() from being called on an empty
    // string.
    if (text.find ('\r') != std::string::npos)
        doc.error = "carriage return";
    else if (text.empty() || text.back() == '\n')
        doc.error = "ends with a line end";
    if (! doc.error.empty())
        return doc;

    std::vector<std::string> lines;
    std::stringstream in (text);
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);

    // The name may not contain quotes, angle brackets or ampersands, so a preset name that would
    // need XML escaping is rejected.
    static const std::regex root (R"re(<PARAMS zalmorCurrentPresetName="([^"<>&]*)">)re");
    // Each line must match in full, with exactly two leading spaces. Digits are required on both
    // sides of the point: 0.5, -12.0 and 1.0e-5 pass, while 1, .5 and 1e-5 do not.
    static const std::regex child (R"re(  <PARAM id="([A-Za-z0-9_]+)" value="(-?[0-9]+\.[0-9]+(e-?[0-9]+)?)"/>)re");
    std::smatch m;
    // Here and below, the comma expression stores the error first and then returns doc.
    if (lines.size() < 2 || ! std::regex_match (lines.front(), m, root))
        return doc.error = "root line: " + (lines.empty() ? std::string() : lines.front()), doc;
    // Copied out at once, since m is reused for every child line.
    doc.rootName = m[1];
    if (lines.back() != "</PARAMS>")
        return doc.error = "closing line: " + lines.back(), doc;
    // Skips the root line and the closing line; a document of exactly two lines gives no children
    // and no error.
    for (size_t i = 1; i + 1 < lines.size(); ++i)
    {
        if (! std::regex_match (lines[i], m, child))
            return doc.error = "child line: " + lines[i], doc;
        doc.children.emplace_back (m[1], m[2]);
        // emplace leaves an existing entry alone and reports false, which is how a repeated id is
        // caught.
        if (! doc.values.emplace (m[1], std::strtod (m[2].str().c_str(), nullptr)).second)
            return doc.error = "repeated id " + m[1].str(), doc;
    }
    return doc;
}

// The two fixed names lead, each only if the catalogue has it; the others follow in the map's key
// order, which compares bytes and so puts capitals before small letters.
std::vector<std::string> menuOrder (const std::map<std::string, std::vector<std::string>>& catalogue)
{
    std::vector<std::string> order;
    for (const char* first : { "Veldra Sound", "Drunvik Audio" })
        if (catalogue.count (first))
            order.push_back (first);
    for (const auto& [name, presets] : catalogue)
        if (std::find (order.begin(), order.end(), name) == order.end())
            order.push_back (name);
    return order;
}
} // namespace

TEST (FactoryPresets, TableHoldsFiftySixPresetsInEightCategoriesInMenuOrder)
{
    ASSERT_EQ (factoryPresetRowCount, 56);

    // Rows of one category are stored together, in the table order of the categories.
    std::vector<std::pair<std::string, int>> runs;
    // A new run starts whenever the category differs from the previous row's. A category split in
    // two places would give two runs and fail the comparison, even if its total were right.
    for (int i = 0; i < factoryPresetRowCount; ++i)
    {
        const std::string category = factoryPresetRows[i].category;
        if (runs.empty() || runs.back().first != category)
            runs.emplace_back (category, 0);
        ++runs.back().second;
    }
    const std::vector<std::pair<std::string, int>> expectedRuns {
        { "M.Q.", 2 }, { "Slabberhorn", 8 }, { "Rhys Vondermal", 7 }, { "VRMTAX", 5 },
        { "Gravemoth", 4 }, { "Veldra Sound", 7 }, { "WRAITHCOAST", 10 }, { "Tov Marrowfeld", 13 },
    };
    EXPECT_EQ (runs, expectedRuns);

    std::map<std::string, std::vector<std::string>> catalogue;
    for (int i = 0; i < factoryPresetRowCount; ++i)
        catalogue[factoryPresetRows[i].category].push_back (factoryPresetRows[i].name);

    const std::vector<std::string> expectedMenu { "Veldra Sound", "Gravemoth", "M.Q.", "Rhys Vondermal",
                                                  "Slabberhorn", "Tov Marrowfeld", "VRMTAX", "WRAITHCOAST" };
    const auto menu = menuOrder (catalogue);
    EXPECT_EQ (menu, expectedMenu);

    // The menu numbers factory presets from 1000 across the categories in menu order.
    std::vector<int> firstIds;
    // Each category starts where the previous one ended: 7 presets in the first put the second at
    // 1007, its 4 put the third at 1011. After the loop id is one past the last preset, so 1056
    // means ids 1000 to 1055.
    int id = 1000;
    for (const auto& category : menu)
    {
        firstIds.push_back (id);
        id += int (catalogue[category].size());
    }
    EXPECT_EQ (firstIds, (std::vector<int> { 1000, 1007, 1011, 1013, 1020, 1028, 1041, 1046 }));
    EXPECT_EQ (id, 1056);

    // Names must be unique over the whole table, not only within their category.
    std::set<std::string> names;
    for (int i = 0; i < factoryPresetRowCount; ++i)
        EXPECT_TRUE (names.insert (factoryPresetRows[i].name).second) << "repeated name " << factoryPresetRows[i].name;
}

TEST (FactoryPresets, EveryDocumentHasTheStoredFormAndNamesTheSixtyNineParameters)
{
    const auto& params = documentParameters();
    ASSERT_EQ (params.size(), 69u);
    int chamberShimmerPresets = 0;

    for (int i = 0; i < factoryPresetRowCount; ++i)
    {
        const auto& row = factoryPresetRows[i];
        SCOPED_TRACE (row.name);
        const std::string text = row.document;
        // Both limits are inclusive and count bytes of the document text.
        EXPECT_GE (text.size(), 2740u);
        EXPECT_LE (text.size(), 3007u);

        const ParsedDocument doc = parseStrict (text);
        // Stops the test at the first malformed document, because the lookups below rely on a
        // complete parse. The trace above adds the preset's name to the message.
        ASSERT_TRUE (doc.error.empty()) << doc.error;
        EXPECT_EQ (doc.rootName, row.name);
        // parseStrict has refused repeated ids, so 69 children that are all found in the 69-entry
        // table name every parameter exactly once. That is why the at() calls further down cannot
        // miss.
        ASSERT_EQ (doc.children.size(), 69u);

        for (const auto& [pid, valueText] : doc.children)
        {
            const auto it = params.find (pid);
            ASSERT_NE (it, params.end()) << "parameter a factory document must not name: " << pid;
            const double v = doc.values.at (pid);
            // Text such as 1.0e999 fits the pattern, yet strtod turns it into infinity.
            EXPECT_TRUE (std::isfinite (v)) << pid;
            EXPECT_GE (v, it->second.lo) << pid;
            EXPECT_LE (v, it->second.hi) << pid;
            if (it->second.whole)
            {
                EXPECT_EQ (v, std::round (v)) << pid << " = " << valueText;
            }
        }

        EXPECT_EQ (doc.values.at ("stereo"), 0.0);
        EXPECT_EQ (doc.values.at ("bypass"), 0.0);
        EXPECT_EQ (doc.values.at ("fxbypass"), 0.0);
        EXPECT_EQ (doc.values.at ("irenable"), 1.0);
        EXPECT_GE (doc.values.at ("irChoice"), 1.0);
        // Tighter than the accepted range of 1 to 4: no factory preset may select 4.
        EXPECT_LE (doc.values.at ("irChoice"), 3.0);
        if (doc.values.at ("fx2Type") == 4.0)
            ++chamberShimmerPresets;
    }
    // Exactly two presets must still store the value 4, so that the table keeps documents that
    // need the migration.
    EXPECT_EQ (chamberShimmerPresets, 2);
}

// A value is written as the parameter tree writes a float: the single-precision value as the
// shortest double text, so reading it back as float and writing again gives the same text.
TEST (FactoryPresets, ValuesAreSinglePrecisionNumbersInShortestForm)
{
    for (int i = 0; i < factoryPresetRowCount; ++i)
    {
        const ParsedDocument doc = parseStrict (factoryPresetRows[i].document);
        ASSERT_TRUE (doc.error.empty()) << factoryPresetRows[i].name << ": " << doc.error;
        for (const auto& [pid, valueText] : doc.children)
        {
            const double v = std::strtod (valueText.c_str(), nullptr);
            // Holds only if the text names a value that single precision represents exactly. 0.5
            // passes; 0.1 does not, because the nearest float reads 0.10000000149011612 as a
            // double.
            EXPECT_EQ (double (float (v)), v) << factoryPresetRows[i].name << " " << pid << " = " << valueText;
        }
    }
}
