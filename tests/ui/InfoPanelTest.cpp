// The info panel: where the title, the label-and-value lines and the wrapped
// description of an item and of a characteristic land, labels from the text
// archives taken as plain text (never as formats), the spell view while Ctrl
// is held, durations, protection texts, the member's characteristics
// (attributes, skills, sciences, perk groups, weapon values), instructions
// and materials, and emptying the panel.

#include "ui/InfoPanel.h"

#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "items/Item.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "rules/PerkTable.h"
#include "rules/UnitStats.h"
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

// A named function allows the expected edges to be written as a braced list, in the order left,
// top, right, bottom. Inside its parentheses the commas do not split the arguments of the test
// macro.
bool SameRect(const SRect& a, const SRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Gives each test a fresh panel on an inventory screen, with short made-up labels in the world's
// texts. Tests make items through scratch, hand them to the panel and compare the list of texts it
// reports as drawn, so a label number in an expected line names the archive entry it came from.
class InfoPanelTest : public InterfaceWindowFixture {
protected:
    // The base class goes first because root, world and zoneDir come from it. The texts are added
    // before the panel is made, so every label is there whenever the panel reads it.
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
        // A label ends before the line break: "S24\r\n#" is read back as "S24". The last numbers,
        // 24 here and 44 for the item labels, are the ones checked for the end of the range.
        for (int i = 0; i < 25; ++i)
            texts.Add("string infoskill_" + std::to_string(i), "S" + std::to_string(i) + "\r\n#");
        texts.Add("string damage_0", "cutting\r\n#");
        texts.Add("string item_spell", "spell\r\n#");
        // In these entries the first line is the title and the second the description. The
        // toughness characteristic below instead has its description in an entry of its own,
        // ending in _desc.
        texts.Add("weapon sword iron", "Iron Sword\r\nA plain blade of iron that does its work without fuss.\r\n");
        texts.Add("spell Fire Arrow", "Fire Arrow\r\nA bolt of fire.\r\n");
        texts.Add("camphelp 3", "Stock\r\nWhat the party carries.\r\n");
        texts.Add("perk quick_hands", "Quick Hands\r\nFaster with every blade.\r\n");
        texts.Add("string toughness", "Toughness\r\n#");
        texts.Add("string toughness_desc", "How much a hero can take.\r\n#");
        // A fatal failure in SetUp keeps the test body from running, so no test uses the panel
        // pointer while it is still null.
        ASSERT_TRUE(world.GetTexts()->AddSource(zoneDir.WriteFile("res/infotexts.res", texts.Build()).string()));

        screen = std::make_unique<CInventoryScreen>(root, world);
        // The screen makes the control and this pointer only refers to it, so it is valid no
        // longer than the screen.
        panel = &screen->MakeControl<CInfoPanel>(*screen, 9);
        // The panel stands at (600, 100), yet the rectangles checked in the tests start at (15,
        // 10): drawn texts are placed relative to the panel.
        panel->Create(600, 100);
    }
    // The screen was built on root and world and has to go while they still work. After this,
    // panel points to nothing usable.
    void BeforeRootCloses() override { screen.reset(); }

    // ASSERT_NE cannot be used in a function that returns a value, so a text that makes no item is
    // reported as a failure and null is still returned.
    CItem* Make(const std::string& text) {
        CItem* item = scratch.GetItemManager()->CreateItemFromText(text);
        EXPECT_NE(item, nullptr) << text;
        return item;
    }
    // Copies the drawn strings in drawing order and leaves out rectangles, colours and formats.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& drawn : panel->GetDrawnTexts())
            out.push_back(drawn.text);
        return out;
    }
    // Compares whole texts, not parts of them: "50" is not found inside a longer line, which
    // matters where a test expects a value to be missing.
    bool Drew(const std::string& text) const {
        const auto texts = Texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // Its item manager makes the items, so they stay apart from whatever the world's own party
    // carries.
    CParty scratch;
    std::unique_ptr<CInventoryScreen> screen;
    CInfoPanel* panel = nullptr;
};

