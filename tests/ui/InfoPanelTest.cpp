// The info panel: where the title, the label-and-value lines and the wrapped
// description of an item and of a characteristic land, labels from the text
// archives taken as plain text (never as formats), the spell view while Ctrl
// is held, durations, protection texts, and emptying the panel.

#include "ui/InfoPanel.h"

#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "screens/InventoryScreen.h"
#include "server/Party.h"
#include "tests/support/DemoRuleDatabases.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/ui/InterfaceWindowFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using SRect = CInterface3D::SRect;

bool SameRect(const SRect& a, const SRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class InfoPanelTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        LoadDemoRuleDatabases();
        scratch.Create();
        CResourceArchiveWriter texts;
        // Labels "L<n>" and "S<n>", except for the ones a row overrides.
        for (int i = 0; i < 45; ++i)
            if (i != 37)
                texts.Add("string infoitem_" + std::to_string(i), "L" + std::to_string(i) + "\r\n#");
        // A label that would do harm as a format.
        texts.Add("string infoitem_37", "%s%n%d\r\n#");
        for (int i = 0; i < 25; ++i)
            texts.Add("string infoskill_" + std::to_string(i), "S" + std::to_string(i) + "\r\n#");
        texts.Add("string damage_0", "cutting\r\n#");
        texts.Add("string item_spell", "spell\r\n#");
        texts.Add("weapon sword iron", "Iron Sword\r\nA plain blade of iron that does its work without fuss.\r\n");
        texts.Add("spell Fire Arrow", "Fire Arrow\r\nA bolt of fire.\r\n");
        texts.Add("camphelp 3", "Stock\r\nWhat the party carries.\r\n");
        texts.Add("perk quick_hands", "Quick Hands\r\nFaster with every blade.\r\n");
        texts.Add("string toughness", "Toughness\r\n#");
        texts.Add("string toughness_desc", "How much a hero can take.\r\n#");
        ASSERT_TRUE(world.GetTexts()->AddSource(zoneDir.WriteFile("res/infotexts.res", texts.Build()).string()));

        screen = std::make_unique<CInventoryScreen>(root, world);
        panel = &screen->MakeControl<CInfoPanel>(*screen, 9);
        panel->Create(600, 100);
    }
    void BeforeRootCloses() override { screen.reset(); }

    CItem* Make(const std::string& text) {
        CItem* item = scratch.GetItemManager()->CreateItemFromText(text);
        EXPECT_NE(item, nullptr) << text;
        return item;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& drawn : panel->GetDrawnTexts())
            out.push_back(drawn.text);
        return out;
    }
    bool Drew(const std::string& text) const {
        const auto texts = Texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    CParty scratch;
    std::unique_ptr<CInventoryScreen> screen;
    CInfoPanel* panel = nullptr;
};

TEST_F(InfoPanelTest, LabelsAreReadOnce) {
    EXPECT_EQ(panel->GetItemLabel(0), "L0");
    EXPECT_EQ(panel->GetItemLabel(44), "L44");
    EXPECT_EQ(panel->GetSkillLabel(24), "S24");
    EXPECT_TRUE(panel->GetDrawnTexts().empty()) << "an empty panel draws nothing";
}

TEST_F(InfoPanelTest, AWeaponIsDescribedAsTitleLinesAndWrappedDescription) {
    CItem* sword = Make("sword.iron");
    panel->ShowItem(sword);
    EXPECT_EQ(panel->GetItem(), sword);
    const auto& drawn = panel->GetDrawnTexts();
    ASSERT_GE(drawn.size(), 10u);

    EXPECT_EQ(drawn[0].text, "Iron Sword");
    EXPECT_TRUE(SameRect(drawn[0].rect, {15, 10, 185, 25}));
    EXPECT_EQ(drawn[0].maxLines, 2);
    EXPECT_EQ(drawn[0].colour, CInfoPanel::kTitleColour);
    EXPECT_EQ(drawn[0].format, CInfoPanel::kFormatWrapCentred);

    // The label holding conversions is shown as it stands.
    EXPECT_EQ(drawn[1].text.rfind("%s%n%d ", 0), 0u) << drawn[1].text;
    EXPECT_TRUE(SameRect(drawn[1].rect, {15, 40, 185, 55}));
    EXPECT_EQ(drawn[1].colour, CInfoPanel::kTextColour);
    EXPECT_EQ(drawn[1].format, CInfoPanel::kFormatLeft);
    // Every further line 15 units below the one before, down to the description.
    size_t line = 2;
    for (; line < drawn.size() && drawn[line].maxLines == 1; ++line)
        EXPECT_EQ(drawn[line].rect.top, drawn[line - 1].rect.top + CInfoPanel::kLineHeight) << drawn[line].text;
    EXPECT_EQ(drawn[2].text.rfind("L1 Unknown x ", 0), 0u) << "no short material name: " << drawn[2].text;
    EXPECT_TRUE(Drew("L3 " + std::to_string(static_cast<int>(sword->wear.condition)) + "/" +
                     std::to_string(static_cast<int>(sword->wear.maxCondition))));
    const auto damage =
        std::find_if(drawn.begin(), drawn.end(), [](const auto& d) { return d.text.rfind("L15 ", 0) == 0; });
    ASSERT_NE(damage, drawn.end());
    EXPECT_TRUE(damage->text.ends_with(" cutting")) << damage->text;

    ASSERT_LT(line, drawn.size());
    const auto& description = drawn[line];
    EXPECT_EQ(description.text, "A plain blade of iron that does its work without fuss.");
    EXPECT_EQ(description.maxLines, 4);
    EXPECT_EQ(description.format, CInfoPanel::kFormatWrapCentred);
    EXPECT_EQ(description.rect.top, drawn[line - 1].rect.top + 2 * CInfoPanel::kLineHeight) << "one gap above";
}

