// The demo's spell database as the spell visuals read it: a spell's kind is
// its prototype's position, so each demo prototype stands where the visual
// of its kind is, and the positions between them hold fillers that nothing
// in the demo can cast.

#include "items/ItemDatabase.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "rules/UnitDatabase.h"
#include "tests/support/ItemWorkshop.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The kinds the visuals play: 0 a missile at a unit, 1 a bolt to a unit,
// 4 a light invoked at a point, 9 an effect left on a unit, 24 a heal of a
// unit, 39 a lasting fire at a point. Those at units do nothing without a
// target unit.
const struct {
    const char* code;
    int32_t kind;
    bool atUnits;
} kPlaced[] = {
    {"firearrow", 0, true}, {"lightning", 1, true}, {"invokelight", 4, false}, {"ward", 9, true},
    {"heal", 24, true},     {"campfire", 39, false},
};

class DemoSpells : public ::testing::Test {
protected:
    void SetUp() override { LoadDemoItemDatabases(); }
    void TearDown() override {
        GetItemDatabase().Clear();
        GetSpellDatabase().Clear();
    }
};

// The code of a spell text: what comes before its rune list.
std::string CodeOf(const std::string& text) {
    std::string code = text.substr(0, text.find('{'));
    while (!code.empty() && code.back() == ' ')
        code.pop_back();
    return code;
}

} // namespace

TEST_F(DemoSpells, EachPrototypeStandsAtTheKindItsVisualPlays) {
    SItemWorkshop workshop;
    for (const auto& row : kPlaced) {
        SCOPED_TRACE(row.code);
        // The kind a cast spell carries is found through its code.
        CSpell* spell = workshop.spells.CreateSpell(row.code);
        ASSERT_NE(spell, nullptr);
        EXPECT_EQ(spell->GetSpellKind(), row.kind);
        const SSpellPrototype* prototype = spell->GetPrototype();
        ASSERT_NE(prototype, nullptr);
        EXPECT_EQ(prototype->code, row.code);
        EXPECT_EQ(prototype->targetKind, row.atUnits ? 'u' : 't');
        // A visual lights its spell with the prototype's light.
        EXPECT_GT(prototype->lightRadius, 0.0f);
        EXPECT_GE(prototype->lightRiseTime, 1.0f);
        float brightest = 0.0f;
        for (float channel : prototype->lightColour) {
            EXPECT_GE(channel, 0.0f);
            EXPECT_LE(channel, 1.0f);
            brightest = std::max(brightest, channel);
        }
        EXPECT_GE(brightest, 0.5f) << "a light that shows";
        EXPECT_GT(prototype->power, 0.0f);
    }
    EXPECT_EQ(GetSpellDatabase().GetPrototypeCount(), DemoSpellPositions());
}

// No trader offers a filler, and no recipe, unit prototype or item of the
// demo names one: nothing the demo builds casts a kind it has no spell for.
TEST_F(DemoSpells, TheFillersBetweenThemAreOutOfEveryonesReach) {
    std::set<std::string> placed;
    for (const auto& row : kPlaced)
        placed.insert(row.code);
    const CSpellDatabase& spells = GetSpellDatabase();
    int32_t fillers = 0;
    for (int32_t kind = 0; kind < spells.GetPrototypeCount(); ++kind) {
        const SSpellPrototype& prototype = *spells.GetPrototype(kind);
        if (placed.contains(prototype.code))
            continue;
        SCOPED_TRACE(prototype.code);
        ++fillers;
        EXPECT_EQ(prototype.stages, 0);
        EXPECT_EQ(prototype.power, 0.0f);
        EXPECT_NE(prototype.targetKind, 'u');
        EXPECT_NE(prototype.targetKind, 't');
        EXPECT_EQ(prototype.name, DemoFillerSpellName(kind));
        EXPECT_EQ(spells.FindPrototype(prototype.code), &prototype) << "a code of its own";
    }
    EXPECT_EQ(fillers, DemoSpellPositions() - static_cast<int32_t>(std::size(kPlaced)));

    std::vector<std::string> named;
    for (const auto* table : {&spells.scrollRecipes, &spells.armourRecipes, &spells.weaponRecipes})
        for (const SSpellRecipe& recipe : *table)
            named.push_back(recipe.prototype);
    const CItemDatabase& items = GetItemDatabase();
    for (int32_t q = 0; q < items.GetQuickItemCount(); ++q)
        if (!items.GetQuickItem(q)->spellText.empty())
            named.push_back(CodeOf(items.GetQuickItem(q)->spellText));
    CUnitDatabase units;
    units.LoadFromBytes(BuildDemoUnits());
    for (const SUnitPrototype& unit : units.prototypes)
        for (const std::string& text : unit.spells)
            named.push_back(CodeOf(text));
    ASSERT_FALSE(named.empty());
    for (const std::string& code : named)
        EXPECT_TRUE(placed.contains(code)) << code;
}