// Checks the first and last item label and the last skill label, since a count one too small would
// lose exactly those.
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
    // Fatal, because the checks below index the list directly.
    ASSERT_GE(drawn.size(), 10u);

    EXPECT_EQ(drawn[0].text, "Iron Sword");
    // The rectangle is one line high, 10 to 25, although the title may take two lines. The first
    // line under it starts at 40, which is 10 + 2 x 15, so a title of two lines does not run into
    // it.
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
    // Stops at the first text allowed more than one line, which is the description, so line is its
    // index afterwards. Index 1 was checked above and serves as the first "line before".
    for (; line < drawn.size() && drawn[line].maxLines == 1; ++line)
        EXPECT_EQ(drawn[line].rect.top, drawn[line - 1].rect.top + CInfoPanel::kLineHeight) << drawn[line].text;
    EXPECT_EQ(drawn[2].text.rfind("L1 Unknown x ", 0), 0u) << "no short material name: " << drawn[2].text;
    // Both numbers are cut to whole ones, as the panel shows them, and not rounded.
    EXPECT_TRUE(Drew("L3 " + std::to_string(static_cast<int>(sword->wear.condition)) + "/" +
                     std::to_string(static_cast<int>(sword->wear.maxCondition))));
    // The blank after the number belongs to the prefix, so a label with further digits would not
    // match.
    const auto damage =
        std::find_if(drawn.begin(), drawn.end(), [](const auto& d) { return d.text.rfind("L15 ", 0) == 0; });
    ASSERT_NE(damage, drawn.end());
    EXPECT_TRUE(damage->text.ends_with(" cutting")) << damage->text;

    // If the loop ran to the end there was no description, and reading drawn[line] would go past
    // the list.
    ASSERT_LT(line, drawn.size());
    const auto& description = drawn[line];
    EXPECT_EQ(description.text, "A plain blade of iron that does its work without fuss.");
    EXPECT_EQ(description.maxLines, 4);
    EXPECT_EQ(description.format, CInfoPanel::kFormatWrapCentred);
    // Two line heights between the tops leave one empty line: a last line at 160 would put the
    // description at 190.
    EXPECT_EQ(description.rect.top, drawn[line - 1].rect.top + 2 * CInfoPanel::kLineHeight) << "one gap above";
}

// An item equal to the shown one is ignored, so the panel keeps pointing at the first and not at
// the twin. Showing null is what clears both the item and the texts.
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

// The weapon carries a spell, so one item has two views. Pressing Ctrl switches to the spell and
// letting go switches back, without showing the item again.
TEST_F(InfoPanelTest, CtrlShowsTheSpellOfAnEnchantedWeapon) {
    CItem* sword = Make("sword.iron[firearrow{e}]");
    ASSERT_NE(sword->GetSpell(), nullptr);
    panel->ShowItem(sword);
    EXPECT_EQ(panel->GetDrawnTexts()[0].text, "Iron Sword");
    // The root is told of the key before the panel, on pressing and on letting go, so the held
    // state is already up to date when the panel answers its own event.
    root.OnKeyDown(CInfoPanel::kKeyControl, 0, 29); // left Ctrl's scan code
    panel->OnKeyDown(CInfoPanel::kKeyControl, 0, 0);
    EXPECT_EQ(panel->GetDrawnTexts()[0].text, "Fire Arrow");
    // Label 37 again, now in front of the item_spell text: its percent signs have to survive in
    // the spell view as well.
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
    // 30 ticks shown as 2.0 means 15 ticks a second. At 1 and 0 ticks the line has no number and
    // shows label 21 instead.
    for (const SRow& row : {SRow{30, "L12 2.0L27"}, SRow{1, "L12 L21"}, SRow{0, "L12 L21"}}) {
        CItem* spellItem = Make("spell container[firearrow{e}]");
        ASSERT_NE(spellItem->GetSpell(), nullptr);
        // The duration is changed on the finished item, so every row starts from the same item
        // text.
        spellItem->GetSpell()->effect.value = row.ticks;
        // Emptied first because the panel ignores an item equal to the one it shows, and the
        // containers of the rows come from the same text.
        panel->ShowItem(nullptr);
        panel->ShowItem(spellItem);
        EXPECT_TRUE(Drew(row.line)) << row.ticks;
        const auto& drawn = panel->GetDrawnTexts();
        // The rune list is recognised by its label, the full stop at its end and its left-aligned
        // wrapping. The runes themselves are not compared.
        const bool runes = std::any_of(drawn.begin(), drawn.end(), [](const auto& d) {
            return d.text.rfind("L19 ", 0) == 0 && d.text.ends_with(".") && d.format == CInfoPanel::kFormatWrapLeft;
        });
        EXPECT_TRUE(runes) << "the rune list";
    }
}