TEST_F(InfoPanelTest, ShowingAnEqualItemKeepsTheDescriptionAndNoneEmptiesIt) {
    CItem* sword = Make("sword.iron");
    panel->ShowItem(sword);
    const size_t lines = panel->GetDrawnTexts().size();
    CItem* twin = Make("sword.iron");
    panel->ShowItem(twin);
    EXPECT_EQ(panel->GetItem(), sword) << "an item that stacks onto the shown one changes nothing";
    EXPECT_EQ(panel->GetDrawnTexts().size(), lines);
    panel->ShowItem(nullptr);
    EXPECT_EQ(panel->GetItem(), nullptr);
    EXPECT_TRUE(panel->GetDrawnTexts().empty());
}

TEST_F(InfoPanelTest, CtrlShowsTheSpellOfAnEnchantedWeapon) {
    CItem* sword = Make("sword.iron[firearrow{e}]");
    ASSERT_NE(sword->GetSpell(), nullptr);
    panel->ShowItem(sword);
    EXPECT_EQ(panel->GetDrawnTexts()[0].text, "Iron Sword");
    root.OnKeyDown(CInfoPanel::kKeyControl, 0, 29); // left Ctrl's scan code
    panel->OnKeyDown(CInfoPanel::kKeyControl, 0, 0);
    EXPECT_EQ(panel->GetDrawnTexts()[0].text, "Fire Arrow");
    EXPECT_TRUE(Drew("%s%n%d spell"));
    root.OnKeyUp(CInfoPanel::kKeyControl, 0, 0);
    panel->OnKeyUp(CInfoPanel::kKeyControl, 0, 0);
    EXPECT_EQ(panel->GetDrawnTexts()[0].text, "Iron Sword");
}

TEST_F(InfoPanelTest, SpellDurationsInSeconds) {
    struct SRow {
        int32_t ticks;
        const char* line;
    };
    for (const SRow& row : {SRow{30, "L12 2.0L27"}, SRow{1, "L12 L21"}, SRow{0, "L12 L21"}}) {
        CItem* spellItem = Make("spell container[firearrow{e}]");
        ASSERT_NE(spellItem->GetSpell(), nullptr);
        spellItem->GetSpell()->effect.value = row.ticks;
        panel->ShowItem(nullptr);
        panel->ShowItem(spellItem);
        EXPECT_TRUE(Drew(row.line)) << row.ticks;
        const auto& drawn = panel->GetDrawnTexts();
        const bool runes = std::any_of(drawn.begin(), drawn.end(), [](const auto& d) {
            return d.text.rfind("L19 ", 0) == 0 && d.text.ends_with(".") && d.format == CInfoPanel::kFormatWrapLeft;
        });
        EXPECT_TRUE(runes) << "the rune list";
    }
}

TEST_F(InfoPanelTest, ProtectionTexts) {
    const auto texts = CInfoPanel::FormatProtection(world.GetTexts(), {1, 5, 3, 3, 2, 4, 3}, true);
    EXPECT_EQ(texts.base, "3");
    EXPECT_EQ(texts.higher, "dmg_1, dmg_5");
    EXPECT_EQ(texts.lower, "dmg_0, dmg_4");
    const auto even = CInfoPanel::FormatProtection(world.GetTexts(), {2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f}, false);
    EXPECT_EQ(even.base, "2.5");
    EXPECT_TRUE(even.higher.empty());
    EXPECT_TRUE(even.lower.empty());
}

TEST_F(InfoPanelTest, CharacteristicsAndHelp) {
    CInfoPanel::SCharacteristicRequest plain;
    plain.kind = 7;
    plain.name = "toughness";
    panel->ShowItem(Make("sword.iron"));
    panel->ShowCharacteristic(plain);
    EXPECT_EQ(panel->GetItem(), nullptr) << "a characteristic empties the shown item";
    ASSERT_EQ(panel->GetDrawnTexts().size(), 2u);
    EXPECT_EQ(panel->GetDrawnTexts()[0].text, "Toughness");
    EXPECT_EQ(panel->GetDrawnTexts()[1].text, "How much a hero can take.");
    EXPECT_EQ(panel->GetDrawnTexts()[1].maxLines, 16);
    EXPECT_TRUE(SameRect(panel->GetDrawnTexts()[1].rect, {15, 40, 185, 55}));

    CInfoPanel::SCharacteristicRequest perk = plain;
    perk.name = "quick_hands";
    panel->ShowCharacteristic(perk);
    EXPECT_EQ(panel->GetDrawnTexts()[0].text, "Quick Hands") << "the perk's entry replaces the title";

    CInfoPanel::SCharacteristicRequest resistances;
    resistances.kind = 6;
    resistances.values = {10, 20, 30, 40, 50, 60};
    panel->ShowCharacteristic(resistances);
    EXPECT_TRUE(Drew("     L40"));
    EXPECT_TRUE(Drew("60"));
    EXPECT_FALSE(Drew("50")) << "the fifth resistance is not shown";

    CInfoPanel::SCharacteristicRequest none;
    panel->ShowCharacteristic(none);
    EXPECT_TRUE(panel->GetDrawnTexts().empty());

    panel->ShowCampHelp(3);
    ASSERT_EQ(panel->GetDrawnTexts().size(), 2u);
    EXPECT_EQ(panel->GetDrawnTexts()[0].text, "Stock");
    EXPECT_EQ(panel->GetDrawnTexts()[1].text, "What the party carries.");
    panel->ShowCampHelp(99);
    EXPECT_TRUE(panel->GetDrawnTexts().empty()) << "no entry, nothing shown";
}

} // namespace
