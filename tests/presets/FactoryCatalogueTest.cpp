// The factory catalogue: what the embedded table becomes, the category order of menus and lists, and
// the menu ids that lead back to each preset.
#include "editor/FactoryPresetCatalogue.h"
#include "editor/PresetMenu.h"

#include <gtest/gtest.h>

namespace
{
// Builds catalogues from the embedded table or from rows written here, and checks them through
// three views: the presets grouped by category, the ordered flat list and the popup menu. The
// views have to agree, because a factory menu id is nothing more than 1000 plus a position in the
// flat list. A change to the category order therefore moves ids, list and menu together. The
// expected counts and ranges belong to the embedded table and change whenever its rows do.
TEST (FactoryCatalogue, HoldsTheEmbeddedPresetsInMenuOrder)
{
    const zalmor::FactoryPresetCatalogue catalogue;
    EXPECT_EQ (catalogue.categories().size(), 8u);
    EXPECT_EQ (catalogue.getNumPresets(), 56);
    // This category has a fixed place in the order, as the test with its own rows shows, but the
    // embedded table has no presets for it.
    EXPECT_EQ (catalogue.find ("Drunvik Audio"), nullptr);
    EXPECT_EQ (orderedPresetCategories (catalogue).joinIntoString ("|"),
               "Veldra Sound|Gravemoth|M.Q.|Rhys Vondermal|Slabberhorn|Tov Marrowfeld|VRMTAX|WRAITHCOAST");

    for (const auto& [category, presets] : catalogue.categories())
        for (const auto& preset : presets)
        {
            // The name is held twice, beside the state and as a property on its root, and the two
            // must match.
            EXPECT_TRUE (preset.state.hasType ("PARAMS")) << preset.name;
            EXPECT_EQ (preset.state.getProperty ("zalmorCurrentPresetName").toString(), preset.name);
        }
}

TEST (FactoryCatalogue, MenuIdsRunAcrossCategoriesInMenuOrder)
{
    const zalmor::FactoryPresetCatalogue catalogue;
    const auto menu = zalmor::buildPresetMenu (catalogue, {});

    // Top level: "Default", the "Factory" submenu, and "User (empty)" without user files.
    std::vector<std::pair<juce::String, int>> top;
    const juce::PopupMenu* factory = nullptr;
    // Without the recursive flag the iterator stays on the top level, so preset items do not
    // appear here. An item that only opens a submenu has id 0, as "Factory" does below.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        top.push_back ({ item.text, item.itemID });
        EXPECT_TRUE (item.isEnabled);
        EXPECT_FALSE (item.isTicked);
        EXPECT_FALSE (item.isSeparator);
        // The pointer refers to a submenu owned by the menu, so it is good only while that menu
        // lives.
        if (item.text == "Factory")
            factory = item.subMenu.get();
    }
    const std::vector<std::pair<juce::String, int>> expectedTop { { "Default", 1 }, { "Factory", 0 }, { "User (empty)", 3 } };
    EXPECT_EQ (top, expectedTop);
    ASSERT_NE (factory, nullptr);

    struct Range { const char* category; int first, last; };
    // Both ends are inclusive and the ranges join without gaps: 7 + 4 + 2 + 7 + 8 + 13 + 5 + 10
    // gives 56 presets, ids 1000 to 1055.
    const std::vector<Range> expected { { "Veldra Sound", 1000, 1006 }, { "Gravemoth", 1007, 1010 }, { "M.Q.", 1011, 1012 },
                                        { "Rhys Vondermal", 1013, 1019 }, { "Slabberhorn", 1020, 1027 },
                                        { "Tov Marrowfeld", 1028, 1040 }, { "VRMTAX", 1041, 1045 }, { "WRAITHCOAST", 1046, 1055 } };
    size_t index = 0;
    const auto ordered = zalmor::orderedFactoryPresets (catalogue);
    for (juce::PopupMenu::MenuItemIterator it (*factory); it.next(); ++index)
    {
        // Stops before the table is read past its end if the menu has a category too many. The
        // size check after the loop catches one too few.
        ASSERT_LT (index, expected.size());
        const auto& category = it.getItem();
        EXPECT_EQ (category.text, juce::String (expected[index].category));
        ASSERT_NE (category.subMenu, nullptr);
        int id = expected[index].first;
        for (juce::PopupMenu::MenuItemIterator preset (*category.subMenu); preset.next(); ++id)
        {
            EXPECT_EQ (preset.getItem().itemID, id);
            // Id 1007 gives position 7, which is the first preset of the second category.
            const auto& listed = ordered[static_cast<size_t> (id - 1000)];
            EXPECT_EQ (preset.getItem().text, listed.preset->name);
            EXPECT_EQ (listed.category, juce::String (expected[index].category));
        }
        // The loop leaves id one past the last preset. The first category runs from 1000 to 1007,
        // so 1007 - 1 must equal 1006.
        EXPECT_EQ (id - 1, expected[index].last) << expected[index].category;
    }
    EXPECT_EQ (index, expected.size());
}

TEST (FactoryCatalogue, LeavesOutRowsThatDoNotParse)
{
    // Two of the seven rows are broken, one by an unclosed element and one by a cut-off text,
    // which leaves five. The two "beta" rows stand apart to show that grouping keeps their table
    // order.
    const FactoryPresetRow rows[] {
        { "Zeta", "Broken", "<PARAMS><PARAM id=\"depth\" value=\"0.1\"></PARAMS>" },
        { "beta", "First", "<PARAMS zalmorCurrentPresetName=\"First\"/>" },
        { "Alpha", "Cut", "<PARAMS><PARAM id=" },
        { "Alpha", "Kept", "<PARAMS/>" },
        { "Drunvik Audio", "D", "<PARAMS/>" },
        { "beta", "Second", "<PARAMS/>" },
        { "Veldra Sound", "V", "<PARAMS/>" },
    };
    const zalmor::FactoryPresetCatalogue catalogue (rows, static_cast<int> (std::size (rows)));

    // A category whose only row is dropped must not remain as an empty group.
    EXPECT_EQ (catalogue.find ("Zeta"), nullptr);
    EXPECT_EQ (catalogue.getNumPresets(), 5);
    // The two named categories first, then code-point order: upper case before lower case.
    EXPECT_EQ (orderedPresetCategories (catalogue).joinIntoString ("|"), "Veldra Sound|Drunvik Audio|Alpha|beta");
    ASSERT_NE (catalogue.find ("beta"), nullptr);
    ASSERT_EQ (catalogue.find ("beta")->size(), 2u);
    EXPECT_EQ ((*catalogue.find ("beta"))[0].name, "First");
    EXPECT_EQ ((*catalogue.find ("beta"))[1].name, "Second");
    // One bad row costs only itself; the good row in the same category stays.
    EXPECT_EQ (catalogue.find ("Alpha")->size(), 1u);

    const FactoryPresetRow none[] { { "Only", "Broken", "not xml" } };
    const zalmor::FactoryPresetCatalogue empty (none, 1);
    EXPECT_TRUE (empty.categories().empty());
    // An empty catalogue turns the submenu into a plain item with id 2. User ids count up from
    // 2000 in the order of the paths given, and a file called just ".preset" keeps that as its
    // text.
    const auto menu = zalmor::buildPresetMenu (empty, { "/p/one.preset", "/p/.preset" });
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        items.add (it.getItem().text + "=" + juce::String (it.getItem().itemID));
    EXPECT_EQ (items.joinIntoString (","), "Default=1,Factory (empty)=2,User=0,one=2000,.preset=2001");
}
} // namespace