TEST_F(InfoPanelTest, ProtectionTexts) {
    // The base is 3, and the other values are listed by position: 5 at position 1 and 4 at
    // position 5 are higher, 1 at position 0 and 2 at position 4 are lower. The three values equal
    // to the base appear in neither list.
    const auto texts = CInfoPanel::FormatProtection(world.GetTexts(), {1, 5, 3, 3, 2, 4, 3}, true);
    EXPECT_EQ(texts.base, "3");
    EXPECT_EQ(texts.higher, "dmg_1, dmg_5");
    EXPECT_EQ(texts.lower, "dmg_0, dmg_4");
    // Equal values leave both lists empty, and the base keeps its fraction instead of being cut to
    // 2.
    const auto even = CInfoPanel::FormatProtection(world.GetTexts(), {2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f}, false);
    EXPECT_EQ(even.base, "2.5");
    EXPECT_TRUE(even.higher.empty());
    EXPECT_TRUE(even.lower.empty());
}

TEST_F(InfoPanelTest, CharacteristicsAndHelp) {
    CInfoPanel::SCharacteristicRequest plain;
    plain.kind = 7;
    plain.name = "toughness";
    // An item is shown first so that the characteristic has something to replace.
    panel->ShowItem(Make("sword.iron"));
    panel->ShowCharacteristic(plain);
    EXPECT_EQ(panel->GetItem(), nullptr) << "a characteristic empties the shown item";
    ASSERT_EQ(panel->GetDrawnTexts().size(), 2u);
    EXPECT_EQ(panel->GetDrawnTexts()[0].text, "Toughness");
    EXPECT_EQ(panel->GetDrawnTexts()[1].text, "How much a hero can take.");
    EXPECT_EQ(panel->GetDrawnTexts()[1].maxLines, 16);
    // The description starts at 40 like the first line of an item, and its rectangle is again only
    // one line high although 16 lines are allowed.
    EXPECT_TRUE(SameRect(panel->GetDrawnTexts()[1].rect, {15, 40, 185, 55}));

    // Same kind as before and only the name differs, so the new title can come only from the
    // perk's text entry.
    CInfoPanel::SCharacteristicRequest perk = plain;
    perk.name = "quick_hands";
    panel->ShowCharacteristic(perk);
    EXPECT_EQ(panel->GetDrawnTexts()[0].text, "Quick Hands") << "the perk's entry replaces the title";

    CInfoPanel::SCharacteristicRequest resistances;
    resistances.kind = 6;
    // Six different values, so each number among the drawn texts can be traced to one position.
    resistances.values = {10, 20, 30, 40, 50, 60};
    panel->ShowCharacteristic(resistances);
    EXPECT_TRUE(Drew("     L40"));
    // Values are drawn as texts of their own beside their labels, which is why the bare number can
    // be searched for and why the missing 50 is a real check.
    EXPECT_TRUE(Drew("60"));
    EXPECT_FALSE(Drew("50")) << "the fifth resistance is not shown";

    // A request left at its defaults describes nothing and has to empty the panel, not keep the
    // resistances.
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

// One characteristic request and lines it must show (a line's right-aligned
// value is its own drawn text).
TEST_F(InfoPanelTest, CharacteristicLinesOfTheMember) {
    CUnitStats stats;
    stats.strength = 30.0f;
    stats.dexterity = 32.0f;
    stats.intelligence = 27.0f;
    stats.specialSkills = {12, 14, 16};
    // Every skill has its own value, 20 plus its index, so a wrong index changes the expected
    // line: "S5 23" can only be skill 3.
    stats.skills = {20, 21, 22, 23, 24, 25, 26, 27};
    stats.perkLevels[0] = 1; // the first swordsman perk
    const CPerkTable& perks = GetPerkTable();
    // Prices and values come from the perk table itself, so the expected lines follow the table
    // when its numbers change.
    const SPerkRecord* swordsman1 = perks.FindPerk("Swordsman 1");
    const SPerkRecord* swordsman2 = perks.FindPerk("Swordsman 2");
    ASSERT_NE(swordsman1, nullptr);
    ASSERT_NE(swordsman2, nullptr);
    CItem* sword = Make("sword.iron");
    CItem* bow = Make("bow.oak");
    ASSERT_NE(bow, nullptr);
    // The bow row expects only the line that there is no defence, so the item must really be of
    // the bow's weapon class.
    ASSERT_EQ(bow->GetWeaponClass(), 5);
    // The cast gives null when the record is not a weapon's, and the check after it stops the test
    // before the record is read.
    const auto* swordShape = dynamic_cast<const SWeaponPrototype*>(sword->GetRecord());
    ASSERT_NE(swordShape, nullptr);
    // The sword's own share of the attack: its bonus byte plus its attack cut to a whole number.
    // Cutting after the addition could give another sum if the attack were negative.
    const int32_t swordOwn = swordShape->bonusBytes[0] + static_cast<int32_t>(swordShape->attack);
    const int32_t swordPerk = stats.GetPerkValue(perks, sword->GetWeaponClass());
    const int32_t swordSkill = stats.GetWeaponSkillByte(sword->GetWeaponClass());

    // lines need only appear somewhere among the drawn texts, in no fixed order. descriptionLines
    // is the line limit of the last text drawn, which differs between the kinds: 13, 6 or 9.
    struct SRow {
        const char* what;
        int32_t kind;
        int32_t index;
        std::string name;
        CItem* item;
        std::vector<std::string> lines;
        int32_t descriptionLines;
    };
    // Shares are multiplied by 100 as doubles and then cut, so 1.087 would show as 108%.
    // Intelligence 27 is 2 points over 25, 2 x 4 = 8, hence 108%. The agile skill shows 21, its
    // level 14 plus 7, which is how far dexterity 32 lies above 25. The sword's L33 line is the
    // sum of the four parts listed before it.
    const SRow rows[] = {
        {"strength",
         0,
         0,
         "",
         nullptr,
         {"S0 " + std::to_string(static_cast<int>(static_cast<double>(stats.GetStrengthRatio()) * 100.0)) + "%",
          "S1 " + std::to_string(static_cast<int>(stats.GetCapacity(perks)))},
         13},
        {"dexterity",
         0,
         1,
         "",
         nullptr,
         {"S2 " + std::to_string(static_cast<int>(static_cast<double>(stats.GetDexterityRatio()) * 100.0)) + "%",
          "S3 " + std::to_string(static_cast<int>(stats.GetAttackSpeedForDisplay(perks)))},
         13},
        {"intelligence: 4 % more experience per point over 25", 0, 2, "", nullptr, {"S4 108%"}, 13},
        {"an agile skill adds dexterity", 1, 1, "", nullptr, {"S5 14", "S6 21"}, 13},
        {"the third skill shows a share",
         1,
         2,
         "",
         nullptr,
         {"S5 16",
          "S7 " + std::to_string(static_cast<int>(static_cast<double>(stats.GetBackstabPower(perks)) * 100.0)) + "%"},
         13},
        {"the first science adds its attribute",
         2,
         0,
         "",
         nullptr,
         {"S5 20", "S9 " + std::to_string(static_cast<int>(stats.GetSkillWithAttribute(perks, 0)))},
         13},
        {"another science only its level", 2, 3, "", nullptr, {"S5 23"}, 13},
        {"a perk group named by its level-0 name",
         3,
         0,
         "Swordsman 0",
         nullptr,
         {"Swordsman 1", "S21", "     S10 " + std::to_string(swordsman1->value), "Swordsman 3",
          "     S18 " + std::to_string(stats.GetPerkPrice(perks, *swordsman2))},
         6},
        {"a perk group named by a taken level", 3, 0, "Swordsman 2", nullptr, {"Swordsman 1", "Swordsman 2"}, 6},
        {"the attack of a sword",
         5,
         0,
         "attack",
         sword,
         {"     L29", "7", "L30", std::to_string(swordSkill), "L31", std::to_string(swordPerk), "L32",
          std::to_string(swordOwn), "L33", std::to_string(7 + swordSkill + swordPerk + swordOwn)},
         9},
        {"a bow has no defence", 5, 0, "defense", bow, {"L34"}, 9},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        CInfoPanel::SCharacteristicRequest request;
        // The request is built anew for each row, so nothing set for one row carries over to the
        // next.
        request.kind = row.kind;
        request.index = row.index;
        request.name = row.name;
        request.item = row.item;
        request.stats = &stats;
        panel->ShowCharacteristic(request);
        for (const std::string& line : row.lines)
            EXPECT_TRUE(Drew(line)) << line;
        // back() needs at least one text. The description is drawn last, after all the lines.
        ASSERT_FALSE(panel->GetDrawnTexts().empty());
        EXPECT_EQ(panel->GetDrawnTexts().back().maxLines, row.descriptionLines);
    }

    // The owned mark goes to the right of the first perk's line only; the
    // price line reaches 15 units further.
    CInfoPanel::SCharacteristicRequest group;
    group.kind = 3;
    group.name = "Swordsman 0";
    group.stats = &stats;
    panel->ShowCharacteristic(group);
    // This list belongs to the panel and is replaced by the next ShowCharacteristic, so the
    // iterators below must be done with before that call.
    const auto& drawn = panel->GetDrawnTexts();
    const auto owned = std::count_if(drawn.begin(), drawn.end(), [](const auto& d) { return d.text == "S21"; });
    // Only the first perk has a level in stats, so the mark may appear once although further perks
    // of the group are listed.
    EXPECT_EQ(owned, 1);
    const auto mark = std::find_if(drawn.begin(), drawn.end(), [](const auto& d) { return d.text == "S21"; });
    ASSERT_NE(mark, drawn.end());
    EXPECT_EQ(mark->format, CInfoPanel::kFormatRight);
    // The mark is drawn just before its perk's name and shares its top, so both stand on one line,
    // the mark at the right edge.
    EXPECT_EQ(std::next(mark)->text, "Swordsman 1");
    EXPECT_EQ(mark->rect.top, std::next(mark)->rect.top);
    const auto price =
        std::find_if(drawn.begin(), drawn.end(), [](const auto& d) { return d.text.rfind("     S18", 0) == 0; });
    ASSERT_NE(price, drawn.end());
    // Other lines end at 185, so the price line ends at 185 + 15 = 200.
    EXPECT_EQ(price->rect.right, 185 + CInfoPanel::kLineHeight);

    // Without the member's characteristics only the texts are shown.
    group.stats = nullptr;
    // Kind 0 with index 0 is the strength request from the table, which shows an S0 line when
    // stats are given. The name left over from the perk group is kept.
    group.kind = 0;
    panel->ShowCharacteristic(group);
    EXPECT_FALSE(std::any_of(panel->GetDrawnTexts().begin(), panel->GetDrawnTexts().end(),
                             [](const auto& d) { return d.text.rfind("S0", 0) == 0; }));
}

// Numbers shown for an instruction come from the weapon shape it makes. Damage is multiplied by
// ten before it is cut to a whole number: 0.25 would show as 2, while cutting first would give 0.
TEST_F(InfoPanelTest, InstructionsAndMaterialsDescribeWhatTheyMake) {
    CItem* instruction = Make("instruction weapon.sword");
    panel->ShowItem(instruction);
    // The part index is only on the loot class. The cast gives null for any other item, and the
    // check below then ends the test.
    const auto* loot = dynamic_cast<const CItemLoot*>(instruction);
    ASSERT_NE(loot, nullptr);
    const SWeaponPrototype* shape = GetItemDatabase().GetWeapon(loot->partIndex);
    ASSERT_NE(shape, nullptr);
    // A finished piece deals ten times the shape's damage.
    EXPECT_TRUE(Drew("L15 " + std::to_string(static_cast<int>(shape->minDamage * 10)) + "-" +
                     std::to_string(static_cast<int>((shape->minDamage + shape->damageSpread) * 10)) + " cutting"));
    // Attack and durability are shown as the shape holds them, without the factor of ten that
    // damage gets.
    EXPECT_TRUE(Drew("L38 " + std::to_string(static_cast<int>(shape->attack))));
    EXPECT_TRUE(Drew("L3 " + std::to_string(static_cast<int>(shape->durability))));

    CItem* iron = Make("material.iron");
    panel->ShowItem(iron);
    const SItemMaterial* material = GetItemDatabase().GetMaterial(iron->GetMaterialPosition());
    ASSERT_NE(material, nullptr);
    // The expected texts come from the same function the panel's other protection lines are
    // checked with, so this test looks only at the labels and at which lines appear.
    const auto protection = CInfoPanel::FormatProtection(world.GetTexts(), material->protectionFactors, false);
    EXPECT_TRUE(Drew("L4 " + protection.base));
    // The line for weaker protections must be there exactly when that list has entries. With an
    // empty list the search is for the bare label and a blank, which must not be drawn either.
    EXPECT_EQ(Drew("L24 " + protection.lower), !protection.lower.empty());
}

} // namespace
